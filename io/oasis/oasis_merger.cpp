// Merging OASIS files by copying cell bytes under one new numbering.

#include "io/oasis/oasis_merger.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "core/replacing_file.h"
#include "io/oasis/oasis_merge_input.h"
#include "io/oasis/oasis_writer.h"
#include "parser/oasis/parser.h"

namespace zoru2::oasis {

namespace {

// Written first in the PROPNAME table, so it gets reference number 0; the S_CELL_OFFSET property
// of every merged CELLNAME record refers to it by that 0, and the file properties take 1 and up.
constexpr const char* kCellOffsetName = "S_CELL_OFFSET";

// A file mapped read-only for the time of one AddMergeFile.
class MappedFile {
 public:
  // Any failure (open, fstat, a file that is not regular, an empty file, mmap) leaves data_ null,
  // which the caller reports as an unreadable file. The descriptor is closed at once because a
  // POSIX mapping stays valid after its descriptor is closed.
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<size_t>(st.st_size);
        ::madvise(p, size_, MADV_SEQUENTIAL);
      }
    }
    ::close(fd);
  }
  // Unmaps only what the constructor mapped, so a failed open needs no cleanup.
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  // Copying would unmap the same pages twice.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

// Holds the state of one merge. The names map in writer_ and cell_counter_ must grow together:
// each StartCell is paired with one AddName, so the name numbered i is the cell whose record
// starts at cell_offsets_out_[i].
class OasisMerger::Impl {
 public:
  bool StartMergeFiles(const StartMergeOption& option);
  bool AddMergeFile(const char* data, size_t size, const std::string& label, bool from_file,
                    const std::unordered_set<std::string>& cells_to_skip);
  bool AddParentCell(const std::string& name, const Instances& instances);
  bool EndMergeFiles(const EndMergeOption& option);

 private:
  // Refuses any call that is not preceded by a successful StartMergeFiles.
  bool Started() const {
    if (file_.IsOpen()) return true;
    LogError("No merge has been started.");
    return false;
  }
  // Cells to copy of a checked input: skipped ones out, no name merged twice.
  bool SelectCells(const MergeInput& input, const std::unordered_set<std::string>& skip,
                   std::vector<const MergeCell*>& out) const;
  void CopyInput(const char* data, const std::vector<const MergeCell*>& cells);
  // A new CELL record by number; the cell's offset is kept.
  void StartCell();
  // Adds a merged name under the next number.
  void AddName(const std::string& name) {
    OasisWriter::NameMap& names = *writer_.cell_names_;
    names.emplace(name, names.size());
  }
  void WriteOwnHeader();
  void WriteMergeProperties();
  void WriteMergeCellNames();
  void WriteMergeLayerNames(const EndMergeOption& option);
  void WriteMergePropNames();
  void LogDiskFull() const {
    LogError("Write oasis file failed, the disk has no space, current file size: ",
             writer_.Position(), " bytes.");
  }

  // A copy is kept because parent_cell_name and file_properties are used only later, by
  // AddMergeFile and EndMergeFiles.
  StartMergeOption option_;
  ReplacingFile file_;
  OasisWriter writer_;
  // The reference number of the next CELL record; it equals the number of StartCell calls so far.
  uint64_t cell_counter_ = 0;
  // Where each written CELL record starts, indexed by its reference number; these become the
  // S_CELL_OFFSET values in the CELLNAME table.
  std::vector<uint64_t> cell_offsets_out_;
  // File property names in the order they were written; the name at index i has PROPNAME reference
  // i + 1.
  std::vector<std::string> property_names_;
  // Stays true until the first input's header is copied. EndMergeFiles uses it to write a header
  // of its own when nothing was merged.
  bool first_file_ = true;
  // The first input's unit. Every later input must match it exactly, as doubles compared with !=.
  double unit_ = 0;
};

// Calling this again aborts a merge that is still open and drops its output. It then resets every
// piece of per-merge state, so one merger can run merges one after another.
bool OasisMerger::Impl::StartMergeFiles(const StartMergeOption& option) {
  if (file_.IsOpen()) file_.Abort();
  option_ = option;
  if (!file_.Open(option.output_path)) {
    LogError("Failed to open write file ", option.output_path, ".");
    return false;
  }
  writer_.SetFileSink(&file_);
  writer_.SetUseCBlock(true);
  writer_.ResetWriteMemories();
  cell_counter_ = 0;
  cell_offsets_out_.clear();
  property_names_.clear();
  first_file_ = true;
  unit_ = 0;
  return true;
}

// Only reads state, so a refused input changes nothing. Skipped names are dropped whether or not
// they were merged before. For example, if A and B are merged and the next input has B and C with
// skip {B}, only C is selected; without the skip the whole input is refused.
bool OasisMerger::Impl::SelectCells(const MergeInput& input,
                                    const std::unordered_set<std::string>& skip,
                                    std::vector<const MergeCell*>& out) const {
  const OasisWriter::NameMap& names = *writer_.cell_names_;
  for (const MergeCell& cell : input.cells) {
    if (skip.count(cell.name) != 0) continue;
    if (names.count(cell.name) != 0) {
      LogError("Cell ", cell.name, " has been merged already.");
      LogError("Cells and offsets are wrong.");
      return false;
    }
    out.push_back(&cell);
  }
  return true;
}

// Every check (analysis, at least one cell, the unit, duplicate names) runs before the first byte
// is written, so a refused input leaves the output as it was. from_file also serves as
// sort_by_offset: mapped files are taken in offset order and memory images in table order.
bool OasisMerger::Impl::AddMergeFile(const char* data, size_t size, const std::string& label,
                                     bool from_file,
                                     const std::unordered_set<std::string>& cells_to_skip) {
  if (!Started()) return false;
  const std::string failed = from_file ? "Failed to analyze file:" + label
                                       : std::string("Failed to analyze file from memory.");
  MergeInput input;
  if (!AnalyzeMergeInput(data, size, label, from_file, input)) {
    LogError(failed);
    return false;
  }
  if (input.cells.empty()) {
    LogError("Failed to analyze file, there's no Cell in file:", label);
    return false;
  }
  if (!first_file_ && input.unit != unit_) {
    LogError("Cannot merge ", label, ": its unit ", input.unit, " differs from the first input's ",
             unit_, ".");
    LogError(failed);
    return false;
  }
  std::vector<const MergeCell*> cells;
  if (!SelectCells(input, cells_to_skip, cells)) {
    LogError("Failed to merge file.");
    return false;
  }
  if (first_file_) {
    // Everything before the first cell: magic, START and what follows it.
    writer_.PutBytes(data, input.first_cell);
    // The file properties are written once, between the copied header and the first cell.
    WriteMergeProperties();
    first_file_ = false;
    unit_ = input.unit;
  }
  CopyInput(data, cells);
  // Write errors are only looked at after the whole input, and every writer failure is reported as
  // a full disk.
  if (writer_.failed()) {
    LogDiskFull();
    return false;
  }
  return true;
}

// Each cell gets the next number, and its old CELL header (with the input's name or number) is
// replaced by a CELL-by-number record. Only the body is copied: for offset 100, header_size 5 and
// end 400, bytes 105 to 399 (295 bytes) are copied.
void OasisMerger::Impl::CopyInput(const char* data, const std::vector<const MergeCell*>& cells) {
  for (const MergeCell* cell : cells) {
    AddName(cell->name);
    StartCell();
    const uint64_t begin = cell->offset + cell->header_size;
    writer_.PutBytes(data + begin, cell->end - begin);
  }
}

// The position is taken before the record byte, so S_CELL_OFFSET points at the CELL record itself.
// The writer's modal state is reset because OASIS resets modal variables at each CELL record, and
// placements the writer adds later must not rely on values from before it.
void OasisMerger::Impl::StartCell() {
  cell_offsets_out_.push_back(writer_.Position());
  writer_.PutByte(static_cast<char>(kRecordCellByNumber));
  writer_.PutUInt64(cell_counter_++);
  writer_.ResetModalState();
}

// All checks come before StartCell, so a refusal writes nothing. The parent's own name is added
// only after its placements, so an instance naming the parent itself fails the merged-name check.
bool OasisMerger::Impl::AddParentCell(const std::string& name, const Instances& instances) {
  if (!Started()) return false;
  if (name.empty()) {
    LogError("Can not add a parent cell with empty cell name.");
    return false;
  }
  if (instances.empty()) {
    LogError("Can not add a parent cell with empty instances info.");
    return false;
  }
  if (first_file_) {
    LogError("Can not add parent cell ", name, " before a file has been merged.");
    return false;
  }
  const OasisWriter::NameMap& names = *writer_.cell_names_;
  if (names.count(name) != 0) {
    LogError("Can not add parent cell ", name, ": a cell of that name has been merged already.");
    return false;
  }
  for (const auto& instance : instances) {
    if (names.count(instance.first) == 0) {
      LogError("Can not add parent cell ", name, ": cell ", instance.first,
               " has not been merged.");
      return false;
    }
  }
  // StartCell takes cell_counter_ before AddName runs, and both equal the size of the names map,
  // so the parent's number and record match.
  StartCell();
  for (const auto& [cell, transformation] : instances) {
    if (!writer_.WritePlacement(cell, transformation, nullptr)) return false;
  }
  AddName(name);
  if (writer_.failed()) {
    LogDiskFull();
    return false;
  }
  return true;
}

// Used only when no input was merged. It writes version "1.0", unit 1000 and offset flag 1, which
// places the table offsets in END as WriteEnd writes them.
void OasisMerger::Impl::WriteOwnHeader() {
  writer_.PutBytes(parser::oasis::kMagicBytes.data(), parser::oasis::kMagicBytes.size());
  writer_.PutByte(static_cast<char>(kRecordStart));
  writer_.PutString("1.0");
  writer_.PutDouble(1000);
  writer_.PutUInt32(1);
}

// Info byte: the value count goes in the top four bits, and 15 there means the count follows. 0x06
// marks an explicit name given by reference number, and s sets the standard bit. For example, 3
// values of a property that is not standard give 0x36; 20 values of a standard one give 0xF7 and
// then 20. Every value is written as type 9, a signed integer.
void OasisMerger::Impl::WriteMergeProperties() {
  // Sorted, so that the same options give the same bytes.
  std::vector<const std::pair<const std::string, std::vector<long>>*> entries;
  for (const auto& entry : option_.file_properties) {
    if (!entry.first.empty()) entries.push_back(&entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) {
    const auto& standard = kStandardPropertyNames;
    const uint8_t s =
        std::find(standard.begin(), standard.end(), entry->first) != standard.end() ? 1 : 0;
    // Pushing the name first makes property_names_.size() the reference number that
    // WriteMergePropNames gives this name.
    property_names_.push_back(entry->first);
    const size_t n = entry->second.size();
    const uint8_t info = n < 15 ? static_cast<uint8_t>((n << 4) | 0x06 | s) : (0xF6 | s);
    writer_.PutByte(static_cast<char>(kRecordProperty));
    writer_.PutByte(static_cast<char>(info));
    writer_.PutUInt64(property_names_.size());
    if (n >= 15) writer_.PutUInt64(n);
    for (long v : entry->second) {
      writer_.PutUInt32(9);
      writer_.PutInt64(v);
    }
  }
}

// Inverts the name-to-number map; numbers are dense from 0 because each one was names.size() when
// it was added. The records carry no number, so their order gives the numbers: the i-th record
// must name cell i. Each record carries one standard property (0x17), S_CELL_OFFSET by reference
// 0, with a type-8 unsigned value, the record's new offset.
void OasisMerger::Impl::WriteMergeCellNames() {
  const OasisWriter::NameMap& names = *writer_.cell_names_;
  std::vector<const std::string*> by_number(names.size());
  for (const auto& [name, number] : names) by_number[number] = &name;
  writer_.table_offsets_.offset[parser::oasis::kCellName] = writer_.Position();
  writer_.StartCBlock();
  for (size_t i = 0; i < by_number.size(); ++i) {
    writer_.PutRecordId(static_cast<char>(kRecordCellName));
    writer_.PutString(*by_number[i]);
    writer_.PutByte(static_cast<char>(kRecordProperty));
    writer_.PutByte(0x17);
    writer_.PutUInt32(0);
    writer_.PutUInt32(8);
    writer_.PutUInt64(cell_offsets_out_[i]);
  }
  writer_.EndCBlock();
}

// Interval type 3 names one exact value, so each record names exactly one layer and datatype. The
// table offset is recorded only when the first record with a name is written; pairs with an empty
// name are skipped.
void OasisMerger::Impl::WriteMergeLayerNames(const EndMergeOption& option) {
  writer_.StartCBlock();
  bool first = true;
  for (const auto& [layer, name] : option.layer_names) {
    if (name.empty()) continue;
    if (first) {
      writer_.table_offsets_.offset[parser::oasis::kLayerName] = writer_.Position();
      first = false;
    }
    writer_.PutRecordId(static_cast<char>(kRecordLayerName));
    writer_.PutString(name);
    writer_.PutUInt32(3);
    writer_.PutUInt32(layer.layer);
    writer_.PutUInt32(3);
    writer_.PutUInt32(layer.datatype);
  }
  writer_.EndCBlock();
}

// S_CELL_OFFSET first gives it number 0, and the file properties follow in write order as 1 to n.
// Both match the references written by WriteMergeCellNames and WriteMergeProperties.
void OasisMerger::Impl::WriteMergePropNames() {
  writer_.table_offsets_.offset[parser::oasis::kPropName] = writer_.Position();
  writer_.StartCBlock();
  writer_.PutRecordId(static_cast<char>(kRecordPropName));
  writer_.PutString(kCellOffsetName);
  for (const std::string& name : property_names_) {
    writer_.PutRecordId(static_cast<char>(kRecordPropName));
    writer_.PutString(name);
  }
  writer_.EndCBlock();
}

// Writes the parent, then the tables after every cell so that every cell offset is known, then
// END. A failed placement or write aborts the output; success returns the Commit result.
bool OasisMerger::Impl::EndMergeFiles(const EndMergeOption& option) {
  if (!Started()) return false;
  if (first_file_) WriteOwnHeader();
  OasisWriter::NameMap& names = *writer_.cell_names_;
  if (names.count(option_.parent_cell_name) == 0) {
    // The parent places every cell in number order, so the same inputs give
    // the same file.
    std::vector<const std::string*> by_number(names.size());
    // by_number is built before the parent's name is added, so the parent never places itself.
    for (const auto& [name, number] : names) by_number[number] = &name;
    StartCell();
    for (const std::string* name : by_number) {
      if (!writer_.WritePlacement(*name, SimpleTransformation{}, nullptr)) {
        file_.Abort();
        return false;
      }
    }
    AddName(option_.parent_cell_name);
  }
  // Clears the table offsets before the three table writers record theirs for WriteEnd.
  writer_.ResetTableOffset();
  WriteMergeCellNames();
  WriteMergeLayerNames(option);
  WriteMergePropNames();
  writer_.WriteEnd();
  if (writer_.failed()) {
    LogDiskFull();
    file_.Abort();
    return false;
  }
  return file_.Commit();
}

OasisMerger::OasisMerger() : impl_(std::make_unique<Impl>()) {}
OasisMerger::~OasisMerger() = default;

// Each public call catches std::exception and reports it as an ERROR with a false result.
bool OasisMerger::StartMergeFiles(const StartMergeOption& option) {
  try {
    return impl_->StartMergeFiles(option);
  } catch (const std::exception& e) {
    LogError("Failed to start the merge: ", e.what());
    return false;
  }
}

bool OasisMerger::AddMergeFile(const std::string& path) { return AddMergeFile(path, {}); }

bool OasisMerger::AddMergeFile(const std::string& path,
                               const std::unordered_set<std::string>& cells_to_skip) {
  try {
    // The mapping lives only for this call; the input's bytes are written out before it is
    // unmapped on return or on an exception.
    MappedFile file(path);
    if (file.data() == nullptr) {
      LogError("Cannot read ", path, ".");
      LogError("Failed to analyze file:", path);
      return false;
    }
    return impl_->AddMergeFile(file.data(), file.size(), path, true, cells_to_skip);
  } catch (const std::exception& e) {
    LogError("Failed to merge ", path, ": ", e.what());
    return false;
  }
}

bool OasisMerger::AddMergeFile(const char* data, unsigned long size) {
  try {
    if (data == nullptr) {
      LogError("Failed to analyze file from memory.");
      return false;
    }
    // A memory image has no skip list and keeps the order of its CELLNAME table.
    return impl_->AddMergeFile(data, size, "the memory image", false, {});
  } catch (const std::exception& e) {
    LogError("Failed to merge a memory image: ", e.what());
    return false;
  }
}

bool OasisMerger::AddParentCell(const std::string& name, const Instances& instances) {
  try {
    return impl_->AddParentCell(name, instances);
  } catch (const std::exception& e) {
    LogError("Failed to add parent cell ", name, ": ", e.what());
    return false;
  }
}

bool OasisMerger::EndMergeFiles(const EndMergeOption& option) {
  try {
    return impl_->EndMergeFiles(option);
  } catch (const std::exception& e) {
    LogError("Failed to end the merge: ", e.what());
    return false;
  }
}

}  // namespace zoru2::oasis
