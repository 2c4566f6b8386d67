/*
 * Checks that real layout layers survive a trip through MEBES and back. For each case, a klayout
 * script stripes one layer of a shared-data layout into a GDSII fixture and a flat copy, and
 * prints the chip size. The fixture's layer 1/0 is then written as a MEBES mask at the case's
 * stripe height and that chip size. The mask is read back, written out as GDSII, and compared with
 * klayout XORs: always against the fixture, and also against the flat copy for exact cases. The
 * test is skipped without klayout or the shared data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/mebes/mebes.h"
#include "io/mebes/mebes_write.h"
#include "model/layout.h"
#include "tests/io/mebes/mebes_test_support.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

// One layer of a real layout, striped by klayout into a GDSII fixture.
struct RealLayer {
  const char* name;
  const char* path;  // under ../shared/data
  const char* layer;
  // Used as the stripe height in the fixture script and in the MEBES write option; the write
  // option casts it to uint16_t, so it must fit 16 bits.
  int stripe_height;
  const char* crop;     // "" or "W,H": the lower-left part only
  bool exact_original;  // Manhattan or 45 degrees: the stripes cut exactly
};

// Test names and messages show the case by its name.
void PrintTo(const RealLayer& c, std::ostream* os) { *os << c.name; }

class MebesKlayout : public ::testing::TestWithParam<RealLayer> {};

// The klayout scripts sit in the source tree beside this test.
std::string Script(const char* name) { return SourceDir() + "/tests/io/mebes/" + name; }

// klayout's XOR of layer 1/0 of two files; -1 when it could not run.
long XorCount(const std::string& a, const std::string& b) {
  const CommandResult r = RunCommand("klayout -b -r '" + Script("mebes_xor.py") + "' -rd a='" + a +
                                     "' -rd b='" + b + "' 2>&1");
  // The count stays -1 when klayout exits non-zero or prints no "xor " line.
  long count = -1;
  const size_t at = r.output.find("xor ");
  if (r.exit_code == 0 && at != std::string::npos) count = std::stol(r.output.substr(at + 4));
  // Any count other than zero, including -1, records a failure with klayout's whole output, so the
  // reason shows in the test log.
  if (count != 0) ADD_FAILURE() << r.output;
  return count;
}

TEST_P(MebesKlayout, StripedLayerSurvivesMebes) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not found";
  const RealLayer& c = GetParam();
  const std::string dir = MakeTempDir(std::string("mebes_klayout_") + c.name);
  const std::string fixture = dir + "/fixture.gds", flat = dir + "/flat.gds";
  std::string command = "klayout -b -r '" + Script("mebes_stripe_fixture.py") + "' -rd source='" +
                        SharedDataDir() + "/" + c.path + "' -rd layer=" + c.layer +
                        " -rd stripe=" + std::to_string(c.stripe_height) + " -rd fixture='" +
                        fixture + "' -rd flat='" + flat + "'";
  // Only passed when set, so an empty crop makes the script use the whole layout.
  if (*c.crop != '\0') command += std::string(" -rd crop=") + c.crop;
  const CommandResult made = RunCommand(command + " 2>&1");
  unsigned width = 0, height = 0;
  // The fixture script prints "chip W H"; those two numbers become the MEBES chip size, and the
  // test stops if they are missing.
  const size_t at = made.output.find("chip ");
  ASSERT_TRUE(made.exit_code == 0 && at != std::string::npos &&
              std::sscanf(made.output.c_str() + at, "chip %u %u", &width, &height) == 2)
      << made.output;

  gdsii::GdsiiReadOption gds_read;
  LayoutPtr striped(gdsii::Read(fixture, gds_read));
  ASSERT_NE(striped, nullptr);
  mebes::MebesWriteOption option = WriteOption(width, height);
  // The mask takes the fixture's database unit, so the read-back unit can match it to within
  // 1e-12.
  option.unit = striped->GetDatabaseUnit();
  option.stripe_height = static_cast<uint16_t>(c.stripe_height);
  option.pattern_name = c.name;
  const std::string mask = dir + "/mask.mb";
  ASSERT_TRUE(mebes::Write(StripeStores(*striped, Layer{1, 0}), mask, option));

  mebes::MebesReadOption read_option;
  read_option.layer = Layer{1, 0};
  LayoutPtr read(mebes::Read(mask, read_option));
  ASSERT_NE(read, nullptr);
  EXPECT_NEAR(read->GetDatabaseUnit(), striped->GetDatabaseUnit(), 1e-12);
  const std::string back = dir + "/back.gds";
  ASSERT_TRUE(gdsii::Write(read.get(), back, gdsii::GdsiiWriteOption()));

  // The fixture is always the reference. The flat original is compared only when exact_original is
  // set, because stripes across any-angle edges may round their cut points.
  EXPECT_EQ(XorCount(fixture, back), 0);
  if (c.exact_original) {
    EXPECT_EQ(XorCount(flat, back), 0);
  }
  // The temporary directory is kept after a failure so its files can be looked at.
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Mebes, MebesKlayout,
    ::testing::Values(
        RealLayer{"caravel_clocking_met1", "caravel/gds/caravel_clocking.gds.gz", "68/20", 256, "",
                  true},
        RealLayer{"caravel_logo", "caravel/gds/caravel_logo.gds.gz", "72/20", 512, "", true},
        RealLayer{"io_corner",
                  "sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds",
                  "71/20", 256, "", true},
        // The seal ring's any-angle corners; the stripes may round its cut
        // points, so only the fixture is the reference.
        RealLayer{"adv_seal", "caravel/gds/advSeal_6um_gen.gds.gz", "65/20", 1024, "400000,400000",
                  false},
        RealLayer{"ram32_met1", "converted/RAM32_1RW1R_strict_cblock.oas", "68/20", 1024, "",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zoru2::test
