#ifndef ZORU_PARSER_COMMON_PRINT_LOG_H_
#define ZORU_PARSER_COMMON_PRINT_LOG_H_

#include <string>

namespace parser::common {

// Console messages of the file readers' shared helpers (file buffer, gzip
// decompression): "[INFO] ", "[WARNING] " or "[ERROR] " for levels 0, 1 and
// 2 (no prefix for other values), the message and an end of line on
// standard output. Not filtered by the library's log level. One write per
// line, so lines of concurrent threads do not interleave.
void PrintLog(int level, const std::string& message);

}  // namespace parser::common

#endif  // ZORU_PARSER_COMMON_PRINT_LOG_H_
