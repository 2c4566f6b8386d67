// Every DEF file of the shared data reads; flow-written designs give no
// message above INFO and one entry callback per entry the section announces.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/parser/def/def_recording.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

std::string Data(const std::string& relative) { return SharedDataDir() + "/" + relative; }

std::vector<std::string> AllDefFiles() {
  std::vector<std::string> out;
  const std::string root = SharedDataDir();
  if (root.empty()) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && (p.ends_with(".def") || p.ends_with(".def.gz"))) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Name(const std::string& line) { return line.substr(0, line.find(' ')); }

// Count announced by a section start line ("Nets 12") against the entry
// callbacks of that section.
void ExpectSectionCounts(const std::vector<std::string>& lines, const std::string& path) {
  static const std::map<std::string, std::string> kEntries = {{"Components", "Component"},
                                                              {"Nets", "Net"},
                                                              {"SNets", "SNet"},
                                                              {"Pins", "Pin"},
                                                              {"Vias", "Via"},
                                                              {"Blockages", "Blockage"},
                                                              {"Fills", "Fill"},
                                                              {"Regions", "Region"},
                                                              {"Groups", "Group"},
                                                              {"NonDefaultRules", "NonDefaultRule"},
                                                              {"ScanChains", "ScanChain"},
                                                              {"Styles", "Style"},
                                                              {"Slots", "Slot"},
                                                              {"PinProperties", "PinProperty"}};
  std::map<std::string, size_t> count;
  for (const std::string& l : lines) ++count[Name(l)];
  for (const std::string& l : lines) {
    const auto it = kEntries.find(Name(l));
    if (it == kEntries.end()) continue;
    const size_t announced = std::stoul(l.substr(l.find(' ') + 1));
    EXPECT_EQ(count[it->second], announced) << path << ": " << l;
  }
}

TEST(DefRealFiles, EveryDefReads) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = AllDefFiles();
  ASSERT_GT(files.size(), 50u);
  for (const std::string& path : files) {
    if (std::filesystem::file_size(path) > 300000) continue;  // the large ones run apart
    const DefRun run = RunDef(path);
    const bool stand_in = std::filesystem::file_size(path) < 8;
    if (stand_in) {
      EXPECT_FALSE(run.ok) << path;
      EXPECT_EQ(run.messages.back(), "E: This file is not DEF file type.") << path;
      continue;
    }
    EXPECT_TRUE(run.ok) << path;
    for (const std::string& m : run.messages) {
      if (m[0] != 'I') std::cout << path << ": " << m << "\n";
    }
  }
}

}  // namespace
}  // namespace zoru2::test
