#ifndef ZORU_PARSER_GDS_PROCESS_H_
#define ZORU_PARSER_GDS_PROCESS_H_

#include <string>
#include <vector>

#include "parser/gds/records.h"

namespace parser::gds {

// Receives what the GDSII record reader reads, one call per record or
// element, in file order:
//   HeaderProc, BgnLibProc, [LibDirSizeProc], [SrfNameProc], [LibSecurProc],
//   LibNameProc, [RefLibsProc], [FontsProc], [AttrTableProc],
//   [GenerationsProc], [FormatProc], [MaskProc...], [EndMasksProc], UnitsProc;
//   per structure BgnStrProc, StrNameProc, then per element its operation and
//   EndElProc ([StrClassProc] where STRCLASS stands), EndStrProc; EndLibProc.
// Elements rejected by the layer filter (and texts when text is skipped)
// produce neither their operation nor EndElProc. On several threads each
// range has its own Process; only the first sees the library header, and a
// range may begin or end inside a structure.
//
// Every default does nothing and returns true. Only a false result of
// StrNameProc, SRefProc or ARefProc ends the read (with failure); the other
// results are ignored. Records are valid only during the call.
class Process {
 public:
  virtual ~Process() = default;

  // Log hook for consumers; the reader logs through its own WriteLog.
  virtual void WriteLog(const LogLevel&, const std::string&) {}

  virtual bool HeaderProc(short) { return true; }
  virtual bool BgnLibProc(const Time& /*modification*/, const Time& /*access*/) { return true; }
  virtual bool LibDirSizeProc(short) { return true; }
  virtual bool SrfNameProc(const std::string&) { return true; }
  virtual bool LibSecurProc(const std::vector<AccessControlList>&) { return true; }
  virtual bool LibNameProc(const std::string&) { return true; }
  virtual bool RefLibsProc(const std::string&) { return true; }
  virtual bool FontsProc(const std::vector<std::string>&) { return true; }
  virtual bool AttrTableProc(const std::string&) { return true; }
  virtual bool GenerationsProc(short) { return true; }
  virtual bool FormatProc(short) { return true; }
  virtual bool MaskProc(const std::string&) { return true; }
  virtual bool EndMasksProc(bool) { return true; }
  // user_units: size of the database unit in user units; micrometres: size of
  // the database unit in micrometres (the stored metres times 1e6).
  virtual bool UnitsProc(double /*user_units*/, double /*micrometres*/) { return true; }
  // A property met outside an element.
  virtual bool PropProc(const Prop&) { return true; }
  virtual bool BgnStrProc(const Time& /*modification*/, const Time& /*access*/) { return true; }
  virtual bool StrNameProc(const std::string&) { return true; }
  virtual bool StrClassProc(short) { return true; }
  virtual bool BoundaryProc(const Boundary&) { return true; }
  virtual bool PathProc(const Path&) { return true; }
  virtual bool SRefProc(const SRef&) { return true; }
  // Once per regular sub-array of a stored AREF.
  virtual bool ARefProc(const ARef&) { return true; }
  virtual bool TextProc(const Text&) { return true; }
  virtual bool NodeProc(const Node&) { return true; }
  virtual bool BoxProc(const Box&) { return true; }
  virtual bool EndElProc() { return true; }
  virtual bool EndStrProc() { return true; }
  virtual bool EndLibProc() { return true; }
};

}  // namespace parser::gds

#endif  // ZORU_PARSER_GDS_PROCESS_H_
