// def_import_dump: imports one LEF/DEF set with lef_def::Read and writes the
// canonical text dump of the layout (tests/support/layout_dump.h) to a file,
// or the line "IMPORT FAILED" when the import returns no layout. The
// library's log goes to standard output as usual.
//
//   def_import_dump out.dump design.def [lef ...]
//
// Built by run.sh against one build tree at a time, so that the same job
// list can be dumped by two builds and the dumps compared.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/lef_def/lef_def.h"
#include "model/layout.h"
#include "tests/support/layout_dump.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s out.dump design.def [lef ...]\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> lefs(argv + 3, argv + argc);
  std::unique_ptr<zoru2::Layout> layout(zoru2::lef_def::Read(lefs, argv[2]));
  std::ofstream out(argv[1]);
  if (!layout) {
    out << "IMPORT FAILED\n";
    return 1;
  }
  out << zoru2::test::DumpLayout(*layout);
  return out ? 0 : 1;
}
