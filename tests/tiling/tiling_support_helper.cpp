/*
 * Builds the fixtures the tiling tests share: placements, boxes and linked instances for hand-made
 * layouts, a strict OASIS write with a frame read of the result, and a sink that records each tile
 * a tiling run hands over. TileSink::Option puts the static Callback and the sink itself into a
 * DdeImplOption, so each delivered tile lands in the sink's map under its window while the sink's
 * mutex is held. DumpTiles then turns the stored image bytes into canonical dumps through
 * DumpImage, which reads each image back with oasis::Read.
 */
#include <gtest/gtest.h>

#include "io/oasis/oasis.h"
#include "io/oasis/oasis_impl.h"
#include "io/oasis/oasis_write.h"
#include "model/instance.h"
#include "model/shapes.h"
#include "model/transformation.h"
#include "tests/support/layout_dump.h"
#include "tests/tiling/tiling_support.h"

namespace zoru2::test {

PlacementPtr Translation(int dx, int dy) {
  return MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{dx, dy});
}

PlacementPtr General(double dx, double dy, double magnification, uint8_t rotation) {
  return MakePlacement<SinglePlacement<Transformation>>(
      Transformation{dx, dy, magnification, rotation});
}

PlacementPtr TranslatedArray(int dx, int dy, ArrayInfo array) {
  return MakePlacement<RepPlacement<SimpleTransformation>>(SimpleTransformation{dx, dy},
                                                           Repetition(array));
}

void AddBox(Cell& cell, const Layer& layer, const Box<int>& box) {
  cell.GetShapesForWrite(layer).Mutable<Box<int>>().push_back(box);
}

void Place(Cell& parent, Cell& child, PlacementPtr placement) {
  parent.InsertInstance(Instance(&child, std::move(placement)));
}

void WriteStrictOasis(Layout& layout, const std::string& path) {
  oasis::OasisWriteOption option;
  option.write_cell_by_name = true;
  // ASSERT_TRUE in a void helper returns only from this function, so the caller goes on after a
  // failed write unless it checks for a fatal failure.
  ASSERT_TRUE(oasis::Write(&layout, path, option)) << path;
}

std::unique_ptr<FrameLayout> ReadFrame(const std::string& path, uint32_t threads) {
  oasis::OasisReadOption option;
  option.thread_count = threads;
  option.skip_text = true;
  option.path_to_polygon = true;
  oasis::OasisImpl impl;
  // The raw pointer from ReadAsFrame is adopted here, so a failed read comes back as an empty
  // unique_ptr.
  return std::unique_ptr<FrameLayout>(impl.ReadAsFrame(path, option));
}

void TileSink::Callback(void* user, TileOasData* tile) {
  auto* sink = static_cast<TileSink*>(user);
  std::vector<std::string> images;
  // One entry per buffer, in buffer order, so the vector index is the input index; a null data
  // pointer becomes the marker whatever its size.
  for (const auto& [data, size] : tile->oas_buffers)
    images.push_back(data == nullptr ? std::string("<missing>") : std::string(data, size));
  // The byte strings are built before the lock is taken, so only the counter and the map insertion
  // are serialized across the concurrent callbacks.
  std::lock_guard<std::mutex> lock(sink->mutex);
  ++sink->calls;
  // A repeated window is reported, but its later images replace the earlier ones while calls
  // counts both, so calls exceeds tiles.size() exactly when a window repeats.
  EXPECT_EQ(sink->tiles.count(tile->window), 0u) << "tile delivered twice: " << tile->window;
  sink->tiles[tile->window] = std::move(images);
}

DdeImplOption TileSink::Option(double tile, double halo, int threads) {
  DdeImplOption option;
  option.tile_width = tile;
  option.tile_height = tile;
  option.halo = halo;
  option.thread_count = threads;
  option.tile_callback = &TileSink::Callback;
  // The sink's address becomes the user data that Callback casts back, so the sink must outlive
  // the tiling run.
  option.user_data = this;
  return option;
}

std::string DumpImage(const std::string& image) {
  // Any image whose bytes equal the marker text is passed through as a missing image.
  if (image == "<missing>") return image;
  oasis::OasisReadOption option;
  std::unique_ptr<Layout> layout(oasis::Read(image.data(), image.size(), option));
  if (layout == nullptr) return "<unreadable>";
  DumpOptions dump;
  // Repetitions are expanded so two images with the same shapes dump alike however the writer
  // grouped them.
  dump.expand_repetitions = true;
  dump.layout_header = false;
  return DumpLayout(*layout, dump);
}

std::map<Box<int>, std::vector<std::string>> DumpTiles(const TileSink& sink) {
  std::map<Box<int>, std::vector<std::string>> out;
  for (const auto& [window, images] : sink.tiles) {
    // A window whose image vector is empty never reaches operator[], so it has no entry in the
    // result.
    for (const std::string& image : images) out[window].push_back(DumpImage(image));
  }
  return out;
}

}  // namespace zoru2::test
