// The KVR reader: primitive forms, compressed blocks, the file frame and
// tables, the queries and the read driver with its cell-reading threads.

#include "io/kvr/kvr_reader.h"

#include <lz4.h>
#include <zstd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_set>

#include "core/block_memory_budget.h"
#include "core/log.h"
#include "io/kvr/kvr_format.h"
#include "io/kvr/kvr_threads.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/layout_update.h"

namespace zoru2::kvr {

namespace {

// LZ4 cannot expand its input by more than this factor; a raw size beyond
// it is a damaged block, refused before anything is allocated.
constexpr uint64_t kLz4MaxRatio = 255;
// Every zstd block that yields data takes at least 4 bytes (a 3-byte head
// and one byte of content) and yields at most 128 KiB, so no frame expands
// by more than this factor. Checked before the stated raw size is taken.
constexpr uint64_t kZstdMaxRatio = (uint64_t{128} << 10) / 4;

}  // namespace

// Each byte prints as 0x and two lowercase hex digits, joined by single spaces; buf holds the
// longest piece (a space, 0x, two digits and the terminator), 6 bytes.
std::string FormatMagicBytes(const unsigned char* bytes) {
  std::string out;
  char buf[8];
  for (unsigned long i = 0; i < kMagicSize; ++i) {
    std::snprintf(buf, sizeof buf, "%s0x%02x", i == 0 ? "" : " ", bytes[i]);
    out += buf;
  }
  return out;
}

// stream_ is the stream being decoded: the source, or the stream over a decompressed block while
// one is open; source_stream_ is where BackToSource returns. The tables sit behind shared pointers
// so worker readers can take them through ShareTables.
KvrReader::KvrReader(StreamReader& source, const KvrReadOption& option)
    : stream_(&source),
      source_stream_(&source),
      cell_records_(std::make_shared<CellRecords>()),
      string_table_(std::make_shared<StringTable>()),
      global_shape_sets_(std::make_shared<ShapeSets>()),
      option_(&option) {
  previous_values_.Clear();
}

KvrReader::~KvrReader() {
  if (zstd_dctx_ != nullptr) ZSTD_freeDCtx(zstd_dctx_);
  ReleaseBlockData();
}

// Worker readers decode their cell records on their own stream but look up cells, strings and
// global shape sets in the main reader's tables, which DoRead fills before ReadCells starts any
// thread.
void KvrReader::ShareTables(const KvrReader& main) {
  head_flags_ = main.head_flags_;
  cell_records_ = main.cell_records_;
  string_table_ = main.string_table_;
  global_shape_sets_ = main.global_shape_sets_;
}

// ---------------------------------------------------------------------------
// Primitive forms

bool KvrReader::CheckCount(uint64_t count, uint64_t min_bytes, const char* what) {
  // Rejects a count that cannot fit in the bytes left when each item takes at least min_bytes;
  // dividing avoids the overflow of count * min_bytes. With 100 bytes left and min_bytes 10, at
  // most 10 items pass. min_bytes 0 lets any count through.
  const uint64_t left = stream_->Remaining();
  if (min_bytes != 0 && count > left / min_bytes) {
    LogError("Invalid ", what, " = ", count, ", only ", left, " bytes are left at position ",
             stream_->position(), "!");
    ok_ = false;
    return false;
  }
  return true;
}

unsigned short KvrReader::GetUInt16() {
  unsigned char b[2] = {0, 0};
  stream_->Read(b, 2);
  return static_cast<unsigned short>(b[0] | (b[1] << 8));
}

unsigned int KvrReader::GetUInt32() {
  unsigned char b[4] = {0, 0, 0, 0};
  stream_->Read(b, 4);
  unsigned int v = 0;
  // Little-endian, built from b[3] down so b[0] ends as the low byte: bytes 0x01 0x02 0x00 0x00
  // give 0x0201, 513.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

unsigned long KvrReader::GetUInt64() {
  unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  stream_->Read(b, 8);
  unsigned long v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Unsigned varint: seven bits per byte, lowest group first, with the high bit set while more bytes
// follow. Bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300. More than 10 bytes fail the read.
unsigned long KvrReader::GetVUInt64() {
  unsigned long result = 0;
  unsigned shift = 0;
  for (int n = 0; n < 10; ++n) {
    const unsigned char b = stream_->ReadByte();
    if (stream_->error()) return 0;
    // The tenth byte, at shift 63, can add only its lowest bit; anything beyond the 64th bit is
    // dropped.
    if (shift < 64) result |= static_cast<unsigned long>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return result;
    shift += 7;
  }
  LogError("Invalid VUInt at position ", stream_->position(), ", it is longer than 10 bytes!");
  ok_ = false;
  return 0;
}

// Signed varint: the first byte holds the sign in 0x40 and six magnitude bits, later bytes seven
// bits each, with 0x80 meaning more follow. 0x45 gives -5; 0xC1 0x01 gives -(1 + (1 << 6)) = -65.
long KvrReader::GetVInt64() {
  unsigned char b = stream_->ReadByte();
  if (stream_->error()) return 0;
  const bool negative = (b & 0x40) != 0;
  unsigned long magnitude = b & 0x3F;
  unsigned shift = 6;
  for (int n = 1; (b & 0x80) != 0; ++n) {
    if (n >= 10) {
      LogError("Invalid VInt at position ", stream_->position(), ", it is longer than 10 bytes!");
      ok_ = false;
      return 0;
    }
    b = stream_->ReadByte();
    if (stream_->error()) return 0;
    if (shift < 64) magnitude |= static_cast<unsigned long>(b & 0x7F) << shift;
    shift += 7;
  }
  // Negated through unsigned arithmetic: the magnitude 2^63 gives INT64_MIN.
  return static_cast<long>(negative ? 0ul - magnitude : magnitude);
}

// A type byte chooses the form: 2 an 8-byte double, 1 a 4-byte float, 0 a varint numerator over a
// signed varint denominator, so 1 over 1000 gives 0.001. Any failure returns the lowest double.
double KvrReader::GetDouble() {
  const unsigned char type = stream_->ReadByte();
  if (type == 2) {
    const unsigned long bits = GetUInt64();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  if (type == 1) {
    const unsigned int bits = GetUInt32();
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  if (type == 0) {
    const unsigned long numerator = GetVUInt64();
    const long denominator = GetVInt64();
    if (denominator != 0) {
      return static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    // The zero is itself the error only when the reads before it succeeded; a failed read already
    // makes good() false.
    if (good()) {
      LogError("Invalid denominator! denominator = ", 0);
      ok_ = false;
    }
    return std::numeric_limits<double>::lowest();
  }
  if (!stream_->error()) {
    LogError("Invalid real type! type = ", static_cast<char>(type));
    ok_ = false;
  }
  return std::numeric_limits<double>::lowest();
}

// A varint length, then that many bytes. Length 0 gives an empty string; CheckCount keeps a
// damaged length from allocating more than the bytes left.
std::string KvrReader::GetString() {
  const unsigned long n = GetVUInt64();
  if (n == 0 || !good() || !CheckCount(n, 1, "string length")) return std::string();
  std::string s(n, '\0');
  stream_->Read(reinterpret_cast<unsigned char*>(s.data()), n);
  return s;
}

// Opens a block of `length` bytes: a type byte, then either raw content (type 0) or a varint raw
// size and the compressed payload. Returns where the content ends in the stream the caller then
// reads: the source for type 0, or the block stream, counted from 0, so its size. Every call is
// paired with BackToSource. On failure the current position is returned, so loops bounded by it do
// not run.
unsigned long KvrReader::StartCBlock(unsigned long length) {
  const uint64_t at = stream_->position();
  const unsigned char type = stream_->ReadByte();
  if (stream_->error()) return stream_->position();
  // A length of 0 wraps length - 1 to the largest value, which this check refuses.
  if (!CheckCount(length - 1, 1, "block length")) return stream_->position();
  // Raw content stays in the source; the caller reads it there up to this position.
  if (type == 0) return stream_->position() + length - 1;
  if (length < 2) {
    LogWarning("CBlock size is 0");
    return stream_->position();
  }
  const uint64_t before = stream_->position();
  const unsigned long raw_size = GetVUInt64();
  const uint64_t size_bytes = stream_->position() - before;
  if (!good()) return stream_->position();
  // The raw-size varint itself must fit in the block: length 3 leaves 2 bytes, so a 3-byte varint
  // fails.
  if (size_bytes > length - 1) {
    LogError("Invalid compressed block at position ", before, ", its length ", length,
             " is shorter than its head!");
    ok_ = false;
    return stream_->position();
  }
  const unsigned long payload = length - 1 - size_bytes;
  compressed_.resize(payload);
  if (payload != 0) stream_->Read(reinterpret_cast<unsigned char*>(compressed_.data()), payload);
  if (!good()) return stream_->position();
  block_data_.clear();
  // A block without content: nothing to decompress.
  if (raw_size == 0) {
    block_stream_ = std::make_unique<StreamReader>(StreamReader::Empty());
    stream_ = block_stream_.get();
    return 0;
  }
  block_offset_ = at;
  // Type 2 is LZ4; every other non-zero type is decoded as zstd.
  if (type == 2) {
    Lz4DecompressData(compressed_, raw_size);
  } else {
    ZstdDecompressData(compressed_, raw_size);
  }
  if (!ok_) return stream_->position();
  block_stream_ = std::make_unique<StreamReader>(block_data_.data(), block_data_.size());
  stream_ = block_stream_.get();
  return block_data_.size();
}

// With a budget, a buffer beyond what is held is taken from it in full. A block larger than the
// whole budget fails outright, while one that lacks room only because other threads hold it sets
// short_on_threads, and ReadWithinBudget then reads again on one thread. Without a budget the
// buffer is kept while its capacity suffices.
bool KvrReader::SizeBlockData(uint64_t n, uint64_t at) {
  // n within budget_held_ reuses the held buffer with no new take.
  if (budget_ != nullptr && n > budget_held_) {
    if (n > budget_->total) {
      LogError("The compressed block at offset ", at, " of ", n, " bytes does not fit in the ",
               budget_->total, " bytes of the option max_block_memory.");
      ok_ = false;
      return false;
    }
    // A fresh buffer of exactly n bytes: the budget counts what is held.
    ReleaseBlockData();
    if (TakeFromBudget(budget_->left, budget_->total, n) != BudgetTake::kTaken) {
      // Other threads hold the rest; the caller reads again on one thread.
      LogDebug("The compressed block at offset ", at, " of ", n,
               " bytes waits for room in the option max_block_memory.");
      budget_->short_on_threads = true;
      ok_ = false;
      return false;
    }
    budget_held_ = n;
  } else if (n > block_data_.capacity()) {
    ReleaseBlockData();
  }
  try {
    block_data_.resize(n);
  } catch (...) {
    ReleaseBlockData();
    throw;
  }
  return true;
}

// block_stream_ points into block_data_, so it goes first; the swap with an empty vector frees the
// capacity, which clear would keep.
void KvrReader::ReleaseBlockData() {
  block_stream_.reset();
  decltype(block_data_)().swap(block_data_);
  if (budget_ != nullptr) GiveToBudget(budget_->left, budget_held_);
  budget_held_ = 0;
}

void KvrReader::BackToSource() {
  // A read that ran past the end of the block failed the block's stream;
  // the failure must outlive the switch back, or good() would not see it.
  if (stream_ != source_stream_ && stream_->error()) ok_ = false;
  stream_ = source_stream_;
  // Buffers up to kKeptBlockData stay for the next block; larger ones are freed so one large block
  // does not keep its memory, or its share of the budget, for the rest of the read.
  if (block_data_.capacity() > kKeptBlockData || budget_held_ > kKeptBlockData) {
    ReleaseBlockData();
  }
  if (compressed_.capacity() > kKeptBlockData) ByteVector().swap(compressed_);
}

void KvrReader::Lz4DecompressData(const ByteVector& src, unsigned long raw_size) {
  // LZ4 takes int sizes and cannot expand more than 255 times, plus 64 bytes of slack: 1000
  // compressed bytes allow at most 255064 raw ones.
  if (raw_size > src.size() * kLz4MaxRatio + 64 || raw_size > INT32_MAX || src.size() > INT32_MAX) {
    LogError("lz4 decompressed data failed!");
    ok_ = false;
    return;
  }
  if (!SizeBlockData(raw_size, block_offset_)) return;
  const int r = LZ4_decompress_safe(src.data(), block_data_.data(), static_cast<int>(src.size()),
                                    static_cast<int>(raw_size));
  // Only the exact stated size counts as success.
  if (r < 0 || static_cast<unsigned long>(r) != raw_size) {
    LogError("lz4 decompressed data failed!");
    ok_ = false;
    block_data_.clear();
  }
}

void KvrReader::ZstdDecompressData(const ByteVector& src, unsigned long raw_size) {
  // One decompression context per reader, reused for all its blocks and freed by the destructor.
  if (zstd_dctx_ == nullptr) {
    zstd_dctx_ = ZSTD_createDCtx();
    if (zstd_dctx_ == nullptr) {
      LogError("Zstd decompression failed, ZSTD_createDCtx returns a nullptr!");
      ok_ = false;
      return;
    }
  }
  // With 10 compressed bytes the quotient stays within 10 up to 360447 raw bytes (11 * 32768 - 1);
  // a larger stated size fails.
  if (raw_size / kZstdMaxRatio > src.size()) {
    LogError("Zstd decompression failed, uncompressed_data_size = ", raw_size, " cannot come from ",
             src.size(), " compressed bytes!");
    ok_ = false;
    return;
  }
  // The stated size is within the budget, so the buffer is taken whole and
  // filled in one call: the frames are decoded straight into it, with no
  // window of the decoder's own (whose size a frame could choose), and pages
  // the data does not reach are never touched.
  if (!SizeBlockData(raw_size, block_offset_)) return;
  const size_t r =
      ZSTD_decompressDCtx(zstd_dctx_, block_data_.data(), raw_size, src.data(), src.size());
  if (ZSTD_isError(r)) {
    LogError("Zstd decompression failed, uncompressed_data_size = ", raw_size,
             ", info:", ZSTD_getErrorName(r));
  } else if (r != raw_size) {
    LogError("Zstd Warning: Actual decompressed size (", r, ") is not equal to the expected size (",
             raw_size, ")");
  } else {
    return;
  }
  ok_ = false;
  block_data_.clear();
}

bool KvrReader::SeekTo(unsigned long offset) {
  // Stream offsets are signed, so a value above the largest long, which would turn negative, is
  // refused before the seek.
  if (offset > static_cast<unsigned long>(std::numeric_limits<long>::max())) {
    LogError("Invalid offset = ", offset, ", the source has ", stream_->size(), " bytes!");
    ok_ = false;
    return false;
  }
  if (!stream_->Seek(static_cast<long>(offset), std::ios_base::beg)) {
    ok_ = false;
    return false;
  }
  return true;
}

bool KvrReader::SkipForward(unsigned long length) {
  if (length > static_cast<unsigned long>(std::numeric_limits<long>::max())) {
    LogError("Invalid length = ", length, " at position ", stream_->position(), "!");
    ok_ = false;
    return false;
  }
  if (!stream_->Seek(static_cast<long>(length), std::ios_base::cur)) {
    ok_ = false;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Frame and tables

bool KvrReader::ReadStart(Layout& layout) {
  // The head: five magic bytes, major and minor version as little-endian uint16, one flag byte and
  // the resolution as a real.
  unsigned char magic[kMagicSize] = {0, 0, 0, 0, 0};
  stream_->Read(magic, kMagicSize);
  if (std::memcmp(magic, kMagic, kMagicSize) != 0) {
    LogError("The input file is not in the kvr format! Invalid head magic bytes: ",
             FormatMagicBytes(magic),
             ", expected: ", FormatMagicBytes(reinterpret_cast<const unsigned char*>(kMagic)));
    ok_ = false;
    return false;
  }
  const unsigned short major = GetUInt16();
  const unsigned short minor = GetUInt16();
  if (major != kVersionMajor || minor != kVersionMinor) {
    LogError("Unsupported version:", major, ".", minor, ", expected:", kVersionMajor, ".",
             kVersionMinor);
    ok_ = false;
    return false;
  }
  head_flags_ = GetByte();
  const double resolution = GetDouble();
  if (!good()) return false;
  // The database unit is the inverse of the resolution, so 1000 gives 0.001. A resolution at or
  // below 1e-9 (including the lowest double that GetDouble returns on failure) fails the read, as
  // does any non-zero result of SetDatabaseUnit.
  if (resolution > 1e-9 && layout.SetDatabaseUnit(1 / resolution) == 0) return true;
  LogError("Invalid resolution of ", resolution);
  ok_ = false;
  return false;
}

// The tail is five uint64 table offsets and the magic, 45 bytes at the end of the image; DoRead
// takes them as shape sets, cells, layers, strings and properties, in that order.
std::array<unsigned long, 5> KvrReader::ReadEnd() {
  std::array<unsigned long, 5> offsets{};
  if (!stream_->Seek(-static_cast<long>(kTailSize), std::ios_base::end)) return offsets;
  for (unsigned long& offset : offsets) offset = GetUInt64();
  unsigned char magic[kMagicSize] = {0, 0, 0, 0, 0};
  stream_->Read(magic, kMagicSize);
  if (std::memcmp(magic, kMagic, kMagicSize) != 0) {
    LogError("The input file is not in the kvr format! Invalid tail magic bytes: ",
             FormatMagicBytes(magic),
             ", expected: ", FormatMagicBytes(reinterpret_cast<const unsigned char*>(kMagic)));
    ok_ = false;
  }
  return offsets;
}

namespace {

// Seeks a table, reads its uint64 length; false when the seek or the read
// failed.
bool OpenTable(KvrReader& reader, unsigned long offset, unsigned long& length) {
  // Every table begins with the uint64 length of the block that holds it; the callers treat 0 as
  // an empty table.
  if (!reader.good() || !reader.SeekTo(offset)) return false;
  length = reader.GetUInt64();
  return reader.good();
}

}  // namespace

// The cell table block holds the cell count, the top cell's index, every record offset, then every
// name in the same order. Each record gets its Cell from its name; with a selection, unlisted
// offsets keep a null cell. Two records naming one cell set shared_cells_, which keeps ReadCells
// on one thread.
bool KvrReader::ReadCellTable(unsigned long offset, Layout& layout, unsigned long& top) {
  unsigned long length = 0;
  if (!OpenTable(*this, offset, length)) return false;
  if (length == 0) {
    LogInfo("There are no cells.");
    return good();
  }
  StartCBlock(length);
  const unsigned long n = GetUInt64();
  // Each cell has an 8-byte offset and a name of at least 2 bytes.
  if (!good() || !CheckCount(n, 10, "cell count")) {
    BackToSource();
    return false;
  }
  top = GetUInt64();
  if (top >= n) {
    LogError("Invalid top_cell_number(", top, ") or cell_count(", n, ")!");
    BackToSource();
    ok_ = false;
    return false;
  }
  CellRecords& records = *cell_records_;
  records.reserve(n);
  for (unsigned long i = 0; i < n; ++i) records.emplace_back(GetUInt64(), nullptr);
  std::unordered_set<uint64_t> wanted(option_->cell_offsets.begin(), option_->cell_offsets.end());
  const bool select = !option_->cell_offsets.empty();
  std::unordered_set<const Cell*> seen;
  for (unsigned long i = 0; i < n && good(); ++i) {
    const std::string name = GetString();
    if (!good()) break;
    if (name.empty()) {
      LogError("Invalid cell name, it cannot be empty!");
      BackToSource();
      ok_ = false;
      return false;
    }
    // The name was read above, so even a skipped record consumes its name and the later names stay
    // with their records.
    if (select && wanted.count(records[i].first) == 0) continue;
    Cell* cell = layout.GetOrCreateCell(name, true);
    records[i].second = cell;
    if (!seen.insert(cell).second) shared_cells_ = true;
    // Found offsets leave the set, so whatever remains is missing from the file; a second record
    // at an offset already found is then skipped.
    wanted.erase(records[i].first);
  }
  BackToSource();
  if (!good()) return false;
  if (select && !wanted.empty()) {
    LogError("There are cell offsets that are not in the file! Missing cell offsets: ",
             wanted.size());
    ok_ = false;
    return false;
  }
  return true;
}

// Each layer entry names layer numbers l0..l1 by datatypes d0..d1, both inclusive, under one name.
// The block holds all ranges first, then one flag byte per entry, then the names. With l0 1, l1 2,
// d0 0 and d1 1, the entry creates 1/0, 1/1, 2/0 and 2/1.
bool KvrReader::ReadLayerTable(unsigned long offset, Layout& layout) {
  unsigned long length = 0;
  if (!OpenTable(*this, offset, length)) return false;
  if (length == 0) {
    LogInfo("There are no layers.");
    return good();
  }
  StartCBlock(length);
  const unsigned long n = GetUInt64();
  // 16 bytes of ranges, a flag byte and a name of at least one byte.
  if (!good() || !CheckCount(n, 18, "layer entry count")) {
    BackToSource();
    return false;
  }
  struct Entry {
    unsigned int l0, l1, d0, d1;
  };
  std::vector<Entry> entries(n);
  uint64_t total = 0;
  for (Entry& e : entries) {
    e.l0 = GetUInt32();
    e.l1 = GetUInt32();
    e.d0 = GetUInt32();
    e.d1 = GetUInt32();
    if (!good()) break;
    if (e.l1 < e.l0 || e.d1 < e.d0) {
      LogError("Invalid layer info! id_start = ", e.l0, ", id_end = ", e.l1,
               ", type_start = ", e.d0, ", type_end = ", e.d1);
      BackToSource();
      ok_ = false;
      return false;
    }
    // Counted in 64 bits so the full uint32 range does not overflow.
    const uint64_t layers = (uint64_t{e.l1} - e.l0 + 1) * (uint64_t{e.d1} - e.d0 + 1);
    total += layers;
    if (layers > kMaxLayers || total > kMaxLayers) {
      LogError("Invalid layer info! The layer table names more than ", kMaxLayers,
               " layers, id_start = ", e.l0, ", id_end = ", e.l1, ", type_start = ", e.d0,
               ", type_end = ", e.d1);
      BackToSource();
      ok_ = false;
      return false;
    }
  }
  for (unsigned long i = 0; i < n && good(); ++i) GetByte();
  std::vector<std::string> names(n);
  for (unsigned long i = 0; i < n && good(); ++i) names[i] = GetString();
  BackToSource();
  if (!good()) return false;
  for (unsigned long i = 0; i < n; ++i) {
    const Entry& e = entries[i];
    // 64-bit counters end the loop even when l1 or d1 is the largest uint32.
    for (uint64_t l = e.l0; l <= e.l1; ++l) {
      for (uint64_t d = e.d0; d <= e.d1; ++d) {
        const Layer layer{static_cast<uint32_t>(l), static_cast<uint32_t>(d)};
        layout.CreateLayer(layer);
        layout.SetLayerName(layer, names[i]);
      }
    }
  }
  return true;
}

bool KvrReader::ReadStringTable(unsigned long offset) {
  unsigned long length = 0;
  if (!OpenTable(*this, offset, length)) return false;
  if (length == 0) {
    LogDebug("There are no strings.");
    return good();
  }
  StartCBlock(length);
  const unsigned long n = GetUInt64();
  if (!good() || !CheckCount(n, 1, "string count")) {
    BackToSource();
    return false;
  }
  StringTable& table = *string_table_;
  // Appended to the shared table, so an index is a string's position in the file's table.
  table.reserve(table.size() + n);
  for (unsigned long i = 0; i < n && good(); ++i) table.push_back(GetString());
  BackToSource();
  return good();
}

bool KvrReader::ReadProperties(unsigned long offset, Properties& properties) {
  if (!good() || !SeekTo(offset)) return false;
  return ReadPropertyRecords(properties);
}

// A varint byte length, then records up to that end. Each record has a tips byte, then the name:
// inline when bit 0x04 is set, else a string-table index. The value follows by tips & 3: 0 signed,
// 1 unsigned, 2 a string read and skipped. Values reach `properties` only when all decode,
// replacing entries of the same name; a name repeated in the list collects all its values.
bool KvrReader::ReadPropertyRecords(Properties& properties) {
  const unsigned long length = GetVUInt64();
  if (!good() || !CheckCount(length, 1, "property list length")) return false;
  const uint64_t end = stream_->position() + length;
  Properties read;
  uint64_t unsupported = 0;
  while (good() && stream_->position() < end) {
    const unsigned char tips = GetByte();
    std::string name;
    if (tips & 0x04) {
      name = GetString();
    } else {
      const unsigned long number = GetVUInt64();
      if (!good()) break;
      if (number >= string_table_->size()) {
        LogError(
            "The name number exceeds the size of string_table. tips = ", static_cast<int>(tips),
            ", name_number = ", number, ", string table size = ", string_table_->size());
        ok_ = false;
        return false;
      }
      name = (*string_table_)[number];
    }
    switch (tips & 0x03) {
      case 0: {
        const long v = GetVInt64();
        if (good()) read[name].push_back(v);
        break;
      }
      case 1: {
        const unsigned long v = GetVUInt64();
        if (good()) read[name].push_back(static_cast<long>(v));
        break;
      }
      case 2:
        GetString();
        ++unsupported;
        break;
      default:
        LogError("Invalid property value type. tips = ", static_cast<int>(tips));
        ok_ = false;
        return false;
    }
  }
  if (!good()) return false;
  if (unsupported != 0) LogWarning("There are unsupported value types. count = ", unsupported);
  for (auto& [name, values] : read) properties[name] = std::move(values);
  return true;
}

// ---------------------------------------------------------------------------
// Global shape sets

bool KvrReader::ReadShapeSetTable(unsigned long offset) {
  unsigned long length = 0;
  if (!OpenTable(*this, offset, length)) return false;
  if (length == 0) {
    LogInfo("There are no shape-set.");
    return good();
  }
  StartCBlock(length);
  const unsigned long n = GetUInt64();
  if (!good() || !CheckCount(n, 8, "shape-set count")) {
    BackToSource();
    return false;
  }
  // The table only lists where each set starts; the sets are read after its block is closed, each
  // at its own offset, and land in global_shape_sets_ in table order.
  std::vector<unsigned long> offsets(n);
  for (unsigned long& o : offsets) o = GetUInt64();
  BackToSource();
  if (!good()) return false;
  for (unsigned long o : offsets) {
    if (!ReadGlobalShapeSet(o)) return false;
  }
  return true;
}

bool KvrReader::ReadGlobalShapeSet(unsigned long offset) {
  if (!SeekTo(offset)) return false;
  previous_values_.Clear();
  const unsigned long size = GetVUInt64();
  if (!good()) return false;
  if (size == 0) {
    LogError("shape-set-size cannot be 0!");
    ok_ = false;
    return false;
  }
  // end is the block size for a compressed set and a source position for a raw one; either way it
  // bounds the stream that ReadShape reads.
  const unsigned long end = StartCBlock(size);
  Shapes shapes;
  while (good() && stream_->position() < end) {
    if (!ReadShape(shapes)) {
      BackToSource();
      return false;
    }
  }
  BackToSource();
  if (!good()) return false;
  global_shape_sets_->push_back(std::move(shapes));
  return true;
}

// ---------------------------------------------------------------------------
// The read driver

Layout* KvrReader::DoRead() {
  // The layout is released to the caller only at the end; any earlier return frees it.
  auto layout = std::make_unique<Layout>();
  if (!ReadStart(*layout)) return nullptr;
  const std::array<unsigned long, 5> t = ReadEnd();
  if (!good()) return nullptr;
  // Text records and property names refer to the string table, so it comes
  // before anything that holds them.
  unsigned long top = std::numeric_limits<unsigned long>::max();
  if (!ReadStringTable(t[3]) || !ReadShapeSetTable(t[0]) || !ReadCellTable(t[1], *layout, top) ||
      !ReadLayerTable(t[2], *layout) || !ReadProperties(t[4], layout->LayoutProperties())) {
    return nullptr;
  }
  if (!ReadCells()) return nullptr;
  if (layout->CellCount() != 0 && UpdateLayout(*layout, kUpdateParents) == kFailure) {
    LogError("The cells of the kvr input cannot form a hierarchy.");
    return nullptr;
  }
  // When the selection left out the top cell's record, the top cell stays
  // the one the update chose.
  const CellRecords& records = *cell_records_;
  if (top < records.size() && records[top].second != nullptr) {
    layout->SetTopCell(records[top].second->GetName());
  }
  return layout.release();
}

// The thread count is the least of the record count, the option (0 meaning 1) and kMaxThreads, so
// 3 records with 8 threads asked start 3.
bool KvrReader::ReadCells() {
  const CellRecords& records = *cell_records_;
  if (records.empty()) return true;
  const uint32_t wanted = option_->thread_count == 0 ? 1 : option_->thread_count;
  size_t n = std::min<size_t>({records.size(), wanted, static_cast<size_t>(kMaxThreads)});
  // Two records filling one cell must not be decoded at once, so the read drops to one thread.
  if (shared_cells_ && n > 1) {
    LogInfo("Two cell records share one name, the cells are read on one thread.");
    n = 1;
  }
  if (n == 1) {
    LogInfo("Start to use single thread to read. cell count = ", records.size(),
            ", option's thread num = ", option_->thread_count);
    for (size_t i = 0; i < records.size(); ++i) {
      if (!ReadCell(static_cast<int>(i))) return false;
    }
    return true;
  }
  LogInfo("Start to use ", n, " threads to read. cell count = ", records.size(),
          ", option's thread num = ", option_->thread_count);
  // The threads draw on the whole budget.
  ReleaseBlockData();
  return ReadCellsOnThreads(n);
}

// Each worker opens its own source (the file again by path, or the same memory), so stream
// positions do not interfere, and draws record indexes from `next` in order. After any failure,
// workers stop before their next record. Exceptions are caught inside the worker, since one
// leaving a thread would end the program.
bool KvrReader::ReadCellsOnThreads(size_t n) {
  const size_t count = cell_records_->size();
  std::atomic<uint32_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&]() {
    try {
      std::unique_ptr<StreamReader> source =
          source_stream_->is_file()
              ? std::make_unique<StreamReader>(source_stream_->path())
              : std::make_unique<StreamReader>(source_stream_->data(), source_stream_->size());
      KvrReader own(*source, *option_);
      own.ShareTables(*this);
      own.SetBlockBudget(budget_);
      for (;;) {
        const uint32_t i = next.fetch_add(1);
        if (i >= count || failed.load()) return;
        if (!own.ReadCell(static_cast<int>(i))) {
          failed = true;
          return;
        }
      }
    } catch (const std::exception& e) {
      LogError("Failed to read a cell: ", e.what());
      failed = true;
    }
  };
  if (!RunThreads(n, worker, "cell reading")) failed = true;
  return !failed.load();
}

// Reads once with the option's threads. When that fails only because a thread found no room in the
// block budget, the whole image is read again from the start on one thread with a fresh budget;
// any other failure gives null at once.
Layout* KvrReader::ReadWithinBudget(StreamReader& source, const KvrReadOption& option) {
  bool short_on_threads = false;
  {
    // The budget outlives the reader, which gives its buffer back last.
    BlockBudget budget(option.max_block_memory);
    KvrReader reader(source, option);
    reader.SetBlockBudget(&budget);
    Layout* layout = reader.DoRead();
    if (layout != nullptr) return layout;
    short_on_threads = budget.short_on_threads.load();
  }
  if (!short_on_threads) return nullptr;
  // One thread holds one block at a time, and every block fits the budget.
  LogWarning("The compressed blocks of this read would pass the ", option.max_block_memory,
             " bytes of the option max_block_memory on ", option.thread_count,
             " threads, it is read again on one thread.");
  // The first pass moved the source, so it is rewound.
  if (!source.Seek(0, std::ios_base::beg)) return nullptr;
  KvrReadOption one = option;
  one.thread_count = 1;
  BlockBudget budget(one.max_block_memory);
  KvrReader reader(source, one);
  reader.SetBlockBudget(&budget);
  return reader.DoRead();
}

Layout* KvrReader::Read(const std::string& path, const KvrReadOption& option) {
  try {
    LogInfo("Start to read kvr file ", path, ".");
    StreamReader source(path);
    if (source.error()) return nullptr;
    Layout* layout = ReadWithinBudget(source, option);
    if (layout != nullptr) LogInfo("Read file ", path, " successfully.");
    return layout;
  } catch (const std::exception& e) {
    LogError("Failed to read kvr file ", path, ". ", e.what());
    return nullptr;
  }
}

Layout* KvrReader::Read(const char* data, unsigned long size, const KvrReadOption& option) {
  try {
    if (data == nullptr || size < kMinImageSize) {
      LogError("Read kvr data from memory failed! buffer_size = ", size);
      return nullptr;
    }
    LogInfo("Start to read kvr data from memory.");
    StreamReader source(data, size);
    if (source.error()) return nullptr;
    Layout* layout = ReadWithinBudget(source, option);
    if (layout != nullptr) LogInfo("Read kvr data from memory successfully.");
    return layout;
  } catch (const std::exception& e) {
    LogError("Failed to read kvr data from memory. ", e.what());
    return nullptr;
  }
}

// Checks only the size and the two magics; the version and the tables are not read.
bool KvrReader::IsKvrFile(const std::string& path) {
  try {
    StreamReader source(path);
    if (source.error() || source.size() < kMinImageSize) return false;
    unsigned char head[kMagicSize] = {0, 0, 0, 0, 0};
    unsigned char tail[kMagicSize] = {0, 0, 0, 0, 0};
    source.Read(head, kMagicSize);
    if (!source.Seek(-static_cast<long>(kMagicSize), std::ios_base::end)) return false;
    source.Read(tail, kMagicSize);
    return !source.error() && std::memcmp(head, kMagic, kMagicSize) == 0 &&
           std::memcmp(tail, kMagic, kMagicSize) == 0;
  } catch (const std::exception& e) {
    LogError("Failed to check kvr file ", path, ". ", e.what());
    return false;
  }
}

// Reads head, tail, string table, layer table and properties with a default option and its own
// budget; shape sets and cells are not read. The string table comes first because property names
// may point into it.
Layout* KvrReader::GetMetaData(const std::string& path) {
  try {
    StreamReader source(path);
    if (source.error()) return nullptr;
    KvrReadOption option;
    BlockBudget budget(option.max_block_memory);
    KvrReader reader(source, option);
    reader.SetBlockBudget(&budget);
    auto layout = std::make_unique<Layout>();
    if (!reader.ReadStart(*layout)) return nullptr;
    const std::array<unsigned long, 5> t = reader.ReadEnd();
    if (!reader.good() || !reader.ReadStringTable(t[3]) || !reader.ReadLayerTable(t[2], *layout) ||
        !reader.ReadProperties(t[4], layout->LayoutProperties())) {
      return nullptr;
    }
    return layout.release();
  } catch (const std::exception& e) {
    LogError("Failed to read the meta data of kvr file ", path, ". ", e.what());
    return nullptr;
  }
}

// Reads only the tail and the cell table, with a default option, so no selection applies and every
// record gets a cell. A name used by two records appears twice, once with each offset.
bool KvrReader::GetCellNameCellOffset(const std::string& path,
                                      std::vector<std::pair<std::string, unsigned long>>& out) {
  if (!out.empty()) {
    LogError(
        "Cell name cell offset array is not empty, should provide an empty cell name cell "
        "offset array.");
    return false;
  }
  try {
    StreamReader source(path);
    if (source.error()) return false;
    KvrReadOption option;
    BlockBudget budget(option.max_block_memory);
    KvrReader reader(source, option);
    reader.SetBlockBudget(&budget);
    // A throwaway layout: its cells exist only to supply the names copied out before it is
    // destroyed.
    Layout layout;
    const std::array<unsigned long, 5> t = reader.ReadEnd();
    unsigned long top = 0;
    if (!reader.good() || !reader.ReadCellTable(t[1], layout, top)) return false;
    for (const auto& [offset, cell] : reader.cell_records())
      out.emplace_back(cell->GetName(), offset);
    return true;
  } catch (const std::exception& e) {
    LogError("Failed to read the cell offsets of kvr file ", path, ". ", e.what());
    // A partial list is dropped, so `out` is empty on failure as it was on entry.
    out.clear();
    return false;
  }
}

}  // namespace zoru2::kvr
