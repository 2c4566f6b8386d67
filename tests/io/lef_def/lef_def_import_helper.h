#ifndef ZORU_TESTS_IO_LEF_DEF_LEF_DEF_IMPORT_HELPER_H_
#define ZORU_TESTS_IO_LEF_DEF_LEF_DEF_IMPORT_HELPER_H_

// What the LEF/DEF import tests share: fixture files and an import whose
// log is captured.

#include <memory>
#include <string>
#include <vector>

#include "model/layout.h"

namespace zoru2::lef_def::test_support {

// A LEF of M1 (width 0.1) and M2 (width 0.14), neither with WIREEXTENSION,
// the cut V1, the via VIA12 between them, and the macro INV (2 x 4 um, its
// pin A on M1): what small DEF fixtures that klayout also imports need.
extern const char* const kTwoMetalLef;

// Writes text to dir/name and returns the path.
std::string WriteText(const std::string& dir, const std::string& name, const std::string& text);
// The whole content of the file at path ("" when it cannot be read).
std::string ReadText(const std::string& path);
// How often `what` occurs in `text` (occurrences may overlap).
size_t CountOf(const std::string& text, const std::string& what);
// The lines of a captured log at ERROR level whose text contains `what`.
size_t CountErrorLines(const std::string& log, const std::string& what);

struct CapturedImport {
  std::unique_ptr<Layout> layout;  // null after a failed import
  std::string log;                 // everything the import logged
};

// lef_def::Read with its log captured.
CapturedImport ImportCaptured(const std::vector<std::string>& lefs, const std::string& def);

// Imports the LEF list (no DEF), writes the result as OASIS in a temporary
// folder named after stem and returns klayout's macro-by-macro comparison
// report of klayout_lef_def_xor.py ("differences=0\ndone" when equal), or
// what failed first.
std::string CompareLefWithKlayout(const std::string& stem, const std::vector<std::string>& lefs);
// The same for a LEF+DEF import: klayout's design cell against ours,
// flattened, layer by layer.
std::string CompareDefWithKlayout(const std::string& stem, const std::vector<std::string>& lefs,
                                  const std::string& def);
// Whether klayout reads the LEF+DEF files: "read ok\ndone", or "read
// failed: " and klayout's message, then "done". def may list several DEF
// files, comma-separated: one such line each, in their order, then "done".
std::string KlayoutReadReport(const std::vector<std::string>& lefs, const std::string& def);

}  // namespace zoru2::lef_def::test_support

#endif  // ZORU_TESTS_IO_LEF_DEF_LEF_DEF_IMPORT_HELPER_H_
