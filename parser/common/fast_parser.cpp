/*
 * Drives a table of per-state handlers over a file read through one fixed window, refilled from a
 * plain FILE or a gzip stream. SetMaxState sizes the handler and action tables before states are
 * registered. Parse then opens the file, and Run allocates the window, resets the counters and
 * calls handlers until the current state equals the end state. Handlers read through Update,
 * Consume and SkipBlanks. Fail jumps straight to the end state with the failure flag set.
 */
#include "parser/common/fast_parser.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "compat/securec.h"
#include "parser/common/gz_file.h"

namespace parser::common {

FastParser::FastParser() = default;

FastParser::~FastParser() {
  CloseFile();
  std::free(window_);
}

void FastParser::ErrorLog(const std::string&) {}
void FastParser::WarningLog(const std::string&) {}
void FastParser::InfoLog(const std::string&) {}
bool FastParser::Init(const std::string&) { return true; }

bool FastParser::SetMaxState(uint64_t n) {
  if (n == 0) {
    ErrorLog("Max state is zero.");
    return false;
  }
  // ~extra_states_ is the largest value minus extra_states_, so n + extra_states_ + 1 below cannot
  // wrap. With 2 extra states, n may be at most 2^64 - 4.
  if (n >= ~extra_states_) {
    ErrorLog("Max state is too large.");
    return false;
  }
  InfoLog("Max state is '" + std::to_string(n) + "'");
  max_state_ = n;
  // Reassigning wipes every registered handler and action, so SetMaxState must come before the
  // Set...State calls.
  handlers_.assign(n + extra_states_ + 1, Handler());
  actions_.assign(n + extra_states_ + 1, Action());
  return true;
}

bool FastParser::CheckState(uint64_t state) {
  // Slots above max_state_ are refused here, so they keep empty handlers and actions.
  if (state <= max_state_ && state < handlers_.size()) return true;
  ErrorLog("State '" + std::to_string(state) + "' is greater than the maximum.");
  return false;
}

bool FastParser::SetInitialState(uint64_t state) {
  if (!CheckState(state)) return false;
  current_state_ = initial_state_ = state;
  return true;
}

bool FastParser::SetEndState(uint64_t state) {
  // Not checked against the table: Run compares with end_state_ before it indexes, so any value
  // works.
  end_state_ = state;
  return true;
}

bool FastParser::SetStateHandler(uint64_t state, Handler handler) {
  if (!CheckState(state)) return false;
  handlers_[state] = std::move(handler);
  return true;
}

bool FastParser::SetStateAction(uint64_t state, Action action) {
  if (!CheckState(state)) return false;
  actions_[state] = std::move(action);
  return true;
}

bool FastParser::SetState(uint64_t state, Handler handler, Action action) {
  if (!CheckState(state)) return false;
  handlers_[state] = std::move(handler);
  actions_[state] = std::move(action);
  return true;
}

void FastParser::Fail(const std::string& message) {
  if (!message.empty()) ErrorLog(message);
  current_state_ = end_state_;
  // Run tests for the end state first, so the run stops once the failing handler returns and
  // reports false through failed_.
  entered_ = false;
  failed_ = true;
}

void FastParser::PositionedError(const std::string& message) {
  ErrorLog(" Line " + std::to_string(line_) + ":" + std::to_string(column_) + " " + message);
}

bool FastParser::Refill() {
  if (window_ == nullptr || handle_ == nullptr || end_of_file_) return false;
  // Unread bytes slide to the window's start so that the read can fill the rest behind them.
  if (available_ > 0 && read_ != window_) {
    if (memmove_s(window_, kWindowSize, read_, available_) != 0) {
      PositionedError("Can't update buffer, memmove error.\n");
      return false;
    }
  }
  read_ = window_;
  const uint64_t room = kWindowSize - available_;
  // A full window cannot take more, so the read is skipped.
  if (room == 0) return true;
  long got;
  if (compressed_) {
    got = gzread(static_cast<gzFile>(handle_), window_ + available_, static_cast<unsigned>(room));
  } else {
    FILE* file = static_cast<FILE*>(handle_);
    got = static_cast<long>(std::fread(window_ + available_, 1, room, file));
    if (std::ferror(file)) got = -1;
  }
  if (got < 0) {
    PositionedError("Can't update buffer, read file error.\n");
    return false;
  }
  // Only a zero-byte read marks the end; a short non-zero read does not.
  if (got == 0) end_of_file_ = true;
  available_ += static_cast<uint64_t>(got);
  return true;
}

bool FastParser::Update(uint64_t n) {
  if (available_ >= n) return true;
  if (end_of_file_) {
    WarningLog("Can't update buffer, end of file.");
    return false;
  }
  if (!Refill()) return false;
  // A short read is not the end yet: plain files may deliver in pieces.
  while (available_ < n && available_ < kWindowSize && !end_of_file_) {
    if (!Refill()) return false;
  }
  // For n above kWindowSize the loop stops at a full window, and this returns false.
  return available_ >= n;
}

void FastParser::Consume(uint64_t n) {
  // Clamped so that read_ never passes the unread bytes.
  if (n > available_) n = available_;
  read_ += n;
  available_ -= n;
  offset_ += n;
  column_ += n;
}

void FastParser::SkipOne(bool moves_column) {
  ++read_;
  --available_;
  ++offset_;
  if (moves_column) ++column_;
}

void FastParser::SkipBlanks() {
  bool in_comment = false;
  for (;;) {
    // Keeps two bytes in view when possible, so a "//" split across a refill is still seen.
    if (available_ < 2 && !end_of_file_ && !Refill()) return;
    if (available_ == 0) return;
    const char c = *read_;
    if (c == '\n' || c == '\r') {
      SkipOne(false);
      if (c == '\r') {
        // A '\r' at the end of the window needs the next byte to decide whether "\r\n" counts as
        // one line end.
        if (available_ == 0 && !end_of_file_ && !Refill()) return;
        if (available_ > 0 && *read_ == '\n') SkipOne(false);
      }
      ++line_;
      column_ = 0;
      in_comment = false;
    } else if (in_comment) {
      // Comment bytes leave the column unchanged; the comment ends at the next line end.
      SkipOne(false);
    } else if (c == ' ' || c == '\t') {
      SkipOne(true);
    } else if (c == '/' && available_ >= 2 && read_[1] == '/') {
      in_comment = true;
      SkipOne(false);
      SkipOne(false);
    } else {
      return;
    }
  }
}

bool FastParser::Open(const std::string& path) {
  if (path.size() < 2) {
    ErrorLog("Can't open file '" + path + ", input file is incorrect.");
    return false;
  }
  // Opening again first closes any previous handle.
  CloseFile();
  const bool gz = IsGzFile(path);
  void* handle = gz ? static_cast<void*>(gzopen(path.c_str(), "r"))
                    : static_cast<void*>(std::fopen(path.c_str(), "r"));
  if (handle == nullptr) {
    ErrorLog("Can't open file '" + path + ".");
    return false;
  }
  handle_ = handle;
  compressed_ = gz;
  struct stat info {};
  // A failed stat leaves the size at 0 rather than failing the open.
  file_size_ = ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  return true;
}

void FastParser::CloseFile() {
  if (handle_ == nullptr) return;
  if (compressed_) {
    gzclose(static_cast<gzFile>(handle_));
  } else {
    std::fclose(static_cast<FILE*>(handle_));
  }
  handle_ = nullptr;
}

bool FastParser::Run() {
  if (window_ == nullptr) window_ = static_cast<char*>(std::malloc(kWindowSize));
  if (window_ == nullptr) return false;
  read_ = window_;
  available_ = 0;
  end_of_file_ = false;
  offset_ = 0;
  line_ = 1;
  column_ = 0;
  failed_ = false;
  entered_ = false;
  current_state_ = initial_state_;
  // finish frees the window on every exit, so a later Update finds no window and Refill returns
  // false.
  auto finish = [this](bool result) {
    std::free(window_);
    window_ = read_ = nullptr;
    available_ = 0;
    return result;
  };
  for (;;) {
    // The end state is tested before any handler runs, so an initial state equal to the end state
    // succeeds without reading input.
    if (current_state_ == end_state_) return finish(!failed_);
    if (current_state_ >= handlers_.size()) return finish(false);
    // An action runs before every handler call except the first of a run, even when a handler
    // leaves the state unchanged.
    if (entered_ && actions_[current_state_]) actions_[current_state_]();
    entered_ = true;
    // Copy: a handler may re-register its own slot.
    const Handler handler = handlers_[current_state_];
    // An empty slot or a handler that returns false ends the run with failure.
    if (!handler || !handler()) return finish(false);
  }
}

bool FastParser::Parse(const std::string& path) {
  if (!Init(path)) {
    ErrorLog("FastParser init failed.");
    return false;
  }
  if (!Open(path)) return false;
  const bool ok = Run();
  if (ok) {
    InfoLog("FastParser succeed.");
  } else {
    ErrorLog("FastParser fail.");
  }
  // The file is closed whether the run succeeded or failed.
  CloseFile();
  return ok;
}

}  // namespace parser::common
