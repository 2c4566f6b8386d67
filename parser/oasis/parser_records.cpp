// The record loops of the OASIS parser: magic and START, the file-level and
// cell-level loops, CELL, PROPERTY and END, and the modal-state resets.

#include <cstdio>

#include "parser/oasis/parser.h"

namespace parser::oasis {

namespace {
// Builds the name that stands in for a reference number not yet in its table: "#\t" followed by
// the decimal number, so ref 42 gives "#\t42". Callers also record the number in the matching
// pending_refs_ set.
std::string Placeholder(uint64_t ref) { return "#\t" + std::to_string(ref); }
}  // namespace

// Returns the modal variables to their cell-start values: defined_ is zeroed, the repetition is
// marked absent, and the placement, text and geometry positions go back to 0,0. ReadCell calls it
// after CellProc, so relative coordinates in each cell start from the origin.
void Parser::ResetModalState() {
  defined_ = 0;
  repetition_present_ = false;
  placement_x_ = placement_y_ = 0;
  text_x_ = text_y_ = 0;
  geometry_x_ = geometry_y_ = 0;
}

// Full reset before a new read, called first by ReadHeader. It clears the modal state, marks the
// stream good with no pending record, selects absolute XY mode, zeroes the table offsets and name
// modes, and clears the table state.
void Parser::ResetState() {
  ResetModalState();
  good_ = true;
  pending_ = false;
  xy_absolute_ = true;
  table_offsets_ = TableOffset{};
  last_name_kind_ = 0;
  for (uint32_t& m : name_mode_) m = 0;
  ResetTableState();
  // A worker borrows the main parser's tables and must not empty them.
  if (tables_ != nullptr && tables_ == owned_tables_.get()) {
    tables_->cell_names.Clear();
    tables_->text_strings.Clear();
    tables_->prop_names.Clear();
    tables_->prop_strings.Clear();
    tables_->x_names.Clear();
  }
  // Empties each kind's set of unresolved reference numbers.
  for (auto& p : pending_refs_) p.clear();
  cell_names_seen_.clear();
  s_cell_offset_bits_ = 0;
}

// Reads exactly 13 bytes through NextByte, even if an earlier byte fails. A short input is caught
// by the good_ test after the loop, and only then are the bytes compared with the first 13 of
// kMagicBytes.
bool Parser::ReadMagic() {
  char magic[13];
  for (char& c : magic) {
    uint8_t b;
    NextByte(b);
    c = static_cast<char>(b);
  }
  if (!good_ || kMagicBytes.compare(0, 13, magic, 13) != 0) {
    Error("Format error: Magic bytes is missing.");
    return false;
  }
  return true;
}

// The first record must have id 1 and version string "1.0". The unit that follows must be at least
// 1e-6.
bool Parser::ReadStartRecord(double& unit) {
  if (!GetByte(reinterpret_cast<char&>(record_id_)) || record_id_ != 1) {
    Error("Format error: START record is expected." + std::to_string(record_id_));
    return false;
  }
  std::string version;
  GetString(version);
  if (version != "1.0") {
    Error("Format error: only version 1.0 is supported, current version is " + version + ".");
    return false;
  }
  unit = GetReal(0);
  // Written as a negated >= so that NaN is rejected too, because every comparison with NaN is
  // false. A unit of 1e-7 fails and prints as "0.000000" under %f.
  if (!(unit >= 1e-6)) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", unit);
    Error(std::string("Invalid resolution of ") + text + ".");
    return false;
  }
  return good_;
}

// The order matters: reset, leave block mode, magic bytes, MagicBytesProc, then START. A zero
// offset flag means the table offsets follow here in START. Otherwise ReadGlobalRecords reads them
// from END.
bool Parser::ReadHeader(double& unit, bool& offset_flag, uint32_t& position) {
  ResetState();
  LeaveBlockMode();
  if (!ReadMagic()) return false;
  if (!process_->MagicBytesProc()) return false;
  if (!ReadStartRecord(unit)) return false;
  // Any non-zero unsigned value counts as set.
  offset_flag = GetUInt32() != 0;
  // The position right after the flag, where the table offsets begin when they are in START.
  position = static_cast<uint32_t>(Offset());
  if (!offset_flag) {
    if (!ReadTableOffsets()) return false;
  }
  // header_end_ is where the first record after START begins.
  header_end_ = Offset();
  return good_;
}

// Dispatches file-level records by id until END, a failing reader or callback, or an unknown id.
// Only the END branch can return true, through EndProc. A drop of good_ ends the loop with false.
bool Parser::ReadGlobalRecords(bool offset_flag) {
  LeaveBlockMode();
  while (good_) {
    GetByte(reinterpret_cast<char&>(record_id_));
    bool ok;
    switch (record_id_) {
      case 0:
        ok = process_->PadProc();
        break;
      case 2: {
        // d is the offset just after the END id byte. It is taken before the table offsets are
        // read, so the offsets count inside END's fixed size.
        uint64_t d = Offset();
        if (offset_flag && !ReadTableOffsets()) return false;
        uint64_t size = InputSize();
        // END must total 256 bytes with its id byte, so exactly 255 bytes must remain after d. For
        // example, size 1000 with d 745 passes. The error reports size - d + 1, the actual length
        // including the id byte.
        if (size >= d && size - d == 255) return process_->EndProc(offset_flag, table_offsets_);
        Error("Size of END record isn't 256 bytes. It is " +
              std::to_string(static_cast<int64_t>(size - d + 1)) + " bytes.");
        return false;
      }
      // Each paired id is handled by one reader, which looks at record_id_ itself to tell the two
      // forms apart.
      case 3:
      case 4:
        ok = ReadCellName();
        break;
      case 5:
      case 6:
        ok = ReadTextString();
        break;
      case 7:
      case 8:
        ok = ReadPropName();
        break;
      case 9:
      case 10:
        ok = ReadPropString();
        break;
      case 11:
      case 12:
        ok = ReadLayerName();
        break;
      case 13:
      case 14:
        ok = ReadCell();
        break;
      case 28:
      case 29:
        // At file level, properties are reported to PropertyProc.
        ok = ReadPropertyRecord(false);
        break;
      case 30:
      case 31:
        ok = ReadXName();
        break;
      case 34:
        ok = ReadCBlock();
        break;
      default:
        Error("Invalid record type on global level " + std::to_string(record_id_) + ".");
        return false;
    }
    if (!ok) return false;
  }
  return false;
}

// Record 13 names the cell by reference number and record 14 by string. A known number yields its
// stored name and marks the entry referenced. An unknown one yields a Placeholder and records the
// number in pending_refs_[kCellName], and that placeholder is not added to cell_names_seen_.
bool Parser::ReadCell() {
  last_name_kind_ = 0;
  uint8_t id = record_id_;
  uint64_t ref = 0;
  std::string name;
  if (id == 13) {
    ref = GetUInt64();
    if (NameTable::Entry* e = tables_->cell_names.Find(ref)) {
      name = e->name;
      e->referenced = true;
      cell_names_seen_.insert(name);
    } else {
      name = Placeholder(ref);
      pending_refs_[kCellName].insert(ref);
    }
  } else {
    GetString(name);
    cell_names_seen_.insert(name);
    tables_->cell_names.MarkReferencedByName(name);
  }
  if (!good_) return false;
  if (!process_->CellProc(id, ref, name)) return false;
  // Reset after CellProc, so the body's modal values start fresh for this cell.
  ResetModalState();
  return ReadCellBody();
}

// Reads the records allowed inside a cell until an id that is not one of them. Each cell starts in
// absolute XY mode.
bool Parser::ReadCellBody() {
  xy_absolute_ = true;
  if (!good_) return false;
  while (good_) {
    GetByte(reinterpret_cast<char&>(record_id_));
    bool ok;
    switch (record_id_) {
      case 0:
        ok = process_->PadProc();
        break;
      case 15:
        ok = process_->XYAbsoluteProc();
        // The mode changes only if the client accepted the record.
        if (ok) xy_absolute_ = true;
        break;
      case 16:
        ok = process_->XYRelativeProc();
        if (ok) xy_absolute_ = false;
        break;
      case 17:
      case 18:
        ok = ReadPlacement();
        break;
      case 19:
        ok = ReadText();
        break;
      case 20:
        ok = ReadRectangle();
        break;
      case 21:
        ok = ReadPolygon();
        break;
      case 22:
        ok = ReadPath();
        break;
      case 23:
      case 24:
      case 25:
        ok = ReadTrapezoid();
        break;
      case 26:
        ok = ReadCTrapezoid();
        break;
      case 27:
        ok = ReadCircle();
        break;
      case 28:
      case 29:
        // Quiet: cell properties are parsed, which updates the last name and value list, but are
        // not reported.
        ok = ReadPropertyRecord(true);
        break;
      case 32:
        ok = ReadXElement();
        break;
      case 33:
        ok = ReadXGeometry();
        break;
      case 34:
        ok = ReadCBlock();
        break;
      default:
        // The cell ends; the record belongs to the caller's loop.
        if (!good_) return false;
        // pending_ hands the id already read to the caller's loop instead of a new byte being
        // read. In cell-offset mode it is left unset.
        if (!cell_offset_mode_) pending_ = true;
        return true;
    }
    if (!ok) return false;
  }
  return false;
}

// The type decides the encoding: 0-7 real, 8 unsigned, 9 signed, 10-12 string, 13-15 PROPSTRING
// reference. Any higher type is an error. The text and union are cleared first so that a reused
// value keeps nothing stale.
bool Parser::PropertyValueReader(PropertyValue& v) {
  v.type = GetUInt32();
  v.text.clear();
  v.unsigned_value = 0;
  if (v.type <= 7) {
    pending_ = true;  // GetReal takes the type already read
    v.real = GetReal(v.type);
  } else if (v.type == 8) {
    v.unsigned_value = GetUInt64();
  } else if (v.type == 9) {
    v.signed_value = GetInt64();
  } else if (v.type <= 12) {
    GetString(v.text);
  } else if (v.type <= 15) {
    // A reference not yet in the PROPSTRING table is kept as a number and recorded as pending.
    v.unsigned_value = GetUInt64();
    if (tables_->prop_strings.Find(v.unsigned_value) == nullptr)
      pending_refs_[kPropString].insert(v.unsigned_value);
  } else {
    Error("Invalid property value type " + std::to_string(v.type) + ".");
    return false;
  }
  return true;
}

// Info bits: 0x04 means a name follows, given by number if 0x02 is set and as a string otherwise.
// 0x01 is the standard flag. 0x08 reuses the previous value list. Otherwise the high nibble is the
// value count. For example, 0x35 gives a string name, the standard flag and three values. Without
// 0x04 the previous name is kept.
bool Parser::ReadProperty(bool quiet) {
  char c;
  GetByte(c);
  uint8_t info = static_cast<uint8_t>(c);
  uint64_t ref = 0;
  if (info & 0x04) {
    if (info & 0x02) {
      ref = GetUInt64();
      if (const NameTable::Entry* e = tables_->prop_names.Find(ref)) {
        last_property_name_ = e->name;
      } else {
        pending_refs_[kPropName].insert(ref);
        last_property_name_ = Placeholder(ref);
      }
    } else {
      GetString(last_property_name_);
    }
  }
  last_property_standard_ = (info & 0x01) != 0;
  if ((info & 0x08) == 0) {
    uint64_t count = info >> 4;
    // A nibble of 15 means the real count follows as an unsigned integer, so the nibble alone
    // covers 0 to 14.
    if (count == 15) count = GetUInt64();
    // Every value takes at least one byte.
    if (count > BytesLeft()) {
      Error("Property value count " + std::to_string(count) + " exceeds the remaining input.");
      good_ = false;
      return false;
    }
    last_value_list_.resize(count);
    for (PropertyValue& v : last_value_list_) {
      if (!PropertyValueReader(v)) return false;
      if (!good_) return false;
    }
  }
  if (!good_) return false;
  // In quiet mode the modal name and values are updated, but nothing is reported.
  if (quiet) return true;
  property_.record_id = 28;
  property_.info = info;
  // The reference number is reported only when the name was given by number.
  property_.reference_number = (info & 0x06) == 0x06 ? ref : 0;
  property_.name = last_property_name_;
  property_.values = last_value_list_;
  return process_->PropertyProc(property_);
}

// Record 29 reads no bytes and repeats the last property's name and values with info 0. In quiet
// mode it does nothing.
bool Parser::ReadPropertyRecord(bool quiet) {
  if (record_id_ == 28) return ReadProperty(quiet);
  if (quiet) return true;
  property_.record_id = 29;
  property_.info = 0;
  property_.reference_number = 0;
  property_.name = last_property_name_;
  property_.values = last_value_list_;
  return process_->PropertyProc(property_);
}

// An empty filter selects everything. Otherwise the layer must be a key and the datatype must be
// in its set. For example, a filter {5: {0, 2}} selects (5, 2) and rejects (5, 1) and (6, 0).
bool Parser::IsLayerSelected(const uint32_t& layer, const uint32_t& datatype) const {
  const auto& filter = read_option_.layer_filter;
  if (filter.empty()) return true;
  auto it = filter.find(layer);
  return it != filter.end() && it->second.count(datatype) != 0;
}

}  // namespace parser::oasis
