// zoru_sdv: runs layer operations of the library on GDSII files from the
// command line. Argument 1 names the command (import, clone, compare, diff,
// layout); the rest belong to it. Exit status 0 when the command completed,
// -1 (255 to the shell) after an ERROR line otherwise; a command refuses
// what it cannot do before it writes anything.
#include <exception>

#include "core/log.h"
#include "tools/sdv/smoke_test.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    zoru2::LogError("There are not enough parameter options! \n", sdv::kUsageText);
    return -1;
  }
  sdv::SmokeTest test(argc, argv);
  try {
    return test.Run();
  } catch (const sdv::CommandExit& exit) {
    return exit.status;
  } catch (const std::exception& e) {
    zoru2::LogError(e.what());
    return -1;
  }
}
