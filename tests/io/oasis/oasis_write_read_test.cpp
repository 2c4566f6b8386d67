// Our OASIS reader reads what the writer writes, with its strict cell-offset
// tables, on many threads: real designs go Layout -> OASIS -> Layout and
// come back with the same cells, instances and shapes.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tests/io/oasis/oasis_write_readback.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis {
namespace {

namespace zt = ::zoru2::test;

// Dumps with repetitions expanded and no layout header, so the source and the read-back compare
// equal even when the writer picks other repetition forms.
zt::DumpOptions Expanded() { return readback::ExpandedDump(); }

struct Case {
  const char* file;
  bool cblock;
  bool by_name;
  uint32_t write_threads;
};

TEST(OasisWriteReadTest, OurReaderReadsOurOutputOnManyThreads) {
  SKIP_WITHOUT_SHARED_DATA();
  // The cases mix blocks on and off, cells by name and by number, and one to eight writer threads.
  const std::vector<Case> cases = {
      {"converted/sky130_fd_sc_hd_strict.oas", true, false, 4},
      {"converted/RAM32_1RW1R_strict_cblock.oas", false, false, 1},
      {"klayout/testdata/bool/special1.oas", true, true, 8},
      {"klayout/testdata/oasis/t5.2.oas", false, true, 2},
  };
  for (const Case& c : cases) {
    const std::string path = zt::SharedDataDir() + "/" + c.file;
    OasisReadOption one;
    std::unique_ptr<Layout> source(Read(path, one));
    ASSERT_NE(source, nullptr) << c.file;
    // The dump is taken before writing, so the comparison is against the source as read with
    // default options.
    const std::string expected = zt::DumpLayout(*source, Expanded());
    OasisWriteOption w;
    w.use_cblock = c.cblock;
    w.write_cell_by_name = c.by_name;
    w.thread_count = c.write_threads;
    // The image stays in memory and is read back from its bytes on eight threads.
    std::stringstream image;
    ASSERT_TRUE(Write(source.get(), image, w)) << c.file;
    const std::string bytes = image.str();
    OasisReadOption many;
    many.thread_count = 8;
    std::unique_ptr<Layout> back(Read(bytes.data(), bytes.size(), many));
    ASSERT_NE(back, nullptr) << c.file;
    EXPECT_DOUBLE_EQ(back->GetDatabaseUnit(), source->GetDatabaseUnit()) << c.file;
    EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*back, Expanded()))) << c.file;
    // Only named layers are checked, and each name must come back on the same layer.
    for (const auto& [layer, name] : source->GetLayerTable()) {
      if (!name.empty()) {
        EXPECT_EQ(back->GetLayerName(layer), name) << c.file;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2::oasis
