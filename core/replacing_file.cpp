#include "core/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include "core/log.h"

namespace zoru2 {

namespace {

// Links followed before the target counts as a loop (the kernel's own
// limit for one lookup).
constexpr int kMaxLinkHops = 40;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows path while it names a symbolic link; a link to a file that does
// not exist yet resolves to that file, which the write then creates. False
// for a loop or an unreadable link.
bool ResolveLinks(const std::string& path, std::string& out) {
  std::string current = path;
  std::vector<char> target(PATH_MAX + 1);
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      out = current;
      return true;
    }
    const ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
    if (n <= 0) return false;
    const std::string link(target.data(), static_cast<size_t>(n));
    current = link.front() == '/' ? link : DirectoryOf(current) + link;
  }
  return false;
}

// "<dir>/.tmp_id<number>.<name>" for the target "<dir>/<name>".
std::string TempPathFor(const std::string& path, uint64_t number) {
  const std::string dir = DirectoryOf(path);
  return dir + ".tmp_id" + std::to_string(number) + "." + path.substr(dir.size());
}

// Creates the temporary exclusively; a clash with an existing name draws a
// new number. -1 (errno set) when the directory refuses.
int CreateTemp(const std::string& path, mode_t mode, std::string& temp_path) {
  std::random_device device;
  std::mt19937_64 random(device());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = TempPathFor(path, random() % 1000000000ULL);
    const int fd =
        ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) temp_path.clear();
      return fd;
    }
  }
  temp_path.clear();
  errno = EEXIST;
  return -1;
}

// Gives the temporary the owner, group and permission bits of the file it
// replaces. Changing the owner needs privileges and is only tried; the
// permission bits come last because a change of owner clears set-id bits.
void CopyOwnerAndMode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not the owner: keep at least the group where this process may.
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        LogDebug("Cannot give the new file the owner of the file it replaces.");
      }
    }
  }
  ::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

ReplacingFile::~ReplacingFile() { Abort(); }

bool ReplacingFile::Open(const std::string& path, Compression compression) {
  Abort();
  written_ = 0;
  in_place_ = false;
  write_failed_.store(false);
  resolved_path_.clear();
  if (path.empty()) {
    LogError("Failed to open file, path is empty.");
    return false;
  }
  std::string resolved;
  int fd = -1;
  if (ResolveLinks(path, resolved)) {
    resolved_path_ = resolved;
    struct stat old {};
    const bool exists = ::stat(resolved.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
      // A device or pipe has no content to keep, and a temporary beside it
      // would land in /dev; a directory is refused.
      if (!S_ISDIR(old.st_mode)) {
        fd = ::open(resolved.c_str(), O_WRONLY | O_CLOEXEC);
        in_place_ = fd >= 0;
      }
    } else if (!exists || ::faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) == 0) {
      // The temporary starts private; an existing file's mode is copied
      // onto it before any byte is written. A new file gets 0666 less the
      // umask from the kernel.
      fd = CreateTemp(resolved, exists ? 0600 : 0666, temp_path_);
      if (fd >= 0 && exists) {
        CopyOwnerAndMode(fd, old);
      } else if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
        fd = ::open(resolved.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        in_place_ = fd >= 0;
        if (in_place_) {
          LogWarning("Cannot create a temporary file beside ", resolved,
                     ", the file is written in place.");
        }
      }
    }
  }
  if (fd < 0 || !AttachHandle(fd, compression)) {
    RemoveTemporary();
    in_place_ = false;
    LogError("Failed to open file ", path, ".");
    return false;
  }
  return true;
}

bool ReplacingFile::AttachHandle(int fd, Compression compression) {
  if (compression == Compression::kGzip) {
    gz_ = gzdopen(fd, "wb");
    if (gz_ != nullptr) gzbuffer(static_cast<gzFile>(gz_), 1 << 17);
  } else {
    file_ = ::fdopen(fd, "wb");
  }
  if (!IsOpen()) {
    ::close(fd);
    return false;
  }
  return true;
}

bool ReplacingFile::Write(const void* data, size_t size) {
  if (size == 0) return IsOpen() && !WriteFailed();
  const char* bytes = static_cast<const char*>(data);
  bool ok = false;
  if (gz_ != nullptr) {
    // gzwrite takes an unsigned count: large blocks go in pieces.
    ok = true;
    size_t done = 0;
    while (ok && done < size) {
      const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
      ok = gzwrite(static_cast<gzFile>(gz_), bytes + done, piece) == static_cast<int>(piece);
      done += piece;
    }
  } else if (file_ != nullptr) {
    ok = std::fwrite(bytes, 1, size, file_) == size;
  }
  if (!ok) write_failed_.store(true);
  written_ += size;
  return ok;
}

bool ReplacingFile::CloseHandle() {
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

void ReplacingFile::RemoveTemporary() {
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

bool ReplacingFile::Commit() {
  if (!IsOpen()) return false;
  if (!CloseHandle()) {
    write_failed_.store(true);
    LogError("Close file failed, the disk may have no space.");
  }
  if (!WriteFailed() && !in_place_ &&
      std::rename(temp_path_.c_str(), resolved_path_.c_str()) != 0) {
    write_failed_.store(true);
    LogError("Failed to move the written file to ", resolved_path_, ".");
  }
  if (WriteFailed()) {
    RemoveTemporary();
    return false;
  }
  temp_path_.clear();
  return true;
}

void ReplacingFile::Abort() {
  CloseHandle();
  RemoveTemporary();
}

}  // namespace zoru2
