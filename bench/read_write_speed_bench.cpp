// Reads and writes of the RAM32x16 stress layout (20 million shapes in one
// cell) at 1, 2, 4, 8 and 16 threads, next to klayout doing the same in the
// same run: gdsii::Read of the flat GDSII, oasis::Read of the flat strict
// CBLOCK OASIS, and gdsii::Write of the layout read from each file (its bytes
// checked against the one-thread file).
//
// Each figure comes from a child process of its own, so its peak RSS is that
// of the one job (the read included for the writes). Wall time is of the read
// or write call alone; CPU time is that of the whole child. klayout's figures
// are its load (and write) times measured inside klayout, and the peak RSS of
// the whole klayout process.
//
// Arguments (optional): any of "gds", "oas", "write", "klayout" to run only
// those rows (with "write", naming "gds" or "oas" keeps the writes of that
// file alone); "threads=1,8" for other thread counts; "out=DIR" to write the
// files there (e.g. /dev/shm, to time the encoding without the disk).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/stress_layout.h"
#include "core/option.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"

namespace {

namespace fs = std::filesystem;

struct Figures {
  double wall_s = -1;  // of the timed call
  double cpu_s = 0;    // user + system of the whole child
  double rss_mb = 0;   // peak resident set of the whole child
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs job in a child; job returns the seconds of the timed call, or < 0.
template <typename Job>
Figures InChild(Job job) {
  Figures f;
  int fds[2];
  if (pipe(fds) != 0) return f;
  std::cout << std::flush;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double seconds = job();
    if (write(fds[1], &seconds, sizeof(seconds)) != sizeof(seconds)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double seconds = -1;
  if (pid < 0 || read(fds[0], &seconds, sizeof(seconds)) != sizeof(seconds)) seconds = -1;
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (pid > 0) wait4(pid, &status, 0, &usage);
  f.wall_s = seconds;
  f.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec * 1e-6;
  f.rss_mb = usage.ru_maxrss / 1024.0;
  return f;
}

zoru2::Layout* ReadLayout(const std::string& path, uint32_t threads) {
  if (path.ends_with(".gds")) {
    zoru2::gdsii::GdsiiReadOption option;
    option.thread_count = threads;
    return zoru2::gdsii::Read(path, option);
  }
  zoru2::oasis::OasisReadOption option;
  option.thread_count = threads;
  return zoru2::oasis::Read(path, option);
}

Figures TimedRead(const std::string& path, uint32_t threads) {
  return InChild([&] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<zoru2::Layout> layout(ReadLayout(path, threads));
    const double s = Seconds(start);
    if (layout == nullptr) return -1.0;
    // The child ends with _exit: releasing the layout is not part of the job.
    layout.release();
    return s;
  });
}

Figures TimedWrite(const std::string& path, uint32_t threads, const std::string& out) {
  return InChild([&] {
    std::unique_ptr<zoru2::Layout> layout(ReadLayout(path, 8));
    if (layout == nullptr) return -1.0;
    zoru2::gdsii::GdsiiWriteOption option;
    option.thread_count = threads;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = zoru2::gdsii::Write(layout.get(), out, option);
    const double s = Seconds(start);
    layout.release();
    return ok ? s : -1.0;
  });
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb || fs::file_size(a) != fs::file_size(b)) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), ba.size());
    fb.read(bb.data(), bb.size());
    if (fa.gcount() != fb.gcount() ||
        std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) {
      return false;
    }
  }
  return true;
}

// klayout loads the file and writes it as GDSII; both timed inside klayout.
struct KlayoutFigures {
  double load_s = -1, write_s = -1, rss_mb = 0;
};

KlayoutFigures Klayout(const std::string& path, const std::string& out) {
  KlayoutFigures k;
  const std::string script =
      fs::temp_directory_path().string() + "/.zoru_rw_speed_" + std::to_string(getpid()) + ".py";
  std::ofstream(script) << "import pya, time\n"
                           "t = time.time()\n"
                           "ly = pya.Layout()\n"
                           "ly.read(file)\n"
                           "l = time.time() - t\n"
                           "t = time.time()\n"
                           "ly.write(out)\n"
                           "print('%.6f %.6f' % (l, time.time() - t))\n";
  int fds[2];
  if (pipe(fds) != 0) return k;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    const std::string file = "file=" + path, target = "out=" + out;
    execlp("klayout", "klayout", "-b", "-r", script.c_str(), "-rd", file.c_str(), "-rd",
           target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (pid > 0) wait4(pid, &status, 0, &usage);
  std::istringstream(text) >> k.load_s >> k.write_s;
  k.rss_mb = usage.ru_maxrss / 1024.0;
  fs::remove(script);
  return k;
}

void PrintRow(const std::string& job, const std::string& threads, const Figures& f,
              const std::string& note = "") {
  char line[256];
  std::snprintf(line, sizeof(line), "%-34s %8s %10.3f %10.3f %10.0f  %s", job.c_str(),
                threads.c_str(), f.wall_s, f.cpu_s, f.rss_mb, note.c_str());
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> only;
  std::vector<uint32_t> counts = {1, 2, 4, 8, 16};
  std::string out_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("threads=")) {
      counts.clear();
      std::istringstream list(a.substr(8));
      std::string item;
      while (std::getline(list, item, ',')) counts.push_back(std::stoul(item));
    } else if (a.starts_with("out=")) {
      out_dir = a.substr(4);
    } else if (!a.starts_with("--")) {
      only.insert(a);
    }
  }
  auto wanted = [&](const char* what) { return only.empty() || only.count(what) != 0; };
  // The script builds both flat forms side by side.
  const std::string oas = zoru2::bench::StressLayoutPath();
  const std::string gds = fs::path(oas).replace_extension(".gds").string();
  if (oas.empty() || !fs::exists(oas) || !fs::exists(gds)) {
    std::cout << "read_write_speed_bench: RAM32x16 could not be built, nothing to measure\n";
    return 0;
  }
  zoru2::SetOption(zoru2::kLogLevel, 3);
  const std::string build = fs::path(oas).parent_path().parent_path().string();
  const std::string dir = out_dir.empty() ? build + "/read_write_speed_bench" : out_dir;
  fs::create_directories(dir);
  std::cout << "RAM32x16: " << gds << " (" << fs::file_size(gds) / 1e6 << " MB), " << oas << " ("
            << fs::file_size(oas) / 1e6 << " MB)\n";
  double load[3];
  if (getloadavg(load, 3) == 3) std::cout << "load average: " << load[0] << "\n";
  std::cout << "job                                 threads     wall(s)     cpu(s)   "
               "RSS(MB)\n";
  for (const std::string& file : {gds, oas}) {
    const std::string kind = file.ends_with(".gds") ? "gds" : "oas";
    if (wanted(kind.c_str())) {
      for (uint32_t t : counts) {
        PrintRow(kind == "gds" ? "gdsii::Read RAM32x16.gds" : "oasis::Read RAM32x16.oas",
                 std::to_string(t), TimedRead(file, t));
      }
    }
    const bool kind_named = only.count("gds") != 0 || only.count("oas") != 0;
    if (wanted("write") && (!kind_named || wanted(kind.c_str()))) {
      const std::string reference = dir + "/written_1.gds", other = dir + "/written_n.gds";
      for (uint32_t t : counts) {
        const std::string out = t == counts.front() ? reference : other;
        // Each write makes a new file: replacing the one of the last count
        // would time the release of its 1.4 GB of page cache as well.
        fs::remove(out);
        const Figures f = TimedWrite(file, t, out);
        std::string note = "(read: " + std::to_string(8) + " threads)";
        if (out == other) note += SameBytes(reference, other) ? " same bytes" : " BYTES DIFFER";
        PrintRow("gdsii::Write of " + kind + " read", std::to_string(t), f, note);
      }
      fs::remove(reference);
      fs::remove(other);
    }
    if (wanted("klayout")) {
      const std::string out = dir + "/klayout.gds";
      const KlayoutFigures k = Klayout(file, out);
      fs::remove(out);
      PrintRow("klayout load " + kind, "1", {k.load_s, 0, k.rss_mb}, "(cpu: not taken)");
      PrintRow("klayout write gds of " + kind + " read", "1", {k.write_s, 0, k.rss_mb});
    }
  }
  return 0;
}
