#ifndef ZORU_PARSER_OASIS_PROCESS_H_
#define ZORU_PARSER_OASIS_PROCESS_H_

#include <cstdint>
#include <string>

#include "parser/oasis/records.h"

namespace parser::oasis {

// Receiver of the records the OASIS record reader decodes. Every operation
// has a default that accepts the record and does nothing, so a client
// overrides only what it needs. Any false result stops the read at once.
// Records are valid only during the call. One Process serves one reader thread.
class Process {
 public:
  virtual ~Process();
  // Never called by the reader; a hook for the client's own messages.
  virtual void WriteLog(const LogLevel& level, const std::string& message);

  virtual bool MagicBytesProc() { return true; }
  virtual bool PadProc() { return true; }
  // unit: grid steps per micron. offset_flag 1: the table offsets are in END
  // and `offsets` is all zero here.
  virtual bool StartProc(double unit, bool offset_flag, const TableOffset& offsets);
  virtual bool EndProc(bool offset_flag, const TableOffset& offsets);
  virtual bool CellNameProc(uint8_t record_id, uint64_t ref, const std::string& name);
  virtual bool TextStringProc(uint8_t record_id, uint64_t ref, const std::string& name);
  virtual bool PropNameProc(uint8_t record_id, uint64_t ref, const std::string& name);
  virtual bool PropStringProc(uint8_t record_id, uint64_t ref, const std::string& name);
  virtual bool LayerNameProc(uint8_t record_id, const std::string& name, const Interval& layers,
                             const Interval& types);
  // record 13: ref and the resolved name (or "#\t<ref>"); record 14: 0 and the name.
  virtual bool CellProc(uint8_t record_id, uint64_t ref, const std::string& name);
  virtual bool XYAbsoluteProc() { return true; }
  virtual bool XYRelativeProc() { return true; }
  virtual bool PlacementProc(const Placement&) { return true; }
  virtual bool TextProc(const Text&) { return true; }
  virtual bool RectangleProc(const Rectangle&) { return true; }
  virtual bool PolygonProc(const Polygon&) { return true; }
  virtual bool PathProc(const Path&) { return true; }
  virtual bool TrapezoidProc(const Trapezoid&) { return true; }
  virtual bool CTrapezoidProc(const CTrapezoid&) { return true; }
  virtual bool CircleProc(const Circle&) { return true; }
  // File-level properties only; properties inside cells never arrive here.
  virtual bool PropertyProc(const Property&) { return true; }
  virtual bool XNameProc(uint8_t record_id, uint64_t attribute, uint64_t ref,
                         const std::string& name);
  virtual bool XElementProc(uint64_t attribute, const std::string& data);
  virtual bool XGeometryProc(const XGeometry&) { return true; }
  // After the block's data was made readable; type is always 0.
  virtual bool CBlockProc(uint32_t type, uint64_t uncompressed, uint64_t compressed);
};

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_PROCESS_H_
