// Both layout writers replace their target the same way: through symbolic
// links, keeping the file's mode, in place in a read-only directory, and
// never harming the old file or leaving a temporary when the write fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

namespace fs = std::filesystem;

// User and group id that the root-only test switches its child to. That test also hands the target
// file to this id, so the child may write the file while the directory stays closed to it.
constexpr uid_t kNobody = 65534;

// One writer configuration under test. name labels each SCOPED_TRACE, and when it contains
// "threads" the byte-exact tests skip the entry. extension names the target file. write returns
// the writer's own success flag.
struct Writer {
  const char* name;
  const char* extension;
  std::function<bool(Layout*, const std::string&)> write;
};

const std::vector<Writer>& Writers() {
  // Built once on first call and shared by every test. The gzip entry calls gdsii::Write exactly
  // as the plain entry does, so it differs only in the extension of the path it is given.
  static const std::vector<Writer> writers = {
      {"gdsii", ".gds", [](Layout* l, const std::string& p) { return gdsii::Write(l, p, {}); }},
      {"gdsii gzip", ".gds.gz",
       [](Layout* l, const std::string& p) { return gdsii::Write(l, p, {}); }},
      {"gdsii 4 threads", ".gds",
       [](Layout* l, const std::string& p) {
         gdsii::GdsiiWriteOption o;
         // The threaded entries exercise the same replacement rules with several threads. Their
         // output bytes are never compared with a reference.
         o.thread_count = 4;
         return gdsii::Write(l, p, o);
       }},
      {"oasis", ".oas",
       [](Layout* l, const std::string& p) {
         return oasis::Write(l, p, oasis::OasisWriteOption());
       }},
      {"oasis 4 threads", ".oas",
       [](Layout* l, const std::string& p) {
         oasis::OasisWriteOption o;
         o.thread_count = 4;
         return oasis::Write(l, p, o);
       }},
  };
  return writers;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// missing target fails the later comparisons rather than the read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps only the permission, setuid, setgid and sticky bits, so a regular file with st_mode
  // 0100640 compares as 0640. A failed stat is recorded as a failure but still returns the masked
  // zero-initialised mode.
  return info.st_mode & 07777;
}

// Eight cells of boxes that do not compress well: a few hundred KiB in any
// format, so a small file-size limit stops the write part-way.
std::unique_ptr<Layout> BulkyLayout() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  // Fixed seed, so every call builds the same boxes and two fresh writes of the layout can be
  // compared byte for byte.
  uint32_t seed = 12345;
  for (int c = 0; c < 8; ++c) {
    Shapes& s =
        layout->GetOrCreateCell("C" + std::to_string(c), true)->GetShapesForWrite(Layer{1, 0});
    for (int i = 0; i < 4000; ++i) {
      // Linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition.
      seed = seed * 1664525u + 1013904223u;
      // After the shift the value has at most 24 bits, so the cast stays non-negative and x lands
      // in 0..999999. y takes a different shift of the same seed.
      const int x = static_cast<int>(seed >> 8) % 1000000;
      const int y = static_cast<int>(seed >> 12) % 1000000;
      // Widths cycle over 1..97 and heights over 1..89. Eight cells of 4000 boxes give 32000 boxes
      // in all.
      s.Mutable<Box<int>>().push_back(Box<int>(x, y, x + 1 + (i % 97), y + 1 + (i % 89)));
    }
  }
  return layout;
}

class WriterFileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under /tmp, so that an unprivileged child can reach it.
    char name[] = "/tmp/writer_replace_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    ::chmod(dir_.c_str(), 0755);
    // A fresh layout per test, shared by every writer the test loops over.
    layout_ = BulkyLayout();
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  // The bytes a fresh write of the layout gives.
  std::string Reference(const Writer& w) {
    // Writes into the test directory, so the directory must be writable when this runs. The file
    // is removed again so it does not stay among the test's files.
    const std::string path = PathOf(std::string("reference") + w.extension);
    EXPECT_TRUE(w.write(layout_.get(), path));
    std::string bytes = ReadFile(path);
    fs::remove(path);
    return bytes;
  }
  std::vector<std::string> Temporaries(const std::string& dir) const {
    return test::LeftoverTemporaries(dir);
  }
  std::string dir_;
  std::unique_ptr<Layout> layout_;
};

TEST_F(WriterFileReplaceTest, SymbolicLinkStaysAndItsFileGetsTheLayout) {
  ASSERT_EQ(::mkdir(PathOf("real").c_str(), 0755), 0);
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    if (std::string(w.name).find("threads") != std::string::npos) continue;  // order varies
    // The link sits in the test directory and points by a relative target into real/, so the
    // writer has to follow it to reach the file.
    const std::string real = PathOf(std::string("real/layout") + w.extension);
    const std::string link = PathOf(std::string("link") + w.extension);
    std::ofstream(real) << "old content";
    // A mode unlike a fresh file's, so the later check shows that the mode of the file behind the
    // link is kept.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::remove(link);
    ASSERT_EQ(::symlink((std::string("real/layout") + w.extension).c_str(), link.c_str()), 0);
    ASSERT_TRUE(w.write(layout_.get(), link));
    // The link itself must survive as a link, not be replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), Reference(w));
    EXPECT_EQ(ModeOf(real), 0600u);
  }
  EXPECT_TRUE(Temporaries(dir_).empty());
  // klayout reads the files the links lead to and finds the same geometry.
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string list = PathOf("pairs.txt");
  // Each line names two files for the script to compare: GDSII against OASIS, and plain GDSII
  // against the gzip one.
  std::ofstream(list) << PathOf("link.gds") << '\t' << PathOf("link.oas") << '\n'
                      << PathOf("link.gds") << '\t' << PathOf("link.gds.gz") << '\n';
  const test::CommandResult r =
      test::RunCommand("klayout -b -r '" + test::SourceDir() +
                       "/tests/io/oasis/oasis_write_xor.py' -rd pairs='" + list + "' 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
  // Besides no FAIL line, the gzip pair must be reported OK, so a run that never checked it does
  // not pass.
  EXPECT_NE(r.output.find("OK " + PathOf("link.gds.gz")), std::string::npos) << r.output;
}

TEST_F(WriterFileReplaceTest, ReplacedFileKeepsItsMode) {
  for (const Writer& w : Writers()) {
    // Octal modes. The same path per writer is rewritten for each mode, so each round starts from
    // a file holding the old text with the new mode.
    for (const mode_t mode : {0600, 0640, 0644}) {
      SCOPED_TRACE(std::string(w.name) + " mode " + std::to_string(mode));
      const std::string path = PathOf(std::string("layout") + w.extension);
      std::ofstream(path) << "old content";
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      ASSERT_TRUE(w.write(layout_.get(), path));
      EXPECT_EQ(ModeOf(path), mode);
      // Only a change of content is checked, because the threaded writers are included here.
      EXPECT_NE(ReadFile(path), "old content");
    }
  }
  EXPECT_TRUE(Temporaries(dir_).empty());
}

// A full disk, simulated with a file-size limit: every writer fails, the old
// file keeps its content and no temporary stays.
TEST_F(WriterFileReplaceTest, FullDiskKeepsTheOldFile) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const std::string path = PathOf(std::string("full") + w.extension);
    std::ofstream(path) << "old content";
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // 16 KiB, far below the few hundred KiB the layout needs, so every writer hits the limit
    // part-way.
    small.rlim_cur = 16 * 1024;
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With it
    // ignored, the write call fails with EFBIG instead, and the writer has to report that.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    const bool ok = w.write(layout_.get(), path);
    const std::string log = testing::internal::GetCapturedStdout();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    // The limit and the handler are restored above before any check runs, so a failing check
    // leaves later writes uncapped.
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(path), "old content");
    EXPECT_TRUE(Temporaries(dir_).empty());
  }
}

// Root may create files anywhere, so the read-only directory is tried by a
// child process that has become the unprivileged user nobody.
TEST_F(WriterFileReplaceTest, WritableFileInReadOnlyDirectoryIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    if (std::string(w.name).find("threads") != std::string::npos) continue;
    const std::string path = PathOf(std::string("inplace") + w.extension);
    std::ofstream(path) << "old content";
    // The file belongs to nobody, who can then open it for writing, while the directory stays
    // root's.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    // 0555 stops the child from creating or renaming entries, so the only way to replace the
    // content is to write the existing file in place.
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    // Flushes buffered output so the child does not print it a second time.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The group is switched first, because once the user id is no longer root the setgid call is
      // refused. Exit code 90 marks a failed switch.
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
      testing::internal::CaptureStdout();
      // The exit codes are: 2 when the write reports failure, 3 when it succeeds without logging
      // "written in place", and 0 otherwise. _exit skips the parent's exit handlers in the child.
      const bool ok = w.write(layout_.get(), path);
      const std::string log = testing::internal::GetCapturedStdout();
      ::_exit(!ok ? 2 : log.find("written in place") == std::string::npos ? 3 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(dir_.c_str(), 0755);
    // The directory was reopened above, which Reference needs because it writes its file there.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(path), Reference(w));
  }
  EXPECT_TRUE(Temporaries(dir_).empty());
}

}  // namespace
}  // namespace zoru2
