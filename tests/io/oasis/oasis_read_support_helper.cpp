// The OASIS byte builder and fixture helpers of the record-reader tests,
// compiled into this test binary as well (test helpers are linked per folder).

#include "tests/parser/oasis/oasis_read_helper.cpp"        // NOLINT(build/include)
#include "tests/parser/oasis/oasis_test_support_helper.cpp"  // NOLINT(build/include)
