#include "tests/io/lef_def/lef_def_import_helper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "io/lef_def/lef_def.h"

namespace zoru2::lef_def::test_support {

std::string WriteText(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

CapturedImport ImportCaptured(const std::vector<std::string>& lefs, const std::string& def) {
  testing::internal::CaptureStdout();
  CapturedImport r;
  r.layout.reset(Read(lefs, def));
  r.log = testing::internal::GetCapturedStdout();
  return r;
}

}  // namespace zoru2::lef_def::test_support
