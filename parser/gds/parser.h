#ifndef ZORU_PARSER_GDS_PARSER_H_
#define ZORU_PARSER_GDS_PARSER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/common/file_buffer.h"
#include "parser/gds/process.h"
#include "parser/gds/record_words.h"
#include "parser/gds/records.h"

namespace parser::gds {

// Layers to deliver, each with the data/text/node/box types to deliver; empty
// delivers everything, a layer with an empty set delivers nothing.
using LayerFilter = std::unordered_map<int16_t, std::set<int16_t>>;

// Reads a GDSII stream file record by record, checks the type and length of
// every record, converts the values and calls its Process in file order.
//
// Use: set the process, path and options, then Read() once. Files of 1 MiB
// or more read with SetThreadCount(N >= 2) are cut into N byte ranges that
// begin after an ENDEL or ENDSTR; range i is read on its own thread by
// Readers()[i] (element 0 is this reader; the owner supplies the others,
// each with its own Process, and keeps them alive during Read). When no safe
// cut is found the file is read on one thread; the header callbacks of this
// reader's Process then run twice.
//
// The reader never repairs a record: a wrong length, a wrong order or an
// unknown record ends the read with an ERROR through WriteLog and a false
// result. Callbacks already made are not taken back. Never throws.
class Parser {
 public:
  explicit Parser(Process* process = nullptr);
  virtual ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Default: one line on standard output,
  // "[YYYY-MM-DD HH:MM:SS:mmm][GDS_LOG][ERROR][thread] message".
  virtual void WriteLog(const LogLevel& level, const std::string& message);

  // Configuration, before Read.
  void SetProcess(Process* process) { process_ = process; }
  Process* GetProcess() const { return process_; }
  void SetThreadCount(uint64_t count) { thread_count_ = count; }
  void SetLayerFilter(const LayerFilter& filter) { layer_filter_ = filter; }
  void SetSkipText(bool skip) { skip_text_ = skip; }
  void SetPath(const std::string& path) { path_ = path; }
  const std::string& GetPath() const { return path_; }
  void SetProgressCallback(common::ProgressCallback callback) { progress_callback_ = callback; }
  // For an owner that reads the file again on one thread when a read in
  // byte ranges fails: the messages of the ranges are held until the
  // attempt ends, written in range order when it succeeds and dropped when
  // it fails, and the failed attempt logs nothing: the owner's WARNING for
  // the retry says it once, and a false cut never leaves an ERROR beside a
  // good read. The read on one thread reports whatever damage there is.
  void SetRetriedOnOneThread(bool on) { retried_on_one_thread_ = on; }
  std::vector<Parser*>& Readers() { return readers_; }

  // The byte ranges of the last Read (one entry in range starts, the file
  // size, when it was read on one thread).
  const std::vector<uint64_t>& RangeStarts() const { return range_starts_; }
  const std::vector<uint64_t>& RangeEnds() const { return range_ends_; }
  void SetRangeEnd(uint64_t end) { range_end_ = end; }

  // ---- file level -------------------------------------------------------
  // Whether path starts with a GDSII HEADER (version 0, 3, 4, 5 or 600) and
  // BGNLIB and, unless gzip-compressed, ends with ENDLIB followed by at most
  // 2048 zero bytes.
  bool IsGdsFile(const std::string& path);
  // Reads the file named by the path into the readers' processes.
  bool Read();
  // Fills range starts and range ends, or leaves one range.
  void Split();
  // Moves to just after the next ENDEL or ENDSTR record.
  bool SeekElementEnd();
  // Confirms a cut: the next three records belong in a structure, or ENDLIB.
  bool CheckFollowingRecords();
  bool ReadWithThreads();
  // Body of thread index: worker reads range index into its own Process.
  bool ReadRange(uint64_t index, Parser* worker);

  // ---- input ------------------------------------------------------------
  bool Open();
  void CloseFile();
  void Close();
  void ResetState();
  int Seek(int64_t offset, int whence);
  uint64_t GetOffset() const;
  uint64_t GetFileSize() const;
  void ShareProgress(const common::FileBuffer* from, uint32_t slot, common::ProgressSlots* shared,
                     common::ProgressCallback callback);

  // ---- records and values -----------------------------------------------
  // Reads the next 4-byte header; false once a value could not be read.
  bool ReadRecordHeader();
  int16_t GetInt16();
  int32_t GetInt32();
  double GetReal8();
  const std::string& GetAscii();
  Time GetTime();
  Point GetPoint();
  int32_t GetPlex();
  // Passes over the data of the current record; false when the file ends.
  bool SkipRecordData();
  uint16_t RecordLength() const { return record_length_; }
  int16_t RecordWord() const { return record_word_; }

  bool ReadLibraryHeader();
  bool ReadStructures();
  bool ReadLibrary();

  // ---- elements (the current record opens the element; on return its ENDEL
  // is the current record) ------------------------------------------------
  bool ReadBoundary();
  bool ReadPath();
  bool ReadSRef();
  bool ReadARef();
  bool ReadText();
  bool ReadNode();
  bool ReadBox();

 protected:
  // Record checks and single-value records (the current header is already
  // read; each logs the format error and returns false on a failed check).
  bool CheckRecord(const RecordSpec& spec) {
    const LengthRule& rule = spec.rule;
    if (record_word_ == spec.word && record_length_ >= rule.min && record_length_ <= rule.max &&
        (rule.multiple == 0 || (record_length_ - 4) % rule.multiple == 0)) {
      return true;
    }
    return ReportRecord(spec);
  }
  bool ReadInt16Record(const RecordSpec& spec, int16_t& value);
  bool ReadInt32Record(const RecordSpec& spec, int32_t& value);
  bool ReadReal8Record(const RecordSpec& spec, double& value);
  bool ReadAsciiRecord(const RecordSpec& spec, std::string& value);

  // Library and structure records, calling the Process.
  bool ReadAsciiProc(const RecordSpec& spec, bool (Process::*proc)(const std::string&));
  bool ReadInt16Proc(const RecordSpec& spec, bool (Process::*proc)(short));
  bool ReadNoDataProc(const RecordSpec& spec, bool (Process::*proc)());
  bool ReadHeaderRecord();
  bool ReadBgnLib();
  bool ReadLibName();
  bool ReadUnits();
  bool ReadEndLib();
  bool ReadBgnStr();
  bool ReadStrName();
  bool ReadEndStr();
  bool ReadStrClass();
  bool ReadLibDirSize();
  bool ReadSrfName();
  bool ReadLibSecur();
  bool ReadRefLibs();
  bool ReadFonts();
  bool ReadAttrTable();
  bool ReadGenerations();
  bool ReadFormat();
  bool ReadMask();
  bool ReadEndMasks();
  bool ReadPathType(int16_t& value);
  bool ReadColRow(int16_t& columns, int16_t& rows);
  bool ReadProp(Prop& prop);
  bool ReadLooseProp();

  // Element parts.
  bool ReadElFlagsPlex(uint8_t& present, int16_t& elflags, int32_t& plex);
  bool ReadTransformation(uint8_t& present, bool& reflection, double& magnification, double& angle);
  bool ReadXy(std::vector<Point>& points);
  bool ReadProps(std::vector<Prop>& properties);
  bool CheckStructureOrder();
  // After all ranges were read: no range opens a structure or ends the
  // library while the ranges before it leave one open.
  bool CheckRangeBoundaries();
  bool ReadEndEl(bool delivered);
  bool Delivers(int16_t layer, int16_t type) const;
  // The opening record, then the optional ELFLAGS and PLEX.
  bool ReadElementStart(const RecordSpec& spec, ElementHeader& header);
  bool ReadLayerAndType(const RecordSpec& type_spec, int16_t& layer, int16_t& type);
  bool ReadOnePoint(const char* element, Point& point);
  template <typename Record, typename Deliver>
  bool FinishElement(Record& record, bool delivered, Deliver deliver);

  // The stored AREF as origin and exact (fractional) steps per column and row.
  struct ArrayGeometry {
    Point p0;
    double column_x = 0, column_y = 0;
    double row_x = 0, row_y = 0;
    bool split_columns = false, split_rows = false;
  };
  // Hands the array over as regular sub-arrays (one when the spacing is
  // even); check_end: check ENDEL and call EndElProc after each.
  bool DeliverARef(const ARef& base, const ArrayGeometry& geometry, bool check_end);
  // End of the run of members from start on whose exact positions stay
  // within half a unit of the integer-step prediction; count without split.
  static int64_t FindRegularRun(int64_t start, int64_t count, double exact_x, double exact_y,
                                int64_t step_x, int64_t step_y, bool split);

  // The next n bytes, or null (logged with message) when they cannot be had.
  // Records are made whole in the window when their header is read, so the
  // values of a record come from the fast path.
  const uint8_t* Take(uint64_t n, const char* message) {
    if (ok_ && buffer_ != nullptr && buffer_->Available() >= n) {
      const uint8_t* p = buffer_->Data();
      buffer_->Consume(n);
      return p;
    }
    return TakeSlow(n, message);
  }
  const uint8_t* TakeSlow(uint64_t n, const char* message);
  bool ReportRecord(const RecordSpec& spec);
  // Every ERROR of a read fails that read: the reader stops at the next
  // check of ok, and an ERROR never comes with a layout.
  void LogError(const std::string& message) {
    ok_ = false;
    WriteLog(kLogError, message);
  }
  // For DecompressGzFile: accepts inflated bytes that start as a GDSII
  // stream, else logs that path holds none and stops the inflation.
  std::function<bool(const char*, size_t)> GdsiiHeadCheck(const std::string& path);
  void FallBackToOneThread(const char* message);
  bool ReadFile();
  bool CheckGdsFile(const std::string& path);
  Parser* Worker(uint64_t index);
  bool OpenWorkers();
  bool RunThreads();
  // Sets or clears the holding of messages on this reader and the workers
  // of the current ranges.
  void HoldMessages(bool on);
  bool ReleaseMessages(bool write);

  std::vector<Parser*> readers_;
  FILE* file_ = nullptr;
  std::unique_ptr<common::FileBuffer> buffer_;
  Process* process_ = nullptr;
  uint64_t thread_count_ = 1;
  LayerFilter layer_filter_;
  bool skip_text_ = false;
  std::string path_;
  std::string opened_path_;
  std::string value_;
  uint64_t file_size_ = 0;
  uint16_t record_length_ = 0;
  int16_t record_word_ = 0;
  bool property_seen_ = false;
  // Whether the records read so far leave a structure open. A byte range
  // after the first may begin inside a structure or between two, so its
  // state is unknown until its first BGNSTR, element or ENDSTR.
  enum class StructureState : uint8_t { kUnknown, kClosed, kOpen };
  StructureState structure_state_ = StructureState::kUnknown;
  // The first BGNSTR, ENDSTR or ENDLIB word met in the unknown state; 0 when
  // none was.
  int16_t first_boundary_word_ = 0;
  bool filter_active_ = false;
  bool ok_ = true;
  bool temporary_ = false;
  bool retried_on_one_thread_ = false;
  // While a read in ranges runs under retried_on_one_thread_: WriteLog keeps
  // the messages here instead of writing them.
  bool holding_messages_ = false;
  std::vector<std::pair<LogLevel, std::string>> held_messages_;
  uint64_t range_count_ = 1;
  uint64_t range_end_ = UINT64_MAX;
  std::vector<std::thread> threads_;
  std::vector<uint64_t> range_starts_;
  std::vector<uint64_t> range_ends_;
  // The element records, reused from element to element.
  Boundary boundary_record_;
  Path path_record_;
  Text text_record_;
  std::vector<Point> scratch_points_;
  common::ProgressCallback progress_callback_ = nullptr;
};

}  // namespace parser::gds

#endif  // ZORU_PARSER_GDS_PARSER_H_
