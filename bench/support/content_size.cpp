/*
 * Returns a plain file's size directly, or for a gzip file counts the decompressed bytes by piping
 * gzip -dc into wc -c; any failure gives 0.
 */
#include "bench/support/content_size.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "parser/common/gz_file.h"

namespace zoru2::bench {

uint64_t ContentSize(const std::string& path) {
  if (!parser::common::IsGzFile(path)) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }
  FILE* pipe = popen(("gzip -dc '" + path + "' | wc -c").c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long long n = 0;
  if (std::fscanf(pipe, "%llu", &n) != 1) n = 0;
  pclose(pipe);
  return n;
}

}  // namespace zoru2::bench
