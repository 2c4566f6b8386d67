/*
 * Turns a GDSII stream into calls on a Process. The anonymous helpers decode big-endian integers
 * and excess-64 reals, the getters take those bytes from a FileBuffer window, and the record
 * readers check each record's type and length before passing values on. Open prepares the file and
 * may inflate a gzip input into a temporary copy that CloseFile deletes. ReadLibrary reads the
 * library header in its fixed order, then loops over structure and element records until ENDLIB or
 * the range end. The sticky ok_ flag, shared by every getter, ends the read at the next check
 * after any failure, and structure order is checked per range and across ranges.
 */
#include "parser/gds/parser.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "parser/common/gz_file.h"

namespace parser::gds {

namespace {

// Most significant byte first, e.g. bytes 0xFF 0xFE give -2 after the cast through uint16_t.
int16_t BigEndian16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

// Each byte is widened to unsigned before shifting, so p[0] of 0x80 or more does not shift into
// the sign bit of a signed int.
int32_t BigEndian32(const uint8_t* p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                              (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

// GDSII excess-64 base-16 real: sign bit, 7-bit exponent, 56-bit mantissa;
// value = mantissa * 16^(exponent - 78). Unnormalised mantissas are taken as
// they are.
double DecodeReal8(const uint8_t* p) {
  // The seven bytes after the sign/exponent byte form the mantissa as one integer, e.g. bytes 0x10
  // then six zeros give 0x10000000000000, which is 16^13.
  uint64_t mantissa = 0;
  for (int i = 1; i < 8; ++i) mantissa = (mantissa << 8) | p[i];
  const int exponent = p[0] & 0x7F;
  double value = static_cast<double>(mantissa);
  // Exponent 78 means a scale of 1, so pow is skipped; with exponent byte 0x41 (65) and the
  // mantissa 16^13 above, the value is 16^13 * 16^(65-78) = 1.0.
  if (exponent != 78) value *= std::pow(16.0, exponent - 78);
  // The sign is applied last, so a zero mantissa with the sign bit set gives -0.0.
  return (p[0] & 0x80) != 0 ? -value : value;
}

}  // namespace

Parser::Parser(Process* process) : process_(process) {}

// Closing here also deletes any temporary inflated copy left by Open.
Parser::~Parser() { Close(); }

void Parser::WriteLog(const LogLevel& level, const std::string& message) {
  // While held, messages are kept with their level for ReleaseMessages to write or drop, so
  // nothing reaches standard output.
  if (holding_messages_) {
    held_messages_.emplace_back(level, message);
    return;
  }
  // Levels outside 0..2 print no tag, leaving just the timestamp and thread.
  static const char* const kLevels[] = {"[INFO]", "[WARNING]", "[ERROR]"};
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the millisecond part of the current second, zero-padded by setw(3), e.g. 7 prints as
  // "007".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm local {};
  // localtime_r is the reentrant form, needed because the range readers log from their own
  // threads.
  localtime_r(&seconds, &local);
  std::ostringstream line;
  line << std::put_time(&local, "[%F %T:") << std::setw(3) << std::setfill('0') << millis
       << "][GDS_LOG]" << (level >= 0 && level <= 2 ? kLevels[level] : "") << "["
       << static_cast<unsigned long>(pthread_self()) << "] " << message << '\n';
  // The line is assembled first and written with a single insertion rather than piece by piece.
  std::cout << line.str() << std::flush;
}

// ---- input -----------------------------------------------------------------

std::function<bool(const char*, size_t)> Parser::GdsiiHeadCheck(const std::string& path) {
  // The lambda captures this and a copy of path, so it must not be called after the Parser is
  // gone; returning false tells the inflation to stop.
  return [this, path](const char* data, size_t size) {
    if (StartsWithGdsiiHeader(data, size)) return true;
    LogError("The gzip file '" + path + "' does not hold a GDSII stream.");
    return false;
  };
}

// Needs a Process; reopening first closes the previous file. When DecompressGzFile reports
// success, opened_path_ names a temporary copy and temporary_ makes CloseFile delete it.
bool Parser::Open() {
  if (process_ == nullptr) return false;
  if (file_ != nullptr) CloseFile();
  if (common::DecompressGzFile(path_, opened_path_, GdsiiHeadCheck(path_))) temporary_ = true;
  file_ = std::fopen(opened_path_.c_str(), "rb");
  if (file_ == nullptr) {
    LogError("Can't open file '" + path_ + "'.");
    return false;
  }
  // The buffer is kept across opens; a failed Reset drops it, so the next Open allocates a new
  // one.
  if (buffer_ == nullptr) buffer_ = std::make_unique<common::FileBuffer>();
  if (!buffer_->Reset()) {
    buffer_.reset();
    LogError("Failed to malloc memory for file buffer.");
    return false;
  }
  buffer_->SetHandle(file_, false);
  buffer_->SetKind(common::kFileKindGdsii);
  return true;
}

// The buffer's handle is cleared together with the fclose, so the buffer never keeps a closed
// FILE*.
void Parser::CloseFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    if (buffer_ != nullptr) buffer_->SetHandle(nullptr, false);
  }
  if (temporary_) {
    std::remove(opened_path_.c_str());
    temporary_ = false;
  }
  opened_path_.clear();
}

// Unlike CloseFile, also frees the buffer, so the next Open allocates one.
void Parser::Close() {
  CloseFile();
  buffer_.reset();
}

// Clears per-read state so a second Read starts clean; ok_ back to true matters because every
// getter refuses to return data once it is false.
void Parser::ResetState() {
  file_size_ = 0;
  record_length_ = 0;
  record_word_ = 0;
  property_seen_ = false;
  structure_state_ = StructureState::kUnknown;
  first_boundary_word_ = 0;
  filter_active_ = false;
  ok_ = true;
  range_count_ = thread_count_;
  range_starts_.clear();
  range_ends_.clear();
}

// Returns -1 when no file buffer exists, otherwise the buffer's result.
int Parser::Seek(int64_t offset, int whence) {
  return buffer_ == nullptr ? -1 : buffer_->Seek(offset, whence);
}

uint64_t Parser::GetOffset() const {
  return buffer_ == nullptr ? 0 : static_cast<uint64_t>(buffer_->Offset());
}

uint64_t Parser::GetFileSize() const {
  return buffer_ == nullptr ? 0 : static_cast<uint64_t>(buffer_->GetFileSize());
}

// Does nothing before Open has created the buffer.
void Parser::ShareProgress(const common::FileBuffer* from, uint32_t slot,
                           common::ProgressSlots* shared, common::ProgressCallback callback) {
  if (buffer_ != nullptr) buffer_->ShareProgress(from, slot, shared, callback);
}

// ---- values ------------------------------------------------------------------

// Every getter fails the same way: ok drops to false for the rest of the read
// and 0 comes back, so the next record check ends the read with a format
// error. Only the first failure is logged; the rest would repeat it. Bytes
// that are there are consumed even after a failure.
const uint8_t* Parser::TakeSlow(uint64_t n, const char* message) {
  // A false Update is taken as n bytes not being available, i.e. the input ended early.
  if (buffer_ == nullptr || !buffer_->Update(n)) {
    if (ok_) LogError(message);
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = buffer_->Data();
  buffer_->Consume(n);
  return ok_ ? p : nullptr;
}

int16_t Parser::GetInt16() {
  const uint8_t* p = Take(2, "Can not get int16 value.");
  // Returning 0 on failure lets callers go on without checks; ok_ carries the failure.
  return p == nullptr ? 0 : BigEndian16(p);
}

int32_t Parser::GetInt32() {
  const uint8_t* p = Take(4, "Can not get int32 value.");
  return p == nullptr ? 0 : BigEndian32(p);
}

double Parser::GetReal8() {
  const uint8_t* p = Take(8, "Can not get int64 value.");
  return p == nullptr ? 0.0 : DecodeReal8(p);
}

// The length comes from the current header minus its 4 bytes, so this must follow ReadRecordHeader
// directly, e.g. record_length_ 12 reads 8 bytes. The result refers to value_, which the next call
// overwrites.
const std::string& Parser::GetAscii() {
  value_.clear();
  const uint64_t n = record_length_ > 4 ? record_length_ - 4u : 0;
  if (n == 0) return value_;
  const bool complete = buffer_ != nullptr && buffer_->Update(n);
  const uint64_t have = buffer_ == nullptr ? 0 : std::min<uint64_t>(n, buffer_->Available());
  // When ok_ is already false the bytes are still consumed but not kept.
  if (ok_) value_.assign(reinterpret_cast<const char*>(buffer_->Data()), have);
  if (have > 0) buffer_->Consume(have);
  if (!complete) {
    if (ok_) LogError("Can not get string value.");
    ok_ = false;
    return value_;
  }
  if (!ok_) return value_;
  // All trailing NULs go: writers pad to an even length, some pad more.
  while (!value_.empty() && value_.back() == '\0') value_.pop_back();
  return value_;
}

// Six int16 fields in this order; BGNLIB and BGNSTR each carry two such times.
Time Parser::GetTime() {
  Time t;
  t.year = GetInt16();
  t.month = GetInt16();
  t.day = GetInt16();
  t.hour = GetInt16();
  t.minute = GetInt16();
  t.second = GetInt16();
  return t;
}

Point Parser::GetPoint() {
  Point p;
  p.x = GetInt32();
  p.y = GetInt32();
  return p;
}

// Only the low 24 bits are the number, e.g. 0x01000005 gives 5.
int32_t Parser::GetPlex() { return GetInt32() & 0x00FFFFFF; }

// record_length_ counts the 4 header bytes and is read unsigned so lengths of 0x8000 or more stay
// positive; e.g. bytes 00 06 00 02 give length 6 (2 data bytes) and word 2.
bool Parser::ReadRecordHeader() {
  const uint8_t* p = Take(4, "Can not get int16 value.");
  record_length_ = p == nullptr ? 0 : static_cast<uint16_t>(BigEndian16(p));
  record_word_ = p == nullptr ? 0 : BigEndian16(p + 2);
  // One refill for the whole record: its values then come from the window
  // without further checks of the input. A short file is left to the value
  // reads, which report it.
  if (ok_ && record_length_ > 4 && buffer_->Available() < record_length_ - 4u) {
    buffer_->Update(record_length_ - 4u);
  }
  return ok_;
}

// False for a length below 4 or a short file; neither logs nor touches ok_, leaving the report to
// the caller.
bool Parser::SkipRecordData() {
  if (record_length_ < 4) return false;
  const uint64_t n = record_length_ - 4u;
  if (buffer_ == nullptr || !buffer_->Update(n)) return false;
  buffer_->Consume(n);
  return true;
}

// ---- record checks -------------------------------------------------------

bool Parser::ReportRecord(const RecordSpec& spec) {
  // Always logs, which also clears ok_, and returns false so CheckRecord can return its result
  // directly.
  const LengthRule& rule = spec.rule;
  LogError(std::string("Format error while reading ") + spec.name +
           " record, expect record type (record length): " + std::to_string(spec.word) + rule.text +
           ", but got " + std::to_string(record_word_) + " (" + std::to_string(record_length_) +
           ").");
  return false;
}

// The value is stored and true returned even when the getter failed; ok_ then stops the read at
// the next header.
bool Parser::ReadInt16Record(const RecordSpec& spec, int16_t& value) {
  if (!CheckRecord(spec)) return false;
  value = GetInt16();
  return true;
}

bool Parser::ReadInt32Record(const RecordSpec& spec, int32_t& value) {
  if (!CheckRecord(spec)) return false;
  value = GetInt32();
  return true;
}

bool Parser::ReadReal8Record(const RecordSpec& spec, double& value) {
  if (!CheckRecord(spec)) return false;
  value = GetReal8();
  return true;
}

bool Parser::ReadAsciiRecord(const RecordSpec& spec, std::string& value) {
  if (!CheckRecord(spec)) return false;
  value = GetAscii();
  return true;
}

// ---- library and structure records -----------------------------------------

// The records whose value goes straight to one Process operation. The
// operation's result is not used; ok tells whether the value could be read.
bool Parser::ReadAsciiProc(const RecordSpec& spec, bool (Process::*proc)(const std::string&)) {
  // process_ must be non-null; ReadLibraryHeader and ReadStructures check it before any record is
  // read.
  if (!CheckRecord(spec)) return false;
  (process_->*proc)(GetAscii());
  return ok_;
}

bool Parser::ReadInt16Proc(const RecordSpec& spec, bool (Process::*proc)(short)) {
  int16_t value = 0;
  if (!ReadInt16Record(spec, value)) return false;
  (process_->*proc)(value);
  return ok_;
}

bool Parser::ReadNoDataProc(const RecordSpec& spec, bool (Process::*proc)()) {
  if (!CheckRecord(spec)) return false;
  (process_->*proc)();
  return ok_;
}

bool Parser::ReadHeaderRecord() {
  int16_t version = 0;
  if (!ReadInt16Record(kHeaderSpec, version)) return false;
  // The callback's result is ignored, as is that of every header record.
  process_->HeaderProc(version);
  return ok_;
}

bool Parser::ReadBgnLib() {
  if (!CheckRecord(kBgnLibSpec)) return false;
  const Time modification = GetTime();
  const Time access = GetTime();
  process_->BgnLibProc(modification, access);
  return ok_;
}

bool Parser::ReadLibName() { return ReadAsciiProc(kLibNameSpec, &Process::LibNameProc); }

bool Parser::ReadUnits() {
  if (!CheckRecord(kUnitsSpec)) return false;
  const double user_units = GetReal8();
  const double metres = GetReal8();
  // UNITS stores metres per database unit; times 1e6 gives micrometres, e.g. 1e-9 becomes 0.001.
  process_->UnitsProc(user_units, metres * 1000000);
  return ok_;
}

bool Parser::ReadEndLib() { return ReadNoDataProc(kEndLibSpec, &Process::EndLibProc); }

// STRNAME must be the very next record; the header result is not tested because a failed read
// leaves word 0, which the STRNAME check rejects.
bool Parser::ReadBgnStr() {
  if (!CheckRecord(kBgnStrSpec)) return false;
  const Time modification = GetTime();
  const Time access = GetTime();
  process_->BgnStrProc(modification, access);
  ReadRecordHeader();
  return ReadStrName();
}

bool Parser::ReadStrName() {
  if (!CheckRecord(kStrNameSpec)) return false;
  // Unlike most records, the callback's result decides, so a false StrNameProc ends the read.
  return process_->StrNameProc(GetAscii());
}

bool Parser::ReadEndStr() { return ReadNoDataProc(kEndStrSpec, &Process::EndStrProc); }

bool Parser::ReadStrClass() { return ReadInt16Proc(kStrClassSpec, &Process::StrClassProc); }

bool Parser::ReadLibDirSize() { return ReadInt16Proc(kLibDirSizeSpec, &Process::LibDirSizeProc); }

bool Parser::ReadSrfName() { return ReadAsciiProc(kSrfNameSpec, &Process::SrfNameProc); }

bool Parser::ReadLibSecur() {
  if (!CheckRecord(kLibSecurSpec)) return false;
  // Each entry is three int16 values, 6 bytes; e.g. record length 16 leaves 12 bytes, two entries.
  const uint32_t bytes = record_length_ - 4u;
  if (bytes % 6 != 0) {
    LogError("Missing some data in Access Control List(ACL), each ACL consists three data.");
    return false;
  }
  std::vector<AccessControlList> entries(bytes / 6);
  for (AccessControlList& e : entries) {
    e.group = GetInt16();
    e.user = GetInt16();
    e.rights = GetInt16();
  }
  process_->LibSecurProc(entries);
  return ok_;
}

bool Parser::ReadRefLibs() { return ReadAsciiProc(kRefLibsSpec, &Process::RefLibsProc); }

bool Parser::ReadFonts() {
  if (!CheckRecord(kFontsSpec)) return false;
  const uint32_t bytes = record_length_ - 4u;
  if (bytes % 44 != 0) {
    LogError("Each name should padded with nulls if it is shorter than 44 bytes.");
    return false;
  }
  std::vector<std::string> names;
  // Each font name is a fixed 44-byte field: read it as a record of its own.
  for (uint32_t i = 0; i < bytes / 44; ++i) {
    // Setting the length to 48 makes GetAscii read exactly 44 bytes and strip their NUL padding,
    // e.g. length 180 gives 176 bytes, four names. record_length_ keeps 48 afterwards.
    record_length_ = 48;
    names.push_back(GetAscii());
  }
  process_->FontsProc(names);
  return ok_;
}

bool Parser::ReadAttrTable() { return ReadAsciiProc(kAttrTableSpec, &Process::AttrTableProc); }

bool Parser::ReadGenerations() {
  int16_t value = 0;
  if (!ReadInt16Record(kGenerationsSpec, value)) return false;
  // Both limits are inclusive: 2 and 99 pass, 1 and 100 fail.
  if (value < 2 || value > 99) {
    LogError(
        "The value of generations must be at least 2 and not more than 99, while current "
        "generations value is: " +
        std::to_string(value) + ".");
    return false;
  }
  process_->GenerationsProc(value);
  return ok_;
}

bool Parser::ReadFormat() {
  int16_t value = 0;
  if (!ReadInt16Record(kFormatSpec, value)) return false;
  // The unsigned cast makes negatives fail too: -1 becomes 65535.
  if (static_cast<uint16_t>(value) > 1) {
    LogError(
        "The two possible values for format are: 0 (archive format), 1 (filtered format), while "
        "current is: " +
        std::to_string(value) + ".");
    return false;
  }
  process_->FormatProc(value);
  return ok_;
}

bool Parser::ReadMask() { return ReadAsciiProc(kMaskSpec, &Process::MaskProc); }

bool Parser::ReadEndMasks() {
  if (!CheckRecord(kEndMasksSpec)) return false;
  process_->EndMasksProc(true);
  return ok_;
}

bool Parser::ReadPathType(int16_t& value) {
  if (!ReadInt16Record(kPathTypeSpec, value)) return false;
  const uint16_t type = static_cast<uint16_t>(value);
  // Accepts 0, 1, 2 and 4; negative values turn into large unsigned numbers and fail.
  if (type < 3 || type == 4) return true;
  LogError("PathType must be 0, 1, 2 or 4. PathType is " + std::to_string(value) + ".");
  return false;
}

bool Parser::ReadColRow(int16_t& columns, int16_t& rows) {
  if (!CheckRecord(kColRowSpec)) return false;
  columns = GetInt16();
  rows = GetInt16();
  // Either count at zero fails; negative counts pass this check.
  if (columns != 0 && rows != 0) return true;
  LogError("Row and col number cannot be 0. Row number is " + std::to_string(rows) +
           ", col number is " + std::to_string(columns) + ".");
  return false;
}

bool Parser::ReadProp(Prop& prop) {
  // PROPATTR must be followed at once by PROPVALUE.
  if (!ReadInt16Record(kPropAttrSpec, prop.attribute)) return false;
  ReadRecordHeader();
  if (!ReadAsciiRecord(kPropValueSpec, prop.value)) return false;
  return ok_;
}

bool Parser::ReadLooseProp() {
  Prop prop;
  if (!ReadProp(prop)) return false;
  process_->PropProc(prop);
  // From here on a standalone ENDEL is checked in ReadStructures instead of being passed over.
  property_seen_ = true;
  return true;
}

// ---- grammar -----------------------------------------------------------------

bool Parser::ReadLibraryHeader() {
  if (process_ == nullptr) return false;
  // Header results are not tested; a failed read leaves word 0, which the next record check
  // rejects.
  ReadRecordHeader();
  if (!ReadHeaderRecord()) return false;
  ReadRecordHeader();
  if (!ReadBgnLib()) return false;
  ReadRecordHeader();
  // Optional records: each in its fixed place, at most once (MASK repeats).
  struct Optional {
    int16_t word;
    bool (Parser::*read)();
    bool repeats;
  };
  static constexpr Optional kBeforeName[] = {{kWordLibDirSize, &Parser::ReadLibDirSize, false},
                                             {kWordSrfName, &Parser::ReadSrfName, false},
                                             {kWordLibSecur, &Parser::ReadLibSecur, false}};
  static constexpr Optional kAfterName[] = {{kWordRefLibs, &Parser::ReadRefLibs, false},
                                            {kWordFonts, &Parser::ReadFonts, false},
                                            {kWordAttrTable, &Parser::ReadAttrTable, false},
                                            {kWordGenerations, &Parser::ReadGenerations, false},
                                            {kWordFormat, &Parser::ReadFormat, false},
                                            {kWordMask, &Parser::ReadMask, true},
                                            {kWordEndMasks, &Parser::ReadEndMasks, false}};
  // Walks its list in order and reads an entry only while the current word matches it, so an
  // optional record out of place stays current and fails the following LIBNAME or UNITS check.
  // Only MASK loops, e.g. MASK, MASK, ENDMASKS reads both masks.
  auto read_optional = [this](const auto& list) {
    for (const Optional& o : list) {
      while (record_word_ == o.word) {
        if (!(this->*o.read)() || !ReadRecordHeader()) return false;
        if (!o.repeats) break;
      }
    }
    return true;
  };
  if (!read_optional(kBeforeName)) return false;
  if (!ReadLibName()) return false;
  ReadRecordHeader();
  if (!read_optional(kAfterName)) return false;
  if (!ReadUnits()) return false;
  ReadRecordHeader();
  // The filter is active only when the layer map is not empty; the state is Closed because this
  // range starts at the library header, outside any structure.
  filter_active_ = !layer_filter_.empty();
  structure_state_ = StructureState::kClosed;
  return true;
}

// A structure cut short (no ENDSTR before the next BGNSTR or ENDLIB) is
// damage, not data: reading on would keep a truncated cell or file its
// elements under the next one. Elements outside any structure are kept (in
// the place-holder cell), so they change nothing here.
bool Parser::CheckStructureOrder() {
  if (record_word_ != kWordBgnStr && record_word_ != kWordEndStr && record_word_ != kWordEndLib) {
    return true;
  }
  // E.g. BGNSTR, elements, then another BGNSTR or ENDLIB without ENDSTR between fails here.
  if (structure_state_ == StructureState::kOpen && record_word_ != kWordEndStr) {
    LogError("Format error: record type " + std::to_string(record_word_) +
             " inside an open structure (ENDSTR missing).");
    return false;
  }
  // The range began at an unknown point: the range before decides later.
  if (structure_state_ == StructureState::kUnknown && first_boundary_word_ == 0) {
    first_boundary_word_ = record_word_;
  }
  // Only BGNSTR and ENDSTR change the state; ENDLIB leaves it.
  if (record_word_ == kWordBgnStr) structure_state_ = StructureState::kOpen;
  if (record_word_ == kWordEndStr) structure_state_ = StructureState::kClosed;
  return true;
}

bool Parser::CheckRangeBoundaries() {
  // The carry starts as the state range 0 ends in; each later range's first boundary word is
  // judged against it. A range whose state stayed unknown passes the carry on unchanged, e.g.
  // range 0 ends Open, range 1 meets no boundary, range 2 starts with BGNSTR and fails, naming
  // range 2.
  StructureState carry = Worker(0)->structure_state_;
  for (uint64_t i = 1; i < range_count_; ++i) {
    const Parser* worker = Worker(i);
    const int16_t first = worker->first_boundary_word_;
    if (carry == StructureState::kOpen && (first == kWordBgnStr || first == kWordEndLib)) {
      LogError("Format error: record type " + std::to_string(first) + " in byte range " +
               std::to_string(i) + " inside an open structure (ENDSTR missing).");
      return false;
    }
    if (worker->structure_state_ != StructureState::kUnknown) {
      carry = worker->structure_state_;
    }
  }
  return true;
}

bool Parser::ReadStructures() {
  if (process_ == nullptr) return false;
  for (;;) {
    // The first switch checks structure order for the three boundary words; the second reads the
    // record.
    bool ok = true;
    switch (record_word_) {
      case kWordBgnStr:
      case kWordEndStr:
      case kWordEndLib:
        if (!CheckStructureOrder()) return false;
        break;
      default:
        break;
    }
    switch (record_word_) {
      case kWordEndLib:
        // ENDLIB ends the loop whatever is left in the range.
        return ReadEndLib();
      case kWordBgnStr:
        ok = ReadBgnStr();
        break;
      case kWordEndStr:
        ok = ReadEndStr();
        break;
      case kWordBoundary:
        ok = ReadBoundary();
        break;
      case kWordPath:
        ok = ReadPath();
        break;
      case kWordSRef:
        ok = ReadSRef();
        break;
      case kWordARef:
        ok = ReadARef();
        break;
      case kWordText:
        ok = ReadText();
        break;
      case kWordNode:
        ok = ReadNode();
        break;
      case kWordBox:
        ok = ReadBox();
        break;
      case kWordEndEl:
        // An ENDEL normally closes the element read just before; it is only
        // checked on its own once properties have appeared outside elements.
        if (property_seen_) ok = ReadEndEl(true);
        break;
      case kWordPropAttr:
        ok = ReadLooseProp();
        break;
      case kWordStrClass:
        ok = ReadStrClass();
        break;
      default:
        LogError("Format error unknown record type: " + std::to_string(record_word_) + ".");
        return false;
    }
    if (!ok) return false;
    // The range ends only after a whole record; with range_end_ at UINT64_MAX a single reader goes
    // on until ENDLIB or an error.
    if (GetOffset() >= range_end_) return true;
    ReadRecordHeader();
  }
}

// The structures are read only when the header succeeded.
bool Parser::ReadLibrary() { return ReadLibraryHeader() && ReadStructures(); }

}  // namespace parser::gds
