/*
 * Tests ReplacingFile, which writes new content into a temporary beside the target and, on Commit,
 * puts it in the target's place. An aborted, failed or destroyed writer leaves the old content and
 * no temporary. The tests cover the kept mode and owner, new files taking the umask, writes
 * through symbolic links, open failures, gzip output, and in-place writing for devices and
 * read-only directories. They also cover a full disk, simulated with a file-size limit. Cases that
 * change resource limits or must run as the user nobody run in a forked child, and the parent
 * checks the files the child left.
 */
#include "core/replacing_file.h"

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
#include <sstream>
#include <string>
#include <vector>

#include "parser/common/gz_file.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the file
  // type bits.
  return info.st_mode & 07777;
}

mode_t CurrentUmask() {
  // umask can only be read by setting it, so it is set to 0 and then restored at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool Replace(const std::string& path, const std::string& content) {
  ReplacingFile file;
  // Stops at the first step that fails, so false can come from Open, Write or Commit.
  return file.Open(path) && file.Write(content.data(), content.size()) && file.Commit();
}

// Runs body in a child process (optionally as the unprivileged user nobody)
// and returns its exit code; the child never returns into the test runner.
int RunInChild(const std::function<int()>& body, bool as_nobody) {
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is dropped first, because after setuid to nobody the process may no longer call
    // setgid. Exit code 90 marks a failed switch.
    if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal is reported as 100 plus the signal number, which cannot be mistaken
  // for the body's small exit codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under /tmp, so that an unprivileged child can reach it.
    char name[] = "/tmp/replacing_file_XXXXXX";
    // mkdtemp creates the directory with mode 0700, which the chmod below widens.
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    ::chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> Temporaries() const { return test::LeftoverTemporaries(dir_); }
  std::string dir_;
};

TEST_F(ReplacingFileTest, NewFileGetsTheUmaskMode) {
  const std::string path = PathOf("new.bin");
  ASSERT_TRUE(Replace(path, "hello"));
  EXPECT_EQ(ReadFile(path), "hello");
  // For example, with umask 022 the new file must get 0644.
  EXPECT_EQ(ModeOf(path), 0666 & ~CurrentUmask());
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(ReplacingFileTest, ReplacedFileKeepsItsMode) {
  for (const mode_t mode : {0600, 0640, 0604, 0664, 0700}) {
    SCOPED_TRACE(mode);
    const std::string path = PathOf("kept.bin");
    WriteText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(Replace(path, "new content"));
    EXPECT_EQ(ReadFile(path), "new content");
    EXPECT_EQ(ModeOf(path), mode);
  }
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(ReplacingFileTest, SymbolicLinksKeepPointingToTheRewrittenFile) {
  ASSERT_EQ(::mkdir(PathOf("real").c_str(), 0755), 0);
  struct Case {
    const char* link;    // the path written
    std::string target;  // what the link holds
    const char* file;    // the file that must get the content
  };
  const std::vector<Case> cases = {
      {"rel.lnk", "real/a.bin", "real/a.bin"},
      {"abs.lnk", PathOf("real/b.bin"), "real/b.bin"},
      {"chain.lnk", "rel2.lnk", "real/c.bin"},  // rel2.lnk -> real/c.bin
      {"dangling.lnk", "real/new.bin", "real/new.bin"},
  };
  ASSERT_EQ(::symlink("real/c.bin", PathOf("rel2.lnk").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // real/new.bin is not created, so dangling.lnk points to a missing file that the write must
    // create.
    if (std::string(c.file) != "real/new.bin") WriteText(PathOf(c.file), "old");
    if (std::string(c.file) == "real/a.bin") ::chmod(PathOf(c.file).c_str(), 0600);
    ASSERT_EQ(::symlink(c.target.c_str(), PathOf(c.link).c_str()), 0);
    ASSERT_TRUE(Replace(PathOf(c.link), c.link));
    EXPECT_TRUE(fs::is_symlink(PathOf(c.link)));
    EXPECT_EQ(ReadFile(PathOf(c.file)), c.link);
    // symlink_status does not follow links, so the target must be a regular file and not a link
    // that replaced it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(PathOf(c.file))));
  }
  // a.bin was set to 0600 before its rewrite through rel.lnk, and the mode survives.
  EXPECT_EQ(ModeOf(PathOf("real/a.bin")), 0600u);
  // The temporary went beside the real file, and nowhere stays one.
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(ReplacingFileTest, AbortedOrDestroyedFileLeavesTheOldContent) {
  const std::string path = PathOf("kept.bin");
  WriteText(path, "old");
  {
    ReplacingFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write("partial", 7));
    EXPECT_EQ(file.Tell(), 7u);
    // While open, exactly one temporary exists in the directory.
    EXPECT_EQ(Temporaries().size(), 1u);
    file.Abort();
    // After Abort, Commit refuses and reports failure.
    EXPECT_FALSE(file.Commit());
  }
  {
    ReplacingFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write("partial", 7));
  }  // never committed
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(ReplacingFileTest, OpenFailuresLogAndLeaveNothing) {
  ASSERT_EQ(::mkdir(PathOf("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("loop2.lnk", PathOf("loop1.lnk").c_str()), 0);
  ASSERT_EQ(::symlink("loop1.lnk", PathOf("loop2.lnk").c_str()), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "Failed to open file, path is empty."},
      {PathOf("sub"), "Failed to open file " + PathOf("sub") + "."},
      {PathOf("missing/x.bin"), "Failed to open file " + PathOf("missing/x.bin") + "."},
      {PathOf("loop1.lnk"), "Failed to open file " + PathOf("loop1.lnk") + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    ReplacingFile file;
    EXPECT_FALSE(file.Open(c.path));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
    // After a failed Open, Write and Commit both fail and create nothing.
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_TRUE(fs::is_empty(PathOf("sub")));
}

TEST_F(ReplacingFileTest, GzipCompressionWritesAReadableStream) {
  const std::string path = PathOf("out.gz");
  std::string content;
  for (int i = 0; i < 100000; ++i) content += std::to_string(i);
  ReplacingFile file;
  ASSERT_TRUE(file.Open(path, ReplacingFile::Compression::kGzip));
  ASSERT_TRUE(file.Write(content.data(), content.size()));
  // Tell counts the uncompressed bytes written, not the size of the gzip stream.
  EXPECT_EQ(file.Tell(), content.size());
  ASSERT_TRUE(file.Commit());
  EXPECT_LT(fs::file_size(path), content.size());
  std::string plain;
  // DecompressGzFile puts the path of a decompressed copy into plain. That copy is read and then
  // removed.
  ASSERT_TRUE(parser::common::DecompressGzFile(path, plain));
  const std::string back = ReadFile(plain);
  fs::remove(plain);
  EXPECT_EQ(back, content);
}

TEST_F(ReplacingFileTest, DevicesAreWrittenInPlace) {
  ReplacingFile file;
  ASSERT_TRUE(file.Open("/dev/null"));
  EXPECT_TRUE(file.InPlace());
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A file-size limit stands in for a full disk: the write fails part-way,
// the old file keeps its content and no temporary stays, after large and
// after small appends.
TEST_F(ReplacingFileTest, FullDiskKeepsTheOldFile) {
  const std::string path = PathOf("kept.bin");
  const std::string old(5000, 'o');
  WriteText(path, old);
  enum Mode { kLargeWrites, kSmallWrites };
  for (const Mode mode : {kLargeWrites, kSmallWrites}) {
    SCOPED_TRACE(mode);
    const int code = RunInChild(
        [&] {
          ::signal(SIGXFSZ, SIG_IGN);
          // The 4096-byte limit is below the old file's 5000 bytes. A 10000-byte block fails at
          // once, while 100-byte blocks pass the limit at the 41st block (4100 > 4096).
          const rlimit limit{4096, 4096};
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
          ReplacingFile file;
          if (!file.Open(path)) return 3;
          const std::string block(mode == kSmallWrites ? 100 : 10000, 'n');
          bool ok = true;
          for (int i = 0; i < 100 && ok; ++i) ok = file.Write(block.data(), block.size());
          // Buffered small writes may only fail when the file is closed.
          if (file.Commit()) return 4;
          // The child exits with 0 only if Commit failed and the writer recorded the write
          // failure.
          return file.WriteFailed() ? 0 : 5;
        },
        false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_TRUE(Temporaries().empty());
  }
}

// Permission cases need an unprivileged process: root may create files in
// any directory and write any file.
TEST_F(ReplacingFileTest, ReadOnlyDirectoryIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  const std::string path = PathOf("inplace.bin");
  WriteText(path, "old content");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // nobody owns the file and may write it, but cannot create a temporary in the 0555 directory, so
  // the write must happen in place with a warning.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const int code = RunInChild(
      [&] {
        testing::internal::CaptureStdout();
        const bool ok = Replace(path, "new");
        const std::string log = testing::internal::GetCapturedStdout();
        if (!ok) return 2;
        return log.find("[WARNING]") != std::string::npos &&
                       log.find("written in place") != std::string::npos
                   ? 0
                   : 3;
      },
      true);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(ReplacingFileTest, UnwritableFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  const std::string path = PathOf("locked.bin");
  WriteText(path, "old");
  // Here the directory is writable, so a temporary could be created, yet a file that nobody may
  // not write must be refused and left unchanged.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);  // the directory is writable
  const int code = RunInChild([&] { return Replace(path, "new") ? 1 : 0; }, true);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_TRUE(Temporaries().empty());
  ::chown(dir_.c_str(), 0, 0);
}

TEST_F(ReplacingFileTest, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  const std::string path = PathOf("owned.bin");
  WriteText(path, "old");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  // Replace runs as root here, and the new file must take over the old file's owner and group
  // rather than root's.
  ASSERT_TRUE(Replace(path, "new"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
}

}  // namespace
}  // namespace zoru2
