#ifndef ZORU_CORE_OPTION_H_
#define ZORU_CORE_OPTION_H_

#include <atomic>
#include <cstdint>

namespace zoru2 {

// Keys of the global option store. Only the log level is supported.
enum OptionKey : uint16_t {
  kLogLevel = 0,
};

// The process-wide option store. One instance per process, shared by the
// library and every program linked against it (function-local static of an
// inline function with default visibility). Values are read and written with
// relaxed atomics: a level set while other threads log reaches them without
// any ordering guarantee, but never tears.
class GlobalConfig {
 public:
  static GlobalConfig& Instance() {
    static GlobalConfig instance;
    return instance;
  }
  int64_t log_level() const { return log_level_.load(std::memory_order_relaxed); }
  void set_log_level(int64_t v) { log_level_.store(v, std::memory_order_relaxed); }

 private:
  GlobalConfig() = default;
  std::atomic<int64_t> log_level_{1};
};

// Key 0: writes the log level to value and returns true. Other keys: logs an
// ERROR, leaves value alone, returns false.
bool GetOption(OptionKey key, int64_t& value);
// Key 0 with a value in [0, 4]: stores it and returns true. Otherwise logs an
// ERROR, keeps the old value and returns false.
bool SetOption(OptionKey key, int64_t value);

}  // namespace zoru2

#endif  // ZORU_CORE_OPTION_H_
