// Sets the log level through the inline option store compiled into this
// program, then makes the library log from its own code. When the store is
// shared (one instance per process), the library follows the program's level.
#include <iostream>

#include "core/option.h"

int main() {
  zoru2::GlobalConfig::Instance().set_log_level(4);
  zoru2::SetOption(static_cast<zoru2::OptionKey>(7), 1);  // library ERROR: must be silent
  std::cout << "--\n" << std::flush;
  zoru2::GlobalConfig::Instance().set_log_level(3);
  zoru2::SetOption(static_cast<zoru2::OptionKey>(8), 1);  // library ERROR: must print
  return 0;
}
