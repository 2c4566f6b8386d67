#ifndef ZORU_TESTS_TESSAVO_ROUTINES_HELPER_H_
#define ZORU_TESTS_TESSAVO_ROUTINES_HELPER_H_

#include <map>
#include <utility>
#include <vector>

#include "tessavo/tessavo.h"

// The five routines a caller of tessavo supplies are defined once, in
// routines_helper.cpp; a test switches their behaviour through this hook.
namespace tessavo::test {

// Answers keyed by window, with every call counted.
struct Script {
  // Polygons ClipPattern returns for a window, keyed by the window's centre
  // (absent: none). Each is a unit square.
  std::map<std::pair<int, int>, int> clip_counts;
  // Similarity of two patterns keyed by their windows' lower-left corners,
  // looked up in both orders (absent: `other_similarity`).
  std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, double> similarity;
  double other_similarity = 0.0;

  // What the module asked for.
  std::vector<zoru2::Box<int>> clipped_windows;
  int rasterize_calls = 0;
  int transform_calls = 0;
  int similarity_calls = 0;
  std::vector<int> grid_sizes;
};

// Scripted answers from `script` (owned by the caller, must outlive its use).
void UseScript(Script* script);
// Simple reference behaviour: ClipPattern keeps the polygons whose bounding
// box overlaps the window, Rasterize samples cell centres by the even-odd rule
// relative to the window, Flatten is row-major, FFTWDCT an orthonormal
// separable DCT-II, CosSimilarity the cosine of two vectors (0 for a zero
// vector).
void UseReference();

}  // namespace tessavo::test

#endif  // ZORU_TESTS_TESSAVO_ROUTINES_HELPER_H_
