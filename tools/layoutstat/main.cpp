// layoutstat: loads one GDSII or OASIS file and writes layout_info.csv in the
// working directory: fifteen summary rows, then one row per cell and layer.
// Exit status 0 on success, 1 when the arguments are not one path, the file
// cannot be loaded (a read that logs an ERROR fails) or the report cannot be
// written, so scripts can rely on it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "core/input_file.h"
#include "core/log.h"
#include "core/profiler.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"
#include "tools/layoutstat/layout_report.h"

namespace {

using zoru2::Layout;

constexpr uint32_t kReaderThreads = 16;

// Runs one named step between an INFO line, a memory sample and a timed
// profiler scope on each side.
void RunStep(const std::string& name, const std::function<void()>& work) {
  zoru2::LogInfo(name, " Begin");
  zoru2::ProfileEngine::GetInstance().ProfMemory("Before-" + name);
  {
    zoru2::ProfileScope scope(name);
    work();
  }
  zoru2::ProfileEngine::GetInstance().ProfMemory("After-" + name);
  zoru2::LogInfo(name, " End");
}

Layout* LoadLayout(const std::string& path) {
  std::string problem;
  if (!zoru2::CheckInputFile(path, problem)) {
    zoru2::LogError(problem);
    return nullptr;
  }
  if (zoru2::gdsii::IsGdsiiFile(path)) {
    zoru2::gdsii::GdsiiReadOption option;
    option.thread_count = kReaderThreads;
    return zoru2::gdsii::Read(path, option);
  }
  if (zoru2::oasis::IsOasisFile(path)) {
    zoru2::oasis::OasisReadOption option;
    option.thread_count = kReaderThreads;
    return zoru2::oasis::Read(path, option);
  }
  zoru2::LogError(path, " is neither a GDSII nor an OASIS file.");
  return nullptr;
}

std::string Fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f", v);
  return buf;
}

constexpr const char* kUsage =
    "Usage: layoutstat <layout.gds|layout.oas>  (plain or .gz; writes layout_info.csv in the "
    "current directory)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1] == nullptr) {
    zoru2::LogError(argc < 2 ? "No input file given.\n" : "Too many arguments.\n", kUsage);
    return 1;
  }
  const std::string path = argv[1];

  std::unique_ptr<Layout> layout;
  RunStep("LoadData", [&] { layout.reset(LoadLayout(path)); });
  if (layout == nullptr) {
    zoru2::LogError("Open layout file failed.");
    return 1;
  }

  std::error_code ec;
  const uintmax_t file_size = std::filesystem::file_size(path, ec);
  if (ec) {
    zoru2::LogError("Failed to get the size of file ", path, ": ", ec.message());
    return 1;
  }

  std::ostringstream report;
  report << "File format," << layoutstat::FileFormatOf(path) << "\n";
  report << "File name," << layoutstat::FileNameOf(path) << "\n";
  report << "File size," << Fixed(static_cast<double>(file_size) / 1048576.0) << "MB\n";
  report << "Dbu," << Fixed(layout->GetDatabaseUnit()) << "\n";
  report << "Cell count," << layout->GetAllCells().size() << "\n";
  report << "Layer count," << layout->GetLayers(false).size() << "\n";

  zoru2::LogInfo("Get Shapes Count!");
  RunStep("PrintShapesCount",
          [&] { layoutstat::WriteShapeSummary(report, layoutstat::CountShapes(*layout)); });

  zoru2::LogInfo("Get Cell Info!");
  RunStep("PrintCellInfo", [&] { layoutstat::PrintCellInfo(layout.get(), report); });

  zoru2::LogInfo("Create layout_info.csv file!");
  bool written = false;
  RunStep("CreateFile", [&] {
    std::ofstream file("./layout_info.csv", std::ios::binary | std::ios::trunc);
    if (!file) {
      zoru2::LogError("Unable to open file 'layout_info.csv'.");
      return;
    }
    const std::string text = report.str();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
      zoru2::LogError("Unable to write file 'layout_info.csv'.");
      return;
    }
    written = true;
    zoru2::LogInfo("File 'layout_info.csv' has been written.");
  });

  zoru2::ProfileEngine::GetInstance().Print();
  return written ? 0 : 1;
}
