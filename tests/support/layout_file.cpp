/*
 * Reads a layout file for the tests: a path ending in ".oas" or ".oas.gz" goes to the OASIS
 * reader, and every other path goes to the GDSII reader, each run on four threads.
 */
#include "tests/support/layout_file.h"

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"

namespace zoru2::test {

std::unique_ptr<Layout> ReadLayoutFile(const std::string& path) {
  // Compares the path's last characters with the tail; a tail longer than the path never matches.
  const auto ends_with = [&path](const std::string& tail) {
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with(".oas") || ends_with(".oas.gz")) {
    oasis::OasisReadOption option;
    option.thread_count = 4;
    return std::unique_ptr<Layout>(oasis::Read(path, option));
  }
  gdsii::GdsiiReadOption option;
  option.thread_count = 4;
  return std::unique_ptr<Layout>(gdsii::Read(path, option));
}

}  // namespace zoru2::test
