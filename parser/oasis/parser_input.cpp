// Input handling of the OASIS parser: where bytes come from (a file, a gzip
// file inflated in memory, a caller's image or region, a compressed block) and
// the primitive decoders built on them.

#include <libdeflate.h>
#include <pthread.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <sstream>

#include "parser/common/gz_file.h"
#include "parser/oasis/block_read_ahead.h"
#include "parser/oasis/parser.h"

namespace parser::oasis {

// The explicit length keeps all 13 bytes, the trailing CR LF included.
const std::string kMagicBytes("%SEMI-OASIS\r\n", 13);

namespace {

// The largest int32_t. The coordinate decoders reject magnitudes above it, and below -2^31 for
// signed values.
constexpr uint64_t kMaxCoordinate = 0x7FFFFFFF;
// Upper bound of a gzip input inflated in memory. Larger inputs fail cleanly.
constexpr uint64_t kMaxInflatedInput = uint64_t{16} << 30;

// Inflates a gzip file with zlib's streaming reader (any number of members,
// any size up to the cap). The storage grows with the data actually produced.
bool InflateGzipStream(const std::string& path, std::vector<uint8_t>& out) {
  // Grows the output in 1 MiB steps: resize, read into the new tail, then shrink to what gzread
  // returned. For example, 2.5 MiB of data takes reads of 1, 1, 0.5 and 0 MiB and ends at 2.5 MiB.
  // A negative gzread result or the next step passing the cap makes it fail.
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return false;
  out.clear();
  constexpr unsigned kChunk = 1u << 20;
  bool ok = true;
  for (;;) {
    size_t at = out.size();
    if (at + kChunk > kMaxInflatedInput) {
      ok = false;
      break;
    }
    out.resize(at + kChunk);
    int got = gzread(gz, out.data() + at, kChunk);
    if (got < 0) {
      ok = false;
      break;
    }
    out.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  gzclose(gz);
  return ok;
}

// The common case, a single-member gzip file, in one libdeflate call sized by
// the trailer's length field (several times faster than zlib). The field is
// only trusted within what DEFLATE can produce from the compressed size;
// anything else (several members, 4 GiB or more, damaged data) goes through
// the streaming reader.
bool InflateGzipFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> packed;
  uint64_t size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long s = std::ftell(f);
    if (s > 0) size = static_cast<uint64_t>(s);
  }
  // 18 bytes is the smallest gzip file, a 10-byte header plus an 8-byte trailer. Smaller or
  // unsized files go to the streaming reader.
  bool read_ok = size >= 18 && size <= kMaxInflatedInput && std::fseek(f, 0, SEEK_SET) == 0;
  if (read_ok) {
    packed.resize(size);
    read_ok = std::fread(packed.data(), 1, size, f) == size;
  }
  std::fclose(f);
  if (read_ok) {
    const uint8_t* t = packed.data() + size - 4;
    // The gzip trailer ends with the inflated size modulo 2^32, stored little-endian.
    uint64_t isize = t[0] | (uint32_t{t[1]} << 8) | (uint32_t{t[2]} << 16) | (uint32_t{t[3]} << 24);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // DEFLATE expands at most about 1032 to 1. A 1000-byte file therefore accepts a claimed size
    // of up to 1,032,064 bytes, and larger claims skip this path.
    if (d != nullptr && isize <= size * 1032 + 64) {
      out.resize(isize);
      size_t consumed = 0, produced = 0;
      libdeflate_result r = libdeflate_gzip_decompress_ex(d, packed.data(), size, out.data(),
                                                          out.size(), &consumed, &produced);
      libdeflate_free_decompressor(d);
      // Success needs the whole input consumed and exactly isize bytes produced. A second gzip
      // member leaves consumed below size, so the code falls through to the streaming reader.
      if (r == LIBDEFLATE_SUCCESS && consumed == size && produced == isize) return true;
    } else if (d != nullptr) {
      libdeflate_free_decompressor(d);
    }
  }
  return InflateGzipStream(path, out);
}

// Local time with seconds, then a colon and three-digit milliseconds. localtime_r is used because
// it does not share a static buffer between threads.
std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm_buf;
  localtime_r(&t, &tm_buf);
  char text[64];
  size_t n = std::strftime(text, sizeof(text), "%F %T:", &tm_buf);
  std::snprintf(text + n, sizeof(text) - n, "%03d", static_cast<int>(ms));
  return text;
}

}  // namespace

Parser::Parser(bool share_tables) {
  // Without sharing, the parser owns its name tables and tables_ points into them.
  if (!share_tables) {
    owned_tables_ = std::make_unique<NameTables>();
    tables_ = owned_tables_.get();
  }
  // One decompressor is allocated for the parser's lifetime and freed in the destructor.
  decompressor_ = libdeflate_alloc_decompressor();
}

Parser::~Parser() {
  // The input is closed before the block storage and the decompressor are released.
  CloseInput();
  ReleaseBlockStorage();
  if (decompressor_ != nullptr) libdeflate_free_decompressor(decompressor_);
}

// Each line holds a timestamp, the level tag and the calling thread id. Levels other than the
// three listed get no tag.
void Parser::WriteLog(const LogLevel& level, const std::string& message) {
  std::ostringstream line;
  line << '[' << TimeStamp() << "][OASIS_LOG]";
  if (level == kLogInfo) line << "[INFO]";
  if (level == kLogWarning) line << "[WARNING]";
  if (level == kLogError) line << "[ERROR]";
  line << '[' << static_cast<unsigned long>(pthread_self()) << "] " << message << '\n';
  // One insertion per line, so lines of several threads do not interleave.
  std::cout << line.str() << std::flush;
}

// ---------------------------------------------------------------------------
// Input

void Parser::SetFileName(const std::string& path) {
  // Clearing the image makes OpenWindow take the file path.
  CloseInput();
  file_name_ = path;
  image_data_ = nullptr;
  image_size_ = 0;
}

void Parser::SetBuffer(const char* data, size_t size) {
  // With image_data_ set, OpenWindow reads this memory instead of any file.
  CloseInput();
  file_name_.clear();
  image_data_ = data;
  image_size_ = size;
}

void Parser::CloseInput() {
  // The read-ahead is dropped before the window it reads. The block flags return to plain window
  // reading.
  read_ahead_.reset();
  window_.reset();
  cur_ = lim_ = nullptr;
  block_mode_ = false;
  block_complete_ = true;
  region_mode_ = false;
}

bool Parser::OpenWindow() {
  // Preference order: the caller's image, then a gzip file inflated wholly into memory, then a
  // plain file read through a FileWindow.
  if (image_data_ != nullptr) {
    window_ = std::make_unique<MemoryWindow>(image_data_, image_size_);
  } else if (parser::common::IsGzFile(file_name_)) {
    std::vector<uint8_t> data;
    if (!InflateGzipFile(file_name_, data)) return false;
    window_ = std::make_unique<MemoryWindow>(std::move(data));
  } else {
    std::FILE* f = std::fopen(file_name_.c_str(), "rb");
    if (f == nullptr) return false;
    window_ = std::make_unique<FileWindow>(f);
  }
  cur_ = window_->read();
  lim_ = window_->end();
  return true;
}

bool Parser::Open(uint32_t threads) {
  // A process object and an input must both be set. A thread count of 0 is treated as 1 for
  // progress.
  if (process_ == nullptr) {
    Error("Process is null.");
    return false;
  }
  if (image_data_ == nullptr && file_name_.empty()) {
    Error("File name is null.");
    return false;
  }
  CloseInput();
  if (!OpenWindow()) {
    Error("Opening file " + file_name_ + " failed.");
    return false;
  }
  // Earlier decoding errors and a pending byte are forgotten, so a reopened parser starts clean.
  good_ = true;
  pending_ = false;
  ApplyProgressCallback();
  StartProgress(threads == 0 ? 1 : threads);
  return true;
}

parser::common::FileBuffer* Parser::file_buffer() const {
  // Only a FileWindow has a FileBuffer. For memory input this returns null, and the progress
  // helpers do nothing.
  auto* file = dynamic_cast<FileWindow*>(window_.get());
  return file == nullptr ? nullptr : &file->buffer();
}

const char* Parser::InflatedImage(uint64_t& size) const {
  auto* memory = dynamic_cast<MemoryWindow*>(window_.get());
  // Only an owned memory window, such as an inflated gzip file, is returned. A caller's buffer
  // yields null, and size is then left untouched.
  if (memory == nullptr || !memory->Owned()) return nullptr;
  size = memory->size();
  return reinterpret_cast<const char*>(memory->Data());
}

void Parser::ApplyProgressCallback() {
  if (parser::common::FileBuffer* b = file_buffer()) {
    b->SetProgressCallback(progress_callback_);
    // A shared progress object is attached only when the buffer has none yet.
    if (shared_progress_ != nullptr && b->SharedProgress() == nullptr)
      b->SetSharedProgress(shared_progress_, 0);
  }
}

void Parser::StartProgress(uint32_t threads) {
  if (parser::common::FileBuffer* b = file_buffer()) b->StartProgress(threads);
}

void Parser::EndProgress() {
  if (parser::common::FileBuffer* b = file_buffer()) b->EndProgress();
}

void Parser::ShareProgress(const parser::common::FileBuffer* main, uint32_t slot,
                           parser::common::ProgressCallback callback) {
  parser::common::FileBuffer* b = file_buffer();
  if (b == nullptr) return;
  // A null main detaches the buffer from any shared progress.
  if (main == nullptr) {
    b->ShareProgress(nullptr, 0, nullptr, nullptr);
    return;
  }
  b->ShareProgress(main, slot, main->SharedProgress(), callback);
}

// Replaces the window with the given memory. Region mode makes ResetInput drop this window instead
// of seeking back to 0.
bool Parser::SetMemoryRegion(const char* data, size_t size) {
  if (data == nullptr) return false;
  window_ = std::make_unique<MemoryWindow>(data, size);
  cur_ = window_->read();
  lim_ = window_->end();
  block_mode_ = false;
  block_complete_ = true;
  region_mode_ = true;
  return true;
}

bool Parser::SeekAbsolute(uint64_t offset) {
  // Block mode is left first, so cur_ and lim_ refer to the window again. A pending byte belongs
  // to the old position, so it is discarded.
  LeaveBlockMode();
  pending_ = false;
  if (!window_) return false;
  bool ok = window_->Seek(offset);
  cur_ = window_->read();
  lim_ = window_->end();
  return ok;
}

// Follows fseek: whence 0 is from the start, 1 from the current offset, 2 from the end; returns 0
// or -1. In block mode the current offset is the block's compressed start.
int Parser::Seek(uint64_t offset, int whence) {
  if (!window_) return -1;
  uint64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = Offset() + offset;
      break;
    case 2:
      target = window_->size() + offset;
      break;
    default:
      return -1;
  }
  return SeekAbsolute(target) ? 0 : -1;
}

// Makes n contiguous bytes available at cur_. In block mode no refill is possible, so a short
// block fails.
bool Parser::Require(size_t n) {
  if (static_cast<uint64_t>(lim_ - cur_) >= n) return true;
  if (block_mode_ || !window_) return false;
  window_->SetRead(cur_);
  bool ok = window_->Fill(n);
  cur_ = window_->read();
  lim_ = window_->end();
  return ok;
}

uint64_t Parser::Offset() const {
  if (!window_) return 0;
  // In block mode cur_ points into decompressed storage, so the file offset reported is the start
  // of the block's compressed data.
  if (block_mode_) return window_->OffsetOf(block_data_start_);
  return window_->OffsetOf(cur_);
}

// An upper bound of the input still to come, used by the length checks. For example, a complete
// block with 100 bytes left, compressed data at 1000 of length 50, and a 2000-byte file gives 100
// + 950 = 1050. An incomplete block counts only its own bytes.
uint64_t Parser::BytesLeft() const {
  if (!window_) return 0;
  uint64_t size = window_->size();
  if (block_mode_) {
    uint64_t in_block = static_cast<uint64_t>(lim_ - cur_);
    if (!block_complete_) return in_block;
    uint64_t after = window_->OffsetOf(block_data_start_) + compressed_size_;
    return in_block + (after < size ? size - after : 0);
  }
  uint64_t at = window_->OffsetOf(cur_);
  return at < size ? size - at : 0;
}

void Parser::LeaveBlockMode() {
  if (block_mode_ && window_) {
    // The window still stands at the start of the block's compressed data.
    cur_ = block_data_start_;
    lim_ = window_->end();
  }
  block_mode_ = false;
  block_complete_ = true;
  // Storage above kKeptBlockStorage is freed; smaller storage is kept for the next block.
  if (block_storage_.size() > kKeptBlockStorage) ReleaseBlockStorage();
}

void Parser::ResetInput() {
  LeaveBlockMode();
  // A region window belongs to that region, so it is dropped rather than rewound. Other input
  // seeks back to 0.
  if (region_mode_) {
    window_.reset();
    cur_ = lim_ = nullptr;
    region_mode_ = false;
    return;
  }
  if (window_) SeekAbsolute(0);
}

bool Parser::Refill() {
  // Loops so that, once a used-up block is left, the window's bytes are tried at once. An
  // incomplete block that runs dry returns false.
  for (;;) {
    if (cur_ < lim_) return true;
    if (block_mode_) {
      if (!block_complete_) return false;
      // The block is used up: continue after its compressed bytes.
      block_mode_ = false;
      cur_ = block_data_start_ + compressed_size_;
      lim_ = window_->end();
      if (block_storage_.size() > kKeptBlockStorage) ReleaseBlockStorage();
      continue;
    }
    if (!window_) return false;
    window_->SetRead(cur_);
    bool ok = window_->Fill(1);
    cur_ = window_->read();
    lim_ = window_->end();
    return ok && cur_ < lim_;
  }
}

// On failure, b is FailedByte() and false is returned.
bool Parser::NextByteSlow(uint8_t& b) {
  if (Refill()) {
    b = *cur_++;
    return true;
  }
  b = FailedByte();
  return false;
}

// ---------------------------------------------------------------------------
// Primitive decoders

bool Parser::GetByte(char& out) {
  // A pending byte only clears the flag and leaves out as the caller holds it. A read failure sets
  // out to 0xFF.
  if (pending_) {
    pending_ = false;
    return true;
  }
  uint8_t b;
  if (!NextByte(b)) {
    out = static_cast<char>(0xFF);
    Error("Getting Byte data failed.");
    return false;
  }
  out = static_cast<char>(b);
  return true;
}

// Decodes 7-bit groups, low group first, while bit 0x80 marks continuation. For example, FF FF FF
// FF 0F gives 0xFFFFFFFF. Zero groups at any shift are accepted. A nonzero group above shift 28,
// or a shift-28 group such as 0x1F, exceeds 32 bits and is reported. The bytes are still read to
// the end, so the stream stays aligned.
uint32_t Parser::GetUInt32() {
  uint64_t v = 0;
  int shift = 0;
  bool overflow = false;
  for (;;) {
    uint8_t b;
    if (!NextByte(b)) {
      Error("Getting Byte data failed when getting uint32_t data.");
      return 0;
    }
    uint64_t g = b & 0x7F;
    if (g != 0) {
      if (shift > 28) {
        overflow = true;
      } else {
        v |= g << shift;
      }
    }
    if ((b & 0x80) == 0) break;
    if (shift < 64) shift += 7;
  }
  if (overflow || v > 0xFFFFFFFFu) {
    Overflow("uint32_t value overflows.");
    return 0;
  }
  return static_cast<uint32_t>(v);
}

// m is the place value 128^i. For example, 0x96 0x01 gives 22 + 1 * 128 = 150. The division test
// runs only once m passes 2^57, where g * m could overflow.
uint64_t Parser::GetUInt64() {
  uint64_t v = 0;
  uint64_t m = 1;
  for (;;) {
    uint8_t b;
    if (!NextByte(b)) {
      Error("Getting Byte data failed when getting uint64_t data.");
      return 0;
    }
    uint64_t g = b & 0x7F;
    if (m > 0x1FFFFFFFFFFFFFFull && g != 0 && m > std::numeric_limits<uint64_t>::max() / g) {
      Overflow("uint64_t value overflows.");
      return 0;
    }
    v += g * m;
    m <<= 7;
    if ((b & 0x80) == 0) return v;
  }
}

// The sign sits in the lowest bit, so -2^31 takes 33 bits: the range test is
// on the magnitude, not on the encoded value.
int32_t Parser::GetInt32() {
  // For example, v = 3 gives -1, and v = 2^32 + 1 gives -2^31. v = 2^32 is +2^31 and is reported
  // as overflow.
  const uint64_t v = GetUInt64();
  const uint64_t magnitude = v >> 1;
  const bool negative = (v & 1) != 0;
  if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) {
    Overflow("int32_t value overflows.");
    return 0;
  }
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                  : static_cast<int32_t>(magnitude);
}

int64_t Parser::GetInt64() {
  // The sign is in bit 0: v = 5 gives -2 and v = 4 gives 2.
  uint64_t v = GetUInt64();
  int64_t magnitude = static_cast<int64_t>(v >> 1);
  return (v & 1) ? -magnitude : magnitude;
}

int32_t Parser::GetSignedCoordinate(uint64_t multiplier) {
  // An int64 times a uint64 fits in 128 bits, so the range test sees the true product. For
  // example, 300,000,000 times 10 is past the limit and returns 0.
  __int128 v = static_cast<__int128>(GetInt64()) * static_cast<__int128>(multiplier);
  if (v < -static_cast<__int128>(kMaxCoordinate) - 1 || v > kMaxCoordinate) {
    Overflow("Coordinate value overflows.");
    return 0;
  }
  return static_cast<int32_t>(v);
}

uint32_t Parser::GetUnsignedCoordinate(uint64_t multiplier) {
  unsigned __int128 v =
      static_cast<unsigned __int128>(GetUInt64()) * static_cast<unsigned __int128>(multiplier);
  if (v > kMaxCoordinate) {
    Overflow("Coordinate value overflows.");
    return 0;
  }
  return static_cast<uint32_t>(v);
}

uint64_t Parser::GetDivider() {
  uint64_t d = GetUInt64();
  // A zero divider is reported and replaced by 1, so the real being built stays finite.
  if (d == 0) {
    Error("Divider must not be zero.");
    return 1;
  }
  return d;
}

// The first byte is the least significant. A short read returns false, with out holding the bytes
// read so far.
bool Parser::ReadLittleEndian(int bytes, uint64_t& out) {
  out = 0;
  for (int i = 0; i < bytes; ++i) {
    uint8_t b;
    if (!NextByte(b)) return false;
    out |= static_cast<uint64_t>(b) << (8 * i);
  }
  return true;
}

double Parser::GetReal(uint32_t type) {
  // A pending flag means the caller already read the type and passed it in. Otherwise the type is
  // read here, so the argument is ignored.
  if (pending_) {
    pending_ = false;
  } else {
    type = GetUInt32();
  }
  switch (type) {
    case 0:
      return static_cast<double>(GetUInt64());
    case 1:
      return -static_cast<double>(GetUInt64());
    case 2:
      return 1.0 / static_cast<double>(GetDivider());
    case 3:
      return -1.0 / static_cast<double>(GetDivider());
    // For example, numerator 3 and divider 4 give 0.75.
    case 4: {
      double num = static_cast<double>(GetUInt64());
      return num / static_cast<double>(GetDivider());
    }
    case 5: {
      double num = static_cast<double>(GetUInt64());
      return -num / static_cast<double>(GetDivider());
    }
    // Types 6 and 7 copy little-endian bytes into a float or a double bit for bit.
    case 6: {
      uint64_t bits = 0;
      if (!ReadLittleEndian(4, bits)) {
        Error("Getting Byte data failed when getting float data.");
        return 0.0;
      }
      uint32_t narrow = static_cast<uint32_t>(bits);
      float f;
      std::memcpy(&f, &narrow, sizeof(f));
      return f;
    }
    case 7: {
      uint64_t bits = 0;
      if (!ReadLittleEndian(8, bits)) {
        Error("Getting Byte data failed when getting double data.");
        return 0.0;
      }
      double d;
      std::memcpy(&d, &bits, sizeof(d));
      return d;
    }
    default:
      // The type fixes how many bytes follow; without it the rest of the
      // record cannot be found, so the read stops here.
      Error("Invalid real type " + std::to_string(type) + ".");
      good_ = false;
      return 0.0;
  }
}

void Parser::GetString(std::string& out) {
  // The length is checked against the remaining input before any byte is copied. Then bytes are
  // appended chunk by chunk across refills. out is cleared even when the read fails.
  uint64_t length = GetUInt64();
  out.clear();
  if (length > BytesLeft()) {
    Error("String length " + std::to_string(length) + " exceeds the remaining input.");
    good_ = false;
    return;
  }
  while (length > 0) {
    if (cur_ >= lim_ && !Refill()) {
      good_ = false;
      return;
    }
    uint64_t k = std::min<uint64_t>(length, static_cast<uint64_t>(lim_ - cur_));
    out.append(reinterpret_cast<const char*>(cur_), k);
    cur_ += k;
    length -= k;
  }
}

namespace {
// Direction table of 3-deltas (and of the one-integer g-delta form).
constexpr int kDir3[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
}  // namespace

namespace {
// magnitude x multiplier along one of the 3-delta directions; false when it
// leaves the coordinate range.
bool DirectedDelta(uint64_t magnitude, uint64_t multiplier, unsigned direction, Point& out) {
  // out is zeroed first, so a failed delta is the origin. A diagonal gets the magnitude on both
  // axes: magnitude 5 with direction 5 gives (-5,5).
  unsigned __int128 d = static_cast<unsigned __int128>(magnitude) * multiplier;
  out = {};
  if (d > kMaxCoordinate) return false;
  int64_t m = static_cast<int64_t>(d);
  out = {kDir3[direction][0] * m, kDir3[direction][1] * m};
  return true;
}
}  // namespace

Point Parser::GetDirectedDelta(uint64_t magnitude, uint64_t multiplier, unsigned direction) {
  Point p;
  if (!DirectedDelta(magnitude, multiplier, direction, p)) Overflow("Coordinate value overflows.");
  return p;
}

Point Parser::GetDelta2(uint64_t multiplier) {
  // The low 2 bits give the direction and the rest the magnitude: v = 13 gives (0,3).
  uint64_t v = GetUInt64();
  return GetDirectedDelta(v >> 2, multiplier, v & 3);
}

Point Parser::GetDelta3(uint64_t multiplier) {
  // The low 3 bits give the direction: v = 46 gives direction 6 and magnitude 5, so (-5,-5).
  uint64_t v = GetUInt64();
  return GetDirectedDelta(v >> 3, multiplier, v & 7);
}

Point Parser::GetDeltaG(uint64_t multiplier) {
  // Bit 0 clear selects the one-integer form, with the direction in bits 1-3 and the magnitude
  // above. Bit 0 set selects the two-integer form: bit 1 is the sign of x, the bits above are its
  // magnitude, and a signed y follows. For example, v = 11 gives dx = -2.
  uint64_t v = GetUInt64();
  if ((v & 1) == 0) return GetDirectedDelta(v >> 4, multiplier, (v >> 1) & 7);
  __int128 dx = static_cast<__int128>(v >> 2) * multiplier;
  if (v & 2) dx = -dx;
  if (dx < -static_cast<__int128>(kMaxCoordinate) - 1 || dx > kMaxCoordinate) {
    Overflow("Coordinate value overflows.");
    return {};
  }
  __int128 dy = static_cast<__int128>(GetInt64()) * static_cast<__int128>(multiplier);
  if (dy < -static_cast<__int128>(kMaxCoordinate) - 1 || dy > kMaxCoordinate) {
    Overflow("Coordinate value overflows.");
    return {};
  }
  return {static_cast<int64_t>(dx), static_cast<int64_t>(dy)};
}

// n is the position count minus 2, so n + 1 gaps are read. The stored values are running positions
// relative to the first instance: gaps 10 and 20 give (10,0) and (30,0). along_y moves them to y.
// A failure stops the loop and leaves a partial list.
bool Parser::ReadRepetitionList(uint32_t type, uint64_t n, uint64_t grid, bool along_y,
                                bool gdeltas) {
  // n + 1 values of at least one byte each follow: bound before allocating.
  if (n + 1 > BytesLeft()) {
    Error("Repetition of " + std::to_string(n + 2) + " positions exceeds the remaining input.");
    good_ = false;
    return false;
  }
  repetition_.type = type;
  repetition_.first_count = static_cast<uint32_t>(n + 2);
  repetition_.displacements.clear();
  repetition_.displacements.reserve(n + 1);
  if (gdeltas) {
    uint64_t sx = 0, sy = 0;  // 64-bit running sums, wrapping defined
    for (uint64_t i = 0; i <= n && good_; ++i) {
      Point d = GetDeltaG(grid);
      sx += static_cast<uint64_t>(d.x);
      sy += static_cast<uint64_t>(d.y);
      repetition_.displacements.push_back({static_cast<int64_t>(sx), static_cast<int64_t>(sy)});
    }
  } else {
    uint32_t sum = 0;  // 32-bit running sum; a wrap is intended and defined
    for (uint64_t i = 0; i <= n && good_; ++i) {
      sum += GetUnsignedCoordinate(grid);
      int64_t s = static_cast<int32_t>(sum);
      repetition_.displacements.push_back(along_y ? Point{0, s} : Point{s, 0});
    }
  }
  return good_;
}

bool Parser::GetRepetition() {
  // Type 0 decodes nothing, so the previous repetition_ stays and is marked present again.
  uint32_t type = GetUInt32();
  // Dimensions are stored as count = dimension + 2 in 32 bits.
  auto dimension = [this](uint32_t& out) {
    uint32_t d = GetUInt32();
    // Up to 0xFFFFFFFD, so d + 2 still fits in 32 bits.
    if (d > 0xFFFFFFFDu) {
      Error("Invalid repetition dimension " + std::to_string(d) + ".");
      return false;
    }
    out = d + 2;
    return true;
  };
  uint32_t a = 0, b = 0;
  switch (type) {
    case 0:
      break;
    // A two-way grid: a columns with x spacing and b rows with y spacing, both unsigned.
    case 1: {
      if (!dimension(a) || !dimension(b)) return false;
      int64_t xs = GetUnsignedCoordinate(1);
      int64_t ys = GetUnsignedCoordinate(1);
      repetition_.type = 1;
      repetition_.first_count = a;
      repetition_.second_count = b;
      repetition_.displacements.assign(1, Point{xs, 0});
      repetition_.second_displacement = {0, ys};
      break;
    }
    case 2: {
      if (!dimension(a)) return false;
      int64_t xs = GetUnsignedCoordinate(1);
      repetition_.type = 2;
      repetition_.first_count = a;
      repetition_.second_count = 1;
      repetition_.displacements.assign(1, Point{xs, 0});
      repetition_.second_displacement = {0, 0};
      break;
    }
    case 3: {
      if (!dimension(b)) return false;
      int64_t ys = GetUnsignedCoordinate(1);
      repetition_.type = 3;
      repetition_.first_count = 1;
      repetition_.second_count = b;
      repetition_.displacements.assign(1, Point{0, 0});
      repetition_.second_displacement = {0, ys};
      break;
    }
    case 4:
    case 6: {
      if (!dimension(a)) return false;
      if (!ReadRepetitionList(type, a - 2, 1, type == 6, false)) return false;
      break;
    }
    case 5:
    case 7: {
      if (!dimension(a)) return false;
      // The grid g multiplies every gap of the list.
      uint32_t g = GetUInt32();
      if (!ReadRepetitionList(type, a - 2, g, type == 7, false)) return false;
      break;
    }
    // Like type 1, but both step vectors are free g-deltas.
    case 8: {
      if (!dimension(a) || !dimension(b)) return false;
      Point n = GetDeltaG(1);
      Point m = GetDeltaG(1);
      repetition_.type = 8;
      repetition_.first_count = a;
      repetition_.second_count = b;
      repetition_.displacements.assign(1, n);
      repetition_.second_displacement = m;
      break;
    }
    case 9: {
      if (!dimension(a)) return false;
      Point d = GetDeltaG(1);
      repetition_.type = 9;
      repetition_.first_count = a;
      repetition_.second_count = 1;
      repetition_.displacements.assign(1, d);
      repetition_.second_displacement = {0, 0};
      break;
    }
    case 10: {
      if (!dimension(a)) return false;
      if (!ReadRepetitionList(type, a - 2, 1, false, true)) return false;
      break;
    }
    case 11: {
      if (!dimension(a)) return false;
      uint32_t g = GetUInt32();
      if (!ReadRepetitionList(type, a - 2, g, false, true)) return false;
      break;
    }
    default:
      Error("Invalid repetition type " + std::to_string(type) + ".");
      return false;
  }
  repetition_present_ = true;
  return true;
}

bool Parser::ReadPointDeltas(uint32_t type, uint64_t count, bool for_polygon,
                             std::vector<Point>& list) {
  // Sums in unsigned 64-bit arithmetic: a damaged list wraps, defined, instead
  // of overflowing a signed value.
  uint64_t x = 0, y = 0;
  // Every decoded delta moves the running point, and the point is appended. The caller must
  // already have pushed the origin.
  auto push = [&](const Point& d) {
    x += static_cast<uint64_t>(d.x);
    y += static_cast<uint64_t>(d.y);
    list.push_back({static_cast<int64_t>(x), static_cast<int64_t>(y)});
  };
  switch (type) {
    case 0:
    case 1: {
      // For example, type 0 with deltas 4 and 3 gives (0,0), (4,0), (4,3), then (0,3) to close a
      // polygon.
      if (for_polygon && (count & 1)) {
        Error("Type 0 or 1 point list with odd number of points is illegal.");
        return false;
      }
      bool along_x = type == 0;
      for (uint64_t i = 0; i < count && good_; ++i) {
        int64_t d = GetSignedCoordinate(1);
        push(along_x ? Point{d, 0} : Point{0, d});
        along_x = !along_x;
      }
      if (for_polygon) {
        // The list is never empty here, because the origin was pushed first.
        const Point& last = list.back();
        list.push_back(along_x ? Point{0, last.y} : Point{last.x, 0});
      }
      return true;
    }
    case 2:
      for (uint64_t i = 0; i < count && good_; ++i) push(GetDelta2(1));
      return true;
    case 3:
      for (uint64_t i = 0; i < count && good_; ++i) push(GetDelta3(1));
      return true;
    case 4:
      for (uint64_t i = 0; i < count && good_; ++i) push(GetDeltaG(1));
      return true;
    // Deltas of deltas: each delta adds to a running step. For example, (1,0) twice gives steps
    // (1,0) and (2,0), so points (1,0) and (3,0).
    case 5: {
      uint64_t dx = 0, dy = 0;
      for (uint64_t i = 0; i < count && good_; ++i) {
        Point d = GetDeltaG(1);
        dx += static_cast<uint64_t>(d.x);
        dy += static_cast<uint64_t>(d.y);
        push({static_cast<int64_t>(dx), static_cast<int64_t>(dy)});
      }
      return true;
    }
    default:
      Error("Invalid point list type " + std::to_string(type) + ".");
      return false;
  }
}

bool Parser::GetPointList(bool for_polygon) {
  // Reads a modal point list into the polygon or path list. Bits 20 and 21 of defined_ are set
  // only after a successful read.
  uint32_t type = GetUInt32();
  uint64_t count = GetUInt64();
  if (count == 0) {
    Error("Invalid point list: length is zero.");
    return false;
  }
  // Every delta takes at least one byte.
  if (count > BytesLeft()) {
    Error("Point list of " + std::to_string(count) + " points exceeds the remaining input.");
    good_ = false;
    return false;
  }
  std::vector<Point>& list = for_polygon ? polygon_points_ : path_points_;
  list.clear();
  // count + 2 leaves room for the leading origin and a closing point.
  list.reserve(count + 2);
  list.push_back({0, 0});
  if (!ReadPointDeltas(type, count, for_polygon, list)) return false;
  defined_ |= for_polygon ? 1u << 20 : 1u << 21;
  return true;
}

bool Parser::GetInterval(Interval& out) {
  uint64_t type = GetUInt64();
  // out is reset first, so unused bounds are left at their defaults.
  out = Interval{};
  switch (type) {
    case 0:
      return true;
    case 1:
    case 2:
    case 3:
      out.type = static_cast<uint32_t>(type);
      out.first = GetUInt64();
      return true;
    case 4:
      out.type = 4;
      out.first = GetUInt64();
      out.second = GetUInt64();
      return true;
    default:
      Error("Invalid Interval type, which is " + std::to_string(type) + ".");
      return false;
  }
}

void Parser::SkipInterval() {
  // Reads the same bytes as GetInterval without storing them. For an unknown type, only the type
  // is read.
  uint64_t type = GetUInt64();
  if (type == 4) {
    GetUInt64();
    GetUInt64();
  } else if (type >= 1 && type <= 3) {
    GetUInt64();
  }
}

}  // namespace parser::oasis
