// Name records, table offsets, strict-mode rules and the table readers.

#include <algorithm>

#include "parser/oasis/parser.h"

namespace parser::oasis {

namespace {

// Indexed by NameKind for error and log text, so its order follows the enum; the test kind <=
// kPropName in ReadNumberedName relies on cell names, text strings and property names coming
// first.
const char* const kKindName[kNameKindCount] = {"CELLNAME",   "TEXTSTRING", "PROPNAME",
                                               "PROPSTRING", "LAYERNAME",  "XNAME"};

// Returned for a reference whose name is not known yet; reference 7, for example, gives "#", a
// tab, then "7".
std::string Placeholder(uint64_t ref) { return "#\t" + std::to_string(ref); }

}  // namespace

// Any kind not listed, the layer kind included, maps to x_names; ReadLayerName keeps layer names
// in its own maps and never calls this.
NameTable& Parser::TableOf(NameKind kind) {
  switch (kind) {
    case kCellName:
      return tables_->cell_names;
    case kTextString:
      return tables_->text_strings;
    case kPropName:
      return tables_->prop_names;
    case kPropString:
      return tables_->prop_strings;
    default:
      return tables_->x_names;
  }
}

// An unknown reference is remembered as pending, so CheckPendingAfterRead reports it unless a
// later name record of the first three kinds erases it and fills in the name.
std::string Parser::ResolveName(NameKind kind, uint64_t ref) {
  if (const NameTable::Entry* e = TableOf(kind).Find(ref)) return e->name;
  pending_refs_[kind].insert(ref);
  return Placeholder(ref);
}

// next_implicit_ starts at all ones, so the first pre-increment in ReadNumberedName wraps to 0 and
// implicit references run 0, 1, 2 and so on.
void Parser::ResetTableState() {
  for (int k = 0; k < kNameKindCount; ++k) {
    first_occurrence_[k] = 0;
    next_implicit_[k] = ~uint64_t{0};
  }
}

// Records where each kind first appears, for the table-offset check in CheckPendingAfterRead, and
// in strict mode requires every later record of a kind to follow directly on one of the same kind.
bool Parser::BeginNameRecord(NameKind kind) {
  // A record inside a compressed block counts as standing at the block.
  uint64_t at = block_mode_ ? block_offset_ : Offset() - 1;
  // Zero marks a kind not seen yet, so only the first record of each kind sets its offset.
  if (first_occurrence_[kind] == 0) {
    first_occurrence_[kind] = at;
  } else if (table_offsets_.strict[kind] == 1 &&
             last_name_kind_ != static_cast<uint32_t>(kind) + 1) {
    Error(std::string(kKindName[kind]) + " is outside table in strict mode.");
    return false;
  }
  // last_name_kind_ holds kind + 1, keeping 0 free for no name record; in strict CELLNAME mode the
  // sequence CELLNAME, PROPNAME, CELLNAME fails on the second CELLNAME because the PROPNAME stored
  // 3, not 1.
  last_name_kind_ = static_cast<uint32_t>(kind) + 1;
  return true;
}

// Only XNAME callbacks receive the attribute; the other kinds drop it.
bool Parser::CallNameProc(NameKind kind, uint8_t id, uint64_t attribute, uint64_t ref,
                          const std::string& name) {
  switch (kind) {
    case kCellName:
      return process_->CellNameProc(id, ref, name);
    case kTextString:
      return process_->TextStringProc(id, ref, name);
    case kPropName:
      return process_->PropNameProc(id, ref, name);
    case kPropString:
      return process_->PropStringProc(id, ref, name);
    default:
      return process_->XNameProc(id, attribute, ref, name);
  }
}

// Reads one numbered name record of either form: id equal to implicit_id means the reference
// number is the next implicit one, while the other id carries an explicit reference after the
// string. The order of reads is attribute (XNAME only), string, then reference.
bool Parser::ReadNumberedName(NameKind kind, uint8_t implicit_id) {
  const uint8_t id = record_id_;
  if (!BeginNameRecord(kind)) return false;
  const std::string k = kKindName[kind];
  uint64_t attribute = kind == kXName ? GetUInt64() : 0;
  std::string name;
  GetString(name);
  NameTable& table = TableOf(kind);
  // Each lambda logs its error and returns false, so a check can end the record in one return.
  auto mixing = [&] {
    Error("Explicit and implicit " + k + " modes cannot be mixed.");
    return false;
  };
  auto same_name = [&](uint64_t r) {
    Error("Same " + k + " cannot have different reference numbers. Current reference number is " +
          std::to_string(r) + " and current " + k + " is " + name + ".");
    return false;
  };
  auto different_names = [&](uint64_t r) {
    Error("Different " + k + "s cannot have same reference number. Current reference number is " +
          std::to_string(r) + " and current " + k + " is " + name + ".");
    return false;
  };
  uint64_t ref;
  if (id == implicit_id) {
    // name_mode_ is 1 once a kind uses explicit references and 2 once it uses implicit ones;
    // meeting the other form afterwards fails.
    if (name_mode_[kind] == 1) return mixing();
    name_mode_[kind] = 2;
    // An implicit XNAME whose name is already stored takes no number, stores nothing and reaches
    // no callback.
    if (kind == kXName && table.HasName(name)) return good_;
    ref = ++next_implicit_[kind];
    if (kind != kXName && read_option_.check_names && table.HasNameUnderOther(name, ref))
      return same_name(ref);
  } else {
    if (name_mode_[kind] == 2) return mixing();
    name_mode_[kind] = 1;
    ref = GetUInt64();
    // XNAME always checks that one name keeps one reference; the other kinds check this only when
    // check_names is set.
    bool check_same = read_option_.check_names || kind == kXName;
    const NameTable::Entry* existing = table.Find(ref);
    bool differs = existing != nullptr && existing->name != name;
    // Both errors may apply; PROPSTRING reports a changed name first, the other kinds report a
    // reused name first, and only one error is ever logged.
    if (kind == kPropString) {
      if (differs) return different_names(ref);
      if (check_same && table.HasNameUnderOther(name, ref)) return same_name(ref);
    } else {
      if (check_same && table.HasNameUnderOther(name, ref)) return same_name(ref);
      if (differs) return different_names(ref);
    }
  }
  // Failures of the stream reads above show up only here, after the consistency checks.
  if (!good_) return false;
  if (kind <= kPropName) {
    // A reference already used before its name arrived is filled in; for cell names it is also
    // marked as referenced.
    if (pending_refs_[kind].erase(ref) != 0) {
      NameTable::Entry& e = table.Assign(ref, name);
      if (kind == kCellName) e.referenced = true;
    } else if (table.Find(ref) == nullptr) {
      // A CELLNAME that follows its cell, read by name, stores nothing.
      if (kind != kCellName || cell_names_seen_.count(name) == 0) table.Insert(ref, name);
    }
  } else {
    table.Insert(ref, name);
  }
  // When the callback refuses the record, the modal state is kept and last_cellname_name_ keeps
  // the previous name.
  if (!CallNameProc(kind, id, attribute, ref, name)) return false;
  ResetModalState();
  // ReadCellNameTable uses this name for S_CELL_OFFSET pairs and for the missing-offset warning.
  if (kind == kCellName) last_cellname_name_ = name;
  return true;
}

// Implicit ids are 3, 5, 7, 9 and 30; the explicit form of each is the next id, as the pairs in
// ReadTableAt show.
bool Parser::ReadCellName() { return ReadNumberedName(kCellName, 3); }
bool Parser::ReadTextString() { return ReadNumberedName(kTextString, 5); }
bool Parser::ReadPropName() { return ReadNumberedName(kPropName, 7); }
bool Parser::ReadPropString() { return ReadNumberedName(kPropString, 9); }
bool Parser::ReadXName() { return ReadNumberedName(kXName, 30); }

bool Parser::ReadLayerName() {
  const uint8_t id = record_id_;
  if (!BeginNameRecord(kLayerName)) return false;
  std::string name;
  GetString(name);
  Interval layers, types;
  if (!GetInterval(layers) || !GetInterval(types)) return false;
  if (!good_) return false;
  // Id 11 fills layer_names and any other id fills text_layer_names; each name keeps a list, so
  // repeating a name appends another pair of intervals.
  LayerNameMap& map = id == 11 ? tables_->layer_names : tables_->text_layer_names;
  map[name].emplace_back(layers, types);
  if (!process_->LayerNameProc(id, name, layers, types)) return false;
  ResetModalState();
  return true;
}

// Reads six flag and offset pairs in NameKind order; a flag above 1 stops the read at that kind,
// leaving later kinds as they were.
bool Parser::ReadTableOffsets() {
  for (int k = 0; k < kNameKindCount; ++k) {
    uint32_t flag = GetUInt32();
    uint64_t offset = GetUInt64();
    if (flag > 1) {
      Error(std::string(kKindName[k]) + " offset table has unexpected strict mode.");
      return false;
    }
    table_offsets_.strict[k] = flag;
    table_offsets_.offset[k] = offset;
  }
  return good_;
}

// The CELLNAME table must be strict with a nonzero offset; any other kind fails only when it has
// an offset without the strict flag, so strict 0 with offset 0 passes while strict 0 with offset
// 500 fails.
bool Parser::IsStrictMode() const {
  if (table_offsets_.strict[kCellName] != 1 || table_offsets_.offset[kCellName] == 0) return false;
  for (int k = 1; k < kNameKindCount; ++k) {
    if (table_offsets_.strict[k] != 1 && table_offsets_.offset[k] != 0) return false;
  }
  return true;
}

// A table that is not strict or has no offset counts as read. Records are read until one is
// neither a CBLOCK nor one of the two ids; running out of input also ends the table without
// failing.
bool Parser::ReadTableAt(NameKind kind, uint8_t id_a, uint8_t id_b, bool (Parser::*reader)()) {
  if (table_offsets_.strict[kind] == 0 || table_offsets_.offset[kind] == 0) return true;
  if (!SeekAbsolute(table_offsets_.offset[kind])) {
    Error(std::string(kKindName[kind]) + " table offset " +
          std::to_string(table_offsets_.offset[kind]) + " lies outside the file.");
    return false;
  }
  for (;;) {
    // The id goes into record_id_ because the reader takes the record's form from it.
    GetByte(reinterpret_cast<char&>(record_id_));
    if (!good_) return true;
    if (record_id_ == 34) {
      if (!ReadCBlock()) return false;
    } else if (record_id_ == id_a || record_id_ == id_b) {
      if (!(this->*reader)()) return false;
    } else {
      return true;
    }
  }
}

bool Parser::ReadPropNameTable() { return ReadTableAt(kPropName, 7, 8, &Parser::ReadPropName); }
bool Parser::ReadTextStringTable() {
  return ReadTableAt(kTextString, 5, 6, &Parser::ReadTextString);
}
bool Parser::ReadPropStringTable() {
  return ReadTableAt(kPropString, 9, 10, &Parser::ReadPropString);
}
bool Parser::ReadLayerNameTable() {
  return ReadTableAt(kLayerName, 11, 12, &Parser::ReadLayerName);
}
bool Parser::ReadXNameTable() { return ReadTableAt(kXName, 30, 31, &Parser::ReadXName); }

// Tables are read as property names, property strings, layer names, text strings (unless
// skip_texts) and XNAMEs, stopping at the first failure.
bool Parser::ReadNameTables() {
  bool ok = ReadPropNameTable() && ReadPropStringTable() && ReadLayerNameTable();
  if (ok && !read_option_.skip_texts) ok = ReadTextStringTable();
  return ok && ReadXNameTable();
}

// Unlike ReadTableAt, a missing CELLNAME table fails. Bit 0 of s_cell_offset_bits_ means the
// current cell name has no S_CELL_OFFSET yet, and bit 1 means an earlier one lacked it. Names A,
// B, C with only A followed by S_CELL_OFFSET give bits 1, 0, 1, then 3 with a warning for B when C
// arrives.
bool Parser::ReadCellNameTable() {
  if (table_offsets_.strict[kCellName] == 0 || table_offsets_.offset[kCellName] == 0) return false;
  if (!SeekAbsolute(table_offsets_.offset[kCellName])) {
    Error("CELLNAME table offset " + std::to_string(table_offsets_.offset[kCellName]) +
          " lies outside the file.");
    return false;
  }
  auto missing_warning = [this] {
    WriteLog(kLogWarning, "This cell '" + last_cellname_name_ + "' has no S_CELL_OFFSET property.");
  };
  for (bool more = true; more;) {
    GetByte(reinterpret_cast<char&>(record_id_));
    if (!good_) break;
    switch (record_id_) {
      case 34:
        if (!ReadCBlock()) return false;
        break;
      case 3:
      case 4:
        // last_cellname_name_ still holds the previous cell here, because ReadCellName below
        // replaces it.
        if (s_cell_offset_required_ && (s_cell_offset_bits_ & 1)) missing_warning();
        if (!ReadCellName()) return false;
        s_cell_offset_bits_ |= (s_cell_offset_bits_ & 1) << 1;
        s_cell_offset_bits_ |= 1;
        break;
      case 28:
      case 29:
        if (!ReadPropertyRecord(false)) return false;
        if (last_property_name_ == "S_CELL_OFFSET") {
          // Only a single nonzero unsigned value is reported; pairs go to pair_output_ when set,
          // plain offsets otherwise. The property clears bit 0 either way.
          if (last_value_list_.size() == 1 && last_value_list_[0].unsigned_value != 0) {
            uint64_t v = last_value_list_[0].unsigned_value;
            if (pair_output_ != nullptr) {
              pair_output_->emplace_back(last_cellname_name_, v);
            } else if (offset_output_ != nullptr) {
              offset_output_->push_back(v);
            }
          }
          s_cell_offset_bits_ &= ~1u;
        }
        break;
      default:
        more = false;
    }
  }
  // Without the requirement, cells lacking offsets do not fail the read; Parse sees the nonzero
  // bits and reads sequentially.
  if (!s_cell_offset_required_ || s_cell_offset_bits_ == 0) return true;
  // Only the last cell is still unreported; an earlier one was named when the
  // next CELLNAME arrived.
  if (s_cell_offset_bits_ & 1) missing_warning();
  return false;
}

// Only the first three kinds are checked for references left without names. A strict table whose
// offset differs from where its first record was met only draws a warning.
bool Parser::CheckPendingAfterRead() {
  struct Check {
    NameKind kind;
    const char* each;
    const char* summary;
  };
  static const Check kChecks[] = {
      {kCellName, "No cell name defined for cell name id ", "Some cell name id is without name."},
      {kTextString, "No text string defined for text string id ",
       "Some text string id is without string."},
      {kPropName, "No property name defined for property name id ",
       "Some property name id is without name."},
  };
  bool ok = true;
  for (const Check& c : kChecks) {
    const auto& pending = pending_refs_[c.kind];
    if (pending.empty()) continue;
    std::vector<uint64_t> sorted(pending.begin(), pending.end());
    // Sorting lists the unnamed references in ascending order.
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t r : sorted) Error(c.each + std::to_string(r) + ".");
    Error(c.summary);
    ok = false;
  }
  for (int k = 0; k < kNameKindCount; ++k) {
    if (first_occurrence_[k] != 0 && first_occurrence_[k] != table_offsets_.offset[k] &&
        table_offsets_.strict[k] == 1) {
      WriteLog(kLogWarning, std::string(kKindName[k]) +
                                " table offset does not match first occurrence of " + kKindName[k] +
                                " in strict mode - " + std::to_string(table_offsets_.offset[k]) +
                                " vs " + std::to_string(first_occurrence_[k]) + ".");
    }
  }
  return ok;
}

}  // namespace parser::oasis
