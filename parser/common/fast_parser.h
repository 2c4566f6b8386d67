#ifndef ZORU_PARSER_COMMON_FAST_PARSER_H_
#define ZORU_PARSER_COMMON_FAST_PARSER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace parser::common {

// Base of text-file parsers written as a state machine. A derived parser
// numbers its states, registers for each a handler that consumes input
// through a 16 KiB window and picks the next state (SetCurrentState), and
// optionally an action run before that state's handler (except for the first
// handler of a run). Parse opens the file (plain or gzip-compressed), runs the
// machine from the initial state to the end state and reports the outcome.
//
// Input is seen only through the window: Update(n) makes n unread bytes
// available, which fails for n above kWindowSize (the window never grows), so
// a token must fit 16 KiB. Line numbers start at 1 and columns at 0 for every
// run. Messages go to the virtual log hooks, which do nothing by default.
// One thread per parser.
class FastParser {
 public:
  static constexpr uint64_t kWindowSize = 0x4000;

  using Handler = std::function<bool()>;
  using Action = std::function<void()>;

  FastParser();
  virtual ~FastParser();
  FastParser(const FastParser&) = delete;
  FastParser& operator=(const FastParser&) = delete;

  virtual void ErrorLog(const std::string& message);
  virtual void WarningLog(const std::string& message);
  virtual void InfoLog(const std::string& message);
  // Called first by Parse; false stops it with "FastParser init failed.".
  virtual bool Init(const std::string& path);

  // Init, Open, Run, close. True when the machine reached the end state
  // without a Fail.
  bool Parse(const std::string& path);

 protected:
  // States 0..n (plus the extra states set before) get handler slots.
  bool SetMaxState(uint64_t n);
  // Slots kept beyond the maximum state; takes effect at the next
  // SetMaxState.
  void SetExtraStates(uint64_t n) { extra_states_ = n; }
  bool CheckState(uint64_t state);
  bool SetInitialState(uint64_t state);
  bool SetEndState(uint64_t state);
  bool SetStateHandler(uint64_t state, Handler handler);
  bool SetStateAction(uint64_t state, Action action);
  bool SetState(uint64_t state, Handler handler, Action action);
  // The state whose handler runs next; handlers call it to move on.
  void SetCurrentState(uint64_t state) { current_state_ = state; }
  uint64_t CurrentState() const { return current_state_; }
  // Ends the run with failure; a non-empty message goes to ErrorLog.
  void Fail(const std::string& message);

  // Makes at least n unread bytes available; false at the end of the file
  // (with a warning), after a read error, or for n above kWindowSize.
  bool Update(uint64_t n);
  // Skips blanks, tabs, line ends ("\n", "\r", "\r\n" as one) and "//"
  // comments up to the next other byte or the end of the file, refilling
  // the window as needed.
  void SkipBlanks();
  // ErrorLog with " Line <line>:<column> <message>".
  void PositionedError(const std::string& message);

  // The unread bytes of the window.
  const char* Data() const { return read_; }
  uint64_t Available() const { return available_; }
  // Consumes n bytes of one line (n <= Available()): the offset and the
  // column move by n.
  void Consume(uint64_t n);
  bool AtEndOfFile() const { return end_of_file_ && available_ == 0; }

  uint64_t line() const { return line_; }
  uint64_t column() const { return column_; }
  uint64_t offset() const { return offset_; }
  int64_t file_size() const { return file_size_; }

  bool Open(const std::string& path);
  bool Run();
  void CloseFile();

 private:
  // Refills once without the end-of-file warning; false on a read error.
  bool Refill();
  void SkipOne(bool moves_column);

  uint64_t current_state_ = 0;
  uint64_t max_state_ = 0;
  uint64_t initial_state_ = 0;
  uint64_t end_state_ = 0;
  int64_t file_size_ = 0;
  void* handle_ = nullptr;  // FILE* or gzFile
  uint64_t available_ = 0;
  bool compressed_ = false;
  bool end_of_file_ = false;
  bool entered_ = false;
  bool failed_ = false;
  char* window_ = nullptr;
  char* read_ = nullptr;
  uint64_t offset_ = 0;
  uint64_t line_ = 1;
  uint64_t column_ = 0;
  uint64_t extra_states_ = 0;
  std::vector<Handler> handlers_;
  std::vector<Action> actions_;
};

}  // namespace parser::common

#endif  // ZORU_PARSER_COMMON_FAST_PARSER_H_
