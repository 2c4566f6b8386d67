// Compressed blocks, whole-file reads, cell-offset reads and the queries.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "core/block_memory_budget.h"
#include "parser/oasis/block_read_ahead.h"
#include "parser/oasis/parser.h"

namespace parser::oasis {

namespace {

// The END record is taken to be the last 256 bytes of the input, here, in ReadCellNameOffsets and
// in CheckOasisFile.
constexpr uint64_t kEndRecordSize = 256;

}  // namespace

// Advances across refills of the input; input that ends before n bytes clears good_.
bool Parser::SkipBytes(uint64_t n) {
  while (n > 0) {
    if (cur_ >= lim_ && !Refill()) {
      good_ = false;
      return false;
    }
    uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(lim_ - cur_));
    cur_ += k;
    n -= k;
  }
  return true;
}

// Callers ask for one byte more than the block, as the message's n - 1 shows. A block larger than
// the whole budget sets block_over_budget_, which stops Parse from reading the file again.
// Otherwise only the growth n - old is taken from the shared counter.
bool Parser::GrowBlockStorage(uint64_t n) {
  const uint64_t old = block_storage_.size();
  if (block_budget_left_ != nullptr) {
    if (n > block_budget_) {
      // No number of threads makes room for it: the read fails.
      block_over_budget_ = true;
      Error("The CBLOCK of " + std::to_string(n - 1) + " bytes does not fit in the " +
            std::to_string(block_budget_) + " bytes of the option max_block_memory.");
      return false;
    }
    if (zoru2::TakeFromBudget(*block_budget_left_, block_budget_, n - old) !=
        zoru2::BudgetTake::kTaken) {
      // Other threads hold the rest; one thread alone has room for it.
      WriteLog(kLogWarning, "The CBLOCK buffers of this read would pass " +
                                std::to_string(block_budget_) + " bytes.");
      return false;
    }
  }
  // A fresh vector of exactly n bytes: the budget counts what is held.
  std::vector<uint8_t>().swap(block_storage_);
  try {
    block_storage_.resize(n);
  } catch (...) {
    // After the swap the vector held nothing, so handing back all n leaves the counter matching
    // what is held: old + (n - old) - n = 0.
    if (block_budget_left_ != nullptr) block_budget_left_->fetch_add(n);
    throw;
  }
  return true;
}

void Parser::ReleaseBlockStorage() {
  const uint64_t held = block_storage_.size();
  std::vector<uint8_t>().swap(block_storage_);
  if (block_budget_left_ != nullptr) block_budget_left_->fetch_add(held);
}

// Resetting first returns the read-ahead buffers to the counter they were taken from, before the
// pointer changes.
void Parser::SetBlockMemoryBudget(std::atomic<uint64_t>* left, uint64_t budget) {
  // Buffers held ahead go back to the budget they came from.
  read_ahead_.reset();
  block_budget_left_ = left;
  block_budget_ = budget;
}

void Parser::SetBlockReadAhead(bool on) {
  read_ahead_on_ = on;
  if (!on) read_ahead_.reset();
}

void Parser::StopBlockReadAhead() { read_ahead_.reset(); }

// Created on first use: read-ahead is off in region mode or without a window, and for a window
// that is not in memory it needs a file name; otherwise blocks are inflated inline.
BlockReadAhead* Parser::ReadAhead() {
  if (!read_ahead_on_ || region_mode_ || !window_) return nullptr;
  if (read_ahead_ == nullptr) {
    if (auto* memory = dynamic_cast<MemoryWindow*>(window_.get())) {
      read_ahead_ = std::make_unique<BlockReadAhead>(memory->Data(), memory->size(),
                                                     block_budget_left_, kKeptBlockStorage);
    } else if (!file_name_.empty()) {
      read_ahead_ = std::make_unique<BlockReadAhead>(file_name_, window_->size(),
                                                     block_budget_left_, kKeptBlockStorage);
    }
  }
  return read_ahead_.get();
}

// Takes the block from read-ahead when it was already inflated for offset at; otherwise inflates
// the comp bytes at cur_ with libdeflate. Since produced is passed, libdeflate may accept output
// shorter than uncomp, and block_size_ records the real length.
bool Parser::InflateBlock(uint64_t at, uint64_t uncomp, uint64_t comp) {
  int result = 0;
  size_t produced = 0;
  BlockReadAhead* ahead = ReadAhead();
  const bool taken =
      ahead != nullptr && ahead->Take(at, uncomp, comp, block_storage_, result, produced);
  // The next record is read ahead while this block is parsed (or inflated).
  if (ahead != nullptr) ahead->Continue(window_->OffsetOf(cur_) + comp);
  if (!taken) {
    if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
    if (decompressor_ == nullptr) {
      Error("FileBuffer [ERROR]: The libdeflate_decompressor allocates memory failed.");
      return false;
    }
    if (block_storage_.size() < uncomp + 1) {
      // What is held ahead must not stop the block the parser needs now.
      if (ahead != nullptr && block_budget_left_ != nullptr &&
          block_budget_left_->load() < uncomp + 1 - block_storage_.size()) {
        ahead->Drop();
      }
      if (!GrowBlockStorage(uncomp + 1)) return false;
    }
    result = libdeflate_deflate_decompress(decompressor_, cur_, comp, block_storage_.data(), uncomp,
                                           &produced);
  }
  last_result_ = result;
  block_offset_ = at;
  block_data_start_ = cur_;
  compressed_size_ = comp;
  block_mode_ = true;
  // Setting cur_ and lim_ equal leaves no block bytes to read.
  if (last_result_ != LIBDEFLATE_SUCCESS) {
    // The block stays incomplete: any further byte from it fails.
    block_complete_ = false;
    cur_ = lim_ = block_storage_.data();
    if (last_result_ == LIBDEFLATE_INSUFFICIENT_SPACE) {
      Error("FileBuffer [ERROR]: The compressed data would have decompressed to more than '" +
            std::to_string(uncomp) + "' bytes.");
    } else {
      Error("FileBuffer [ERROR]: Decompression failed because the compressed data was invalid.");
    }
    return false;
  }
  block_size_ = produced;
  block_complete_ = true;
  cur_ = block_storage_.data();
  lim_ = cur_ + produced;
  return true;
}

// The id byte is already read, so at is the start of the record. Only type 0 is accepted. A block
// whose uncompressed size is 0 has its compressed bytes skipped without inflating, yet its
// callback still runs.
bool Parser::ReadCBlock() {
  if (block_mode_) {
    // The compressed bytes of a nested block would lie in the block storage,
    // which the next block overwrites; no writer produces this.
    Error("CBLOCK inside a compressed block is not supported.");
    return false;
  }
  const uint64_t at = Offset() - 1;
  uint32_t type = GetUInt32();
  if (type != 0) {
    Error("Invalid CBLOCK compression type " + std::to_string(type) + ".");
    return false;
  }
  uint64_t uncomp = GetUInt64();
  uint64_t comp = GetUInt64();
  if (!good_) return false;
  if (comp > BytesLeft()) {
    Error("CBLOCK compressed size " + std::to_string(comp) + " exceeds the " +
          std::to_string(BytesLeft()) + " bytes left in the input.");
    return false;
  }
  if (uncomp == 0) {
    if (!SkipBytes(comp)) return false;
    return process_->CBlockProc(0, uncomp, comp);
  }
  // The uncompressed size may be at most comp * kDeflateMaxRatio + kDeflateSlack, which rejects
  // sizes no deflate stream of comp bytes can produce before any memory is taken.
  if (uncomp > comp * kDeflateMaxRatio + kDeflateSlack) {
    Error("CBLOCK uncompressed size " + std::to_string(uncomp) + " is not possible from " +
          std::to_string(comp) + " compressed bytes.");
    return false;
  }
  if (uncomp > kMaxBlockSize) {
    Error("CBLOCK uncompressed size " + std::to_string(uncomp) + " exceeds the limit of " +
          std::to_string(kMaxBlockSize) + " bytes for one block.");
    return false;
  }
  // InflateBlock reads the comp bytes straight from cur_, so Require runs first.
  if (!Require(comp)) return false;
  if (!InflateBlock(at, uncomp, comp)) return false;
  return process_->CBlockProc(0, uncomp, comp);
}

// Compresses at level 6 with a compressor made and freed on each call; the bound-sized buffer is
// cut to the real length and replaces what out held.
bool Parser::CompressData(const char* data, size_t size, std::vector<char>& out) {
  if (data == nullptr || size == 0) {
    Error("CompressData is failed, 'in' is null or 'in_nbytes' is 0.");
    return false;
  }
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  if (c == nullptr) {
    Error("The libdeflate_alloc_compressor allocates memory failed.");
    return false;
  }
  std::vector<char> buffer(libdeflate_deflate_compress_bound(c, size));
  size_t n = libdeflate_deflate_compress(c, data, size, buffer.data(), buffer.size());
  libdeflate_free_compressor(c);
  buffer.resize(n);
  out.swap(buffer);
  return !out.empty();
}

// Either queries cell name offsets or runs a full Parse. Afterwards read-ahead stops and the input
// is sought back to 0. When Parse asks for a restart no error is logged, and sequential_only_
// stays set, so the next Read goes sequentially.
bool Parser::Read() {
  if (!Open(1)) return false;
  cell_offset_mode_ = !read_option_.cell_offsets.empty();
  bool ok;
  if (name_offset_query_) {
    ok = ReadCellNameOffsets();
    if (ok) {
      name_offset_query_ = false;
    } else {
      Error("Failed to GetCellNameOffset " + file_name_ + ".");
    }
  } else {
    restart_requested_ = false;
    block_over_budget_ = false;
    ok = Parse();
    if (!ok && !restart_requested_) Error("Failed to read file " + file_name_ + ".");
  }
  StopBlockReadAhead();
  SeekAbsolute(0);
  return ok;
}

// With cell_offsets set in the options, only those cells are read. In strict mode the name tables
// and CELLNAME table are read first, and when every cell has a nonzero offset the cells are read
// in ascending offset order. Otherwise, or after a table mismatch, the file is read sequentially
// from the end of the header.
bool Parser::Parse() {
  double unit = 0;
  bool offset_flag = false;
  uint32_t position = 0;
  if (!ReadHeader(unit, offset_flag, position)) return false;
  if (!process_->StartProc(unit, offset_flag, table_offsets_)) return false;
  if (cell_offset_mode_) {
    if (ReadCellsByOffsets()) return true;
    Error("Failed to read file " + file_name_ + " by cell offsets.");
    return false;
  }
  if (offset_flag && !(SeekToEndRecord() && ReadTableOffsets())) return false;
  if (IsStrictMode()) {
    // Missing offsets must not fail the table read here; they show up as nonzero bits and lead to
    // the sequential read.
    s_cell_offset_required_ = false;
    std::vector<uint64_t> offsets;
    offset_output_ = &offsets;
    bool ok = ReadNameTables() && ReadCellNameTable();
    offset_output_ = nullptr;
    if (!ok) return false;
    if (s_cell_offset_bits_ == 0 && !offsets.empty() && !sequential_only_) {
      cell_offset_mode_ = true;
      std::sort(offsets.begin(), offsets.end());
      cells_off_table_ = false;
      if (ReadCellSequence(offsets.front(), static_cast<int64_t>(offsets.size()), &offsets))
        return true;
      // Only a table that does not match the cells is mended by reading
      // again: damage in a cell, a block above the budget or a record the
      // process refuses fails every way of reading the file, and a second
      // read would only say so twice.
      if (block_over_budget_ || !cells_off_table_) return false;
      if (restart_on_fallback_) {
        WriteLog(kLogInfo, "Reading the cells of " + file_name_ +
                               " by their offsets failed; reading the file again sequentially.");
        cell_offset_mode_ = false;
        ResetTableState();
        restart_requested_ = true;
        sequential_only_ = true;
        return false;
      }
      WriteLog(kLogInfo, "Reading the cells of " + file_name_ +
                             " by their offsets failed; reading the file sequentially.");
    }
  }
  cell_offset_mode_ = false;
  if (!SeekAbsolute(header_end_)) return false;
  // A table read may end on running out of input with good_ cleared, so it is set again before the
  // sequential read.
  good_ = true;
  ResetTableState();
  if (!ReadGlobalRecords(offset_flag)) return false;
  return CheckPendingAfterRead();
}

// The END record must start the last 256 bytes with id 2; an input shorter than that fails.
bool Parser::SeekToEndRecord() {
  uint64_t size = InputSize();
  if (size < kEndRecordSize || !SeekAbsolute(size - kEndRecordSize)) {
    Error("Format error: END record is expected.");
    return false;
  }
  GetByte(reinterpret_cast<char&>(record_id_));
  if (record_id_ == 2) return true;
  Error("Format error: END record is expected.");
  return false;
}

namespace {
std::string NotACellMessage(uint8_t id, uint64_t offset) {
  return "Record type is not cell reference number or cell name, current record type is: " +
         std::to_string(id) + " current cell offset is: " + std::to_string(offset) +
         " so read cells by cell offsets failed.";
}
}  // namespace

// Ids 13 and 14 are the two cell records; anything else at the offset fails.
bool Parser::ReadCellAt(uint64_t offset) {
  SeekAbsolute(offset);
  GetByte(reinterpret_cast<char&>(record_id_));
  if (record_id_ == 13 || record_id_ == 14) return ReadCell();
  Error(NotACellMessage(record_id_, offset));
  return false;
}

// Offsets are read in the order the option lists them, and an offset at or past the input size
// fails before any seek.
bool Parser::ReadCellsByOffsets() {
  const uint64_t size = InputSize();
  for (uint64_t offset : read_option_.cell_offsets) {
    if (offset >= size) {
      Error(
          "Current cell offset is great than or equal to the size of OASIS file, current cell "
          "offset is: " +
          std::to_string(offset) + " OASIS file size is: " + std::to_string(size) +
          " so read cells by cell offsets failed.");
      return false;
    }
    if (!ReadCellAt(offset)) return false;
  }
  return true;
}

// Reads count consecutive cells starting at offset. The loop reads no id after the first, so each
// check sees the id ReadCell left in record_id_. With expected, every cell outside a compressed
// block must start at the listed offset. For offsets {100, 400}, a cell met at 250 sets
// cells_off_table_, and so does a cell after the last one counted.
bool Parser::ReadCellSequence(uint64_t offset, int64_t count,
                              const std::vector<uint64_t>* expected) {
  if (offset >= InputSize()) {
    // No record was read, so 255 goes into the message.
    if (expected == nullptr) Error(NotACellMessage(255, offset));
    return false;
  }
  SeekAbsolute(offset);
  GetByte(reinterpret_cast<char&>(record_id_));
  for (int64_t i = 0; i < count; ++i) {
    if (record_id_ != 13 && record_id_ != 14) {
      // The strict fast path falls back to the sequential read quietly.
      if (expected == nullptr) Error(NotACellMessage(record_id_, offset));
      cells_off_table_ = expected != nullptr;
      return false;
    }
    // A listed cell must start where the table says; a cell the table does
    // not list would otherwise be silently skipped.
    if (expected != nullptr && !block_mode_ &&
        Offset() - 1 != (*expected)[static_cast<size_t>(i)]) {
      cells_off_table_ = true;
      return false;
    }
    if (!ReadCell()) return false;
  }
  if (expected != nullptr && (record_id_ == 13 || record_id_ == 14)) {
    cells_off_table_ = true;
    return false;
  }
  return true;
}

bool Parser::ReadCellRun(uint64_t offset, int32_t count) {
  return ReadCellSequence(offset, count, nullptr);
}

// Reads records from offset, or from the current position when offset is 0, up to END. Name, layer
// name and XNAME records are skipped without being stored; cells, properties, pads and CBLOCKs are
// processed. Skipping follows each layout: string only, string and reference, string and two
// intervals, attribute and string, or attribute, string and reference.
bool Parser::ReadFromOffset(uint32_t offset) {
  LeaveBlockMode();
  if (offset != 0) SeekAbsolute(offset);
  std::string skip;
  for (;;) {
    GetByte(reinterpret_cast<char&>(record_id_));
    bool ok = true;
    switch (record_id_) {
      case 0:
        ok = process_->PadProc();
        break;
      case 2:
        return process_->EndProc(true, table_offsets_);
      case 3:
      case 5:
      case 7:
      case 9:
        GetString(skip);
        break;
      case 4:
      case 6:
      case 8:
      case 10:
        GetString(skip);
        GetUInt64();
        break;
      case 11:
      case 12:
        GetString(skip);
        SkipInterval();
        SkipInterval();
        break;
      case 13:
      case 14:
        ok = ReadCell();
        break;
      case 28:
      case 29:
        ok = ReadPropertyRecord(false);
        break;
      case 30:
        GetUInt64();
        GetString(skip);
        break;
      case 31:
        GetUInt64();
        GetString(skip);
        GetUInt64();
        break;
      case 34:
        ok = ReadCBlock();
        break;
      default:
        Error("Invalid record type " + std::to_string(record_id_) + ".");
        return false;
    }
    if (!ok || !good_) return false;
  }
}

// Needs only the magic, the START record and the offset flag. When the flag is set, the table
// offsets are read from the END record; otherwise they follow the flag directly. The result of the
// property name table is not checked, so only the CELLNAME table decides the result.
bool Parser::ReadCellNameOffsets() {
  ResetState();
  LeaveBlockMode();
  if (!ReadMagic()) return false;
  double unit = 0;
  if (!ReadStartRecord(unit)) return false;
  bool offset_flag = GetUInt32() != 0;
  if (offset_flag) {
    uint64_t size = InputSize();
    if (size >= kEndRecordSize) SeekAbsolute(size - kEndRecordSize);
    GetByte(reinterpret_cast<char&>(record_id_));
    if (size < kEndRecordSize || record_id_ != 2) {
      Error("Format error: END record is expected." + std::to_string(record_id_));
      return false;
    }
  }
  if (!ReadTableOffsets()) return false;
  ReadPropNameTable();
  return ReadCellNameTable();
}

// out must start empty. The call uses a local Process for the duration of Read, then clears the
// query flag, the output and the process pointer again, whether or not it succeeded.
bool Parser::GetCellNameOffset(const std::string& path,
                               std::vector<std::pair<std::string, uint64_t>>& out) {
  if (!out.empty()) {
    Error(
        "Cell name cell offset array is not empty, should provide an empty cell name cell "
        "offset array.");
    return false;
  }
  SetFileName(path);
  name_offset_query_ = true;
  pair_output_ = &out;
  Process plain;
  process_ = &plain;
  bool ok = Read();
  if (ok) {
    WriteLog(kLogInfo, "Get OASIS cell name and cell offset successfully.");
  } else {
    Error("Parser OASIS file failed, so can not get cell name cell offset.");
    out.clear();
  }
  name_offset_query_ = false;
  pair_output_ = nullptr;
  process_ = nullptr;
  return ok;
}

// The offset requirement is set only after the name tables have been read, and a failure empties
// out.
bool Parser::ReadTablesForThreads(std::vector<std::pair<std::string, uint64_t>>* out,
                                  bool require_offsets) {
  pair_output_ = out;
  bool ok = ReadNameTables();
  if (ok) {
    s_cell_offset_required_ = require_offsets;
    ok = ReadCellNameTable();
  }
  if (!ok && out != nullptr) out->clear();
  pair_output_ = nullptr;
  return ok;
}

// Only strict files report metadata: after their name tables, the property records directly after
// the header are read, and the first other record ends the read successfully.
bool Parser::ReadMetaData(double& unit) {
  if (!Open(1)) return false;
  WriteLog(kLogInfo, "Start to read file '" + file_name_ + "' for getting metadata.");
  bool offset_flag = false;
  uint32_t position = 0;
  if (!ReadHeader(unit, offset_flag, position)) return false;
  if (offset_flag && !(SeekToEndRecord() && ReadTableOffsets())) return false;
  if (!IsStrictMode()) {
    WriteLog(kLogInfo, "This file is not-strict mode.");
    return false;
  }
  if (!ReadNameTables()) return false;
  SeekAbsolute(header_end_);
  for (;;) {
    GetByte(reinterpret_cast<char&>(record_id_));
    if (record_id_ != 28 && record_id_ != 29) return true;
    if (!ReadPropertyRecord(false)) return false;
  }
}

// Files starting with the gzip bytes 1F 8B are checked only for the magic in their first 13
// decompressed bytes. Plain files must also end in 256 bytes starting with id 2, and bytes 68
// through 249 of that tail must have their low seven bits clear. A file shorter than 256 bytes
// fails the seek and counts as incomplete.
bool Parser::CheckOasisFile(const std::string& path) {
  const std::string open_failed = "Opening file '" + path + "' failed.";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Error(open_failed);
    return false;
  }
  unsigned char head[2] = {0, 0};
  bool gz = std::fread(head, 1, 2, f) == 2 && head[0] == 0x1F && head[1] == 0x8B;
  if (gz) {
    std::fclose(f);
    gzFile g = gzopen(path.c_str(), "rb");
    if (g == nullptr) {
      Error(open_failed);
      return false;
    }
    char start[256];
    int n = gzread(g, start, sizeof(start));
    gzclose(g);
    return n >= 13 && kMagicBytes.compare(0, 13, start, 13) == 0;
  }
  char magic[13];
  std::rewind(f);
  if (std::fread(magic, 1, 13, f) != 13 || kMagicBytes.compare(0, 13, magic, 13) != 0) {
    std::fclose(f);
    return false;
  }
  unsigned char tail[kEndRecordSize];
  bool complete = std::fseek(f, -static_cast<long>(kEndRecordSize), SEEK_END) == 0 &&
                  std::fread(tail, 1, kEndRecordSize, f) == kEndRecordSize && tail[0] == 2;
  std::fclose(f);
  for (size_t i = 68; complete && i <= 249; ++i) {
    if ((tail[i] & 0x7F) != 0) complete = false;
  }
  if (!complete) Error("This OASIS file '" + path + "' is not a complete file.");
  return complete;
}

}  // namespace parser::oasis
