#ifndef ZORU_TESTS_TILING_TILING_SUPPORT_H_
#define ZORU_TESTS_TILING_TILING_SUPPORT_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/oasis/frame_layout.h"
#include "model/box.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/placement.h"
#include "model/repetition.h"
#include "tiling/dde_option.h"

namespace zoru2::test {

inline const Layer kL1{1, 0};
inline const Layer kL2{2, 0};

PlacementPtr Translation(int dx, int dy);
PlacementPtr General(double dx, double dy, double magnification, uint8_t rotation);
PlacementPtr TranslatedArray(int dx, int dy, ArrayInfo array);

void AddBox(Cell& cell, const Layer& layer, const Box<int>& box);
// Appends a placement of `child` to `parent` (linked).
void Place(Cell& parent, Cell& child, PlacementPtr placement);

// Writes the layout as a strict OASIS file (cell offsets in the CELLNAME
// table) at `path`; fails the test on error.
void WriteStrictOasis(Layout& layout, const std::string& path);
// A frame read of the file on `threads` reader threads.
std::unique_ptr<FrameLayout> ReadFrame(const std::string& path, uint32_t threads = 1);

// Keeps every tile a tiling run hands over, by tile window; safe for the
// concurrent callbacks. Images are kept as byte strings; a missing image
// (nullptr, 0) is kept as the marker "<missing>".
struct TileSink {
  std::mutex mutex;
  std::map<Box<int>, std::vector<std::string>> tiles;
  int calls = 0;

  static void Callback(void* user, TileOasData* tile);
  DdeImplOption Option(double tile, double halo, int threads);
};

// The canonical dump of one tile image, repetitions expanded, shapes only;
// "<missing>" for a missing image and "<unreadable>" for one oasis::Read
// refuses.
std::string DumpImage(const std::string& image);
// All tiles of a sink as tile window -> dumps per input.
std::map<Box<int>, std::vector<std::string>> DumpTiles(const TileSink& sink);

// What f writes to standard output (the log).
template <typename F>
std::string Captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_TILING_TILING_SUPPORT_H_
