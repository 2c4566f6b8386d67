/*
 * Builds the prefix, the message and the newline into one string first, so a single insertion
 * writes the whole line.
 */
#include "parser/common/print_log.h"

#include <iostream>

namespace parser::common {

void PrintLog(int level, const std::string& message) {
  static const char* const kPrefixes[] = {"[INFO] ", "[WARNING] ", "[ERROR] "};
  std::string line = level >= 0 && level <= 2 ? kPrefixes[level] : "";
  line += message;
  line += '\n';
  std::cout << line << std::flush;
}

}  // namespace parser::common
