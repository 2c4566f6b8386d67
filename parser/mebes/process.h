#ifndef ZORU_PARSER_MEBES_PROCESS_H_
#define ZORU_PARSER_MEBES_PROCESS_H_

#include <cstdint>
#include <string>

#include "parser/mebes/records.h"

namespace parser::mebes {

// Receives what the MEBES record reader reads, in file order: ModeProc,
// UnitProc, StripeHeightProc, ChipWidthHeightProc, MonthDayYearProc,
// PropertyProc once per header property, then segment and stripe records
// (each stripe followed by its figures and EndStripeProc), and EndLibProc at
// the end-of-data record.
//
// Every default does nothing and returns true. A false result from any
// operation after WriteLog ends the parse with failure. Records are valid
// only during the call.
class Process {
 public:
  virtual ~Process() = default;

  // Log hook for consumers; the parser logs through its own WriteLog.
  virtual void WriteLog(const LogLevel&, const std::string&) {}

  // Bits 0-7 of the mode word (1 is the writer's mode).
  virtual bool ModeProc(uint8_t /*mode*/) { return true; }
  // The address unit, rounded to 8 decimal places.
  virtual bool UnitProc(double /*unit*/) { return true; }
  virtual bool StripeHeightProc(uint16_t /*height*/) { return true; }
  virtual bool ChipWidthHeightProc(uint32_t /*width*/, uint32_t /*height*/) { return true; }
  // Mode 1: the numbers in decimal; other modes: the two stored bytes each.
  virtual bool MonthDayYearProc(const std::string& /*month*/, const std::string& /*day*/,
                                const std::string& /*year*/) {
    return true;
  }
  // One header property, its bytes as stored.
  virtual bool PropertyProc(const std::string& /*text*/) { return true; }
  virtual bool StripeNumberProc(const uint32_t& /*number*/) { return true; }
  virtual bool EndStripeProc() { return true; }
  virtual bool SegmentNumberProc(const uint32_t& /*number*/) { return true; }
  virtual bool BoxProc(const Box&) { return true; }
  virtual bool TrapezoidProc(const Trapezoid&) { return true; }
  virtual bool RepetitionProc(const Repetition&) { return true; }
  virtual bool EndLibProc() { return true; }
};

}  // namespace parser::mebes

#endif  // ZORU_PARSER_MEBES_PROCESS_H_
