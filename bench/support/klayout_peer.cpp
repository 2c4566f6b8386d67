/*
 * Writes the given Python script to a unique temporary file, runs it with klayout in batch mode,
 * copies its combined output line by line to standard output, then deletes the file.
 */
#include "bench/support/klayout_peer.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zoru2::bench {

void RunKlayoutPeer(const std::string& python_script) {
  if (std::system("command -v klayout >/dev/null 2>&1") != 0) {
    std::cout << "klayout not found: no peer figures\n";
    return;
  }
  // The suffix tells klayout the script's language.
  char path[] = "/tmp/zoru_peer_XXXXXX.py";
  // The suffix length 3 keeps ".py" after the six X characters that mkstemps replaces.
  const int fd = mkstemps(path, 3);
  if (fd < 0) return;
  const bool written = write(fd, python_script.data(), python_script.size()) ==
                       static_cast<ssize_t>(python_script.size());
  close(fd);
  if (written) {
    const std::string cmd = std::string("klayout -b -r ") + path + " 2>&1";
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, f) != nullptr) std::cout << line;
      pclose(f);
    }
  }
  std::remove(path);
}

}  // namespace zoru2::bench
