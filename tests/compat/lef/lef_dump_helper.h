#ifndef ZORU_TESTS_COMPAT_LEF_LEF_DUMP_HELPER_H_
#define ZORU_TESTS_COMPAT_LEF_LEF_DUMP_HELPER_H_

// A text dump of every LEF reader callback with every accessor value, one
// line per object or item, for golden comparisons.

#include <string>
#include <string_view>

#include "compat/lef/lef_reader.h"

namespace zoru2::test {

// Callbacks that append to the std::string passed as user data.
lef::LefCallbacks LefDumpCallbacks();

// Reads text with a fresh reader and the dump callbacks; the status is
// appended as the last line "status N".
std::string DumpLefText(std::string_view text, const std::string& name = "fixture.lef");

}  // namespace zoru2::test

#endif  // ZORU_TESTS_COMPAT_LEF_LEF_DUMP_HELPER_H_
