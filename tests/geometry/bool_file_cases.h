#ifndef ZORU_TESTS_GEOMETRY_BOOL_FILE_CASES_H_
#define ZORU_TESTS_GEOMETRY_BOOL_FILE_CASES_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/boolean_type.h"
#include "tests/support/test_env.h"

namespace zoru2::test {

inline std::string BoolDir() { return SharedDataDir() + "/klayout/testdata/bool/"; }

// One file of klayout's bool test data whose result the kernels must give
// exactly: inputs 1/0 and 2/0, the expected region 100/0 of expected_file.
struct BoolFileCase {
  const char* file;
  const char* expected_file;
  BooleanType type;
  bool swap;     // B minus A
  bool nonzero;  // the inputs hold self-crossing rings (read by the non-zero rule)
};

// The cases whose inputs and results are Manhattan, so every kernel
// reproduces them exactly.
inline std::vector<BoolFileCase> ExactBoolFileCases() {
  return {
      {"and3.oas", "and3.oas", kBooleanIntersection, false, false},
      {"or3.oas", "or3.oas", kBooleanUnion, false, false},
      {"anotb3.oas", "anotb3.oas", kBooleanDifference, false, false},
      {"bnota3.oas", "bnota3.oas", kBooleanDifference, true, false},
      {"xor3.oas", "xor3.oas", kBooleanXor, false, false},
      {"special3.oas", "special3_au1.oas", kBooleanXor, false, true},
      {"special3.oas", "special3_au2.oas", kBooleanIntersection, false, true},
      {"special3.oas", "special3_au3.oas", kBooleanDifference, false, true},
      {"special3.oas", "special3_au4.oas", kBooleanDifference, true, true},
      {"special3.oas", "special3_au5.oas", kBooleanUnion, false, true},
  };
}

// The test name of a case: the expected file's stem, "_swapped" for B minus A.
inline std::string BoolFileCaseName(const ::testing::TestParamInfo<BoolFileCase>& info) {
  std::string name = info.param.expected_file;
  name = name.substr(0, name.find('.'));
  return name + (info.param.swap ? "_swapped" : "");
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_BOOL_FILE_CASES_H_
