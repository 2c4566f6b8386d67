#include "tests/support/layout_file.h"

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"

namespace zoru2::test {

std::unique_ptr<Layout> ReadLayoutFile(const std::string& path) {
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".oas") == 0) {
    oasis::OasisReadOption option;
    option.thread_count = 4;
    return std::unique_ptr<Layout>(oasis::Read(path, option));
  }
  gdsii::GdsiiReadOption option;
  option.thread_count = 4;
  return std::unique_ptr<Layout>(gdsii::Read(path, option));
}

}  // namespace zoru2::test
