// layout_convert: reads a GDSII or OASIS file, prints its cells with the
// shapes and instances on each layer, and writes the layout in the other
// format.
//
//   layout_convert input.gds output.oas
//   layout_convert input.oas output.gds      (output.gds.gz: gzip-compressed)
//
// It uses libzoru the way any program outside the project does: the public
// headers and the shared library, nothing else. Exit status 0 on success,
// 1 on any failure (the library has logged why); a read that logs an ERROR
// fails, so a damaged file is never converted in part.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "core/input_file.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace {

enum class Format { kGdsii, kOasis, kUnknown };

Format FormatOf(const std::string& path) {
  if (zoru2::gdsii::IsGdsiiFile(path)) return Format::kGdsii;
  if (zoru2::oasis::IsOasisFile(path)) return Format::kOasis;
  return Format::kUnknown;
}

// One line per cell, then one per layer with its shape count (repeated
// shapes counted per copy, texts included).
void PrintCells(zoru2::Layout& layout) {
  std::printf("database unit %g um, %zu cells\n", layout.GetDatabaseUnit(), layout.CellCount());
  for (const zoru2::Cell* cell : layout.GetAllCells()) {
    std::printf("cell %s: %zu instances\n", cell->GetName().c_str(), cell->GetInstances().size());
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      std::printf("  layer %u/%u: %" PRIu64 " shapes\n", layer.layer, layer.datatype,
                  shapes.Size(true));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input.gds|input.oas> <output>\n", argv[0]);
    return 1;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  std::string problem;
  if (!zoru2::CheckInputFile(input, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  const Format format = FormatOf(input);
  if (format == Format::kUnknown) {
    std::fprintf(stderr, "%s is neither a GDSII nor an OASIS file\n", input.c_str());
    return 1;
  }

  // The readers hand over a new layout; the caller owns it.
  std::unique_ptr<zoru2::Layout> layout(
      format == Format::kGdsii ? zoru2::gdsii::Read(input, zoru2::gdsii::GdsiiReadOption())
                               : zoru2::oasis::Read(input, zoru2::oasis::OasisReadOption()));
  if (!layout) return 1;
  PrintCells(*layout);

  // The writers replace the output only when everything was written.
  bool ok = false;
  if (format == Format::kGdsii) {
    zoru2::oasis::OasisWriteOption option;
    option.thread_count = 4;
    ok = zoru2::oasis::Write(layout.get(), output, option);
  } else {
    zoru2::gdsii::GdsiiWriteOption option;
    option.thread_count = 4;
    ok = zoru2::gdsii::Write(layout.get(), output, option);
  }
  if (!ok) return 1;
  std::printf("wrote %s\n", output.c_str());
  return 0;
}
