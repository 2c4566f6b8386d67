// Single cells of one OASIS file by offset, from one opened input.

#include "io/oasis/oasis_cell_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <unordered_set>

#include "core/log.h"
#include "io/oasis/oasis_impl.h"
#include "io/oasis/oasis_processor.h"
#include "model/layout.h"
#include "model/layout_update.h"
#include "parser/common/gz_file.h"
#include "parser/oasis/process.h"

namespace zoru2::oasis {

namespace {

// The processor of one ReadCell: refuses a CELL record of any other cell
// before a byte of its body is read.
class NamedCellProcessor : public OasisProcessor<Layout> {
 public:
  explicit NamedCellProcessor(const std::string& expected) : expected_(expected) {}

  bool CellProc(uint8_t record_id, uint64_t ref, const std::string& name) override {
    if (name != expected_) {
      found_ = true;
      found_id_ = record_id;
      found_ref_ = ref;
      found_name_ = name;
      return false;
    }
    return OasisProcessor<Layout>::CellProc(record_id, ref, name);
  }

  // Whether a CELL record of another cell stopped the read; the ERROR line
  // then says what the record holds.
  bool WrongCell(const std::string& path, uint64_t offset) const {
    if (!found_) return false;
    // Unresolved reference numbers come as "#\t<number>" (see the processor).
    const bool unnamed = found_id_ == 13 && found_name_.rfind("#\t", 0) == 0;
    if (unnamed) {
      LogError("The CELL record at offset ", offset, " of ", path, " refers to cell number ",
               found_ref_, ", which the CELLNAME table does not name; the table places cell ",
               expected_, " there.");
    } else {
      LogError("The CELL record at offset ", offset, " of ", path, " is cell ", found_name_,
               ", not cell ", expected_, " that the CELLNAME table places there.");
    }
    return true;
  }

 private:
  const std::string& expected_;
  bool found_ = false;
  uint8_t found_id_ = 0;
  uint64_t found_ref_ = 0;
  std::string found_name_;
};

exchange::oasis::OasisReadOption RecordReaderOption(const OasisReadOption& option) {
  exchange::oasis::OasisReadOption r;
  r.skip_texts = option.skip_text;
  for (const auto& [layer, types] : option.layer_filter) r.layer_filter[layer] = types;
  return r;
}

}  // namespace

// The file mapped read-only for the life of the reader. The descriptor stays
// open so that a load can tell whether the file changed under the mapping:
// bytes of a file cut short would fault where the mapping reads them.
struct OasisCellReader::Mapping {
  const char* data = nullptr;
  size_t size = 0;
  int fd = -1;
  struct timespec modified = {};

  explicit Mapping(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data = static_cast<const char*>(p);
        size = static_cast<size_t>(st.st_size);
        modified = st.st_mtim;
      }
    }
  }
  ~Mapping() {
    if (data != nullptr) ::munmap(const_cast<char*>(data), size);
    if (fd >= 0) ::close(fd);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // The file still has the size and time it had when it was mapped.
  bool Unchanged() const {
    struct stat st;
    return ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == size &&
           st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
  }
};

// One record reader borrowing the kept name tables, with its own block
// budget (one read's worth, as each load had when it read the file itself).
struct OasisCellReader::Worker {
  LoggingParser parser{true};
  std::atomic<uint64_t> block_memory_left{0};
};

OasisCellReader::OasisCellReader() = default;

OasisCellReader::~OasisCellReader() {
  // Workers borrow main_'s tables and read mapping_'s bytes: they go first.
  idle_.clear();
}

OasisCellReader::OpenResult OasisCellReader::Open(const std::string& path,
                                                  const OasisReadOption& option) {
  // A reader opened before starts over: its workers go with its input.
  idle_.clear();
  main_.reset();
  mapping_.reset();
  image_ = nullptr;
  image_size_ = 0;
  path_ = path;
  option_ = option;
  cells_.clear();
  main_ = std::make_unique<LoggingParser>(false);
  const bool gzip = parser::common::IsGzFile(path);
  if (!gzip) {
    mapping_ = std::make_unique<Mapping>(path);
    if (mapping_->data != nullptr) {
      image_ = mapping_->data;
      image_size_ = mapping_->size;
    }
  }
  if (image_ != nullptr) {
    main_->SetBuffer(image_, image_size_);
  } else {
    main_->SetFileName(path);
  }
  parser::oasis::Process plain;
  main_->SetProcess(&plain);
  main_->SetReadOption(RecordReaderOption(option));
  double unit = 0;
  bool offset_flag = false;
  uint32_t position = 0;
  std::vector<std::pair<std::string, uint64_t>> pairs;
  bool ok = main_->Open(1) && main_->ReadHeader(unit, offset_flag, position);
  if (ok && offset_flag) ok = main_->SeekToEndRecord() && main_->ReadTableOffsets();
  ok = ok && main_->ReadTablesForThreads(&pairs, false);
  main_->SetProcess(nullptr);
  if (!ok) return OpenResult::kNoCellOffsets;
  unit_ = unit;
  if (gzip) {
    // Every worker reads the image inflated once here.
    uint64_t size = 0;
    image_ = main_->InflatedImage(size);
    image_size_ = size;
  } else {
    main_->CloseInput();
  }
  // A name under two reference numbers, or with two offsets, leaves no way
  // to tell which record is the cell's.
  const parser::oasis::NameTable& names = main_->name_tables().cell_names;
  for (const auto& [ref, entry] : names.entries()) {
    if (names.HasNameUnderOther(entry.name, ref)) {
      LogError("Cell name ", entry.name, " occurs twice in the CELLNAME table of ", path, ".");
      return OpenResult::kRefused;
    }
  }
  std::unordered_set<std::string> seen;
  for (const auto& [name, offset] : pairs) {
    if (!seen.insert(name).second) {
      LogError("Cell name ", name, " occurs twice in the CELLNAME table of ", path, ".");
      return OpenResult::kRefused;
    }
  }
  cells_ = std::move(pairs);
  return OpenResult::kOpened;
}

std::unique_ptr<OasisCellReader::Worker> OasisCellReader::TakeWorker() {
  {
    std::lock_guard<std::mutex> lock(idle_mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Worker> worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
  }
  auto worker = std::make_unique<Worker>();
  LoggingParser& p = worker->parser;
  p.ShareNameTables(main_.get());
  p.SetReadOption(main_->read_option());
  if (image_ != nullptr) {
    p.SetBuffer(image_, image_size_);
  } else {
    p.SetFileName(path_);
  }
  p.SetBlockMemoryBudget(&worker->block_memory_left, option_.max_block_memory);
  return worker;
}

void OasisCellReader::ReturnWorker(std::unique_ptr<Worker> worker) {
  std::lock_guard<std::mutex> lock(idle_mutex_);
  idle_.push_back(std::move(worker));
}

std::unique_ptr<Layout> OasisCellReader::ReadCell(const std::string& name, uint64_t offset) {
  if (main_ == nullptr || cells_.empty()) {
    LogError("The OASIS cell reader has no open file.");
    return nullptr;
  }
  if (mapping_ != nullptr && mapping_->data != nullptr && !mapping_->Unchanged()) {
    LogError("The OASIS file ", path_, " has changed since it was opened; cell ", name,
             " is not read from it.");
    return nullptr;
  }
  auto layout = std::make_unique<Layout>();
  NamedCellProcessor processor(name);
  processor.SetLayoutPtr(layout.get());
  processor.SetIsPathToPolygon(option_.path_to_polygon);
  processor.SetIsReadZeroAreaShape(option_.read_zero_area_shapes);
  processor.SetReadCellsByCellOffsets(true);
  std::atomic<uint64_t> expansion_left{option_.max_expanded_copies};
  processor.SetExpansionBudget(&expansion_left, option_.max_expanded_copies);
  processor.StartProc(unit_, false, parser::oasis::TableOffset{});

  std::unique_ptr<Worker> worker = TakeWorker();
  LoggingParser& p = worker->parser;
  worker->block_memory_left.store(option_.max_block_memory);
  p.SetProcess(&processor);
  // Open only makes a window over bytes already in memory (or opens the
  // file when it could not be mapped); the tables stay as read.
  bool ok = p.Open(1);
  if (ok) {
    p.ResetState();
    p.SetReadByCellOffsets(true);
    if (offset == 0 || offset >= p.InputSize()) {
      LogError("The cell offset ", offset, " of cell ", name, " lies outside ", path_, ".");
      ok = false;
    } else {
      ok = p.ReadCellAt(offset);
    }
  }
  p.SetProcess(nullptr);
  p.CloseInput();
  ReturnWorker(std::move(worker));

  if (processor.WrongCell(path_, offset)) return nullptr;
  if (!ok) {
    LogError("Reading cell ", name, " at offset ", offset, " of ", path_, " failed.");
    return nullptr;
  }
  processor.ResolveTextStrings();
  if (UpdateLayout(*layout, kUpdateParents | kUpdateLayerTable) != kSuccess) return nullptr;
  return layout;
}

}  // namespace zoru2::oasis
