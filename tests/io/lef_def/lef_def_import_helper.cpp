/*
 * Writes fixture texts to files, reads files back, counts text in logs, and runs the LEF/DEF
 * import with its stdout captured into a CapturedImport. The klayout checks form a chain:
 * CompareLefWithKlayout and CompareDefWithKlayout call CompareWithKlayout, which imports, writes
 * the layout as OASIS into a temporary folder, then has RunKlayoutScript run the script on the
 * same files with that OASIS as ours. KlayoutReadReport passes ours empty instead. Every failure
 * comes back as report text, so the callers' checks fail and print it.
 */
#include "tests/io/lef_def/lef_def_import_helper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "io/lef_def/lef_def.h"
#include "io/oasis/oasis_write.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def::test_support {

// The database unit is 1000 per micron, so M1's width 0.1 becomes 100 units and M2's 0.14 becomes
// 140, the w=100 and w=140 of the dumps.
const char* const kTwoMetalLef = R"(UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; DIRECTION HORIZONTAL ; WIDTH 0.1 ; END M1
LAYER V1 TYPE CUT ; END V1
LAYER M2 TYPE ROUTING ; DIRECTION VERTICAL ; WIDTH 0.14 ; END M2
VIA VIA12 DEFAULT
  LAYER M1 ; RECT -0.1 -0.1 0.1 0.1 ;
  LAYER V1 ; RECT -0.05 -0.05 0.05 0.05 ;
  LAYER M2 ; RECT -0.1 -0.1 0.1 0.1 ;
END VIA12
MACRO INV
  SIZE 2 BY 4 ;
  PIN A PORT LAYER M1 ; RECT 0 0 0.5 0.5 ; END END A
END INV
END LIBRARY
)";

std::string WriteText(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from at + 1 counts overlapping hits: "aa" in "aaa" counts 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

size_t CountErrorLines(const std::string& log, const std::string& what) {
  std::istringstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t level = line.find("[ERROR]");
    // The search for what starts at the tag, so text before "[ERROR]" on a line does not count.
    if (level != std::string::npos && line.find(what, level) != std::string::npos) ++n;
  }
  return n;
}

CapturedImport ImportCaptured(const std::vector<std::string>& lefs, const std::string& def) {
  // Capture has to start before Read so that all of the import's output lands in log.
  testing::internal::CaptureStdout();
  CapturedImport r;
  r.layout.reset(Read(lefs, def));
  r.log = testing::internal::GetCapturedStdout();
  return r;
}

namespace {

// Runs klayout_lef_def_xor.py on the files with ours (empty: klayout's read
// alone).
std::string RunKlayoutScript(const std::vector<std::string>& lefs, const std::string& def,
                             const std::string& ours) {
  std::string list;
  // Joined with commas and none in front: {a, b} gives "a,b".
  for (const std::string& lef : lefs) list += (list.empty() ? "" : ",") + lef;
  std::string command = "klayout -b -r '" + test::SourceDir() +
                        "/tests/io/lef_def/klayout_lef_def_xor.py' -rd lefs='" + list + "'";
  // Leaving out defpath is how a LEF-only comparison is asked for.
  if (!def.empty()) command += " -rd defpath='" + def + "'";
  // stderr is dropped, so the report is klayout's stdout alone.
  return test::RunCommand(command + " -rd ours='" + ours + "' 2>/dev/null").output;
}

// Writes the import as OASIS and runs the klayout comparison on it; defpath
// empty compares the LEF cells.
std::string CompareWithKlayout(const std::string& stem, const std::vector<std::string>& lefs,
                               const std::string& def) {
  CapturedImport r = ImportCaptured(lefs, def);
  // No OASIS is written for a failed import; the log travels in the report instead.
  if (!r.layout) return "import failed\n" + r.log;
  const std::string out = test::MakeTempDir(stem) + "/ours.oas";
  oasis::OasisWriteOption option;
  if (!oasis::Write(r.layout.get(), out, option)) return "write failed";
  return RunKlayoutScript(lefs, def, out);
}

}  // namespace

std::string KlayoutReadReport(const std::vector<std::string>& lefs, const std::string& def) {
  return RunKlayoutScript(lefs, def, "");
}

std::string CompareLefWithKlayout(const std::string& stem, const std::vector<std::string>& lefs) {
  return CompareWithKlayout(stem, lefs, "");
}

std::string CompareDefWithKlayout(const std::string& stem, const std::vector<std::string>& lefs,
                                  const std::string& def) {
  return CompareWithKlayout(stem, lefs, def);
}

}  // namespace zoru2::lef_def::test_support
