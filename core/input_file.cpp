/*
 * Checks that a path names an existing, readable file that is not a directory, and words the first
 * failure for a user.
 */
#include "core/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zoru2 {

bool CheckInputFile(const std::string& path, std::string& problem) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    // An empty path never reaches stat, so errno is consulted only after stat itself failed.
    if (path.empty() || errno == ENOENT || errno == ENOTDIR) {
      problem = "No such file: " + path;
    } else {
      problem = "Cannot read " + path + ": " + std::strerror(errno);
    }
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    problem = path + " is a directory";
    return false;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    problem = "Cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zoru2
