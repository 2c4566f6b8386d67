/*
 * Drives one OASIS write from checked input to a finished image. Write checks the layout and
 * regions, attaches a file or stream sink and holds the option in option_ only for DoWrite.
 * DoWrite emits magic and START, selects the cells, numbers cell names and text strings, encodes
 * the cells, then the name tables and a fixed-size END. PrepareTables must fill the shared name
 * maps before any cell is encoded, because workers only look names up in them, and WriteCells must
 * fill cell_offsets_ before WriteCellName reads them. Each table's start position goes into
 * table_offsets_ as it is written, and WriteEnd copies them out.
 */
#include "io/oasis/oasis_writer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>

#include "core/log.h"
#include "core/ordered_output.h"
#include "core/replacing_file.h"
#include "io/oasis/oasis_write_selection.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/layout_update.h"
#include "parser/oasis/parser.h"

namespace zoru2::oasis {

const std::vector<std::string> kStandardPropertyNames = {
    "S_CELL_OFFSET",       "S_MAX_SIGNED_INTEGER_WIDTH", "S_MAX_UNSIGNED_INTEGER_WIDTH",
    "S_MAX_STRING_LENGTH", "S_POLYGON_MAX_VERTICES",     "S_PATH_MAX_VERTICES",
    "S_TOP_CELL",          "S_BOUNDING_BOXES_AVAILABLE"};

namespace {

constexpr const char* kCellOffsetName = "S_CELL_OFFSET";
constexpr const char* kEmptyRegionError = "There's empty region in regions of OasisWriteOption!";

// A region counts as empty unless low is strictly below high on both axes, so a zero-height box
// such as low (0, 0), high (10, 0) is rejected.
bool HasEmptyRegion(const OasisWriteOption& option) {
  for (const Box<int>& r : option.regions) {
    if (!(r.low.x < r.high.x && r.low.y < r.high.y)) return true;
  }
  return false;
}

}  // namespace

OasisWriter::OasisWriter()
    : cell_names_(std::make_shared<NameMap>()), text_strings_(std::make_shared<NameMap>()) {}

// Shares the name maps by pointer, so the main writer must fill them before workers start, and
// workers may only read them. The option and scale factor are copied so that grid rounding matches
// the main writer's; cell_offsets_, used_layers_ and the modal state start empty, and WriteCell
// resets the modal state anyway.
OasisWriter::OasisWriter(const OasisWriter& main)
    : option_(main.option_), cell_names_(main.cell_names_), text_strings_(main.text_strings_) {
  SetUseCBlock(option_.use_cblock);
  SetScaleFactor(main.scale_factor());
  SetBufferSink(&worker_buffer_);
}

OasisWriter::~OasisWriter() = default;

void OasisWriter::LogWriteFailure() const {
  LogError("Write oasis file failed, the disk has no space, current file size: ", Position(),
           " bytes.");
}

// Both checks run before the file is opened, so a rejected call leaves any existing file as it
// was.
bool OasisWriter::Write(Layout* layout, const std::string& path, const OasisWriteOption& option) {
  try {
    LogInfo("Start to write file ", path, ".");
    if (layout == nullptr) {
      LogError("Failed to write file ", path, ". Layout is null.");
      return false;
    }
    if (HasEmptyRegion(option)) {
      LogError(kEmptyRegionError);
      return false;
    }
    ReplacingFile file;
    if (!file.Open(path)) return false;
    SetFileSink(&file);
    // option_ holds the caller's option only for DoWrite and is reset right after, on failure too,
    // so a reused writer never carries an old layer set or region list into its next call.
    option_ = option;
    const bool ok = DoWrite(*layout);
    option_ = OasisWriteOption();
    SetFileSink(nullptr);
    // failed() catches sink errors that DoWrite did not report; either way Abort discards the new
    // bytes and keeps the old file.
    if (!ok || failed()) {
      LogError("Failed to write file ", path, ".");
      file.Abort();
      return false;
    }
    if (!file.Commit()) return false;
    LogInfo("Write file ", path, " successfully.");
    return true;
  } catch (const std::exception& e) {
    LogError("Failed to write file ", path, ". ", e.what());
    option_ = OasisWriteOption();
    return false;
  }
}

// There is nothing to abort here; DoWrite's own failed() check after END is what reports sink
// errors on this path.
bool OasisWriter::Write(Layout* layout, std::ostream& stream, const OasisWriteOption& option) {
  try {
    if (layout == nullptr) {
      LogError("Failed to write, Layout is null.");
      return false;
    }
    if (HasEmptyRegion(option)) {
      LogError(kEmptyRegionError);
      return false;
    }
    SetStreamSink(&stream);
    option_ = option;
    const bool ok = DoWrite(*layout);
    option_ = OasisWriteOption();
    SetStreamSink(nullptr);
    if (!ok) LogError("Failed to write string stream .");
    return ok;
  } catch (const std::exception& e) {
    LogError("Failed to write string stream . ", e.what());
    option_ = OasisWriteOption();
    // Clearing the sink keeps the writer from holding a pointer to the caller's stream once it
    // returns.
    SetStreamSink(nullptr);
    return false;
  }
}

// Both units are in micrometres. A layout unit at or below 2e-9 (or NaN) is replaced by 0.001. A
// user unit at or below 2e-9 falls back to the layout unit, with a warning only when it is
// negative, and so does one of 1000 or more. Worked: layout 0.001 with user 0.005 gives scale
// factor 0.2 and a START unit of 200 steps per micrometre; user unit 0 gives scale 1 and 1000.
double OasisWriter::SetupUnits(const Layout& layout) {
  double l = layout.GetDatabaseUnit();
  if (!(l - 1e-9 > 1e-9)) {
    LogWarning("The layout unit '", l, "' is invalid, it will be set to default unit: 0.001.");
    l = 0.001;
  }
  double u = option_.user_unit;
  if (!(u - 1e-9 > 1e-9)) {
    if (u + 1e-9 < -1e-9) {
      LogWarning("The user defined unit '", u, "' is invalid, it must be larger than 0.");
    }
    u = l;
  }
  if (!(u - 1000 < -1e-9)) {
    LogWarning("The user defined unit '", u, "' is invalid, it must be less than 1000.");
    u = l;
  }
  if (u - l > 1e-9) {
    LogWarning("The user defined unit '", u, "' is larger than layout unit '", l,
               "', which may result in a loss of accuracy.");
  }
  SetScaleFactor(l / u);
  return 1.0 / u;
}

// ResetWriteMemories runs first so that a writer reused for another layout starts with empty
// tables, offsets and modal state.
bool OasisWriter::DoWrite(Layout& layout) {
  ResetWriteMemories();
  SetUseCBlock(option_.use_cblock);
  PutBytes(parser::oasis::kMagicBytes.data(), parser::oasis::kMagicBytes.size());
  const double unit = SetupUnits(layout);
  PutByte(static_cast<char>(kRecordStart));
  PutString("1.0");
  PutDouble(unit);
  // Offset flag 1 tells readers that the table offsets are in the END record, which WriteEnd
  // writes last.
  PutUInt32(1);

  // The cell filter cuts regions on worker threads, which read the layout's
  // boxes; refresh them here so that no worker rebuilds a shared cache. The
  // cell writers read no box.
  if (option_.thread_count > 1 && !option_.regions.empty() &&
      UpdateLayout(layout, kUpdateBoundingBox) == kFailure) {
    LogError("Failed to update the layout before writing.");
    return false;
  }
  // The selection owns the region clones, so it must outlive every write below; they are freed
  // when DoWrite returns.
  WriteSelection selection;
  if (!SelectCellsToWrite(layout, option_, selection)) return false;
  const std::vector<Cell*>& cells = selection.cells;

  // Tables before cells: WriteCell and the placement and text writers look numbers up in
  // cell_names_ and text_strings_, which workers share and never extend.
  PrepareTables(cells);
  if (!WriteCells(cells)) return false;
  if (!WriteCellName(cells)) return false;
  // When cells are written by name, texts carry their strings and the CELLNAME property spells
  // S_CELL_OFFSET out, so neither PROPNAME nor TEXTSTRING is needed.
  if (!option_.write_cell_by_name) {
    WritePropName();
    WriteTextString();
  }
  WriteLayerName(used_layers_, layout);
  WriteEnd();
  if (failed()) {
    LogWriteFailure();
    return false;
  }
  return true;
}

void OasisWriter::ResetTableOffset() {
  for (uint64_t& offset : table_offsets_.offset) offset = 0;
}

void OasisWriter::ResetWriteMemories() {
  ResetTableOffset();
  // -1 so that the first cell PrepareTables counts gets number 0.
  cell_counter_ = -1;
  cell_names_->clear();
  text_strings_->clear();
  cell_offsets_.clear();
  used_layers_.clear();
  ResetModalState();
}

// The counter advances once per cell in list order, so for distinct names the n-th cell maps to n,
// the order WriteCellName writes its records in. Text strings are numbered as found; size() is
// taken before the insert and emplace keeps a string's first number, so strings A, B, A give A 0
// and B 1. Only layers the option keeps are scanned, the same filter WriteCellShapes applies, so
// every text written has a number.
void OasisWriter::PrepareTables(const std::vector<Cell*>& cells) {
  NameMap& texts = *text_strings_;
  for (const Cell* cell : cells) {
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      if (!option_.layers.empty() && option_.layers.count(layer) == 0) continue;
      used_layers_.insert(layer);
      for (const Text& text : shapes.Raw<Text>()) texts.emplace(text.string, texts.size());
    }
    ++cell_counter_;
    cell_names_->emplace(cell->GetName(), static_cast<uint64_t>(cell_counter_));
  }
}

// Cells are compressed in place only when the whole layout is written unfiltered; with layers or
// regions the filter is handed compress_mode instead.
bool OasisWriter::CompressBeforeWrite() const {
  return option_.layers.empty() && option_.regions.empty();
}

bool OasisWriter::WriteCells(const std::vector<Cell*>& cells) {
  // The thread count is capped at the cell count: 8 threads for 3 cells starts 3 workers, and 0 or
  // 1 threads, or a single cell, writes on the calling thread.
  const size_t threads = std::min<size_t>(option_.thread_count, cells.size());
  bool ok = true;
  if (threads < 2) {
    WriteSequential(cells, ok);
  } else {
    WriteParallel(cells, static_cast<unsigned>(threads), ok);
  }
  return ok;
}

// The offset is taken before WriteCell, so it points at the cell's CELL record; the loop stops at
// the first failing cell with ok false.
void OasisWriter::WriteSequential(const std::vector<Cell*>& cells, bool& ok) {
  for (Cell* cell : cells) {
    if (CompressBeforeWrite()) cell->Compress(option_.compress_mode);
    cell_offsets_.emplace(cell, Position());
    if (!WriteCell(cell)) {
      ok = false;
      return;
    }
  }
}

// Workers take cells one at a time, encode each into a private buffer and
// hand it to the output, which appends the cells in list order under one
// lock, so a cell's offset and its bytes are one step and the file's bytes
// do not depend on which thread finishes first.
void OasisWriter::WriteParallel(const std::vector<Cell*>& cells, unsigned threads, bool& ok) {
  // next hands out cell indices, each to one worker; stop lets one worker's failure end the others
  // at their next index.
  std::atomic<uint64_t> next{0};
  std::atomic<bool> stop{false};
  OrderedOutput<ByteBuffer> output(cells.size(), 2 * size_t{threads});
  // Called through Deliver on the main writer's sink, so Position() is where this cell's CELL
  // record lands; returning false on a failed sink makes Deliver fail and stops the workers.
  auto append = [&](size_t i, const ByteBuffer& bytes) {
    cell_offsets_[cells[i]] = Position();
    PutBytes(bytes.data(), bytes.size());
    return !failed();
  };
  // Decided once before any thread starts, from option_, which no worker changes.
  const bool compress = CompressBeforeWrite();
  auto worker = [&]() {
    try {
      // Each worker builds its own writer inside its thread: shared name maps, but private modal
      // state, scratch and buffer.
      OasisWriter own(*this);
      for (;;) {
        const uint64_t i = next.fetch_add(1);
        if (i >= cells.size() || stop.load() || !output.WaitToStart(i)) return;
        Cell* cell = cells[i];
        // Each index is taken by one worker only, so each cell is compressed by a single thread.
        if (compress) cell->Compress(option_.compress_mode);
        // Emptied and reattached for every cell, so the buffer holds only this cell's bytes when
        // delivered.
        own.worker_buffer_.clear();
        own.SetBufferSink(&own.worker_buffer_);
        if (!own.WriteCell(cell) || !output.Deliver(i, own.worker_buffer_, append)) {
          stop = true;
          output.Stop();
          return;
        }
      }
    } catch (const std::exception& e) {
      LogError("Failed to write a cell: ", e.what());
      stop = true;
      output.Stop();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads);
    // Threads already started when one fails to start are still joined below, and stop makes them
    // quit at their next index.
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception& e) {
    LogError("Failed to start the cell writing threads: ", e.what());
    stop = true;
    output.Stop();
  }
  for (std::thread& t : pool) t.join();
  // ok depends only on stop, which every failure path in the workers and the start loop sets.
  ok = !stop.load();
}

// An empty selection writes no CELLNAME table and leaves its END offset 0. Each CELLNAME record is
// followed by a PROPERTY whose value is the cell's offset from WriteCells; the 0x17 form refers to
// the property by number 0, the one PROPNAME record WritePropName writes, and the 0x15 form spells
// the name out when writing by name.
bool OasisWriter::WriteCellName(const std::vector<Cell*>& cells) {
  if (cells.empty()) return true;
  table_offsets_.offset[parser::oasis::kCellName] = Position();
  const bool block = option_.use_cblock && !option_.write_cell_by_name;
  if (block) StartCBlock();
  for (const Cell* cell : cells) {
    PutByte(static_cast<char>(kRecordCellName));
    PutString(cell->GetName());
    // A listed cell without an offset was never written, and the table would point nowhere.
    auto found = cell_offsets_.find(cell);
    if (found == cell_offsets_.end()) {
      LogError("Cell named ", cell->GetName(), " hasn't been write.");
      return false;
    }
    PutByte(static_cast<char>(kRecordProperty));
    if (option_.write_cell_by_name) {
      PutByte(0x15);
      PutString(kCellOffsetName);
    } else {
      PutByte(0x17);
      PutUInt32(0);
    }
    PutUInt32(8);
    PutUInt64(found->second);
  }
  if (block) EndCBlock();
  return true;
}

// The only PROPNAME record, so it takes number 0, the reference WriteCellName's properties use.
void OasisWriter::WritePropName() {
  table_offsets_.offset[parser::oasis::kPropName] = Position();
  PutByte(static_cast<char>(kRecordPropName));
  PutString(kCellOffsetName);
}

// by_number inverts the map so the records come out in number order: {A: 0, B: 1} writes A then B.
// This needs numbers 0 to size - 1 without gaps, which PrepareTables' size-based numbering gives.
// No texts means no table and an END offset of 0.
void OasisWriter::WriteTextString() {
  const NameMap& texts = *text_strings_;
  if (texts.empty()) return;
  table_offsets_.offset[parser::oasis::kTextString] = Position();
  std::vector<const std::string*> by_number(texts.size());
  for (const auto& [text, number] : texts) by_number[number] = &text;
  if (option_.use_cblock) StartCBlock();
  for (const std::string* text : by_number) {
    PutByte(static_cast<char>(kRecordTextString));
    PutString(*text);
  }
  if (option_.use_cblock) EndCBlock();
}

// Only named layers get a record, and the LAYERNAME offset stays 0 when none is named. Layer and
// datatype each go out as an interval of form 3 holding just that number.
void OasisWriter::WriteLayerName(const std::unordered_set<Layer>& layers, const Layout& layout) {
  if (layers.empty()) return;
  if (option_.use_cblock) StartCBlock();
  bool first = true;
  for (const Layer& layer : layers) {
    const std::string name = layout.GetLayerName(layer);
    if (name.empty()) continue;
    if (first) {
      // Inside an open block the table starts where the block will land.
      table_offsets_.offset[parser::oasis::kLayerName] = Position();
      first = false;
    }
    PutByte(static_cast<char>(kRecordLayerName));
    PutString(name);
    PutByte(3);
    PutUInt32(layer.layer);
    PutByte(3);
    PutUInt32(layer.datatype);
  }
  if (option_.use_cblock) EndCBlock();
}

// The tables appear in END in a fixed order, each as flag 1 and its offset; XNAME is written as 0,
// and a table that was not written keeps the 0 from ResetTableOffset. The six pairs take at most
// 66 bytes, so padding always starts below start + 254: if the pairs take 30 bytes, Position() is
// start + 31 and 223 bytes of 0x80 follow.
void OasisWriter::WriteEnd() {
  const uint64_t start = Position();
  PutByte(static_cast<char>(kRecordEnd));
  static constexpr parser::oasis::NameKind kOrder[] = {
      parser::oasis::kCellName,   parser::oasis::kTextString, parser::oasis::kPropName,
      parser::oasis::kPropString, parser::oasis::kLayerName,  parser::oasis::kXName};
  for (parser::oasis::NameKind kind : kOrder) {
    PutUInt32(1);
    PutUInt64(kind == parser::oasis::kXName ? 0 : table_offsets_.offset[kind]);
  }
  // The padding is the length of an empty padding string written in a long
  // form (continuation bytes 0x80 ending with 0x00), so the record is exactly
  // 256 bytes whatever the offsets took.
  while (Position() < start + 254 && !failed()) PutByte(static_cast<char>(0x80));
  PutByte(0);
  // The byte after the padding string, which brings the record to exactly 256 bytes.
  PutByte(0);
}

// The byte read picks the form; the number or name is read only to move past it, and good()
// reports whether those reads worked.
bool OasisWriter::SkipCellRecord(parser::oasis::Parser& parser) {
  char id = 0;
  parser.GetByte(id);
  if (id == static_cast<char>(kRecordCellByNumber)) {
    parser.GetUInt64();
    return parser.good();
  }
  if (id == static_cast<char>(kRecordCellByName)) {
    std::string name;
    parser.GetString(name);
    return parser.good();
  }
  LogError(static_cast<int>(static_cast<uint8_t>(id)), " not cell record!");
  return false;
}

}  // namespace zoru2::oasis
