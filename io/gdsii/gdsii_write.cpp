#include "io/gdsii/gdsii_write.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/log.h"
#include "io/gdsii/gdsii_threads.h"
#include "io/gdsii/gdsii_write_cell.h"
#include "io/gdsii/gdsii_write_records.h"
#include "io/gdsii/gdsii_writer.h"
#include "model/cell.h"
#include "model/cell_filter.h"
#include "model/layout.h"

namespace zoru2::gdsii {

bool CellsToWrite(Layout& layout, std::vector<Cell*>& out) {
  // No layers and no regions: the filter selects every cell of the layout.
  const CellFilter::FilterResult selection =
      CellFilter::GetCellsToWrite(layout, std::unordered_set<Layer>(), {}, false, 1, 0);
  if (selection.failed) return false;
  out.assign(selection.cells.begin(), selection.cells.end());
  return true;
}

bool Write(Layout* layout, const std::string& path, const GdsiiWriteOption& option) {
  try {
    GdsiiWriter writer;
    return writer.Write(layout, path, option);
  } catch (const std::exception& e) {
    LogError("Failed to write file ", path, ". ", e.what());
    return false;
  }
}

bool GdsiiWriter::Write(Layout* layout, const std::string& path, const GdsiiWriteOption& option) {
  LogInfo("Start to write file ", path, ".");
  if (layout == nullptr) {
    LogError("Failed to write file ", path, ". Layout is null.");
    return false;
  }
  const bool gzip = path.size() > 2 && path.compare(path.size() - 3, 3, ".gz") == 0;
  if (!output_.Open(path,
                    gzip ? ReplacingFile::Compression::kGzip : ReplacingFile::Compression::kNone)) {
    return false;
  }
  unit_ = option.unit;
  // The file takes the parts on one thread at a time; encoders beyond the
  // processors would only wait for it.
  thread_count_ = UsableThreads(option.thread_count, UINT32_MAX);
  if (!DoWrite(*layout)) {
    LogError("Failed to write file ", path, ".");
    output_.Abort();
    return false;
  }
  if (!output_.Commit()) return false;
  LogInfo("Write file ", path, " successfully.");
  return true;
}

bool GdsiiWriter::DoWrite(Layout& layout) {
  GdsiiRecordEncoder header;
  header.WriteHeader();
  header.WriteBgnLib();
  header.WriteLibName();
  WriteUnits(layout.GetDatabaseUnit(), header);
  if (!output_.Write(header.Buffer().data(), header.Buffer().size())) return false;
  std::vector<Cell*> cells;
  if (!CellsToWrite(layout, cells) || !WriteCells(cells)) return false;
  GdsiiRecordEncoder end;
  end.WriteEndLib();
  output_.Write(end.Buffer().data(), end.Buffer().size());
  return !output_.WriteFailed();
}

void GdsiiWriter::WriteUnits(double x, GdsiiRecordEncoder& header) {
  if (!(x - 1e-9 > 1e-9)) {
    LogWarning("The layout unit '", x, "' is invalid, it will be set to default unit: 0.001.");
    x = 0.001;
  }
  double d = unit_;
  if (!(d - 1e-9 > 1e-9)) {
    // 0 takes the layout's unit silently; a negative (or NaN) unit is named.
    if (d + 1e-9 < -1e-9 || std::isnan(d)) {
      LogWarning("The user defined unit '", d, "' is invalid, it must be larger than 0.");
    }
    d = x;
  }
  if (d - 1000 >= -1e-9) {
    LogWarning("The user defined unit '", d, "' is invalid, it must be less than 1000.");
    d = x;
  }
  scale_ = x / d;
  scaling_ = std::fabs(scale_ - 1) > 1e-9;
  header.WriteUnits(d, d * 1e-6);
}

// Workers take cells through one atomic index, encode each into their own
// buffer and hand it to the ordered output, which appends the structures in
// list order (a large one in parts, written by its encoder once every
// earlier cell is out), so structures land whole, the file's bytes do not
// depend on thread timing, and the file is written by one thread at a time.
bool GdsiiWriter::WriteCellsOnThreads(const std::vector<Cell*>& cells, unsigned threads) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  OrderedOutput<std::string> output(cells.size(), 2 * size_t{threads});
  auto worker = [&]() {
    try {
      GdsiiCellEncoder encoder(scaling_, scale_, output_, &output, splitter_);
      encoder.SetPresplit(&presplit_);
      while (!failed.load()) {
        const size_t i = next.fetch_add(1);
        if (i >= cells.size() || !output.WaitToStart(i)) break;
        encoder.SetTask(i);
        if (!encoder.WriteCell(*cells[i])) {
          failed.store(true);
          output.Stop();
          break;
        }
      }
    } catch (const std::exception& e) {
      LogError("Writing a cell failed: ", e.what());
      failed.store(true);
      output.Stop();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception& e) {
    // Could not start every thread: stop the started ones and fail.
    LogError("Failed to start cell writing threads: ", e.what());
    failed.store(true);
    output.Stop();
  }
  for (std::thread& thread : pool) thread.join();
  return !failed.load();
}

}  // namespace zoru2::gdsii
