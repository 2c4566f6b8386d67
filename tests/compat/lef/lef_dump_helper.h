#ifndef ZORU_TESTS_COMPAT_LEF_LEF_DUMP_HELPER_H_
#define ZORU_TESTS_COMPAT_LEF_LEF_DUMP_HELPER_H_

// A text dump of every LEF reader callback with every accessor value, one
// line per object or item, for golden comparisons.

#include <random>
#include <string>
#include <string_view>

#include "compat/lef/lef_reader.h"

namespace zoru2::test {

// Callbacks that append to the std::string passed as user data.
lef::LefCallbacks LefDumpCallbacks();

// Sets the dump callbacks on the global reader API (lefrSet...Cbk).
void InstallLefDumpCallbacksGlobally();

// Flips `flips` random bits of text (at least one byte long).
std::string FlipRandomBits(std::string text, std::mt19937& rng, int flips);

// Reads text with a fresh reader and the dump callbacks; the status is
// appended as the last line "status N".
std::string DumpLefText(std::string_view text, const std::string& name = "fixture.lef");

}  // namespace zoru2::test

#endif  // ZORU_TESTS_COMPAT_LEF_LEF_DUMP_HELPER_H_
