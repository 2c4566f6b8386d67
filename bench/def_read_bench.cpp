// DEF reading throughput: the DEF reader with counting Processes (parse only,
// no layout built) at 1 and 8 threads, on the largest DEF of ../shared/data
// (aes_bterms.def) and on a 16-fold copy of it made here in the build tree
// (COMPONENTS, NETS and SPECIALNETS entries repeated with suffixed names);
// next to klayout loading the same files with their LEF library (its own
// load time, measured inside klayout, one thread, geometry built).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/klayout_load.h"
#include "parser/def/parser.h"

namespace {

namespace fs = std::filesystem;
namespace pd = parser::def;

// Counts every record the DEF parser reports without keeping any of it; each callback returns
// true, and NetNameProc returns a non-null pointer (the process itself).
class CountingProcess : public pd::Process {
 public:
  bool ComponentProc(const pd::Component&, uint64_t) override { return Count(); }
  void* NetNameProc(const pd::Net&, uint64_t) override {
    Count();
    return this;
  }
  bool ConnectionProc(const std::string&, const std::string&, bool, bool, void*) override {
    return Count();
  }
  // points adds both point lists of each wire, so a wire with 3 routing points and 2 points adds
  // 5.
  bool RoutingWireProc(const pd::RoutingWire& w, bool, void*) override {
    points += static_cast<int64_t>(w.routing_points_.size() + w.points_.size());
    return Count();
  }
  bool PinProc(const pd::Pin&) override { return Count(); }
  bool ViaProc(const pd::Via&) override { return Count(); }
  bool RowProc(const pd::Row&) override { return Count(); }
  // records counts every callback of this process; with several threads each process holds only
  // its own share, which BM_DefParse sums.
  int64_t records = 0;
  int64_t points = 0;

 private:
  bool Count() {
    ++records;
    return true;
  }
};

const std::string kDataDir = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
const std::string kAes = kDataDir + "/openroad/src/psm/test/Nangate45_data/aes_bterms.def";
const std::string kLef = kDataDir + "/openroad/test/Nangate45/Nangate45.lef";
std::string g_copy;  // the 16-fold copy, in the build tree

// Suffixed("u1", 3) gives "u1_c3", so each copy k carries its own name for every renamed word.
std::string Suffixed(const std::string& name, int k) { return name + "_c" + std::to_string(k); }

// The entry with its name and the instance of every "( inst pin )" group
// suffixed for copy k ("PIN" and "*" groups stay).
std::string CopyEntry(const std::string& entry, int k) {
  std::istringstream in(entry);
  std::ostringstream out;
  std::string word;
  bool named = false;
  bool after_paren = false;
  // Words are re-emitted joined by single spaces, with a line break after each ";" token. For k =
  // 2, "- n1 ( u1 A ) ( PIN p ) ;" becomes "- n1_c2 ( u1_c2 A ) ( PIN p ) ;": the first word other
  // than "-" is the entry name, and the word after each "(" is an instance.
  while (in >> word) {
    if (!named && word != "-") {
      word = Suffixed(word, k);
      named = true;
    } else if (after_paren && word != "PIN" && word != "*" && word[0] != '-' &&
               !(word[0] >= '0' && word[0] <= '9')) {
      word = Suffixed(word, k);
    }
    after_paren = word == "(";
    out << word << (word == ";" ? "\n" : " ");
  }
  return out.str();
}

// Writes the 16-fold copy of src to dst; false when src is missing.
bool MakeCopy(const std::string& src, const std::string& dst, int copies) {
  std::ifstream in(src);
  if (!in) return false;
  std::ofstream out(dst);
  std::string line;
  std::string section;
  std::string entry;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    // A section header's count is multiplied: "COMPONENTS 1000 ;" becomes "COMPONENTS 16000 ;" for
    // 16 copies, and anything after the count on that line is dropped. Headers are matched only
    // outside a section.
    if (section.empty() && (first == "COMPONENTS" || first == "NETS" || first == "SPECIALNETS")) {
      section = first;
      out << first << " " << std::stoll(second) * copies << " ;\n";
      continue;
    }
    // Only the END that names the open section closes it.
    if (!section.empty() && first == "END" && second == section) {
      section.clear();
      out << line << "\n";
      continue;
    }
    if (section.empty()) {
      out << line << "\n";
      continue;
    }
    // Entries can span several lines: they gather in entry until a line ends in ';', then the
    // whole entry is written copies times.
    entry += line + "\n";
    const size_t end = line.find_last_not_of(" \t\r");
    if (end != std::string::npos && line[end] == ';') {
      for (int k = 0; k < copies; ++k) out << CopyEntry(entry, k);
      entry.clear();
    }
  }
  // Also false when a write to dst failed.
  return static_cast<bool>(out);
}

// counters must hold at least one process: the first serves a one-thread read, and all of them go
// to the parser when threads > 1.
bool ReadOnce(const std::string& path, uint64_t threads, std::vector<CountingProcess>& counters) {
  pd::Parser parser;
  std::vector<pd::Process*> processes;
  for (auto& c : counters) processes.push_back(&c);
  parser.SetFile(path);
  parser.SetProcess(processes[0]);
  if (threads > 1) parser.SetProcesses(threads, processes);
  return parser.Read();
}

void BM_DefParse(benchmark::State& state, const std::string* path) {
  const uint64_t threads = static_cast<uint64_t>(state.range(0));
  if (path->empty() || !fs::exists(*path)) {
    state.SkipWithError("DEF file missing");
    return;
  }
  const int64_t size = static_cast<int64_t>(fs::file_size(*path));
  int64_t records = 0;
  for (auto _ : state) {
    // Fresh counters each iteration, so records reflects one read rather than a sum over
    // iterations.
    std::vector<CountingProcess> counters(threads);
    if (!ReadOnce(*path, threads, counters)) {
      state.SkipWithError("read failed");
      return;
    }
    records = 0;
    for (const auto& c : counters) records += c.records;
  }
  // Bytes are the file size per iteration, which gives the reported throughput.
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["records"] = static_cast<double>(records);
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}

// klayout's Layout.read of the DEF with its LEF library, timed inside klayout.
void BM_KlayoutLoad(benchmark::State& state, const std::string* path) {
  if (path->empty() || !fs::exists(*path) || !zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout or data missing");
    return;
  }
  // The script is written once in the working directory, with the pid in its name so that
  // concurrent runs do not overwrite each other's script.
  const std::string script = "./.klayout_def_load_" + std::to_string(getpid()) + ".py";
  std::ofstream(script) << "import pya, time\n"
                           "opt = pya.LoadLayoutOptions()\n"
                           "cfg = opt.lefdef_config\n"
                           "cfg.lef_files = [lef]\n"
                           "cfg.read_lef_with_def = False\n"
                           "opt.lefdef_config = cfg\n"
                           "t = time.time()\n"
                           "ly = pya.Layout()\n"
                           "ly.read(file, opt)\n"
                           "print('%.6f' % (time.time() - t))\n";
  // Each iteration starts klayout, but only the load time klayout prints is recorded (manual
  // time), so its start-up is left out. A failed launch or a missing number leaves seconds at -1
  // and stops the benchmark.
  for (auto _ : state) {
    double seconds = -1;
    const std::string command =
        "klayout -b -r " + script + " -rd file='" + *path + "' -rd lef='" + kLef + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
      if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
      pclose(pipe);
    }
    if (seconds < 0) {
      state.SkipWithError("klayout failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  // Also reached after a failure, since the loop only breaks.
  std::remove(script.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(*path)));
  state.counters["threads"] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The copy lives beside the benchmark binary, in the build tree.
  g_copy = (fs::path(argv[0]).parent_path() / "aes_bterms_x16.def").string();
  // An existing copy is reused; when there is none and none can be made, g_copy is emptied and the
  // x16 benchmarks skip themselves.
  if (!fs::exists(g_copy) && !MakeCopy(kAes, g_copy, 16)) g_copy.clear();
  // Its address is handed to the benchmarks, like g_copy's, so it must live until
  // RunSpecifiedBenchmarks returns.
  static const std::string aes = kAes;
  std::printf("DEF files: %s, %s\n", aes.c_str(), g_copy.c_str());
  // Each Arg is the thread count read back as state.range(0); real time is measured because the
  // parse can run on several threads.
  benchmark::RegisterBenchmark("DefParse/aes_bterms", BM_DefParse, &aes)
      ->Arg(1)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("DefParse/aes_bterms_x16", BM_DefParse, &g_copy)
      ->Arg(1)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // Few iterations, because each one starts klayout and loads the whole DEF with its LEF.
  benchmark::RegisterBenchmark("KlayoutLoad/aes_bterms", BM_KlayoutLoad, &aes)
      ->UseManualTime()
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KlayoutLoad/aes_bterms_x16", BM_KlayoutLoad, &g_copy)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
