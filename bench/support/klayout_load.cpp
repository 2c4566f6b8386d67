/*
 * Times klayout loading one file by writing a small Python script that measures only ly.read,
 * running klayout in batch mode with the path passed as a script variable, and reading the printed
 * seconds from its output. The wall time of the whole klayout run is measured around it.
 */
#include "bench/support/klayout_load.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zoru2::bench {

bool HaveKlayout() { return std::system("command -v klayout >/dev/null 2>&1") == 0; }

double KlayoutLoadSeconds(const std::string& path, double& wall_ms) {
  wall_ms = 0;
  // A single quote would end the quoted -rd argument, so such a path is refused.
  if (path.find('\'') != std::string::npos) return -1;
  const std::string script = "./.klayout_load_" + std::to_string(getpid()) + ".py";
  std::ofstream(script) << "import pya, time\n"
                           "t = time.time()\n"
                           "ly = pya.Layout()\n"
                           "ly.read(file)\n"
                           "print('%.6f' % (time.time() - t))\n";
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "klayout -b -r " + script + " -rd file='" + path + "' 2>/dev/null";
  double load = -1;
  if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
    if (std::fscanf(pipe, "%lf", &load) != 1) load = -1;
    pclose(pipe);
  }
  wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::remove(script.c_str());
  return load;
}

}  // namespace zoru2::bench
