#ifndef ZORU_IO_OASIS_OASIS_MERGER_H_
#define ZORU_IO_OASIS_OASIS_MERGER_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "model/layer.h"
#include "model/transformation.h"

namespace zoru2::oasis {

struct StartMergeOption {
  // The merged file; replaced only when EndMergeFiles succeeds.
  std::string output_path;
  // The top cell EndMergeFiles adds over every cell, unless a cell of that
  // name exists by then.
  std::string parent_cell_name;
  // File-level PROPERTY records written after the header (values as signed
  // integers).
  std::unordered_map<std::string, std::vector<long>> file_properties;
};

struct EndMergeOption {
  // LAYERNAME records of the merged file; pairs with an empty name are left out.
  std::vector<std::pair<Layer, std::string>> layer_names;
};

// Joins OASIS files or images into one OASIS file without decoding their
// cells: every cell's records are copied byte for byte behind a new CELL
// header in one common numbering, parent cells can be added, and the file
// ends with a merged CELLNAME table (new S_CELL_OFFSET values), LAYERNAME and
// PROPNAME tables and END.
//
// Inputs must name cells, texts and properties by string (the tile images
// and files written with write_cell_by_name do), carry their table offsets
// in END and share the first input's unit: anything else is refused with an
// ERROR before a byte of it is written. A cell name merged already is refused
// unless the input lists it in cells_to_skip.
//
// Calling order: StartMergeFiles, then AddMergeFile and AddParentCell in any
// mix (AddParentCell after the first input), then EndMergeFiles. The output
// is written to a temporary and put in place by a successful EndMergeFiles;
// a failed input leaves the merge usable for further inputs. One merger
// serves one merge at a time on one thread. No call throws.
class OasisMerger {
 public:
  using Instances =
      std::vector<std::pair<std::string, std::variant<SimpleTransformation, Transformation>>>;

  OasisMerger();
  ~OasisMerger();
  OasisMerger(const OasisMerger&) = delete;
  OasisMerger& operator=(const OasisMerger&) = delete;

  bool StartMergeFiles(const StartMergeOption& option);
  bool AddMergeFile(const std::string& path);
  // Cells named in cells_to_skip are not copied (their names may be merged
  // already).
  bool AddMergeFile(const std::string& path, const std::unordered_set<std::string>& cells_to_skip);
  // An image in memory; its cells are taken in the order of its CELLNAME
  // table, which must list them at ascending offsets. The image is not kept.
  bool AddMergeFile(const char* data, unsigned long size);
  // A new cell placing merged cells by name. Refused (nothing written) when
  // no input has been merged, the name is empty or merged already, there is
  // no instance, or an instance names a cell not merged yet.
  bool AddParentCell(const std::string& name, const Instances& instances);
  // Writes the parent cell, the tables and END, and closes the output; on
  // failure the output is dropped and an existing file keeps its content.
  bool EndMergeFiles(const EndMergeOption& option);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_MERGER_H_
