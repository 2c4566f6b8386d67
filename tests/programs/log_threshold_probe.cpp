// Prints the log threshold, then one line at each severity through the
// library's log helper. Run by the log tests with different environments.
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/log.h"
#include "core/option.h"

int main(int argc, char** argv) {
  if (argc > 1) zoru2::SetOption(zoru2::kLogLevel, std::atoll(argv[1]));
  std::cout << "level=" << zoru2::LogWriter::Level() << "\n" << std::flush;
  zoru2::LogDebug("probe debug");
  zoru2::LogInfo("probe info");
  zoru2::LogWarning("probe warning");
  zoru2::LogError("probe error");
  return 0;
}
