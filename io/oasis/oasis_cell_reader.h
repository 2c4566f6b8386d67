#ifndef ZORU_IO_OASIS_OASIS_CELL_READER_H_
#define ZORU_IO_OASIS_OASIS_CELL_READER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "io/oasis/oasis.h"

namespace zoru2 {
class Layout;
}

namespace zoru2::oasis {

class LoggingParser;

// Reads single cells of one OASIS file by their S_CELL_OFFSET, for callers
// that load many cells one at a time (the frame layout's shape loader).
//
// Open reads the file's header and its name tables once and keeps them, with
// the input: the file mapped read-only (a gzip file inflated once). Each
// ReadCell then costs what its own cell costs: it seeks into the kept input
// with a record reader of its own that borrows the kept tables, instead of
// opening the file and parsing every table again.
//
// ReadCell checks that the record at the offset is the cell the caller names
// (by name string, or by a reference number the CELLNAME table gives that
// name) before it reads the cell's body: a table whose offsets do not match
// its cells fails the read instead of handing out another cell's shapes.
//
// Open runs on one thread while no ReadCell runs; ReadCell is safe from
// several threads at once (each call takes an idle record reader or makes
// one; at most as many exist as calls ever ran at once). The file must not
// change while the reader lives: a load that finds its size or time changed
// fails with an ERROR rather than read the mapping.
class OasisCellReader {
 public:
  enum class OpenResult {
    kOpened,
    // The file cannot be read or has no CELLNAME table with cell offsets;
    // the record reader has logged why.
    kNoCellOffsets,
    // The CELLNAME table names one cell twice (ERROR logged).
    kRefused,
  };

  OasisCellReader();
  ~OasisCellReader();
  OasisCellReader(const OasisCellReader&) = delete;
  OasisCellReader& operator=(const OasisCellReader&) = delete;

  // Opens the OASIS file at path. Of the option, the layer filter, skip_text,
  // path_to_polygon, read_zero_area_shapes and the two budgets apply to
  // every ReadCell (the budgets per call, as for one oasis::Read); the other
  // fields are not used.
  OpenResult Open(const std::string& path, const OasisReadOption& option);

  // (cell name, S_CELL_OFFSET) of every CELLNAME record that carries one, in
  // table order; names are unique. Empty before Open.
  const std::vector<std::pair<std::string, uint64_t>>& cells() const { return cells_; }

  // A new layout (the caller owns it) holding the named cell read from the
  // record at `offset`, in the file's database unit, with placements of
  // other cells left out. Null with an ERROR when the record there is not
  // that cell's CELL record, or when the read fails.
  std::unique_ptr<Layout> ReadCell(const std::string& name, uint64_t offset);

 private:
  struct Worker;
  struct Mapping;

  std::unique_ptr<Worker> TakeWorker();
  void ReturnWorker(std::unique_ptr<Worker> worker);

  std::string path_;
  OasisReadOption option_;
  double unit_ = 0;
  // Keeps the name tables and, for a gzip file, the inflated image.
  std::unique_ptr<LoggingParser> main_;
  std::unique_ptr<Mapping> mapping_;
  // The input the workers read: the mapping or the inflated image; null
  // when neither exists (each worker then opens the file itself).
  const char* image_ = nullptr;
  uint64_t image_size_ = 0;
  std::vector<std::pair<std::string, uint64_t>> cells_;
  std::mutex idle_mutex_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_CELL_READER_H_
