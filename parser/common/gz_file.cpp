#include "parser/common/gz_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "parser/common/print_log.h"

namespace parser::common {

namespace {

constexpr int kMaxNameAttempts = 1000;
constexpr unsigned kChunk = 1u << 20;

std::string TemporaryStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 3) name.resize(name.size() - 3);
  return name;
}

// Creates the temporary file exclusively; on a clash with an existing name
// (ours from another process, or anything planted there) takes a new number.
int CreateTemporary(const std::string& stem, std::string& name) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    name = "./.tmp_id" + std::to_string(std::rand()) + "." + stem;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t w = write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

// Whether n more bytes leave at least margin bytes free on fd's file
// system. A file system that cannot tell is trusted.
bool RoomFor(int fd, uint64_t n, uint64_t margin) {
  struct statvfs info {};
  if (fstatvfs(fd, &info) != 0) return true;
  const uint64_t free_bytes = uint64_t{info.f_bavail} * info.f_frsize;
  return free_bytes >= n && free_bytes - n >= margin;
}

// Copies the whole decompressed stream; false on damaged data (bad header,
// bad check sum, truncated stream), on a head refused by head_ok, on a disk
// getting full and on a failed write.
bool Inflate(const std::string& path, int fd,
             const std::function<bool(const char*, size_t)>& head_ok, uint64_t margin) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  std::vector<char> chunk(kChunk);
  bool ok = true;
  bool first = true;
  for (;;) {
    const int r = gzread(in, chunk.data(), kChunk);
    if (r < 0) {
      ok = false;
      break;
    }
    if (r == 0) {
      // gzread ends a truncated stream like a complete one; only the error
      // state tells them apart.
      int error = Z_OK;
      gzerror(in, &error);
      ok = error == Z_OK;
      break;
    }
    if (first && head_ok && !head_ok(chunk.data(), static_cast<size_t>(r))) {
      ok = false;
      break;
    }
    first = false;
    if (!RoomFor(fd, static_cast<uint64_t>(r), margin)) {
      PrintLog(2, "Stopped decompressing gz file " + path + ": less than " +
                      std::to_string(margin) + " bytes would be left free on the disk.");
      ok = false;
      break;
    }
    if (!WriteAll(fd, chunk.data(), static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  if (gzclose(in) != Z_OK) ok = false;
  return ok;
}

}  // namespace

bool IsGzFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char magic[2] = {0, 0};
  const size_t n = std::fread(magic, 1, 2, file);
  std::fclose(file);
  return n == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

bool DecompressGzFile(const std::string& path, std::string& out,
                      const std::function<bool(const char*, size_t)>& head_ok,
                      uint64_t free_space_margin) {
  out = path;
  if (!IsGzFile(path)) return false;
  PrintLog(0, "Start to decompress gz file " + path + ".");
  std::string name;
  const int fd = CreateTemporary(TemporaryStem(path), name);
  bool ok = false;
  try {
    ok = fd >= 0 && Inflate(path, fd, head_ok, free_space_margin);
  } catch (const std::exception&) {
    ok = false;  // no memory for the copy buffer
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    if (!name.empty()) unlink(name.c_str());
    out.clear();
    PrintLog(2, "Failed to decompress gz file " + path + " .");
    return false;
  }
  out = name;
  PrintLog(0, "Decompress gz file " + path + " successfully.");
  return true;
}

}  // namespace parser::common
