#ifndef ZORU_TESTS_IO_MEBES_MEBES_TEST_SUPPORT_H_
#define ZORU_TESTS_IO_MEBES_MEBES_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/mebes/mebes.h"
#include "io/mebes/mebes_write.h"
#include "model/layer.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace zoru2::test {

// The whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// The bytes with the header date (offsets 16 to 21) zeroed.
std::string MaskDate(std::string bytes);

// Equal byte strings; otherwise the sizes and the first differing offset
// with a few bytes around it, in hex.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

// The stripe stores of a layout whose cells are named
// "segmentNNN_stripeMMM" and hold exactly one stripe in stripe coordinates
// (what mebes::Read gives with one stripe per cell): segments[N-1][M-1]
// points at the cell's store on the layer, null where no cell or layer is.
std::vector<std::vector<const Shapes*>> StripeStores(Layout& layout, const Layer& layer);

// A write option with unit 0.001, stripe height 256 and the given chip.
mebes::MebesWriteOption WriteOption(uint32_t chip_width = 100000, uint32_t chip_height = 50000);

// Owns the layouts of a test.
using LayoutPtr = std::unique_ptr<Layout>;

}  // namespace zoru2::test

#endif  // ZORU_TESTS_IO_MEBES_MEBES_TEST_SUPPORT_H_
