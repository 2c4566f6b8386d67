#ifndef ZORU_IO_OASIS_CELL_SHAPES_LOADER_H_
#define ZORU_IO_OASIS_CELL_SHAPES_LOADER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "core/allocator.h"
#include "model/cache_grid_param.h"
#include "model/layer.h"
#include "model/shapes.h"
#include "model/shapes_grid_index.h"
#include "model/transformation.h"

namespace zoru2 {

struct FrameInstance;

namespace oasis {
class OasisCellReader;
}

// Reads the shapes of single cells of one OASIS file on demand (by the
// cell's S_CELL_OFFSET), keeps them while more requests are expected and
// drops its reference after the last expected one. The file is opened and
// its name tables parsed once, by Init; a load then reads only its cell
// (see OasisCellReader), and refuses a record that is not the cell named.
//
// The table is filled before tiling (Init, the frame layout's cell creation,
// SetQueryCountInfo) and only read while workers call QueryCellShapes. Each
// entry has its own mutex: requests for one cell are serialised, including
// the file read that loads it; requests for different cells run in parallel.
class CellShapesLoader {
 public:
  using LayerFilter = std::unordered_map<unsigned, std::set<unsigned>>;
  using ShapesMap = std::unordered_map<Layer, Shapes, std::hash<Layer>, std::equal_to<Layer>,
                                       Allocator<std::pair<const Layer, Shapes>>>;
  using ShapesPtr = std::shared_ptr<ShapesMap>;
  using CountTable =
      std::unordered_map<std::string, uint64_t, std::hash<std::string>, std::equal_to<std::string>,
                         Allocator<std::pair<const std::string, uint64_t>>>;

  static constexpr uint32_t kNoFrameCell = UINT32_MAX;

  struct CellInfo {
    // The loaded shapes while further requests are expected; null otherwise.
    ShapesPtr shapes;
    // S_CELL_OFFSET of the cell's record; 0: nothing to load.
    uint64_t offset = 0;
    // Position of the cell's FrameCell in its frame layout.
    uint32_t frame_cell_index = kNoFrameCell;
    // Requests still expected.
    int32_t remaining = 0;
    // Indexes of the loaded cell's large stores, published with them.
    std::shared_ptr<const ShapesIndexMap> indexes;
    // Number of file reads of this cell so far (for diagnosis and tests).
    uint64_t loads = 0;
    // Guards shapes, remaining and loads while workers run.
    std::mutex busy;
  };
  using CellTable =
      std::unordered_map<std::string, CellInfo, std::hash<std::string>, std::equal_to<std::string>,
                         Allocator<std::pair<const std::string, CellInfo>>>;

  CellShapesLoader();
  ~CellShapesLoader();
  CellShapesLoader(const CellShapesLoader&) = delete;
  CellShapesLoader& operator=(const CellShapesLoader&) = delete;

  // Opens the file and fills the table from its cell-name table (no cell is
  // read). False with an ERROR when the file gives no cell offsets or no
  // cells, or names one cell twice; the loader then stays uninitialised.
  bool Init(const std::string& path, const LayerFilter& filter);
  bool IsInitialized() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Another owner of the cell's shapes per layer, reading the cell from the
  // file when not loaded; counts one request down and lets go of the loader's
  // own reference at 0. Null for a name not in the table (no message, nothing
  // changes), for a cell without a record (offset 0; the request is still
  // counted) and, with an ERROR, before Init or when the read fails (the count
  // is kept; `failed` is set; a record at the cell's offset that is not that
  // cell is such a failure). Safe from several threads at once. Polygons in
  // the result have their cached boxes filled, so readers write nothing.
  ShapesPtr QueryCellShapes(const std::string& name);
  ShapesPtr QueryCellShapes(const std::string& name, bool& failed);
  // The same, also handing out the indexes of the cell's large stores.
  ShapesPtr QueryCellShapes(const std::string& name, bool& failed,
                            std::shared_ptr<const ShapesIndexMap>& indexes);

  // Stores the low 32 bits of each count as the remaining requests of the
  // named cells; names not in the table are ignored.
  void SetQueryCountInfo(const CountTable& counts);

  // Adds to `counts` how many tile windows of `grid` each cell below the
  // instance is requested for when the instance's parent is placed by `t`:
  // exactly the requests the tile walk makes. T is SimpleTransformation or
  // Transformation.
  template <typename T>
  static void StatRefCount(const FrameInstance& instance, const T& t, const CacheGridParam& grid,
                           CountTable& counts);
  // Adds the number of placed copies of every cell below the instance, the
  // instance's cell placed `copies` times.
  static void StatRefCount(const FrameInstance& instance, uint64_t copies, CountTable& counts);

  // The table, for the frame layout that owns the loader.
  CellTable& cells() { return cells_; }
  const CellTable& cells() const { return cells_; }
  CellInfo* Find(const std::string& name);
  // File reads of the named cell so far; 0 for an unknown name.
  uint64_t LoadCount(const std::string& name);

 private:
  // Reads the cell into a new shapes map; null with an ERROR on failure.
  ShapesPtr Load(const std::string& name, uint64_t offset,
                 std::shared_ptr<const ShapesIndexMap>& indexes);

  std::string path_;
  LayerFilter filter_;
  CellTable cells_;
  // The opened file; made by Init.
  std::unique_ptr<oasis::OasisCellReader> reader_;
};

}  // namespace zoru2

#endif  // ZORU_IO_OASIS_CELL_SHAPES_LOADER_H_
