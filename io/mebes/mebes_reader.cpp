/*
 * Reads a MEBES file into a new Layout. Read checks the option, creates the named top cell, then
 * installs a MebesProcessor as the parser's process for the length of Parse and clears it once
 * Parse returns. On success the processor finishes the last cell, the layout is updated and handed
 * to the caller. The free Read wraps all of this and turns any exception into a logged null.
 */
#include "io/mebes/mebes_reader.h"

#include <exception>
#include <iostream>
#include <memory>

#include "core/log.h"
#include "io/mebes/mebes_processor.h"
#include "model/cell.h"
#include "model/layout.h"

namespace zoru2::mebes {

void MebesReader::WriteLog(const parser::mebes::LogLevel& level, const std::string& message) {
  // Any level other than warning or error is tested as info.
  int severity = kInfo;
  if (level == parser::mebes::kLogWarning) severity = kWarning;
  if (level == parser::mebes::kLogError) severity = kError;
  if (!LogEnabled(severity)) return;
  // The parser's text already carries its level and position.
  std::cout << message + "\n" << std::flush;
}

Layout* MebesReader::Read(const std::string& path, const MebesReadOption& option) {
  if (option.top_cell_name.empty()) {
    LogError("Failed to read mebes file ", path, ", the top cell name is empty.");
    return nullptr;
  }
  // Held in a unique_ptr, so each early return below frees the partly built layout.
  auto layout = std::make_unique<Layout>();
  if (layout->GetOrCreateCell(option.top_cell_name, true) == nullptr ||
      layout->SetTopCell(option.top_cell_name) != 0) {
    LogError("Failed to create the top cell ", option.top_cell_name, ".");
    return nullptr;
  }
  MebesProcessor processor(option, *layout);
  SetProcess(&processor);
  const bool ok = Parse(path);
  // Cleared before the result is checked, so the parser keeps no pointer to the local processor.
  SetProcess(nullptr);
  if (!ok) return nullptr;
  // A file may end with a library-level code word 0 instead of the
  // end-of-data record; its last cell is placed all the same.
  processor.EndOneCell();
  layout->Update(12);
  LogInfo("Read file ", path, " successfully.");
  // Ownership passes to the caller here and only here.
  return layout.release();
}

// Any exception from construction or reading is logged and becomes null.
Layout* Read(const std::string& path, const MebesReadOption& option) {
  try {
    MebesReader reader;
    return reader.Read(path, option);
  } catch (const std::exception& e) {
    LogError("Failed to read mebes file ", path, ": ", e.what());
  } catch (...) {
    LogError("Failed to read mebes file ", path, ".");
  }
  return nullptr;
}

}  // namespace zoru2::mebes
