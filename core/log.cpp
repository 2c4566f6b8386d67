/*
 * Formats the pieces of one log line: the severity name and a local-time prefix with milliseconds
 * and the thread id.
 */
#include "core/log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iomanip>

namespace zoru2 {

std::string GetLogLevel(int level) {
  static const char* const level_names[] = {"DEBUG", "INFO", "WARNING", "ERROR"};
  // Clamping lets any level index the table: 7 gives ERROR, -1 gives DEBUG.
  if (level > 3) level = 3;
  if (level < 0) level = 0;
  return level_names[level];
}

std::string GetPrefix(int level) {
  const int64_t t = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  const time_t seconds = static_cast<time_t>(t / 1000000000);
  struct tm local {};
  localtime_r(&seconds, &local);  // reentrant: no shared scratch between threads
  std::ostringstream s;
  // Milliseconds come from the same nanosecond count as the seconds and are padded to three
  // digits, so 5 ms prints 005.
  s << std::put_time(&local, "[%F %T:") << std::setw(3) << std::setfill('0')
    << (t / 1000000) % 1000 << "]"
    << "[ZORU_LOG][" << GetLogLevel(level) << "][" << static_cast<long>(syscall(SYS_gettid))
    << "] ";
  return s.str();
}

}  // namespace zoru2
