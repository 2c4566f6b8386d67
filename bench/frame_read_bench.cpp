// Frame reads at scale: generated OASIS files of 10^4 and 10^5 cells, wide
// (one top cell placing every other cell once) and deep (a chain, each cell
// placing the next), read whole (oasis::Read), read as a frame, read as a
// frame with every cell loaded once through its loader, and cut into 16 tiles
// through the frame and the full path (one thread each). Beside them: one
// cell read the old way (a fresh oasis::Read by offset per cell, sampled and
// scaled to all cells) and klayout loading the same file.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/klayout_load.h"
#include "core/option.h"
#include "io/oasis/cell_shapes_loader.h"
#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_impl.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "tiling/oasis_dde_preprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const zoru2::Layer kLayer{1, 0};

zoru2::PlacementPtr At(int x, int y) {
  return zoru2::MakePlacement<zoru2::SinglePlacement<zoru2::SimpleTransformation>>(
      zoru2::SimpleTransformation{x, y});
}

// Every cell holds four boxes of its own, so no two cells are alike.
void AddBoxes(zoru2::Cell& cell, int i) {
  auto& boxes = cell.GetShapesForWrite(kLayer).Mutable<zoru2::Box<int>>();
  for (int k = 0; k < 4; ++k) boxes.emplace_back(k * 20, i % 97, k * 20 + 10 + i % 7, 50 + k);
}

std::unique_ptr<zoru2::Layout> Wide(int n) {
  auto layout = std::make_unique<zoru2::Layout>();
  layout->SetDatabaseUnit(0.001);
  zoru2::Cell* top = layout->GetOrCreateCell("TOP", true);
  int side = 1;
  while (side * side < n) ++side;
  for (int i = 0; i < n; ++i) {
    zoru2::Cell* cell = layout->GetOrCreateCell("C" + std::to_string(i), true);
    AddBoxes(*cell, i);
    top->InsertInstance(zoru2::Instance(cell, At((i % side) * 200, (i / side) * 200)));
  }
  layout->SetTopCell("TOP");
  return layout;
}

std::unique_ptr<zoru2::Layout> Deep(int n) {
  auto layout = std::make_unique<zoru2::Layout>();
  layout->SetDatabaseUnit(0.001);
  zoru2::Cell* below = nullptr;
  for (int i = n - 1; i >= 0; --i) {
    zoru2::Cell* cell = layout->GetOrCreateCell("C" + std::to_string(i), true);
    AddBoxes(*cell, i);
    if (below != nullptr) cell->InsertInstance(zoru2::Instance(below, At(100, 3)));
    below = cell;
  }
  layout->SetTopCell("C0");
  return layout;
}

zoru2::oasis::OasisReadOption ReadOption() {
  zoru2::oasis::OasisReadOption option;
  option.thread_count = 1;
  option.skip_text = true;
  option.path_to_polygon = true;
  return option;
}

void CountTile(void*, zoru2::TileOasData*) {}

// Milliseconds of one tiling run cut into 4 x 4 tiles.
double TileMs(const std::string& path, const std::string& top, const zoru2::Box<int>& box,
              double dbu, bool frame) {
  zoru2::DdeOption option;
  option.inputs.push_back(zoru2::DdeInput{path, {}, top});
  const double side = std::max(box.Width(), box.Height()) * dbu / 4 + dbu;
  option.impl.tile_width = option.impl.tile_height = side;
  option.impl.thread_count = 1;
  option.impl.tile_callback = &CountTile;
  const auto start = Clock::now();
  const unsigned long status = frame ? zoru2::oasis::TryDdePreprocess<zoru2::FrameLayout>(option)
                                     : zoru2::oasis::TryDdePreprocess<zoru2::Layout>(option);
  const double ms = Ms(start);
  return status == zoru2::kDdeSuccess ? ms : -1;
}

void Run(const std::string& dir, const char* shape, int n) {
  const bool deep = std::string(shape) == "deep";
  std::unique_ptr<zoru2::Layout> layout = deep ? Deep(n) : Wide(n);
  const std::string top = layout->TopCell()->GetName();
  const zoru2::Box<int> box = layout->TopCell()->GetBoundingBox();
  const std::string path = dir + "/" + shape + "_" + std::to_string(n) + ".oas";
  zoru2::oasis::OasisWriteOption write;
  if (!zoru2::oasis::Write(layout.get(), path, write)) {
    std::printf("%s %d: write failed\n", shape, n);
    return;
  }
  layout.reset();

  auto start = Clock::now();
  std::unique_ptr<zoru2::Layout> full(zoru2::oasis::Read(path, ReadOption()));
  const double full_ms = Ms(start);
  full.reset();

  start = Clock::now();
  std::unique_ptr<zoru2::FrameLayout> frame;
  {
    zoru2::oasis::OasisImpl impl;
    frame.reset(impl.ReadAsFrame(path, ReadOption()));
  }
  const double frame_ms = Ms(start);
  if (frame == nullptr) {
    std::printf("%s %d: frame read failed\n", shape, n);
    return;
  }
  start = Clock::now();
  zoru2::CellShapesLoader& loader = *frame->GetCellShapesLoader();
  uint64_t loaded = 0;
  for (const zoru2::FrameCell& cell : frame->GetCells()) {
    if (loader.QueryCellShapes(cell.name) != nullptr) ++loaded;
  }
  const double load_ms = Ms(start);

  // The old load: a fresh read of the file by the cell's offset.
  std::vector<std::pair<std::string, unsigned long>> table;
  zoru2::oasis::GetCellNameCellOffset(path, table);
  const size_t sample = std::min<size_t>(table.size(), 200);
  start = Clock::now();
  for (size_t i = 0; i < sample; ++i) {
    zoru2::oasis::OasisReadOption option = ReadOption();
    option.cell_offsets.push_back(table[i * table.size() / sample].second);
    std::unique_ptr<zoru2::Layout> one(zoru2::oasis::Read(path, option));
  }
  const double old_ms = sample == 0 ? 0 : Ms(start) / sample * table.size();

  const double tile_frame_ms = TileMs(path, top, box, 0.001, true);
  const double tile_full_ms = TileMs(path, top, box, 0.001, false);
  // klayout takes minutes on the 10^5-deep chain (it grows with the square
  // of the depth there): measured once, it is left out of the routine run.
  double klayout_wall = 0;
  const bool peer = zoru2::bench::HaveKlayout() && !(deep && n > 10000);
  const double klayout_s = peer ? zoru2::bench::KlayoutLoadSeconds(path, klayout_wall) : -1;

  std::printf(
      "%-4s %7d cells  full read %8.1f ms | frame read %8.1f ms  + load all %8.1f ms (%llu "
      "cells) = %5.1fx full | old load of all cells ~%10.0f ms | 16 tiles: frame %8.1f ms, "
      "full %8.1f ms | klayout load %8.1f ms   (1 thread)\n",
      shape, n, full_ms, frame_ms, load_ms, static_cast<unsigned long long>(loaded),
      (frame_ms + load_ms) / full_ms, old_ms, tile_frame_ms, tile_full_ms,
      klayout_s < 0 ? -1.0 : klayout_s * 1000);
  std::fflush(stdout);
  std::filesystem::remove(path);
}

}  // namespace

int main() {
  zoru2::SetOption(zoru2::kLogLevel, 3);
  const std::string dir = std::filesystem::temp_directory_path() / "zoru_frame_read_bench";
  std::filesystem::create_directories(dir);
  for (const char* shape : {"wide", "deep"}) {
    for (int n : {10000, 100000}) Run(dir, shape, n);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
