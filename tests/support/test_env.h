#ifndef ZORU_TESTS_SUPPORT_TEST_ENV_H_
#define ZORU_TESTS_SUPPORT_TEST_ENV_H_

#include <string>
#include <vector>

namespace zoru2::test {

// The repository root and the build tree of the test binaries.
std::string SourceDir();
std::string BinaryDir();
// ../shared/data beside the repository, or "" when it is absent (a clone of
// the project alone). Tests over it skip with SkipWithoutSharedData().
std::string SharedDataDir();
// Path of a program built from tests/programs/<name>.cpp.
std::string TestProgram(const std::string& name);

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output (and standard error when merged)
};
// Runs a fixed command line through /bin/sh and captures its standard output.
// Test use only: the command is built by the test, never from input.
CommandResult RunCommand(const std::string& command);

// Whether the klayout program is on PATH.
bool HaveKlayout();

// A fresh empty directory under the build tree, removed by the caller or left
// for inspection on failure.
std::string MakeTempDir(const std::string& stem);

// The names of the ".tmp_id..." temporaries left in dir (and below it):
// writers and readers must never leave one behind.
std::vector<std::string> LeftoverTemporaries(const std::string& dir);

}  // namespace zoru2::test

// Skips the current test when ../shared/data is not present.
#define SKIP_WITHOUT_SHARED_DATA()                                      \
  do {                                                                  \
    if (::zoru2::test::SharedDataDir().empty())                         \
      GTEST_SKIP() << "../shared/data not found beside the repository"; \
  } while (0)

#endif  // ZORU_TESTS_SUPPORT_TEST_ENV_H_
