#ifndef ZORU_PARSER_OASIS_PARSER_H_
#define ZORU_PARSER_OASIS_PARSER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parser/common/file_buffer.h"
#include "parser/oasis/input_window.h"
#include "parser/oasis/name_tables.h"
#include "parser/oasis/process.h"
#include "parser/oasis/read_option.h"
#include "parser/oasis/records.h"

struct libdeflate_decompressor;

namespace parser::oasis {

class BlockReadAhead;

// The 13 bytes every OASIS file starts with.
extern const std::string kMagicBytes;

// Reads an OASIS file or memory image record by record and hands the records
// to a Process. The decoders never throw: a failure is a false result or a 0
// value with an ERROR line through WriteLog, and the good flag (cleared by any
// byte that cannot be read) ends the read at the end of the record. Every
// length and count read from the input is checked against the bytes left
// before anything is allocated or looped over.
//
// One parser belongs to one thread. Worker parsers of a multi-threaded read
// borrow the main parser's name tables (ShareNameTables) read-only.
class Parser {
 public:
  // share_tables true: a worker that gets its name tables with ShareNameTables.
  explicit Parser(bool share_tables = false);
  virtual ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The default prints "[time][OASIS_LOG][LEVEL][tid] message" to stdout.
  virtual void WriteLog(const LogLevel& level, const std::string& message);

  // ---- Input ----
  void SetProcess(Process* process) { process_ = process; }
  Process* process() const { return process_; }
  void SetFileName(const std::string& path);
  // The image must outlive the reads; it is not copied.
  void SetBuffer(const char* data, size_t size);
  const std::string& file_name() const { return file_name_; }
  // Opens the input (a gzip file is inflated in memory) and prepares a read.
  bool Open(uint32_t threads = 1);
  void CloseInput();
  // Places the parser on a caller's memory region (no Open needed).
  bool SetMemoryRegion(const char* data, size_t size);
  bool IsMemoryRegion() const { return region_mode_; }
  // whence 0: from the start, 1: from the current position, 2: from the end.
  int Seek(uint64_t offset, int whence);
  // Whether n unread bytes are available contiguously at CurrentPointer().
  bool Require(size_t n);
  const char* CurrentPointer() const { return reinterpret_cast<const char*>(cur_); }
  // Input offset of the next byte (of the compressed data while in a block).
  uint64_t Offset() const;
  // Size of the input in bytes (0 when nothing is open).
  uint64_t InputSize() const { return window_ ? window_->size() : 0; }
  void LeaveBlockMode();
  void ResetInput();
  void SetReadOption(const exchange::oasis::OasisReadOption& option) { read_option_ = option; }
  const exchange::oasis::OasisReadOption& read_option() const { return read_option_; }
  bool good() const { return good_; }

  // ---- Progress (file input only; images and regions report nothing) ----
  void SetProgressCallback(parser::common::ProgressCallback callback) {
    progress_callback_ = callback;
  }
  // Hands the kept callback to the file buffer of the open input.
  void ApplyProgressCallback();
  // The progress slots of a read over several threads (this parser: slot 0).
  void SetSharedProgress(parser::common::ProgressSlots* shared) { shared_progress_ = shared; }
  void StartProgress(uint32_t threads);
  void EndProgress();
  // A worker reports into main's slots at `slot`; a null main detaches it.
  void ShareProgress(const parser::common::FileBuffer* main, uint32_t slot,
                     parser::common::ProgressCallback callback);
  // The file buffer of the open input; null for images, regions and gzip input.
  parser::common::FileBuffer* file_buffer() const;
  // The bytes of a gzip file this parser inflated when it opened it, or
  // null; they stay valid until the input is closed or reopened. Readers of
  // the same file on other threads read them instead of inflating again.
  const char* InflatedImage(uint64_t& size) const;

  // ---- Primitive decoding ----
  bool GetByte(char& out);
  uint32_t GetUInt32();
  uint64_t GetUInt64();
  int32_t GetInt32();
  int64_t GetInt64();
  int32_t GetSignedCoordinate(uint64_t multiplier);
  uint32_t GetUnsignedCoordinate(uint64_t multiplier);
  double GetReal(uint32_t type);
  uint64_t GetDivider();
  void GetString(std::string& out);
  Point GetDelta2(uint64_t multiplier);
  Point GetDelta3(uint64_t multiplier);
  Point GetDeltaG(uint64_t multiplier);
  bool GetRepetition();
  bool GetPointList(bool for_polygon);
  bool GetInterval(Interval& out);
  void SkipInterval();
  // Hands the record id already read to the next GetByte (the cell loop ends
  // on a record of the file level).
  void SetPending(uint8_t id) {
    record_id_ = id;
    pending_ = true;
  }

  // ---- Record reader ----
  void ResetState();
  void ResetModalState();
  bool ReadHeader(double& unit, bool& offset_flag, uint32_t& position);
  bool ReadGlobalRecords(bool offset_flag);
  bool ReadCell();
  bool ReadCellBody();
  bool ReadPropertyRecord(bool quiet);
  bool ReadProperty(bool quiet);
  bool IsLayerSelected(const uint32_t& layer, const uint32_t& datatype) const;

  // ---- Name tables and strict mode ----
  bool ReadCellName();
  bool ReadTextString();
  bool ReadPropName();
  bool ReadPropString();
  bool ReadLayerName();
  bool ReadXName();
  bool ReadTableOffsets();
  bool IsStrictMode() const;
  bool ReadPropNameTable();
  bool ReadTextStringTable();
  bool ReadPropStringTable();
  bool ReadLayerNameTable();
  bool ReadXNameTable();
  bool ReadNameTables();
  bool ReadCellNameTable();
  void ResetTableState();
  const TableOffset& table_offsets() const { return table_offsets_; }
  const NameTables& name_tables() const { return *tables_; }
  NameTables& name_tables() { return *tables_; }

  // ---- Element records (record id already read) ----
  bool ReadPlacement();
  bool ReadText();
  bool ReadRectangle();
  bool ReadPolygon();
  bool ReadPath();
  bool ReadTrapezoid();
  bool ReadCTrapezoid();
  bool ReadCircle();
  bool ReadXElement();
  bool ReadXGeometry();

  // ---- Compressed blocks, file reads and cell offsets ----
  bool ReadCBlock();
  // Raw DEFLATE of a block payload; out receives the compressed bytes.
  bool CompressData(const char* data, size_t size, std::vector<char>& out);
  // Open, parse (or run the name-offset query), then rewind the input.
  //
  // A strict file is read cell by cell at its listed offsets. When that stops
  // part-way (a record between the cells, a table that does not match the
  // cells), the cells read so far are already with the process, and the
  // file is read again sequentially. By default that happens at once into
  // the same process, which then meets those cells twice. With
  // SetRestartOnFallback(true), Read instead fails without an ERROR and
  // RestartRequested() is true: the caller gives the process a fresh target
  // and calls Read again, which reads the file sequentially.
  bool Read();
  void SetRestartOnFallback(bool on) { restart_on_fallback_ = on; }
  // The bytes the CBLOCK buffers of all parsers of one read may still take
  // (borrowed, shared by the reader threads; null: no limit) and the budget
  // it started from. A block larger than the whole budget fails the read
  // with an ERROR; one that would pass what is left stops the read with a
  // WARNING, and the caller may read again on fewer threads. A parser gives its
  // buffer back when it is destroyed, and after any block larger than
  // kKeptBlockStorage, so an idle thread holds no large buffer.
  void SetBlockMemoryBudget(std::atomic<uint64_t>* left, uint64_t budget);
  // On: a run of compressed blocks (a huge cell) is inflated ahead on a
  // thread of its own while this parser reads the records of the current
  // block; its buffers come from the same budget. For reads that have a
  // spare thread. The thread ends with StopBlockReadAhead, with the input
  // and with the parser.
  void SetBlockReadAhead(bool on);
  void StopBlockReadAhead();
  static constexpr uint64_t kKeptBlockStorage = uint64_t{16} << 20;
  bool RestartRequested() const { return restart_requested_; }
  bool Parse();
  bool SeekToEndRecord();
  bool ReadCellAt(uint64_t offset);
  bool ReadCellsByOffsets();
  bool ReadCellRun(uint64_t offset, int32_t count);
  bool ReadFromOffset(uint32_t offset);
  bool ReadCellNameOffsets();
  // Fills out with (cell name, S_CELL_OFFSET) of every CELLNAME of a strict
  // table whose S_CELL_OFFSET is one non-zero value; out must be empty.
  bool GetCellNameOffset(const std::string& path,
                         std::vector<std::pair<std::string, uint64_t>>& out);
  // The name tables, then the CELLNAME table with its (name, S_CELL_OFFSET)
  // pairs into out. With require_offsets, a cell without S_CELL_OFFSET fails
  // the read; without, it is only left out of out.
  bool ReadTablesForThreads(std::vector<std::pair<std::string, uint64_t>>* out,
                            bool require_offsets = true);
  // Header, name tables and file-level properties of a strict file.
  bool ReadMetaData(double& unit);
  // The magic at the start and, for a plain file, an END record in the last
  // 256 bytes with clean padding.
  bool CheckOasisFile(const std::string& path);
  void SetReadByCellOffsets(bool on) { cell_offset_mode_ = on; }
  void ShareNameTables(Parser* from) { tables_ = from->tables_; }
  void DetachNameTables() { tables_ = owned_tables_.get(); }

 protected:
  // Message composition helpers.
  void Error(const std::string& message) { WriteLog(kLogError, message); }
  // A value that does not fit its field: the data read would be wrong, so
  // the read stops (good_ cleared) after the ERROR.
  void Overflow(const std::string& message) {
    Error(message);
    good_ = false;
  }

 private:
  // magnitude x multiplier along a 3-delta direction; (0, 0) and Overflow
  // when it leaves the coordinate range.
  Point GetDirectedDelta(uint64_t magnitude, uint64_t multiplier, unsigned direction);
  // Byte source: block storage, then the window (file, image or region).
  bool NextByte(uint8_t& b) {
    if (cur_ < lim_) {
      b = *cur_++;
      return true;
    }
    return NextByteSlow(b);
  }
  bool NextByteSlow(uint8_t& b);
  // Makes cur_ < lim_ true, leaving a finished block; false at the end.
  bool Refill();
  // A byte that could not be read: good flag off, value 0.
  uint8_t FailedByte() {
    good_ = false;
    return 0;
  }
  // Bytes that can still be read in this read (block rest plus input rest).
  uint64_t BytesLeft() const;
  bool ReadLittleEndian(int bytes, uint64_t& out);
  bool SeekAbsolute(uint64_t offset);
  bool OpenWindow();

  // Name-record helpers.
  bool BeginNameRecord(NameKind kind);
  bool ReadNumberedName(NameKind kind, uint8_t implicit_id);
  bool ReadTableAt(NameKind kind, uint8_t id_a, uint8_t id_b, bool (Parser::*reader)());
  bool CheckPendingAfterRead();
  std::string ResolveName(NameKind kind, uint64_t ref);
  NameTable& TableOf(NameKind kind);
  bool CallNameProc(NameKind kind, uint8_t id, uint64_t attribute, uint64_t ref,
                    const std::string& name);

  // Element helpers.
  void ReadX(uint8_t info, uint8_t bit, int32_t& modal, int32_t& read);
  bool ReadRepetitionIf(uint8_t info, uint8_t bit);
  void ReadLayerDatatype(uint8_t info);
  // X (0x10) and Y (0x08) into geometry-x/y, then R (0x04); false when the
  // repetition fails or a byte could not be read.
  template <typename R>
  bool ReadGeometryTail(uint8_t info, R& record);
  // The modal layer, datatype, position and repetition into the record;
  // false (nothing filled) when the layer filter drops the element.
  template <typename R>
  bool FillGeometry(R& record);
  bool ReadRepetitionList(uint32_t type, uint64_t n, uint64_t grid, bool along_y, bool gdeltas);
  bool ReadPointDeltas(uint32_t type, uint64_t count, bool for_polygon, std::vector<Point>& list);
  bool PropertyValueReader(PropertyValue& v);

  bool ReadMagic();
  bool ReadStartRecord(double& unit);
  // Reads count consecutive cells from offset. With expected (ascending), each
  // cell must start at the next listed offset and no further cell may follow.
  bool ReadCellSequence(uint64_t offset, int64_t count, const std::vector<uint64_t>* expected);
  bool SkipBytes(uint64_t n);

  // Input.
  Process* process_ = nullptr;
  std::string file_name_;
  const char* image_data_ = nullptr;
  size_t image_size_ = 0;
  std::unique_ptr<InputWindow> window_;
  bool good_ = true;
  bool pending_ = false;
  uint8_t record_id_ = 0;
  parser::common::ProgressCallback progress_callback_ = nullptr;
  parser::common::ProgressSlots* shared_progress_ = nullptr;
  const uint8_t* cur_ = nullptr;  // next byte of the active source
  const uint8_t* lim_ = nullptr;  // end of the active source

  // Compressed block state.
  libdeflate_decompressor* decompressor_ = nullptr;
  int last_result_ = 0;
  // Makes block_storage_ exactly n bytes, taking the growth from the budget;
  // false (with the WARNING) when the budget has less left.
  bool GrowBlockStorage(uint64_t n);
  // Inflates the block of `comp` bytes at cur_ into block_storage_ here or
  // takes it from the read-ahead; false (block left incomplete) after an
  // ERROR or a budget failure.
  bool InflateBlock(uint64_t at, uint64_t uncomp, uint64_t comp);
  // The read-ahead of this input, made on first use; null when off.
  BlockReadAhead* ReadAhead();
  // Frees block_storage_ and gives its bytes back to the budget.
  void ReleaseBlockStorage();
  std::vector<uint8_t> block_storage_;
  std::atomic<uint64_t>* block_budget_left_ = nullptr;
  uint64_t block_budget_ = 0;
  uint64_t block_size_ = 0;                    // bytes the last decompression produced
  uint64_t compressed_size_ = 0;               // compressed bytes of the current block
  const uint8_t* block_data_start_ = nullptr;  // compressed data in the window
  uint64_t block_offset_ = 0;                  // offset of the current CBLOCK id byte
  bool block_mode_ = false;
  bool block_complete_ = true;
  bool region_mode_ = false;
  bool read_ahead_on_ = false;
  std::unique_ptr<BlockReadAhead> read_ahead_;

  // Modal variables.
  Repetition repetition_;
  bool repetition_present_ = false;
  int32_t placement_x_ = 0, placement_y_ = 0;
  std::string placement_cell_;
  uint32_t layer_ = 0, datatype_ = 0;
  uint32_t textlayer_ = 0, texttype_ = 0;
  int32_t text_x_ = 0, text_y_ = 0;
  std::string text_string_;
  int32_t geometry_x_ = 0, geometry_y_ = 0;
  uint32_t geometry_w_ = 0, geometry_h_ = 0;
  std::vector<Point> polygon_points_;
  std::vector<Point> path_points_;
  uint32_t path_halfwidth_ = 0;
  int32_t path_start_extension_ = 0, path_end_extension_ = 0;
  uint32_t ctrapezoid_type_ = 0;
  uint32_t circle_radius_ = 0;
  std::string last_property_name_;
  bool last_property_standard_ = false;
  std::vector<PropertyValue> last_value_list_;
  uint32_t defined_ = 0;  // defined flags of the modal variables (not tested)

  // Further state.
  bool xy_absolute_ = true;
  exchange::oasis::OasisReadOption read_option_;
  bool cell_offset_mode_ = false;
  // The listed-offset read of a strict file stopped part-way: the next Read
  // goes sequentially.
  bool restart_on_fallback_ = false;
  bool restart_requested_ = false;
  bool block_over_budget_ = false;  // a CBLOCK larger than the whole block budget
  bool sequential_only_ = false;
  // The strict read by cell offsets met a record where the table puts no
  // cell start (or a cell where it puts none): the table, not the data, is
  // off, so the file is read again sequentially.
  bool cells_off_table_ = false;
  bool s_cell_offset_required_ = false;
  bool name_offset_query_ = false;
  std::string last_cellname_name_;
  std::vector<uint64_t>* offset_output_ = nullptr;
  std::vector<std::pair<std::string, uint64_t>>* pair_output_ = nullptr;
  uint64_t header_end_ = 0;  // first record after START (and its offsets)

  // Name tables and strict mode.
  std::unique_ptr<NameTables> owned_tables_;
  NameTables* tables_ = nullptr;
  std::unordered_set<uint64_t> pending_refs_[4];  // CELLNAME..PROPSTRING
  std::unordered_set<std::string> cell_names_seen_;
  TableOffset table_offsets_;
  uint64_t first_occurrence_[kNameKindCount] = {};
  uint64_t next_implicit_[kNameKindCount] = {};
  uint32_t name_mode_[kNameKindCount] = {};  // 0 none, 1 explicit, 2 implicit
  uint32_t last_name_kind_ = 0;              // 0 none, else NameKind + 1
  uint32_t s_cell_offset_bits_ = 0;

  // Current records, refilled for every record of their kind.
  Placement placement_;
  Text text_;
  Rectangle rectangle_;
  Polygon polygon_;
  Path path_;
  Trapezoid trapezoid_;
  CTrapezoid ctrapezoid_;
  Circle circle_;
  XGeometry xgeometry_;
  Property property_;
  std::string scratch_;
};

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_PARSER_H_
