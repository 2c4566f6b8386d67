/*
 * Reads and writes the log level, the one key the option store supports, and logs an ERROR for any
 * other key.
 */
#include "core/option.h"

#include "core/log.h"

namespace zoru2 {

bool GetOption(OptionKey key, int64_t& value) {
  if (key != kLogLevel) {
    LogError("Option key is not supported.");
    return false;
  }
  value = GlobalConfig::Instance().log_level();
  return true;
}

bool SetOption(OptionKey key, int64_t value) {
  if (key != kLogLevel) {
    LogError("Option key is not supported. key is ", static_cast<unsigned>(key));
    return false;
  }
  // 4 is accepted because no severity reaches it, so it silences every line.
  if (value < 0 || value > 4) {
    LogError("Option value not valid. key is ", 0, ", value is ", value);
    return false;
  }
  GlobalConfig::Instance().set_log_level(value);
  return true;
}

}  // namespace zoru2
