#ifndef ZORU_CORE_LOG_H_
#define ZORU_CORE_LOG_H_

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "core/option.h"

namespace zoru2 {

// Severities of log messages.
enum LogSeverity : int {
  kDebug = 0,
  kInfo = 1,
  kWarning = 2,
  kError = 3,
};

class LogWriter {
 public:
  // The current threshold: messages of severity >= Level() are printed.
  // 0 when ZORU_DEBUG exists in the environment (checked once per process,
  // any value including empty), else the log-level option (default 1; 4
  // silences everything). Inline with function-local statics, so the library
  // and the programs share one switch.
  static int Level() {
    static const bool is_debug = std::getenv("ZORU_DEBUG") != nullptr;
    if (is_debug) return 0;
    int64_t v = 1;
    if (GetOption(kLogLevel, v)) return static_cast<int>(v);
    return 1;
  }
};

// "DEBUG", "INFO", "WARNING" or "ERROR"; levels above 3 give "ERROR".
std::string GetLogLevel(int level);

// The prefix of one log line:
// "[YYYY-MM-DD HH:MM:SS:mmm][ZORU_LOG][LEVEL][tid] ". Safe on many threads.
std::string GetPrefix(int level);

inline bool LogEnabled(int severity) { return LogWriter::Level() <= severity; }

// Writes one log line: the prefix, the arguments in order with the stream's
// ordinary formatting, an end of line and a flush. The line is assembled
// first and written with one insertion, so lines of concurrent threads do not
// interleave within a line.
template <typename... Args>
void Log(int severity, const Args&... args) {
  if (!LogEnabled(severity)) return;
  std::ostringstream line;
  line << GetPrefix(severity);
  (line << ... << args);
  line << '\n';
  std::cout << line.str() << std::flush;
}

template <typename... Args>
void LogDebug(const Args&... args) {
  Log(kDebug, args...);
}
template <typename... Args>
void LogInfo(const Args&... args) {
  Log(kInfo, args...);
}
template <typename... Args>
void LogWarning(const Args&... args) {
  Log(kWarning, args...);
}
template <typename... Args>
void LogError(const Args&... args) {
  Log(kError, args...);
}

}  // namespace zoru2

#endif  // ZORU_CORE_LOG_H_
