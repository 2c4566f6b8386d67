/*
 * Finds the test trees and runs shell commands for the tests. The source and build directories
 * come from the compile-time macros ZORU_SOURCE_DIR and ZORU_BINARY_DIR. Commands run through
 * popen, and their whole output is captured. Scratch directories are made under the build tree,
 * and leftover ".tmp_id" temporaries are listed from it.
 */
#include "tests/support/test_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>

namespace zoru2::test {

std::string SourceDir() { return ZORU_SOURCE_DIR; }
std::string BinaryDir() { return ZORU_BINARY_DIR; }

std::string SharedDataDir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::path(SourceDir()) / ".." / "shared" / "data";
  // weakly_canonical resolves the ".." steps; its errors go to ec instead of throwing.
  if (std::filesystem::is_directory(p, ec))
    return std::filesystem::weakly_canonical(p, ec).string();
  return "";
}

std::string TestProgram(const std::string& name) { return BinaryDir() + "/test_programs/" + name; }

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) r.output.append(buf.data(), n);
  int status = pclose(f);
  // A child ended by a signal reports -1, and so does a failed popen, through the default.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool HaveKlayout() { return RunCommand("command -v klayout >/dev/null 2>&1").exit_code == 0; }

std::string MakeTempDir(const std::string& stem) {
  // The process id and a per-process counter keep names apart across parallel test processes and
  // repeated calls. An existing directory of that name is emptied first.
  static std::atomic<int> counter{0};
  std::filesystem::path p =
      std::filesystem::path(BinaryDir()) / "test_tmp" /
      (stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1)));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

std::vector<std::string> LeftoverTemporaries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // rfind at position 0 is a prefix test, so only names that start with ".tmp_id" count.
    if (name.rfind(".tmp_id", 0) == 0) out.push_back(name);
  }
  return out;
}

}  // namespace zoru2::test
