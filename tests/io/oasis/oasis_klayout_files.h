#ifndef ZORU_TESTS_IO_OASIS_OASIS_KLAYOUT_FILES_H_
#define ZORU_TESTS_IO_OASIS_OASIS_KLAYOUT_FILES_H_

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zoru2::oasis::test {

// Real OASIS files that klayout can XOR flat in seconds: the small feature
// files of klayout's own OASIS tests plus a few real designs. (A flat XOR of
// the large macros, or of test files that repeat shapes millions of times,
// takes klayout minutes and gigabytes; their counts and boxes are compared
// with klayout per cell instead.)
inline std::vector<std::string> KlayoutComparableOasisFiles(const std::string& data) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(data + "/klayout/testdata/oasis")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".oas" && name[0] == 't') files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  for (const char* f : {"klayout/testdata/bool/xor1.oas", "klayout/testdata/bool/special1.oas",
                        "klayout/testdata/bool/and1_tz.oas", "gdstk/tests/min_length_path.oas",
                        "converted/sky130_fd_sc_hd_strict.oas"}) {
    if (fs::exists(data + "/" + f)) files.push_back(data + "/" + f);
  }
  return files;
}

}  // namespace zoru2::oasis::test

#endif  // ZORU_TESTS_IO_OASIS_OASIS_KLAYOUT_FILES_H_
