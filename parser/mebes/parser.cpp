/*
 * Reads a MEBES stream in one forward pass and turns it into Process callbacks. ParseFile points
 * buffer_ at a local FileBuffer for the length of the parse. ParseHeader reads the fixed fields
 * and properties, then ParseLib walks the library records and hands each stripe to ParseStripe,
 * which sends figures to ProcArray, ProcBox and ProcTrapezoid. Every read shares its caller's ok
 * flag, so one failed read spoils the rest of that step. Mode 1 uses wider fields and pads to
 * 2048-byte blocks.
 */
#include "parser/mebes/parser.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unordered_map>

#include "parser/common/file_buffer.h"

namespace parser::mebes {

namespace {

constexpr uint64_t kBlockSize = 2048;

// Names of the message levels, built once when the library is loaded.
const std::unordered_map<LogLevel, std::string> kLevelNames = {
    {kLogInfo, "INFO"},
    {kLogWarning, "WARNING"},
    {kLogError, "ERROR"},
};

// The last component of this source file's path, for message prefixes.
const char* SourceName() {
  // __FILE__ may hold a directory path; only the part after the last slash goes into messages.
  const char* name = __FILE__;
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

// The 22-bit two's complement field v as a signed number.
int32_t SignExtend22(uint32_t v) {
  // For example, 0x3FFFFF has bit 21 set and gives 0x3FFFFF - 0x400000 = -1, while 0x1FFFFF stays
  // 2097151.
  v &= 0x3FFFFF;
  return (v & 0x200000) != 0 ? static_cast<int32_t>(v) - 0x400000 : static_cast<int32_t>(v);
}

// The stored unit (28 fraction bits) rounded to 8 decimal places, so that a
// unit written from 0.001 reads back as 0.001 exactly.
double ConvertUnit(uint32_t value) {
  const double scaled = static_cast<double>(value) * 1e8;
  // A stored 268435 gives 268435 * 1e8 / 2^28 ≈ 99999.83, which rounds to 100000 and so yields
  // 0.001 instead of 0.00099999830. fma adds the half without rounding the product first.
  return std::floor(std::fma(scaled, std::ldexp(1.0, -28), 0.5)) / 1e8;
}

}  // namespace

void Parser::WriteLog(const LogLevel& /*level*/, const std::string& message) {
  std::cout << message << std::endl;
}

void Parser::Report(LogLevel level, int line, const std::string& text) {
  auto it = kLevelNames.find(level);
  // A level missing from kLevelNames is printed as ERROR.
  const std::string name = it != kLevelNames.end() ? it->second : "ERROR";
  WriteLog(level, "[" + name + "] [" + SourceName() + ":" + std::to_string(line) + "] " + text);
}

bool Parser::Parse(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) {
    Report(kLogError, __LINE__, "Cannot find mebes file '" + path + "'.");
    return false;
  }
  if (process_ == nullptr) {
    Report(kLogError, __LINE__, "Process is null, please set process first.");
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // errno is saved before Report builds strings, because building them can overwrite it.
    const int error = errno;
    Report(kLogError, __LINE__,
           "Failed to open mebes file '" + path + "', error is '" + std::strerror(error) + "'.");
    return false;
  }
  const bool ok = ParseFile(file);
  std::fclose(file);
  return ok;
}

bool Parser::ParseFile(std::FILE* file) {
  if (process_ == nullptr) {
    Report(kLogError, __LINE__, "Process is null, please set process first.");
    return false;
  }
  bool ok = false;
  try {
    common::FileBuffer buffer;
    buffer.SetKind(common::kFileKindNoSeek);
    buffer.SetHandle(file, false);
    if (!buffer.Reset()) {
      Report(kLogError, __LINE__, "Failed to allocate the read buffer.");
      return false;
    }
    // buffer_ points at a local object and every Get* call dereferences it without a check, so it
    // must be cleared before this frame ends.
    buffer_ = &buffer;
    ok = ParseHeader();
  } catch (const std::exception& e) {
    Report(kLogError, __LINE__, std::string("Failed to parse mebes file: ") + e.what() + ".");
    ok = false;
  }
  // This runs on both the normal and the exception path. The early return above happens before
  // buffer_ is set.
  buffer_ = nullptr;
  return ok;
}

uint16_t Parser::GetUInt16(bool& ok) {
  // The buffer is refilled only when fewer than 2 bytes are left. Once ok is false no read is
  // tried, so every later field in the same step comes back as 0xFFFF.
  if (ok && buffer_->Available() < 2 && !buffer_->Update(2)) ok = false;
  if (!ok) {
    Report(kLogError, __LINE__, "Failed to get uint16 number.");
    return 0xFFFF;
  }
  const uint8_t* p = buffer_->Data();
  const uint16_t value = static_cast<uint16_t>((p[0] << 8) | p[1]);
  buffer_->Consume(2);
  return value;
}

uint32_t Parser::GetUInt32(bool& ok) {
  if (ok && buffer_->Available() < 4 && !buffer_->Update(4)) ok = false;
  if (!ok) {
    Report(kLogError, __LINE__, "Failed to get uint32 number.");
    return 0xFFFFFFFF;
  }
  const uint8_t* p = buffer_->Data();
  const uint32_t value =
      (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  buffer_->Consume(4);
  return value;
}

std::string Parser::GetString(uint64_t count, bool& ok) {
  // The length comes from the file: the text grows only by the bytes that
  // actually arrive, so a damaged length cannot size an allocation.
  std::string text;
  while (ok && count > 0) {
    // Only one byte is requested, and then whatever the refill made available is taken. A count of
    // 1,000,000 on a short file therefore stops at the end of the data.
    if (buffer_->Available() == 0 && !buffer_->Update(1)) {
      ok = false;
      break;
    }
    const uint64_t take = std::min<uint64_t>(count, buffer_->Available());
    text.append(reinterpret_cast<const char*>(buffer_->Data()), take);
    buffer_->Consume(take);
    count -= take;
  }
  if (!ok) {
    Report(kLogError, __LINE__, "Failed to get string.");
    return std::string();
  }
  return text;
}

void Parser::SkipToNextBlock(bool& ok) {
  const uint64_t offset = static_cast<uint64_t>(buffer_->Offset());
  // For example, offset 2050 gives (2048 - 2) % 2048 = 2046 bytes to skip, while offset 4096 gives
  // 0 and nothing is read.
  const uint64_t distance = (kBlockSize - offset % kBlockSize) % kBlockSize;
  if (distance == 0) return;
  if (buffer_->Available() < distance && !buffer_->Update(distance)) {
    // The file ends inside the block: it was cut short, and what follows
    // the skip is missing. Reading on would take the padding for records.
    ok = false;
    Report(kLogError, __LINE__, "Failed to skip to the next block.");
    return;
  }
  buffer_->Consume(distance);
}

bool Parser::ParseHeader() {
  bool ok = true;
  const uint16_t mode_word = GetUInt16(ok);
  const uint8_t mode = static_cast<uint8_t>(mode_word & 0xFF);
  if (!ok || !process_->ModeProc(mode)) {
    Report(kLogError, __LINE__, "Failed to proc header.");
    return false;
  }
  const uint32_t unit = GetUInt32(ok);
  if (!ok || !process_->UnitProc(ConvertUnit(unit))) {
    Report(kLogError, __LINE__, "Failed to proc unit.");
    return false;
  }
  const uint16_t stripe_height = GetUInt16(ok);
  if (!ok || !process_->StripeHeightProc(stripe_height)) {
    Report(kLogError, __LINE__, "Failed to proc stripe height.");
    return false;
  }
  const uint32_t chip_width = GetUInt32(ok);
  const uint32_t chip_height = GetUInt32(ok);
  if (!ok || !process_->ChipWidthHeightProc(chip_width, chip_height)) {
    Report(kLogError, __LINE__, "Failed to proc chip width/height.");
    return false;
  }
  const bool mode1 = mode == 1;
  std::string date[3];
  for (std::string& field : date) {
    // All three fields go through one loop. In mode 1 a failed read still yields the text 65535,
    // but ok is false and the check below rejects it.
    field = mode1 ? std::to_string(GetUInt16(ok)) : GetString(2, ok);
  }
  if (!ok || !process_->MonthDayYearProc(date[0], date[1], date[2])) {
    Report(kLogError, __LINE__, "Failed to proc month/day/year.");
    return false;
  }
  // The high byte of the mode word is the property count: 0x0301 is mode 1 with 3 properties.
  const unsigned properties = mode_word >> 8;
  // Below 0x200 the count is 0 or 1; this only warns, and the properties are still read.
  if (mode_word < 0x200) Report(kLogWarning, __LINE__, "Number of properties is less than 2.");
  for (unsigned i = 0; i < properties; ++i) {
    // In mode 1 the second property's length is a 32-bit field. Lengths count 2-byte units, so a
    // length of 5 reads 10 bytes.
    const uint64_t length = (mode1 && i == 1) ? GetUInt32(ok) : GetUInt16(ok);
    if (!ok) {
      Report(kLogError, __LINE__, "Failed to proc property.");
      return false;
    }
    const std::string text = GetString(2 * length, ok);
    if (!ok || !process_->PropertyProc(text)) {
      Report(kLogError, __LINE__, "Failed to proc property.");
      return false;
    }
  }
  if (mode1) SkipToNextBlock(ok);
  return ok && ParseLib(mode1);
}

bool Parser::ParseLib(bool mode1) {
  bool ok = true;
  for (;;) {
    const uint16_t code = GetUInt16(ok);
    // A zero word ends the data with success without calling EndLibProc.
    if (code == 0) return true;
    // A failed read yields 0xFFFF, whose type 255 falls into the unknown-record branch and ends
    // the parse.
    const unsigned type = code & 0xFF;
    if (type == 4) return process_->EndLibProc();
    if (type == 2 || type == 13) {
      const uint32_t number = mode1 ? GetUInt32(ok) : GetUInt16(ok);
      if (!ok || !process_->StripeNumberProc(number)) {
        Report(kLogError, __LINE__, "Failed to proc stripe number.");
        return false;
      }
      if (!ParseStripe(mode1)) return false;
    } else if (type == 9) {
      SkipToNextBlock(ok);
    } else if (type == 10 || type == 12) {
      // Outside mode 1 the segment number is the high byte of the code word, and no further read
      // is made.
      const uint32_t number = mode1 ? GetUInt32(ok) : uint32_t{code} >> 8;
      if (!ok || !process_->SegmentNumberProc(number)) {
        Report(kLogError, __LINE__, "Failed to proc segment number.");
        return false;
      }
    } else {
      Report(kLogError, __LINE__,
             "Failed to recognize the record '" + std::to_string(type) + "' in lib.");
      return false;
    }
    // Catches a failed block skip, which does not return on its own.
    if (!ok) return false;
  }
}

bool Parser::ParseStripe(bool mode1) {
  bool ok = true;
  for (;;) {
    const uint16_t code = GetUInt16(ok);
    // Zero ends only this stripe; ParseLib then goes on reading library records.
    if (code == 0) return true;
    // The low 6 bits choose the record and the top 10 bits carry the height of a box or trapezoid.
    // A failed read gives type 63, which is rejected below.
    const unsigned type = code & 0x3F;
    bool done = true;
    if (type == 8) return process_->EndStripeProc();
    if (type == 9) {
      SkipToNextBlock(ok);
    } else if (type == 14 || type == 15 || type == 21) {
      done = ProcArray(static_cast<uint16_t>(type), mode1);
    } else if (type == 16) {
      done = ProcBox(code);
    } else if (type >= 17 && type <= 20) {
      done = ProcTrapezoid(code, static_cast<uint16_t>(type));
    } else {
      Report(kLogError, __LINE__,
             "Failed to recognize the record '" + std::to_string(type) + "' in cell.");
      return false;
    }
    if (!done || !ok) return false;
  }
}

bool Parser::ProcArray(uint16_t type, bool mode1) {
  bool ok = true;
  Repetition record;
  record.type = type;
  // Type 15 has no payload, so both counts become 1 and every other field stays 0.
  if (type == 15) {
    record.x_count = 1;
    record.y_count = 1;
  } else {
    if (!mode1) {
      record.base_x = GetUInt16(ok);
      record.base_y = GetUInt16(ok);
    }
    record.x_pitch = GetUInt16(ok);
    record.y_pitch = GetUInt16(ok);
    record.x_count = GetUInt16(ok);
    record.y_count = GetUInt16(ok);
  }
  if (!ok || !process_->RepetitionProc(record)) {
    Report(kLogError, __LINE__, "Failed to proc array.");
    return false;
  }
  return true;
}

bool Parser::ProcBox(uint16_t code) {
  bool ok = true;
  Box box;
  box.width = GetUInt16(ok);
  box.x = GetUInt16(ok);
  box.y = GetUInt16(ok);
  // The height is stored minus one. Code 0x0050 gives 1 + 1 = 2, and 0xFFD0 gives 1023 + 1 = 1024.
  box.height = (code >> 6) + 1u;
  if (!ok || !process_->BoxProc(box)) {
    Report(kLogError, __LINE__, "Failed to proc box.");
    return false;
  }
  return true;
}

bool Parser::ProcTrapezoid(uint16_t code, uint16_t type) {
  bool ok = true;
  uint32_t r[7] = {};
  // Type 20 stores two shifts and needs a sixth word; types 17 to 19 store one shift in five
  // words.
  const int words = type == 20 ? 6 : 5;
  // r[0] is left unused so that each index matches its word number, 1 to 6.
  for (int i = 1; i <= words; ++i) r[i] = GetUInt16(ok);
  const uint32_t high = type == 20 ? r[6] : r[5];
  Trapezoid t;
  t.type = type;
  // The last word supplies bits 16-20: its bits 5-9 go to x and bits 0-4 go to width. A last word
  // of 0x0021 with r[2] = 0x0010 gives x 0x10010.
  t.x = (((high >> 5) & 0x1F) << 16) | r[2];
  t.width = ((high & 0x1F) << 16) | r[1];
  t.height = (code >> 6) + 1u;
  if (type == 20) {
    // Type 20 keeps only 10 bits of y; bits 10-15 of the same word become the high bits of
    // delta_x2.
    t.y = r[3] & 0x3FF;
    t.delta_x1 = SignExtend22((((r[6] >> 10) & 0x3F) << 16) | r[4]);
    t.delta_x2 = SignExtend22((((r[3] >> 10) & 0x3F) << 16) | r[5]);
  } else {
    t.y = r[3];
    const int32_t d = SignExtend22((((high >> 10) & 0x3F) << 16) | r[4]);
    // Type 17 puts the one shift on both sides, type 18 on delta_x1 only, and type 19 on delta_x2
    // only.
    t.delta_x1 = type == 19 ? 0 : d;
    t.delta_x2 = type == 18 ? 0 : d;
  }
  if (!ok || !process_->TrapezoidProc(t)) {
    Report(kLogError, __LINE__, "Failed to proc trapezoid.");
    return false;
  }
  return true;
}

}  // namespace parser::mebes
