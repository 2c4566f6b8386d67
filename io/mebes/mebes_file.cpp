/*
 * Replaces a file's content by way of a uniquely named temporary file in the target's directory.
 * The temporary gets the final mode and is renamed over the target only after it has been fully
 * written and closed.
 */
#include "io/mebes/mebes_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/log.h"

namespace zoru2::mebes {

namespace {

// The process umask, read without changing it (umask() would race with
// other threads creating files).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Without the status file or its Umask line, 022 is assumed.
  return 022;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is taken as failure, so the loop cannot spin.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  // A link is resolved so the rename replaces the file it points to, not the link itself; if
  // resolving fails, the link path is kept.
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat old_stat {};
  const bool exists = ::stat(target.c_str(), &old_stat) == 0;
  const mode_t mode = exists ? (old_stat.st_mode & 07777) : (0666 & ~CurrentUmask());
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device seed;
  std::mt19937_64 random(seed());
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir /
           (".tmp_id" + std::to_string(random() % 1000000000) + "." + target.filename().string());
    // O_EXCL makes each name new. A taken name is retried with another number up to 100 times, and
    // any other error stops the search.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    LogError("Failed to open file ", path, ". ", std::strerror(error));
    return false;
  }
  bool ok = WriteAll(fd, data, size);
  // errno is saved at each failing step, before close or unlink can overwrite it.
  int error = ok ? 0 : errno;
  if (ok && ::fchmod(fd, mode) != 0) {
    ok = false;
    error = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    LogError("Failed to write file, buffer size = ", size, ". ", std::strerror(error));
  }
  return ok;
}

}  // namespace zoru2::mebes
