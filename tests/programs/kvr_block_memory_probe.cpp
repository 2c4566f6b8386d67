// Reads a KVR file with texts skipped and prints how far the peak resident
// memory rose during the read, so that a test can bound what compressed
// blocks cost without counting the test binary's own heap.
//
//   kvr_block_memory_probe <file> <threads> <max_block_memory>
//
// The last line is "result=<ok|null> cells=<n> peak_growth_kib=<k>"; the
// library's log comes before it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "io/kvr/kvr.h"
#include "model/layout.h"

namespace {

// A field of /proc/self/status in KiB; -1 when absent.
long StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kvr_block_memory_probe <file> <threads> <max_block_memory>\n";
    return 2;
  }
  zoru2::kvr::KvrReadOption option;
  option.thread_count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  option.max_block_memory = std::strtoull(argv[3], nullptr, 10);
  option.skip_text = true;
  // The peak starts again from what is resident now.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = StatusKib("VmRSS");
  std::unique_ptr<zoru2::Layout> layout(zoru2::kvr::Read(argv[1], option));
  const long peak = StatusKib("VmHWM");
  std::cout << std::flush;
  std::cout << "result=" << (layout != nullptr ? "ok" : "null")
            << " cells=" << (layout != nullptr ? layout->CellCount() : 0)
            << " peak_growth_kib=" << (peak - before) << "\n";
  return 0;
}
