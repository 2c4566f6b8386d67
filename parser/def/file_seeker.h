#ifndef ZORU_PARSER_DEF_FILE_SEEKER_H_
#define ZORU_PARSER_DEF_FILE_SEEKER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "parser/def/process.h"
#include "parser/def/records.h"
#include "parser/def/text_buffer.h"
#include "parser/def/tokenizer.h"

namespace parser::def {

class Parser;

// One reader of the DEF file: its own open handle, window and tokenizer,
// plus a scratch word list reused from statement to statement.
struct DefReader {
  TextBuffer buffer;
  Tokenizer tokenizer{buffer};
  void* handle = nullptr;  // FILE*, or gzFile when the read is compressed
  bool gzip = false;
  std::vector<std::string> words;
};

// The engine of the DEF reader. A section scanner on the caller's thread
// reads keywords only, hands each statement to its handler through a keyword
// table and skips the statement to its ";"; the statement itself is read by
// a statement parser through a second reader on a second handle of the same
// file, moved forward to where the scanner found the keyword. With more than
// one thread (plain files only) the entries of COMPONENTS, NETS and
// SPECIALNETS are queued by file offset and parsed by worker threads, each
// with its own handle, reader and Process; the scanner joins them at the
// section's END, or at the end of the read when no END came.
//
// Messages go to the owning Parser's log hooks (none without an owner);
// statement messages carry the file name and line numbers. Never throws out
// of ReadPlain or ReadGzip. One seeker serves one read. Neither copyable nor
// movable: the keyword table binds this object.
class FileSeeker {
 public:
  // Thrown by the number conversions, caught by the statement parsers.
  class Exception {
   public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

   private:
    std::string message_;
  };

  FileSeeker();
  virtual ~FileSeeker();
  FileSeeker(const FileSeeker&) = delete;
  FileSeeker& operator=(const FileSeeker&) = delete;

  // ---- options (before the read) ---------------------------------------
  void SetFile(const std::string& name);
  bool IsGzip() const { return is_gzip_; }
  void SetOwner(Parser* owner) { owner_ = owner; }
  void SetProcess(Process* process) { process_ = process; }
  // 0 counts as 1.
  void SetThreadNumber(uint64_t n) { thread_number_ = n == 0 ? 1 : n; }
  uint64_t ThreadNumber() const { return thread_number_; }
  // One Process per thread; the vector must outlive the read.
  void SetProcesses(std::vector<Process*>* processes) { processes_ = processes; }
  const std::vector<Process*>* Processes() const { return processes_; }
  void SetStopOnError(bool on) { stop_on_error_ = on; }
  void SetFilter(uint8_t kind, bool on);
  void SetObjectFilter(const std::vector<std::string>& names);
  bool Enabled(uint8_t kind) const { return kind < kStatementKindCount && enabled_[kind]; }

  // ---- reads ---------------------------------------------------------------
  bool ReadPlain();
  bool ReadGzip();

  // ---- scanner services --------------------------------------------------
  bool Dispatch(const std::string& keyword);
  // Moves the scanner past the next c; false when the input ends first.
  bool SkipToChar(char c);
  // Moves the scanner past the ';' that ends the current statement: one
  // that ends a word, alone or glued to it (a ';' inside a word, in quoted
  // text or in a comment does not; a '#' starts a comment where a word
  // could begin); the end of the input before it marks the statement as
  // cut.
  void SkipStatement();
  // The same; false when the input ends first.
  bool SkipToStatementEnd();
  void SkipToWord(const std::string& word);
  void SkipToCharWord(char c);
  int SeekStatementReader(int64_t offset);

  // ---- messages and numbers (any thread) -------------------------------------
  void Log(uint8_t level, const std::string& text) const;
  // The text wrapped as: In file "<base name>" at line L1[ to L2] occurred
  // '<text>'. Never moves a reader: a worker names the line where its entry
  // began and its current line; the scanning thread names the scanner's line
  // and, once the statement reader has passed the scanner, its line.
  void LogWithLocation(uint8_t level, const std::string& text) const;
  // The line LogWithLocation names first: where the current statement
  // began (on a worker, the line where its entry began).
  int64_t StatementLine() const;
  // The same wrapping with the lines given.
  void LogAtLines(uint8_t level, int64_t first, int64_t last, const std::string& text) const;
  // Numbers are read whole, in base 10, independent of the process locale
  // (IsNumberWord: a sign, digits, a fraction, an exponent; nothing else).
  // StringToInt reads a real as its value rounded to the nearest integer,
  // halves away from zero (2000.7 gives 2001, 1e5 gives 100000, -2.5 gives
  // -3). Both
  // throw Exception after a located ERROR for a word that is not a number
  // ("12x4", "0x10", "inf") or a value beyond the range of the result.
  int32_t StringToInt(const std::string& s) const;
  float StringToFloat(const std::string& s) const;
  // Logs the resident memory of the process (INFO).
  void ReportMemory() const;

  // ---- keyword predicates -----------------------------------------------------
  static bool IsSpecialWiringItem(const std::string& w);
  static bool IsWiringStart(const std::string& w);
  static bool IsOrientWord(const std::string& w) { return def::IsOrientWord(w); }
  static bool IsTaper(const std::string& w) { return w == "TAPER"; }
  static bool IsTaperRule(const std::string& w) { return w == "TAPERRULE"; }
  static bool IsStyle(const std::string& w) { return w == "STYLE"; }
  static bool IsVirtual(const std::string& w) { return w == "VIRTUAL"; }
  static bool IsMask(const std::string& w) { return w == "MASK"; }
  static bool IsWidth(const std::string& w) { return w == "WIDTH"; }
  static bool IsNew(const std::string& w) { return w == "NEW"; }
  static bool IsRect(const std::string& w) { return w == "RECT"; }
  static bool IsMustJoin(const std::string& w) { return w == "MUSTJOIN"; }
  static bool IsShieldNet(const std::string& w) { return w == "SHIELDNET"; }
  static bool IsVPin(const std::string& w) { return w == "VPIN"; }
  static bool IsSubNet(const std::string& w) { return w == "SUBNET"; }
  static bool IsXTalk(const std::string& w) { return w == "XTALK"; }
  static bool IsNonDefaultRule(const std::string& w) { return w == "NONDEFAULTRULE"; }
  static bool IsFixedBump(const std::string& w) { return w == "FIXEDBUMP"; }
  static bool IsOriginal(const std::string& w) { return w == "ORIGINAL"; }
  static bool IsPattern(const std::string& w) { return w == "PATTERN"; }
  static bool IsEstCap(const std::string& w) { return w == "ESTCAP"; }
  static bool IsWeight(const std::string& w) { return w == "WEIGHT"; }
  static bool IsProperty(const std::string& w) { return w == "PROPERTY"; }
  static bool IsLayer(const std::string& w) { return w == "LAYER"; }
  static bool IsPlaced(const std::string& w) { return w == "PLACED"; }
  static bool IsFixed(const std::string& w) { return w == "FIXED"; }
  static bool IsCover(const std::string& w) { return w == "COVER"; }
  static bool IsSynthesized(const std::string& w) { return w == "SYNTHESIZED"; }
  static bool IsShield(const std::string& w) { return w == "SHIELD"; }
  static bool IsVoltage(const std::string& w) { return w == "VOLTAGE"; }
  static bool IsDo(const std::string& w) { return w == "DO"; }
  static bool IsBy(const std::string& w) { return w == "BY"; }
  static bool IsStep(const std::string& w) { return w == "STEP"; }
  static bool IsShape(const std::string& w) { return w == "SHAPE"; }
  static bool IsVia(const std::string& w) { return w == "VIA"; }
  static bool IsPolygon(const std::string& w) { return w == "POLYGON"; }
  static bool IsSource(const std::string& w) { return w == "SOURCE"; }
  static bool IsFrequency(const std::string& w) { return w == "FREQUENCY"; }
  static bool IsUse(const std::string& w) { return w == "USE"; }

  // ---- statement parsers (scanning thread unless noted) -----------------------
  bool ParseVersion();
  bool ParseDividerChar();
  bool ParseBusBitChars();
  bool ParseDesign();
  bool ParseTechnology();
  bool ParseNamesCaseSensitive();
  bool ParseUnits();
  bool ParseHistory();
  bool ParsePropertyDefinitions();
  bool ParsePropertyDefinition(int64_t offset);
  // The word that begins the next property definition or the section's
  // END, when it stands at the reader's cursor after held words of a
  // definition (its ';' missing), with the offset where it begins; "" when
  // none does.
  static std::string NextDefinitionAhead(TextBuffer& buffer, size_t held, int64_t& offset);
  bool ParseEndPropertyDefinitions();
  bool ParseDieArea();
  bool ParseRow();
  bool ParseTracks();
  bool ParseGcellGrid();
  bool ParseComponentMaskShift();
  bool ParseVia();
  bool ParseStyle();
  bool ParseNonDefaultRule();
  bool ParseRegion();
  bool ParsePin();
  bool ParseBlockageStatement();
  bool ParseFillStatement();
  bool ParseSlotStatement();
  bool ParseGroupStatement();
  bool ParseScanChainStatement();
  bool ParsePinPropertyStatement();
  bool ParseExtension();
  // Entry parsers of the threaded sections: thread index, file offset just
  // after the entry's "-", sequence number within the section. Run on the
  // worker of that index (or the scanning thread with one thread).
  bool ParseComponent(uint64_t thread, int64_t offset, uint64_t sequence);
  bool ParseNetStatement(uint64_t thread, int64_t offset, uint64_t sequence);
  bool ParseSpecialNetStatement(uint64_t thread, int64_t offset, uint64_t sequence);
  // Section counts (start lines) and ends.
  bool ParseSectionCount(uint8_t kind);
  bool ParseSectionEnd(uint8_t kind);

  // Net parts, on the thread parsing the net.
  bool ParseConnections(Process* process, Tokenizer& reader, bool special, void* handle);
  bool ParseRegularWiring(Process* process, Tokenizer& reader, SubNet* subnet, void* handle);
  // Reads one special wire; false after the located ERROR of words that
  // form no point or via.
  bool ParseSpecialWire(Tokenizer& reader, RoutingWire& wire);
  // Reads one POLYGON, RECT or VIA item (its mask before or, as DEF 5.8
  // writes it, after its layer or via name); missing names the keyword
  // whose words the statement's end cuts short. False after the located
  // ERROR of a malformed point.
  bool ParseSpecialShape(Tokenizer& reader, RoutingWire& wire, std::string& missing);
  // Routing words: the index of the ")" that closes the point "(" at open
  // ("( x y )" or "( x y ext )", within end); 0 when none does.
  static size_t PointEnd(const std::vector<std::string>& list, size_t open, size_t end);
  // A word that can stand in routing only inside a point or a via array
  // (a number, "*", an orientation, DO/BY/STEP, a bracket).
  static bool IsStrayRoutingWord(const std::string& w);
  static bool IsStrayBracket(const std::string& w);
  // A word that can name a regular wire's layer: no bracket, "*", routing
  // keyword or option.
  static bool IsWireLayerWord(const std::string& w);
  // The "+" that begins an option (not a signed number such as "+1000").
  static bool IsOptionPlus(const std::string& w);
  // The located ERROR of routing words list[from..] that do not have the
  // form named; returns false.
  bool BadRouting(const char* statement, const char* form, const std::vector<std::string>& list,
                  size_t from, size_t end) const;
  // The same for a special shape's point at the reader's head.
  bool BadShapePoint(Tokenizer& reader, const std::string& shape) const;
  // Whether w[open..] is a placement "( x y ) orient" whose orient is one
  // of N, S, E, W, FN, FS, FE, FW (the numbers are left to the caller);
  // false after the located ERROR naming what stands there instead and
  // what was expected after keyword (the words that introduce it).
  bool CheckPlacement(const char* statement, const std::string& keyword,
                      const std::vector<std::string>& w, size_t open) const;
  // The located ERROR of the word found where an orientation must stand,
  // after the words named; returns false.
  bool BadOrient(const char* statement, const std::string& after, const std::string& found) const;

  // Words of a statement from the statement reader up to a word ";" (not
  // kept) or the end of the input; a quoted text is kept whole, ";" and "#"
  // included. With fence set (the entries of sections, which begin with
  // "-"), a word "-" or an "END" that closes a section, outside quoted text,
  // ends the words too and the result is false: the entry's ';' is missing
  // and the next statement has begun (the reader's FenceWord names it).
  static bool ReadStatementWords(Tokenizer& reader, std::vector<std::string>& words,
                                 bool fence = false);
  // Whether END followed by word closes a section (or the design).
  static bool ClosesSection(const std::string& word);
  // The located ERROR of a statement whose ';' is missing before the word
  // next, which begins another statement.
  void MissingSemicolon(const std::string& statement, const std::string& next) const;
  // The same for the statement whose reader met the fence; on the scanning
  // thread the scanner then goes on at the fence word, not at the next ';'.
  void MissingSemicolon(const std::string& statement, const Tokenizer& reader);

  // The scanner's and the statement reader's state, for tests and tools.
  const DefReader& Scanner() const { return scan_; }
  const DefReader& StatementReader() const { return statement_; }

 private:
  using Handler = std::function<bool()>;

  void BuildKeywordTable();
  bool Open(DefReader& reader, bool gzip);
  void Close(DefReader& reader);
  bool OpenThreadReaders();
  void CloseThreadReaders();
  bool CheckStart(bool gzip);
  bool ScanLoop(const std::string& first_word, int64_t first_offset);
  // The scan met the end of the input before END DESIGN: a WARNING when
  // every statement and section was complete, else a located ERROR naming
  // the section and the statement that the end cut, and input_cut_ set,
  // which fails the read.
  void EndOfInput();
  bool RunEndHandler(const std::string& word, bool& known);

  // Handler kinds of the keyword table.
  bool RunPlain(uint8_t kind, bool (FileSeeker::*parser)(), const char* failure);
  bool RunDesign();
  bool RunPropertySection();
  bool RunPropertyEntry(int64_t offset);
  bool RunExtension();
  // A section that the reader passes over whole (the DEF 5.5 timing
  // sections): one located WARNING naming it, no callback; an ERROR when
  // its END is missing.
  bool RunSkippedSection(const char* name);
  bool RunThreadedStart(uint8_t kind);
  bool RunThreadedEntry(uint8_t kind);
  bool DispatchSectionEntry();
  // Calls a parser, turning any escaping exception into a logged failure.
  bool Guarded(const std::function<bool()>& body) const;
  // One statement could not be read: logs its failure message (ERROR) and
  // counts it, so that the read fails once the file is through. Any thread.
  void StatementFailed(const std::string& failure) const;
  // A word that begins no statement: a located ERROR, the statement counted
  // as failed and skipped.
  bool UnknownStatement(const std::string& word);
  // Moves the scanner past the statement just parsed: to its ';', or to
  // where ResumeAt put it.
  void FinishStatement();
  // On the scanning thread, makes the scanner go on at offset after the
  // statement being parsed: where the next statement begins when this one's
  // ';' is missing, or past words the parser read as this statement's
  // beyond its first ';' (a TRACKS call, a NONDEFAULTRULE value).
  void ResumeAt(int64_t offset);

  // Threads of the open threaded section.
  void StartWorkers(uint8_t kind);
  void JoinWorkers();
  void Worker(uint8_t kind, uint64_t index);
  bool RunEntry(uint8_t kind, uint64_t thread, int64_t offset, uint64_t sequence);
  // Closes a threaded section left open by the end of the input, a stopping
  // failure or the start of the next section: hands out its last batch,
  // joins its workers, one WARNING naming it, no END callback.
  void CloseOpenSection();

  // The Process and reader of a thread; the reader is moved to offset.
  Process* ProcessOf(uint64_t thread) const;
  DefReader* EntryReader(uint64_t thread, int64_t offset);
  bool MultiThreaded() const { return thread_number_ > 1 && !open_gzip_; }

  // Result rule of a callback: true, or false only with stop-on-error.
  bool Result(bool callback_result) const { return callback_result || !stop_on_error_; }
  // Calls a callback that may throw std::invalid_argument/out_of_range; a
  // throw is logged (ERROR) and fails the statement.
  bool GuardedCallback(const std::function<bool()>& call) const;
  // Property list rule: pairs from words[i]; stops at a name beginning with
  // '+' or for which stop(name) is true; returns the index to go on at.
  size_t ReadProperties(const std::vector<std::string>& words, size_t i, PropertyList& out,
                        const std::function<bool(const std::string&)>& stop) const;
  int32_t CoordOrPrevious(const std::string& word, int32_t previous) const;
  // Reads a double-quoted text at the reader's cursor (which holds the
  // opening quote, at the start of a word) into out, both quotes included;
  // the input's end closes it. True when a word byte follows the closing
  // quote: the rest of that word is plain (a '"' in it opens nothing, a
  // '#' no comment), and the caller reads it as a word of its own.
  static bool ReadQuoted(Tokenizer& reader, std::string& out);
  // Protocol step 1 for the scanning thread's statements.
  bool SeekToScanner() { return SeekStatementReader(scan_.buffer.Offset()) == 0; }
  // Seeks, then reads the statement's words into statement_.words (or its
  // one word); false when the seek fails.
  bool ReadScannerStatement() {
    if (!SeekToScanner()) return false;
    ReadStatementWords(statement_.tokenizer, statement_.words);
    return true;
  }
  // ReadScannerStatement for a section entry: false after a located ERROR
  // when the entry runs into the next one's "-".
  bool ReadScannerEntry(const char* statement) {
    if (!SeekToScanner()) return false;
    if (ReadStatementWords(statement_.tokenizer, statement_.words, true)) return true;
    MissingSemicolon(statement, statement_.tokenizer);
    return false;
  }
  bool ReadScannerWord(std::string& word) {
    if (!SeekToScanner()) return false;
    statement_.tokenizer.ReadWord(word);
    return true;
  }
  // ReadScannerWord for a statement of one value (VERSION 5.8 ;, a section
  // count): false after a located ERROR when the word after the value is
  // not its ';'. Skipping to the next ';' would then pass over the
  // statement that follows, so the scanner goes on at that word. A file
  // that ends after the value is reported as cut there. A ';' glued to the
  // value (DIVIDERCHAR "/";, VERSION 5.8;) ends the statement; a ';' in
  // the value's place (VERSION ;) is a located ERROR naming the missing
  // value.
  bool ReadScannerValue(std::string& word);
  // The check of ReadScannerValue on the statement reader's next word.
  bool ExpectStatementEnd();
  // Logs the located ERROR of a failed conversion (a word that is no number,
  // or a number beyond the range of its type) and throws; the statement
  // parser that catches it fails its statement.
  [[noreturn]] void NumberFailure(const std::string& s, bool out_of_range,
                                  const char* function) const;

  bool ParseComponentWords(const std::vector<std::string>& w, Component& c) const;
  bool ParsePinWords(const std::vector<std::string>& w, Pin& pin) const;
  // Reads port words from w[i] on into port, up to the next PORT, a pin
  // option (the pin's own words may follow its ports) or the end; i moves
  // past what was read. False after a located ERROR: a word that is no port
  // word, a keyword without its words, a point outside any shape.
  bool ParsePort(const std::vector<std::string>& w, size_t& i, PinPort& port) const;
  // The located ERROR for word standing where statement wants a keyword:
  // "missing words after" it when it is one of the statement's keywords
  // (known) whose words are cut short, else "unknown keyword". Returns false.
  bool BadKeyword(const std::string& statement, const std::string& word, bool known) const;
  // Whether word begins a statement outside any section (VERSION, TRACKS,
  // COMPONENTS, ... and END): met inside another statement, it means that
  // statement's ';' is missing.
  bool IsStatementKeyword(const std::string& word) const {
    return Is(word, "END") || (!Is(word, "-") && keywords_.count(word) != 0);
  }
  // The keyword parsers of NET and SPECIALNET entries: false after a located
  // ERROR; missing names a keyword whose words the entry's end cut off.
  bool NetKeyword(Process* process, Tokenizer& r, Net& net, void* handle, std::string& missing);
  bool SpecialNetKeyword(Process* process, Tokenizer& r, Net& net, void* handle,
                         uint8_t& previous_status, std::string& previous_shield,
                         std::string& missing);
  bool CommonNetKeyword(Tokenizer& r, const std::string& word, Net& net, std::string& missing);
  void ReadNetProperties(Tokenizer& r, Net& net, std::string& missing);
  bool ReadVPin(Tokenizer& r, Net& net, std::string& missing);
  bool ReadSubNet(Process* process, Tokenizer& r, Net& net, void* handle, std::string& missing);
  bool ParseNetCommon(uint64_t thread, int64_t offset, uint64_t sequence, bool special);

  std::string file_name_;
  std::string base_name_;
  bool is_gzip_ = false;
  bool stop_on_error_ = false;
  // Statements of the current read that could not be read, by any thread,
  // and the first line (in file order) where one began.
  mutable std::atomic<uint64_t> failed_statements_{0};
  mutable std::atomic<int64_t> first_failed_line_{INT64_MAX};
  DefReader scan_;
  DefReader statement_;
  // Where the scanner stands, for the message of a file that ends early: the
  // word that began the current statement ("-" for a section entry) and its
  // line, the line of the open section's start, and whether the input ended
  // before the statement's ';'.
  std::string statement_word_;
  int64_t statement_line_ = 0;
  int64_t section_line_ = 0;
  bool cut_in_statement_ = false;
  bool input_cut_ = false;
  // Where the scanner goes on after a statement whose ';' is missing: the
  // file offset of the word that begins the next statement; -1 none.
  int64_t resume_offset_ = -1;
  // The next comment marker and double quote ahead of the scanner. Both are
  // rare: each window is searched for them once, not every statement.
  struct ByteFinder {
    uint8_t byte = 0;
    int64_t at = -1;       // file offset of the next one found
    int64_t clear_to = 0;  // none before this offset (past at)
    // The next one at or after base within the first limit of the n bytes
    // of the window p (at file offset base); null when there is none.
    const uint8_t* Find(const uint8_t* p, int64_t base, uint64_t n, uint64_t limit);
  };
  ByteFinder comment_finder_{'#'};
  ByteFinder quote_finder_{'"'};
  Parser* owner_ = nullptr;
  Process* process_ = nullptr;
  bool open_gzip_ = false;
  std::atomic<uint8_t> current_section_{kNoSection};
  bool enabled_[kStatementKindCount] = {};
  uint64_t thread_number_ = 1;
  std::vector<Process*>* processes_ = nullptr;

  // Threaded sections: the scanner queues where each entry begins, in chunks
  // of consecutive entries; a worker takes the front chunk and numbers its
  // entries under the one mutex, and blocks on the condition variable while
  // the queue is empty and the section open.
  struct QueuedEntry {
    int64_t offset;
    int64_t line;
    int64_t column;
  };
  // A chunk closes at this many entries or once it spans this many bytes.
  static constexpr size_t kChunkEntries = 1024;
  static constexpr int64_t kChunkBytes = 0x20000;
  static constexpr uint64_t kWorkerWindow = 0x10000;
  void FlushChunk();
  std::vector<std::thread> threads_;
  std::deque<std::vector<QueuedEntry>> queue_;
  std::vector<QueuedEntry> chunk_;  // being filled by the scanner
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  bool accepting_ = false;
  std::atomic<uint64_t> sequence_{0};
  uint8_t threaded_kind_ = kNoSection;  // the threaded section with workers

  std::vector<std::unique_ptr<DefReader>> thread_readers_;
  std::unordered_map<std::string, Handler> keywords_;
};

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_FILE_SEEKER_H_
