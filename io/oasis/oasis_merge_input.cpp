// Checked reading of the parts of an OASIS image the merger relies on.

#include "io/oasis/oasis_merge_input.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/log.h"
#include "parser/oasis/records.h"

namespace zoru2::oasis {

namespace {

constexpr char kMagic[] = "%SEMI-OASIS\r\n";
constexpr size_t kMagicSize = 13;
constexpr uint64_t kEndSize = 256;
// A CELLNAME table block larger than this is not a table the merger takes.
constexpr uint64_t kMaxBlockSize = uint64_t{1} << 30;

// Bytes of one source: the image itself or an inflated block.
struct Span {
  // Read position within this source; a read stops at end.
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
};

// Reads OASIS primitives from the image, stepping into CBLOCK records when
// asked. A read past the end clears good and yields zeros.
class Reader {
 public:
  // The reader starts at offset 0 of the whole image with no block entered; data must outlive the
  // reader, which keeps pointers into it.
  Reader(const char* data, size_t size)
      : base_(reinterpret_cast<const uint8_t*>(data)), size_(size) {
    main_ = {base_, base_ + size};
  }

  // Once cleared, good stays false for the rest of the reader's life; Seek does not set it again.
  bool good() const { return good_; }
  bool in_block() const { return block_.cur != nullptr; }
  // Offset in the image (of the block's end while inside a block).
  uint64_t offset() const { return static_cast<uint64_t>(main_.cur - base_); }
  // Moving to a new offset drops any entered block, so reading resumes on the image itself; an
  // offset past the image clears good and leaves the position as it was.
  bool Seek(uint64_t offset) {
    if (offset > size_) return good_ = false;
    main_.cur = base_ + offset;
    block_ = {};
    return true;
  }

  uint8_t Byte() {
    // Bytes come from the inflated block while one is entered, otherwise from the image.
    Span& s = Active();
    if (s.cur >= s.end) {
      good_ = false;
      return 0;
    }
    return *s.cur++;
  }
  // Reads an OASIS unsigned integer: seven bits per byte, least significant group first, the high
  // bit set on every byte but the last. For example 0x81 0x01 gives 1 + (1 << 7) = 129.
  uint64_t UInt() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = Byte();
      if (!good_) return 0;
      // At shift 63 only the lowest bit still fits in 64 bits, so any of bits 1 to 6 would
      // overflow.
      if (shift == 63 && (b & 0x7e) != 0) {
        good_ = false;  // more than 64 bits
        return 0;
      }
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
      // A continuation bit on the tenth byte would need more than 64 bits.
      if (shift >= 63) {
        good_ = false;
        return 0;
      }
    }
  }
  void Skip(uint64_t n) {
    Span& s = Active();
    if (n > static_cast<uint64_t>(s.end - s.cur)) {
      good_ = false;
      s.cur = s.end;
      return;
    }
    s.cur += n;
  }
  // The count comes from the active span; a string longer than what remains there clears good and
  // leaves out unchanged.
  bool String(std::string& out) {
    const uint64_t n = UInt();
    Span& s = Active();
    if (!good_ || n > static_cast<uint64_t>(s.end - s.cur)) return good_ = false;
    out.assign(reinterpret_cast<const char*>(s.cur), n);
    s.cur += n;
    return true;
  }
  // Types 0 to 3 are an integer or its reciprocal, either sign; types 4 and 5 a ratio, so type 4
  // with 1 and 1000 gives 0.001; types 6 and 7 are IEEE floats of four and eight bytes.
  double Real() {
    const uint64_t type = UInt();
    switch (type) {
      case 0:
        return static_cast<double>(UInt());
      case 1:
        return -static_cast<double>(UInt());
      case 2:
        return 1.0 / static_cast<double>(UInt());
      case 3:
        return -1.0 / static_cast<double>(UInt());
      case 4:
      case 5: {
        const double a = static_cast<double>(UInt());
        const double b = static_cast<double>(UInt());
        return (type == 5 ? -a : a) / b;
      }
      case 6: {
        const uint32_t bits = static_cast<uint32_t>(LittleEndian(4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      case 7: {
        const uint64_t bits = LittleEndian(8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      default:
        good_ = false;
        return 0;
    }
  }

  // n bytes, least significant first (OASIS reals of types 6 and 7).
  uint64_t LittleEndian(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
    return v;
  }

  // Inflates the CBLOCK whose id byte was just read; its records are read
  // next. False with an ERROR for a block that cannot be inflated.
  bool EnterBlock(const std::string& label) {
    // The CBLOCK header: compression type, inflated size and packed size, in that order.
    const uint64_t type = UInt();
    const uint64_t raw = UInt();
    const uint64_t packed = UInt();
    // Only type 0 (DEFLATE) is taken; the inflated size must be 1 to kMaxBlockSize bytes and the
    // packed bytes must lie within the image.
    if (!good_ || type != 0 || raw == 0 || raw > kMaxBlockSize ||
        packed > static_cast<uint64_t>(main_.end - main_.cur)) {
      LogError("Compressed block at offset ", offset(), " of ", label, " is malformed.");
      return good_ = false;
    }
    // One decompressor is made on the first block and kept for every later block of this reader.
    if (decompressor_ == nullptr) {
      decompressor_.reset(libdeflate_alloc_decompressor());
      if (decompressor_ == nullptr) {
        LogError("Failed to allocate the decompressor for ", label, ".");
        return good_ = false;
      }
    }
    // storage_ is reused, so entering a block discards the bytes of the block before it.
    storage_.resize(raw);
    size_t produced = 0;
    // The block must inflate to exactly the size its header declares; a shorter result fails.
    if (libdeflate_deflate_decompress(decompressor_.get(), main_.cur, packed, storage_.data(), raw,
                                      &produced) != LIBDEFLATE_SUCCESS ||
        produced != raw) {
      LogError("Compressed block at offset ", offset(), " of ", label, " cannot be inflated.");
      return good_ = false;
    }
    // The image position moves past the packed bytes, so offset() reports where the image
    // continues after the block.
    main_.cur += packed;
    block_ = {storage_.data(), storage_.data() + raw};
    return true;
  }
  // At a record boundary: leaves a block that has been read to its end.
  void LeaveFinishedBlock() {
    // Called only between records, so the reader leaves a block only when it is fully consumed and
    // never inside a record.
    if (block_.cur != nullptr && block_.cur >= block_.end) block_ = {};
  }
  bool AtEnd() {
    LeaveFinishedBlock();
    const Span& s = Active();
    return s.cur >= s.end;
  }

 private:
  struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  // A non-null block cursor is the only sign that a block is entered.
  Span& Active() { return block_.cur != nullptr ? block_ : main_; }

  const uint8_t* base_;
  uint64_t size_;
  Span main_;
  Span block_;
  bool good_ = true;
  std::vector<uint8_t> storage_;
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor_;
};

// Skips one property value; false for an unknown type.
bool SkipPropertyValue(Reader& r) {
  // Value types follow OASIS: 0 to 7 reals, 8 and 9 integers, 10 to 12 strings, 13 to 15 reference
  // numbers.
  const uint64_t type = r.UInt();
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 8:
    case 9:
    case 13:
    case 14:
    case 15:
      r.UInt();
      break;
    case 4:
    case 5:
      r.UInt();
      r.UInt();
      break;
    case 6:
      r.Skip(4);
      break;
    case 7:
      r.Skip(8);
      break;
    case 10:
    case 11:
    case 12: {
      std::string s;
      r.String(s);
      break;
    }
    default:
      return false;
  }
  return r.good();
}

bool ReadStart(Reader& r, const std::string& label, MergeInput& out) {
  // The caller has already compared the magic, so it is skipped unread.
  r.Skip(kMagicSize);
  // Record id 1 is START.
  if (r.Byte() != 1 || !r.good()) {
    LogError("No START record after the magic of ", label, ".");
    return false;
  }
  std::string version;
  r.String(version);
  out.unit = r.Real();
  const uint64_t offset_flag = r.UInt();
  if (!r.good() || !(out.unit > 0)) {
    LogError("The START record of ", label, " is malformed.");
    return false;
  }
  // With offset flag 1 the START record ends here and the table offsets are in END, which ReadEnd
  // reads.
  if (offset_flag != 1) {
    LogError("Cannot merge ", label,
             ": its START record keeps the table offsets (offset flag 0); the merged cells need "
             "them in END.");
    return false;
  }
  // header_end marks the first byte after START; every cell offset must be at or beyond it.
  out.header_end = r.offset();
  return true;
}

// The CELLNAME table offset from END; refuses tables that number names.
bool ReadEnd(Reader& r, size_t size, const std::string& label, MergeInput& out) {
  // END fills the last kEndSize bytes of the image; the caller has checked that the image is at
  // least that long.
  r.Seek(size - kEndSize);
  // Record id 2 is END.
  if (r.Byte() != 2) {
    LogError("Record Type isn't END.");
    LogError("No END record in the last 256 bytes of ", label, ".");
    return false;
  }
  static const char* const kKinds[] = {"CELLNAME",   "TEXTSTRING", "PROPNAME",
                                       "PROPSTRING", "LAYERNAME",  "XNAME"};
  uint64_t offsets[parser::oasis::kNameKindCount] = {};
  // Each name kind has a flag then an offset; the flag is read and dropped.
  for (uint64_t& offset : offsets) {
    r.UInt();
    offset = r.UInt();
  }
  if (!r.good()) {
    LogError("The END record of ", label, " is malformed.");
    return false;
  }
  // Only CELLNAME and LAYERNAME tables are allowed; any other kind with a non-zero offset refuses
  // the input.
  for (int k = 0; k < parser::oasis::kNameKindCount; ++k) {
    if (k == parser::oasis::kCellName || k == parser::oasis::kLayerName || offsets[k] == 0)
      continue;
    LogError("Cannot merge ", label, ": it has a ", kKinds[k],
             " table, so its cells name strings by number; merged inputs must name cells and "
             "texts by string.");
    return false;
  }
  out.table_offset = offsets[parser::oasis::kCellName];
  // A zero CELLNAME offset means the image has no cell table, which AnalyzeMergeInput treats as
  // success with no cells.
  if (out.table_offset == 0) return true;  // no cells
  // The table must start after START and end before the END record.
  if (out.table_offset <= out.header_end || out.table_offset >= size - kEndSize) {
    LogError("The CELLNAME table offset ", out.table_offset, " of ", label,
             " lies outside its cells.");
    return false;
  }
  return true;
}

// One PROPERTY record after a CELLNAME; sets offset when it is S_CELL_OFFSET.
bool ReadCellProperty(Reader& r, const std::string& label, std::string& last_name,
                      bool& have_offset, uint64_t& offset) {
  // Info bits: 0x04 a name follows, 0x02 it is a reference number, 0x08 the previous value list is
  // repeated, the upper four bits the value count with 15 meaning the count follows. For example
  // 0x14 gives an explicit name and one value.
  const uint8_t info = r.Byte();
  if (info & 0x04) {
    if (info & 0x02) {
      LogError("Cannot merge ", label,
               ": its CELLNAME table gives property names by number; merged inputs must name "
               "them by string.");
      return false;
    }
    // last_name persists across records, so a PROPERTY without a name reuses the name of the one
    // before it.
    r.String(last_name);
  }
  // A repeated value list is not taken as an offset, even for S_CELL_OFFSET.
  if (info & 0x08) return r.good();  // the last value list again
  uint64_t count = info >> 4;
  if (count == 15) count = r.UInt();
  const bool cell_offset = last_name == "S_CELL_OFFSET";
  // An S_CELL_OFFSET with one value must hold an unsigned integer (type 8); any other type fails
  // the record.
  if (cell_offset && count == 1) {
    const uint64_t type = r.UInt();
    const uint64_t value = r.UInt();
    if (type != 8 || !r.good()) return false;
    offset = value;
    have_offset = true;
    return true;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!SkipPropertyValue(r)) return false;
  }
  return r.good();
}

bool ReadCellNameTable(Reader& r, const std::string& label, MergeInput& out) {
  r.Seek(out.table_offset);
  std::string last_property;
  bool seen_record = false;
  // Records 3 number their names implicitly from 0, records 4 explicitly;
  // a table holds one kind only, so that CELL records by number are clear.
  uint64_t next_implicit = 0;
  uint8_t kind = 0;
  for (;;) {
    if (r.AtEnd()) break;
    const uint8_t id = r.Byte();
    // A CBLOCK (id 34) is entered only from the image; inside a block that id ends the table at
    // the check for 3 and 4.
    if (id == 34 && !r.in_block()) {
      if (!r.EnterBlock(label)) return false;
      continue;
    }
    if (id == 0) continue;  // PAD
    // A PROPERTY (id 28) belongs to the last CELLNAME; one before any CELLNAME ends the table at
    // the check for 3 and 4.
    if (id == 28 && !out.cells.empty()) {
      MergeCell& cell = out.cells.back();
      bool have = false;
      uint64_t offset = 0;
      if (!ReadCellProperty(r, label, last_property, have, offset)) {
        LogError("A property of cell ", cell.name, " in the CELLNAME table of ", label,
                 " is malformed.");
        return false;
      }
      if (have) cell.offset = offset;
      r.LeaveFinishedBlock();
      continue;
    }
    // The first record that is not CELLNAME, PROPERTY, PAD or CBLOCK ends the table.
    if (id != 3 && id != 4) break;
    seen_record = true;
    if (kind != 0 && kind != id) {
      LogError("The CELLNAME table of ", label, " mixes implicit and explicit reference numbers.");
      return false;
    }
    kind = id;
    MergeCell cell;
    r.String(cell.name);
    // With implicit numbering, three CELLNAME records get the numbers 0, 1 and 2.
    cell.ref = id == 4 ? r.UInt() : next_implicit++;
    if (!r.good()) {
      LogError("A CELLNAME record of ", label, " is malformed.");
      return false;
    }
    out.cells.push_back(std::move(cell));
    r.LeaveFinishedBlock();
  }
  if (!seen_record) {
    LogError("No CELLNAME record at the CELLNAME table offset ", out.table_offset, " of ", label,
             ".");
    return false;
  }
  return true;
}

// Offsets ascending, after START, before the table, on CELL records; names
// unique within the input.
bool CheckCells(Reader& r, const std::string& label, bool sort_by_offset, MergeInput& out) {
  for (const MergeCell& cell : out.cells) {
    // An offset of zero means no S_CELL_OFFSET was read for the cell.
    if (cell.offset == 0) {
      LogError("Cell ", cell.name, " of ", label, " has no S_CELL_OFFSET.");
      return false;
    }
  }
  std::unordered_set<std::string> names;
  std::unordered_set<uint64_t> refs;
  for (const MergeCell& cell : out.cells) {
    if (!names.insert(cell.name).second) {
      LogError("Cell name ", cell.name, " occurs twice in the CELLNAME table of ", label, ".");
      return false;
    }
    if (!refs.insert(cell.ref).second) {
      LogError("Reference number ", cell.ref, " is given twice in the CELLNAME table of ", label,
               ", the second time to cell ", cell.name, ".");
      return false;
    }
  }
  // Each cell runs up to the next offset, whatever the table order.
  std::vector<MergeCell*> by_offset;
  by_offset.reserve(out.cells.size());
  for (MergeCell& cell : out.cells) by_offset.push_back(&cell);
  // Sorting pointers leaves out.cells in table order unless sort_by_offset asks otherwise.
  std::stable_sort(by_offset.begin(), by_offset.end(),
                   [](const MergeCell* a, const MergeCell* b) { return a->offset < b->offset; });
  if (by_offset.front()->offset < out.header_end) {
    LogError("The offset ", by_offset.front()->offset, " of cell ", by_offset.front()->name, " in ",
             label, " lies before the end of its START record.");
    return false;
  }
  if (by_offset.back()->offset >= out.table_offset) {
    LogError(
        "Failed to analyze file, the cell name offset table must next to the end of the last "
        "Cell's data!");
    return false;
  }
  out.first_cell = by_offset.front()->offset;
  for (size_t i = 0; i < by_offset.size(); ++i) {
    MergeCell& cell = *by_offset[i];
    // Each cell ends where the next one by offset starts, and the last at the table; for cells at
    // 100 and 250 below a table at 400, the first spans 100 to 250.
    cell.end = i + 1 < by_offset.size() ? by_offset[i + 1]->offset : out.table_offset;
    // Only a cell with a following neighbour can meet this, since the last offset lies below the
    // table offset.
    if (cell.end == cell.offset) {
      LogError("Cells ", cell.name, " and ", by_offset[i + 1]->name, " of ", label,
               " share the offset ", cell.offset, ".");
      return false;
    }
    r.Seek(cell.offset);
    const uint8_t id = r.Byte();
    uint64_t ref = 0;
    std::string name;
    // Id 13 names the cell by reference number and id 14 by string.
    if (id == 13) {
      ref = r.UInt();
    } else if (id == 14) {
      r.String(name);
    } else {
      LogError(static_cast<int>(id), " not cell record!");
      return false;
    }
    // The CELL record itself must fit inside the cell's span.
    if (!r.good() || r.offset() > cell.end) {
      LogError("The CELL record of ", cell.name, " in ", label, " is malformed.");
      return false;
    }
    // The body is copied under the table's name: it must be that cell's.
    if (id == 13 && ref != cell.ref) {
      LogError("The CELL record at offset ", cell.offset, " of ", label, " refers to cell number ",
               ref, ", not to cell ", cell.name, " (number ", cell.ref,
               ") that the CELLNAME table places there.");
      return false;
    }
    if (id == 14 && name != cell.name) {
      LogError("The CELL record at offset ", cell.offset, " of ", label, " is cell ", name,
               ", not cell ", cell.name, " that the CELLNAME table places there.");
      return false;
    }
    // header_size counts the id and the name or number; id 13 with number 5 at offset 100 ends at
    // 102, giving 2.
    cell.header_size = r.offset() - cell.offset;
  }
  // Offsets are distinct by now, so this order is strict.
  if (sort_by_offset) {
    std::stable_sort(out.cells.begin(), out.cells.end(),
                     [](const MergeCell& a, const MergeCell& b) { return a.offset < b.offset; });
  }
  return true;
}

}  // namespace

bool AnalyzeMergeInput(const char* data, size_t size, const std::string& label, bool sort_by_offset,
                       MergeInput& out) {
  // The result starts empty, so no field of an earlier call remains.
  out = MergeInput();
  try {
    // The image must hold at least the magic and the END region before any record is read.
    if (data == nullptr || size < kMagicSize + kEndSize ||
        std::memcmp(data, kMagic, kMagicSize) != 0) {
      LogError(label, " is not an OASIS image.");
      return false;
    }
    Reader r(data, size);
    if (!ReadStart(r, label, out) || !ReadEnd(r, size, label, out)) return false;
    // Without a CELLNAME table there are no cells to check.
    if (out.table_offset == 0) return true;
    if (!ReadCellNameTable(r, label, out)) return false;
    if (out.cells.empty()) return true;  // the caller reports a file without cells
    return CheckCells(r, label, sort_by_offset, out);
  } catch (const std::exception& e) {
    LogError("Failed to analyze ", label, ": ", e.what());
    return false;
  }
}

}  // namespace zoru2::oasis
