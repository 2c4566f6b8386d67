#ifndef ZORU_CORE_INPUT_FILE_H_
#define ZORU_CORE_INPUT_FILE_H_

#include <string>

namespace zoru2 {

// True when `path` names something a reader can open as a file. False with the
// problem in `problem`, worded for a user: "No such file: <path>" (nothing
// there, a dangling link, the empty path), "<path> is a directory", or
// "Cannot read <path>: <reason>". Logs nothing: the caller decides the
// level. Safe on several threads.
bool CheckInputFile(const std::string& path, std::string& problem);

}  // namespace zoru2

#endif  // ZORU_CORE_INPUT_FILE_H_
