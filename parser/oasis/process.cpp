/*
 * Gives the out-of-line defaults for the Process callbacks. Each one accepts its record by
 * returning true and does nothing else, and WriteLog drops its message. A client subclass
 * therefore overrides only the callbacks it cares about.
 */
#include "parser/oasis/process.h"

namespace parser::oasis {

// A virtual destructor, so a client subclass can be destroyed through a Process pointer.
Process::~Process() = default;
void Process::WriteLog(const LogLevel&, const std::string&) {}
bool Process::StartProc(double, bool, const TableOffset&) { return true; }
bool Process::EndProc(bool, const TableOffset&) { return true; }
bool Process::CellNameProc(uint8_t, uint64_t, const std::string&) { return true; }
bool Process::TextStringProc(uint8_t, uint64_t, const std::string&) { return true; }
bool Process::PropNameProc(uint8_t, uint64_t, const std::string&) { return true; }
bool Process::PropStringProc(uint8_t, uint64_t, const std::string&) { return true; }
bool Process::LayerNameProc(uint8_t, const std::string&, const Interval&, const Interval&) {
  return true;
}
bool Process::CellProc(uint8_t, uint64_t, const std::string&) { return true; }
bool Process::XNameProc(uint8_t, uint64_t, uint64_t, const std::string&) { return true; }
bool Process::XElementProc(uint64_t, const std::string&) { return true; }
bool Process::CBlockProc(uint32_t, uint64_t, uint64_t) { return true; }

}  // namespace parser::oasis
