/*
 * Writes a file through a temporary beside its target and swaps it in by rename on Commit. Open
 * first drops any earlier temporary, resolves the target and copies its permission bits. Write
 * appends and latches any failure, Commit flushes, closes and renames, and Abort or a failed
 * Commit unlinks the temporary.
 */
#include "io/kvr/kvr_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace zoru2::kvr {

namespace {

// The file a write replaces: the target of a symbolic link, else the path.
std::string ResolveTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

mode_t NewFileMode() {
  // umask cannot be read without setting it, so it is set to 0 and restored at once; a mask of 022
  // gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool OutputFile::Open(const std::string& path) {
  Abort();
  target_ = ResolveTarget(path);
  const size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  struct stat st;
  // Only the permission bits of an existing target are kept; a missing target takes the umask
  // mode.
  const mode_t mode = stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = dir + ".tmp_id" + std::to_string(rng() % 1000000000) + "." + base;
    // O_EXCL makes an existing name fail with EEXIST, which draws another random name; any other
    // error ends Open.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (fchmod(fd, mode) != 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
      const int saved = errno;
      close(fd);
      unlink(name.c_str());
      errno = saved;
      return false;
    }
    temporary_ = name;
    written_ = 0;
    failed_ = false;
    return true;
  }
  errno = EEXIST;
  return false;
}

void OutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || failed_) {
    failed_ = true;
    return;
  }
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    failed_ = true;
    return;
  }
  written_ += static_cast<int64_t>(size);
}

bool OutputFile::Commit() {
  if (file_ == nullptr) return false;
  // An earlier failed Write fails the commit even when the flush succeeds, and the temporary is
  // then unlinked rather than renamed.
  bool ok = !failed_ && std::fflush(file_) == 0;
  int saved = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file_ = nullptr;
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) unlink(temporary_.c_str());
  temporary_.clear();
  errno = saved;
  return ok;
}

void OutputFile::Abort() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace zoru2::kvr
