// The KVR writer: primitive forms, compressed blocks, the file frame and
// tables, and the write driver with its cell-encoding threads.

#include "io/kvr/kvr_writer.h"

#include <lz4.h>
#include <zstd.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "core/log.h"
#include "core/ordered_output.h"
#include "io/kvr/kvr_format.h"
#include "io/kvr/kvr_threads.h"
#include "model/cell.h"
#include "model/cell_filter.h"
#include "model/layout.h"
#include "model/layout_update.h"

namespace zoru2::kvr {

namespace {

// The capacity kept in a writer's block cache, so that ordinary cells are
// encoded without reallocation.
constexpr size_t kCacheCapacity = 52428800;
// LZ4 takes int sizes and accepts at most this many input bytes (LZ4_MAX_INPUT_SIZE). Larger
// caches are refused before the cast to int.
constexpr size_t kLz4Limit = 0x7E000000;

// A region counts as empty unless low is strictly below high on both axes, so a box of zero width
// is refused too.
bool HasEmptyRegion(const KvrWriteOption& option) {
  for (const Box<int>& r : option.regions) {
    if (!(r.low.x < r.high.x && r.low.y < r.high.y)) return true;
  }
  return false;
}

// Refusals shared by both entries; true when the write may go on.
bool AcceptWrite(const Layout* layout, const KvrWriteOption& option) {
  if (layout == nullptr) {
    LogError("layout is nullptr!");
    return false;
  }
  if (HasEmptyRegion(option)) {
    LogError("There's empty region in regions of KvrWriteOption!");
    return false;
  }
  if (option.compression > 2) {
    LogError("Invalid compression type ", static_cast<int>(option.compression),
             " in KvrWriteOption, expected 0 (none), 1 (Zstandard) or 2 (LZ4)!");
    return false;
  }
  return true;
}

}  // namespace

// The numbering maps sit behind shared pointers so that every worker writer in WriteCells shares
// them through SetNumbers. previous_values_ starts cleared.
KvrWriter::KvrWriter(StreamWriter& stream, const KvrWriteOption& option)
    : stream_(&stream),
      option_(&option),
      cell_numbers_(std::make_shared<CellNumbers>()),
      string_numbers_(std::make_shared<StringNumbers>()) {
  cell_numbers_->max_load_factor(1.0);
  string_numbers_->max_load_factor(1.0);
  previous_values_.Clear();
}

// The Zstandard context is created on first use in ZstdCompressData.
KvrWriter::~KvrWriter() {
  if (zstd_cctx_ != nullptr) ZSTD_freeCCtx(zstd_cctx_);
}

// ---------------------------------------------------------------------------
// Primitive forms

void KvrWriter::PutBytes(const void* data, unsigned long n) {
  // While buffering_ is set, bytes gather in cache_ for a later block; otherwise they go straight
  // to the stream.
  if (buffering_) {
    const char* p = static_cast<const char*>(data);
    cache_.insert(cache_.end(), p, p + n);
    return;
  }
  stream_->Write(data, n);
}

// Little-endian, as are PutUInt32 and PutUInt64.
void KvrWriter::PutUInt16(unsigned short v) {
  unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  PutBytes(b, 2);
}

void KvrWriter::PutUInt32(unsigned int v) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  PutBytes(b, 4);
}

void KvrWriter::PutUInt64(unsigned long v) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  PutBytes(b, 8);
}

// The byte 2 comes first, then the double's bit pattern as a little-endian 64-bit word.
void KvrWriter::PutDouble(double v) {
  PutByte(2);
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  PutUInt64(bits);
}

// Seven bits per byte, low bits first, with bit 7 set while more bytes follow. 300 gives 0xAC
// 0x02, and 0 gives one 0x00 byte. Output stops at capacity; ten bytes hold any 64-bit value.
// Returns the number of bytes written.
long KvrWriter::EncodeVUInt(unsigned long value, unsigned char* out, unsigned long capacity) {
  if (capacity < 1) return 0;
  unsigned long n = 0;
  for (;;) {
    unsigned char b = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    if (value != 0) b |= 0x80;
    out[n++] = b;
    if (value == 0 || n >= capacity) break;
  }
  return static_cast<long>(n);
}

// The first byte holds six magnitude bits, the sign in bit 6 and the continuation flag in bit 7;
// later bytes hold seven bits each. -5 gives 0x45, and -100 gives 0xE4 0x01.
long KvrWriter::EncodeVInt(long value, unsigned char* out, unsigned long capacity) {
  if (capacity < 1) return 0;
  // The magnitude of INT64_MIN is 2^63: negate through unsigned arithmetic.
  const bool negative = value < 0;
  unsigned long magnitude =
      negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  unsigned char b = static_cast<unsigned char>(magnitude & 0x3F);
  if (negative) b |= 0x40;
  magnitude >>= 6;
  if (magnitude != 0) b |= 0x80;
  unsigned long n = 0;
  out[n++] = b;
  while (magnitude != 0 && n < capacity) {
    b = static_cast<unsigned char>(magnitude & 0x7F);
    magnitude >>= 7;
    if (magnitude != 0) b |= 0x80;
    out[n++] = b;
  }
  return static_cast<long>(n);
}

void KvrWriter::PutVUInt(unsigned long v) {
  // A value below 0x80 is one byte, so it is appended to the cache directly.
  if (buffering_ && v < 0x80) {
    cache_.push_back(static_cast<char>(v));
    return;
  }
  unsigned char b[10];
  PutBytes(b, static_cast<unsigned long>(EncodeVUInt(v, b, sizeof b)));
}

void KvrWriter::PutVInt(long v) {
  unsigned char b[10];
  PutBytes(b, static_cast<unsigned long>(EncodeVInt(v, b, sizeof b)));
}

void KvrWriter::PutString(const std::string& s) {
  PutVUInt(s.size());
  if (!s.empty()) PutBytes(s.data(), s.size());
}

// The output is sized to the compress bound so it cannot be too small, then trimmed to the real
// size. The content size is left out of the frame.
bool KvrWriter::ZstdCompressData() {
  if (zstd_cctx_ == nullptr) {
    zstd_cctx_ = ZSTD_createCCtx();
    if (zstd_cctx_ == nullptr) {
      LogError("Zstd compression failed! ZSTD_createCCtx returns a nullptr!");
      return false;
    }
    ZSTD_CCtx_setParameter(zstd_cctx_, ZSTD_c_compressionLevel, 4);
    ZSTD_CCtx_setParameter(zstd_cctx_, ZSTD_c_contentSizeFlag, 0);
  }
  const size_t bound = ZSTD_compressBound(cache_.size());
  compressed_.resize(bound);
  const size_t r =
      ZSTD_compress2(zstd_cctx_, compressed_.data(), bound, cache_.data(), cache_.size());
  if (ZSTD_isError(r)) {
    LogError("Zstd compression failed! max_size = ", bound, ", cache.size = ", cache_.size());
    compressed_.clear();
    return false;
  }
  compressed_.resize(r);
  return true;
}

bool KvrWriter::Lz4CompressData() {
  if (cache_.size() > kLz4Limit) {
    LogError("The size of data to be compressed is too large. size = ", cache_.size());
    return false;
  }
  const int size = static_cast<int>(cache_.size());
  const int bound = LZ4_compressBound(size);
  compressed_.resize(static_cast<size_t>(bound));
  const int r = LZ4_compress_default(cache_.data(), compressed_.data(), size, bound);
  if (r <= 0) {
    LogError("Lz4 compression failed! max_compressed_size = ", bound,
             ", cache.size = ", cache_.size());
    compressed_.clear();
    return false;
  }
  compressed_.resize(static_cast<size_t>(r));
  return true;
}

// A block is its length, the compression type byte, the raw size as a varint (compressed blocks
// only) and the payload. The length counts everything after itself, so 100 uncompressed bytes give
// 101. Tables use a fixed 8-byte length and cells a varint. Callers clear buffering_ first, or
// these header bytes would join the cache.
template <bool kTable>
bool KvrWriter::ProcessCBlock() {
  const unsigned char type = option_->compression;
  const ByteVector* payload = &cache_;
  unsigned char raw_size[10];
  long raw_size_bytes = 0;
  if (type != 0) {
    if (!(type == 1 ? ZstdCompressData() : Lz4CompressData())) return false;
    raw_size_bytes = EncodeVUInt(cache_.size(), raw_size, sizeof raw_size);
    payload = &compressed_;
  }
  const unsigned long length = 1 + static_cast<unsigned long>(raw_size_bytes) + payload->size();
  if constexpr (kTable) {
    PutUInt64(length);
  } else {
    PutVUInt(length);
  }
  PutByte(type);
  if (raw_size_bytes != 0) PutBytes(raw_size, static_cast<unsigned long>(raw_size_bytes));
  if (!payload->empty()) PutBytes(payload->data(), payload->size());
  cache_.clear();
  return !stream_->error();
}

template bool KvrWriter::ProcessCBlock<true>();
template bool KvrWriter::ProcessCBlock<false>();

// ---------------------------------------------------------------------------
// Frame and tables

bool KvrWriter::WriteStart(double unit) {
  PutBytes(kMagic, kMagicSize);
  PutUInt16(kVersionMajor);
  PutUInt16(kVersionMinor);
  PutByte(kHeadFlags);
  // The resolution is the inverse of the unit, so 0.001 gives 1000. A unit not above 2e-9 falls
  // back to 1000.
  double resolution = 1000;
  if (unit - 1e-9 > 1e-9) {
    resolution = 1 / unit;
  } else {
    LogWarning("The layout unit '", unit, "' is invalid, it will be set to default unit: ", 0.001);
  }
  PutDouble(resolution);
  return !stream_->error();
}

bool KvrWriter::WriteCellTable(const Records& records, unsigned long top) {
  // An empty table is only an 8-byte zero, with no block.
  if (records.empty()) {
    PutUInt64(0);
    return !stream_->error();
  }
  buffering_ = true;
  // The table holds the count, the top cell's number and every cell's offset, then the names in
  // the same order; records is indexed by cell number.
  PutUInt64(records.size());
  PutUInt64(top);
  for (const auto& record : records) PutUInt64(record.second);
  for (const auto& record : records) PutString(record.first->GetName());
  buffering_ = false;
  return ProcessCBlock<true>();
}

bool KvrWriter::WriteLayerTable(const std::unordered_set<Layer>& layers, const Layout& layout) {
  if (layers.empty()) {
    PutUInt64(0);
    return !stream_->error();
  }
  buffering_ = true;
  PutUInt64(layers.size());
  // Each layer is written as its layer value twice and its datatype twice, then one zero byte per
  // layer, then the names. The set does not change between loops, so all three follow one order.
  for (const Layer& layer : layers) {
    PutUInt32(layer.layer);
    PutUInt32(layer.layer);
    PutUInt32(layer.datatype);
    PutUInt32(layer.datatype);
  }
  for (size_t i = 0; i < layers.size(); ++i) PutByte(0);
  for (const Layer& layer : layers) PutString(layout.GetLayerName(layer));
  buffering_ = false;
  return ProcessCBlock<true>();
}

bool KvrWriter::WriteStringTable() {
  const StringNumbers& numbers = *string_numbers_;
  if (numbers.empty()) {
    PutUInt64(0);
    return !stream_->error();
  }
  // DoWrite numbers strings 0, 1, 2 and so on by first appearance, so inverting the map fills
  // every slot of by_number.
  std::vector<const std::string*> by_number(numbers.size());
  for (const auto& [text, number] : numbers) by_number[number] = &text;
  buffering_ = true;
  PutUInt64(by_number.size());
  for (const std::string* s : by_number) PutString(*s);
  buffering_ = false;
  return ProcessCBlock<true>();
}

// Each name/value pair is written as the byte 0x04, the name and a signed varint. The group is not
// compressed but is prefixed by its byte length; when empty it is a single 0.
bool KvrWriter::WriteProperties(const Properties& properties) {
  if (properties.empty()) {
    PutVUInt(0);
    return !stream_->error();
  }
  buffering_ = true;
  for (const auto& [name, values] : properties) {
    for (long v : values) {
      PutByte(0x04);
      PutString(name);
      PutVInt(v);
    }
  }
  buffering_ = false;
  PutVUInt(cache_.size());
  if (!cache_.empty()) PutBytes(cache_.data(), cache_.size());
  cache_.clear();
  return !stream_->error();
}

bool KvrWriter::WriteEnd(const std::array<unsigned long, 5>& offsets) {
  for (unsigned long offset : offsets) PutUInt64(offset);
  PutBytes(kMagic, kMagicSize);
  return !stream_->error();
}

// ---------------------------------------------------------------------------
// The write driver

bool KvrWriter::Write(Layout* layout, const std::string& path, const KvrWriteOption& option) {
  // The writer lives in its own scope, so it is gone before Close. The target is replaced only
  // when DoWrite and the commit both succeed; otherwise Abort keeps it.
  try {
    LogInfo("Start to write kvr file ", path, ".");
    if (!AcceptWrite(layout, option)) return false;
    StreamWriter stream(path);
    if (stream.error()) return false;
    bool ok = false;
    {
      KvrWriter writer(stream, option);
      ok = writer.DoWrite(layout);
    }
    if (ok) {
      stream.Close();
      ok = !stream.error();
    } else {
      stream.Abort();
    }
    if (ok) {
      LogInfo("Write kvr file ", path, " successfully.");
    } else {
      LogError("Write kvr file ", path, " failed!");
    }
    return ok;
  } catch (const std::exception& e) {
    LogError("Write kvr file ", path, " failed! ", e.what());
    return false;
  }
}

// There is no commit step here: after a failure, the bytes already written stay in out.
bool KvrWriter::Write(Layout* layout, std::stringstream& out, const KvrWriteOption& option) {
  try {
    LogInfo("Start to write kvr data to std::stringstream object.");
    if (!AcceptWrite(layout, option)) return false;
    StreamWriter stream(out);
    bool ok = false;
    {
      KvrWriter writer(stream, option);
      ok = writer.DoWrite(layout);
    }
    if (ok) {
      LogInfo("Write kvr data to std::stringstream object successfully.");
    } else {
      LogError("Write kvr data to std::stringstream object failed!");
    }
    return ok;
  } catch (const std::exception& e) {
    LogError("Write kvr data to std::stringstream object failed! ", e.what());
    return false;
  }
}

namespace {

// The box of a cell record: over the selected layers the cell itself holds,
// or, without a layer selection, over every layer of its sub-hierarchy.
Box<int> RecordBox(const Cell& cell, const KvrWriteOption& option) {
  Box<int> box;
  if (!option.layers.empty()) {
    for (const auto& entry : cell.GetShapeMap()) {
      if (option.layers.count(entry.first) != 0) BoxUnion(box, cell.GetBoundingBox(entry.first));
    }
    return box;
  }
  for (const Layer& layer : cell.LayersIncludeChildren()) {
    BoxUnion(box, cell.GetOrCalculateBoundingBox(layer));
  }
  return box;
}

}  // namespace

bool KvrWriter::DoWrite(Layout* layout) {
  // Boxes are brought up to date first, since RecordBox reads the cached ones.
  if (UpdateLayout(*layout, kUpdateBoundingBox) == kFailure) {
    LogError("Failed to update the layout before writing.");
    return false;
  }
  CellFilter::FilterResult filtered =
      CellFilter::GetCellsToWrite(*layout, option_->layers, option_->regions, option_->filter_flag,
                                  option_->thread_count, option_->compress_mode);
  if (filtered.failed) return false;
  // Clones follow the filtered cells, and a non-null last clone replaces the layout's top cell as
  // top.
  std::vector<Cell*> cells(filtered.cells.begin(), filtered.cells.end());
  for (const auto& clone : filtered.clones) cells.push_back(clone.get());
  const Cell* top = layout->TopCell();
  if (!filtered.clones.empty() && filtered.clones.back() != nullptr) {
    top = filtered.clones.back().get();
  }

  std::unordered_set<Layer> table_layers;
  unsigned long top_number = 0;
  StringNumbers& strings = *string_numbers_;
  CellNumbers& numbers = *cell_numbers_;
  std::vector<Cell*> distinct;
  distinct.reserve(cells.size());
  for (Cell* cell : cells) {
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      // Only selected layers enter the table and contribute strings. A string keeps the number of
      // its first appearance.
      if (!option_->layers.empty() && option_->layers.count(layer) == 0) continue;
      table_layers.insert(layer);
      for (const Text& text : shapes.Raw<Text>()) strings.emplace(text.string, strings.size());
    }
    // A cell's number is its position among the distinct cells, and a repeated cell is skipped.
    // top_number stays 0 when the top cell is not among them.
    if (numbers.emplace(cell, numbers.size()).second) {
      distinct.push_back(cell);
      if (cell == top) top_number = numbers.size() - 1;
    }
  }
  // The record boxes read cached boxes of the whole sub-hierarchy; they are
  // computed here, before any writer thread runs.
  std::vector<Box<int>> boxes;
  boxes.reserve(distinct.size());
  for (const Cell* cell : distinct) boxes.push_back(RecordBox(*cell, *option_));

  if (!WriteStart(layout->GetDatabaseUnit())) return false;
  Records records;
  if (!distinct.empty() && !WriteCells(distinct, boxes, records)) return false;
  // Offsets 0 to 4 record an 8-byte zero written here, then the starts of the cell, layer and
  // string tables and of the properties; WriteEnd puts them at the end.
  std::array<unsigned long, 5> offsets{};
  offsets[0] = static_cast<unsigned long>(stream_->Tell());
  PutUInt64(0);
  offsets[1] = static_cast<unsigned long>(stream_->Tell());
  if (!WriteCellTable(records, top_number)) return false;
  offsets[2] = static_cast<unsigned long>(stream_->Tell());
  if (!WriteLayerTable(table_layers, *layout)) return false;
  offsets[3] = static_cast<unsigned long>(stream_->Tell());
  if (!WriteStringTable()) return false;
  offsets[4] = static_cast<unsigned long>(stream_->Tell());
  if (!WriteProperties(layout->LayoutProperties())) return false;
  if (!WriteEnd(offsets)) return false;
  return !stream_->error();
}

// Cells are written in list order, with records[i] holding cell i and its offset. Cells are
// compressed only when neither layers nor regions restrict the output. With fewer than two
// threads, this writer writes the cells directly.
bool KvrWriter::WriteCells(const std::vector<Cell*>& cells, const std::vector<Box<int>>& boxes,
                           Records& records) {
  records.assign(cells.size(), {nullptr, 0});
  const bool compress = option_->layers.empty() && option_->regions.empty();
  const size_t n =
      std::min<size_t>({cells.size(), option_->thread_count, static_cast<size_t>(kMaxThreads)});
  if (n < 2) {
    LogInfo("Start to use single thread to write. cell count = ", cells.size(),
            ", option's thread num = ", option_->thread_count);
    for (size_t i = 0; i < cells.size(); ++i) {
      if (compress) cells[i]->Compress(option_->compress_mode);
      // The offset is the stream position just before the cell's bytes.
      records[i] = {cells[i], static_cast<unsigned long>(stream_->Tell())};
      if (!WriteCell(*cells[i], boxes[i])) return false;
    }
    return true;
  }
  LogInfo("Start to use ", n, " threads to write. cell count = ", cells.size(),
          ", option's thread num = ", option_->thread_count);
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
  // Cells go to the file in list order whichever thread finishes first, so
  // the bytes do not depend on thread timing.
  OrderedOutput<ByteVector> output(cells.size(), 2 * n);
  // Called by Deliver with a finished cell. It records the main stream's position, then appends
  // the cell's bytes there.
  auto append = [&](size_t i, const ByteVector& bytes) {
    records[i] = {cells[i], static_cast<unsigned long>(stream_->Tell())};
    PutBytes(bytes.data(), bytes.size());
    return !stream_->error();
  };
  // One private writer per thread: every set starts by clearing the modal
  // values, so a cell's bytes do not depend on the writer that encodes it.
  auto worker = [&]() {
    try {
      ByteVector bytes;
      StreamWriter own_stream(bytes);
      KvrWriter own(own_stream, *option_);
      own.SetNumbers(cell_numbers_, string_numbers_);
      for (;;) {
        // Indices are taken atomically. A thread stops when they run out, when another thread has
        // failed, or when WaitToStart refuses.
        const uint64_t i = next.fetch_add(1);
        if (i >= cells.size() || failed.load() || !output.WaitToStart(i)) return;
        if (compress) cells[i]->Compress(option_->compress_mode);
        // own_stream appends to bytes, so bytes is emptied before each cell.
        bytes.clear();
        if (!own.WriteCell(*cells[i], boxes[i]) || !output.Deliver(i, bytes, append)) {
          // Stop lets threads waiting on the output return.
          failed = true;
          output.Stop();
          return;
        }
      }
    } catch (const std::exception& e) {
      LogError("Failed to write a cell: ", e.what());
      failed = true;
      output.Stop();
    }
  };
  // A thread that could not be started also fails the write.
  if (!RunThreads(n, worker, "cell writing")) failed = true;
  return !failed.load();
}

}  // namespace zoru2::kvr
