// Prints the library version and one log line: the smallest end-to-end check
// that the shared library loads and logs.
#include <iostream>

#include "core/log.h"
#include "core/version.h"

int main() {
  std::cout << "libzoru " << zoru2::GetVersion() << std::endl;
  zoru2::LogInfo("libzoru loaded successfully.");
  return 0;
}
