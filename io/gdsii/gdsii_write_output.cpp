/*
 * Writes a GDSII file into a temporary file beside the target, which Commit renames over the
 * target and Abort or the destructor removes. A device or pipe is written in place instead. A path
 * ending in ".gz" goes through zlib, and any other path through stdio. Open must succeed before
 * Write. Any failed write, close or rename marks the output failed, so Commit returns false and
 * deletes the temporary.
 */
#include "io/gdsii/gdsii_write_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "core/log.h"

namespace zoru2::gdsii {

namespace {

bool EndsWithGz(const std::string& path) {
  // The size check keeps the compare start valid: for "a.gz" (size 4) the compare starts at index
  // 1.
  return path.size() > 2 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

// "<dir>/.tmp_id<number>.<name>" for the target "<dir>/<name>".
std::string TempPathFor(const std::string& path, uint64_t number) {
  const size_t slash = path.find_last_of('/');
  // dir keeps its trailing slash: "out/a.gds" with 42 gives "out/.tmp_id42.a.gds", and a bare
  // "a.gds" gives ".tmp_id42.a.gds" in the current directory.
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + ".tmp_id" + std::to_string(number) + "." + name;
}

// Creates the temporary file exclusively; a clash with an existing name
// draws a new number. -1 when the directory refuses.
int CreateTemp(const std::string& path, std::string& temp_path) {
  std::random_device device;
  std::mt19937_64 random(device());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_EXCL turns a name clash into EEXIST, and O_NOFOLLOW refuses a symlink at the temporary
    // name.
    temp_path = TempPathFor(path, random() % 1000000000ULL);
    const int fd =
        ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Returns the descriptor, or -1 on any error other than a clash; after 100 clashes it gives
    // up.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

GdsiiWriteOutput::~GdsiiWriteOutput() { Abort(); }

bool GdsiiWriteOutput::Open(const std::string& path) {
  if (path.empty()) {
    LogError("Failed to open file, path is empty.");
    return false;
  }
  path_ = path;
  // A device or pipe (/dev/null, a FIFO) is written in place: there is no
  // file to replace, and a temporary beside it would land in /dev.
  struct stat target {};
  // A missing target fails stat, so it takes the temporary-file route like a regular file.
  const bool in_place =
      ::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode);
  const int fd =
      in_place ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : CreateTemp(path, temp_path_);
  if (fd >= 0) {
    if (EndsWithGz(path)) {
      gz_ = gzdopen(fd, "wb");
      // Sets a 128 KiB zlib buffer.
      if (gz_ != nullptr) gzbuffer(static_cast<gzFile>(gz_), 1 << 17);
    } else {
      file_ = ::fdopen(fd, "wb");
    }
    // When neither stream could be made, the descriptor and any temporary are released here.
    if (file_ == nullptr && gz_ == nullptr) {
      ::close(fd);
      if (!in_place) ::unlink(temp_path_.c_str());
    }
  }
  in_place_ = in_place;
  if (file_ == nullptr && gz_ == nullptr) {
    temp_path_.clear();
    LogError("Failed to open file ", path, ".");
    return false;
  }
  return true;
}

bool GdsiiWriteOutput::Write(const char* data, size_t size) {
  if (size == 0) return !WriteFailed();
  bool ok = false;
  if (gz_ != nullptr) {
    // gzwrite takes an unsigned count: feed large blocks in pieces.
    ok = true;
    size_t done = 0;
    while (ok && done < size) {
      // Pieces of at most 2^30 bytes fit both the unsigned count and the int result.
      const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
      ok = gzwrite(static_cast<gzFile>(gz_), data + done, piece) == static_cast<int>(piece);
      done += piece;
    }
  } else if (file_ != nullptr) {
    ok = std::fwrite(data, 1, size, file_) == size;
  }
  if (!ok) write_failed_.store(true);
  written_ += size;
  return ok;
}

bool GdsiiWriteOutput::CloseHandle() {
  int result = 0;
  if (gz_ != nullptr) {
    result = gzclose(static_cast<gzFile>(gz_));
    gz_ = nullptr;
  } else if (file_ != nullptr) {
    result = std::fclose(file_);
    file_ = nullptr;
  } else {
    return true;
  }
  return result == 0;
}

bool GdsiiWriteOutput::Commit() {
  // Nothing to commit: Open never succeeded, or a Commit already ran for a temporary.
  if (temp_path_.empty() && !in_place_) return false;
  if (!CloseHandle()) {
    write_failed_.store(true);
    LogError("Close file failed, the disk may have no space.");
  }
  // The rename happens only after every write and the close succeeded; an in-place target has
  // nothing to move.
  if (!WriteFailed() && !in_place_ && std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    write_failed_.store(true);
    LogError("Failed to move the written file to ", path_, ".");
  }
  if (WriteFailed()) {
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  temp_path_.clear();
  return true;
}

void GdsiiWriteOutput::Abort() {
  // CloseHandle does nothing without a handle, and Commit cleared temp_path_, so Abort after a
  // successful Commit leaves the committed file alone.
  CloseHandle();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace zoru2::gdsii
