#ifndef ZORU_TESTS_PARSER_GDS_RECORDING_PROCESS_H_
#define ZORU_TESTS_PARSER_GDS_RECORDING_PROCESS_H_

#include <map>
#include <string>
#include <vector>

#include "parser/gds/parser.h"

namespace parser::gds::test {

// Records every callback as one readable line ("Boundary 1/0 ...").
class RecordingProcess : public Process {
 public:
  bool HeaderProc(short version) override;
  bool BgnLibProc(const Time& modification, const Time& access) override;
  bool LibDirSizeProc(short size) override;
  bool SrfNameProc(const std::string& name) override;
  bool LibSecurProc(const std::vector<AccessControlList>& entries) override;
  bool LibNameProc(const std::string& name) override;
  bool RefLibsProc(const std::string& names) override;
  bool FontsProc(const std::vector<std::string>& fonts) override;
  bool AttrTableProc(const std::string& name) override;
  bool GenerationsProc(short value) override;
  bool FormatProc(short value) override;
  bool MaskProc(const std::string& mask) override;
  bool EndMasksProc(bool value) override;
  bool UnitsProc(double user_units, double micrometres) override;
  bool PropProc(const Prop& prop) override;
  bool BgnStrProc(const Time& modification, const Time& access) override;
  bool StrNameProc(const std::string& name) override;
  bool StrClassProc(short value) override;
  bool BoundaryProc(const Boundary& b) override;
  bool PathProc(const Path& p) override;
  bool SRefProc(const SRef& s) override;
  bool ARefProc(const ARef& a) override;
  bool TextProc(const Text& t) override;
  bool NodeProc(const Node& n) override;
  bool BoxProc(const Box& b) override;
  bool EndElProc() override;
  bool EndStrProc() override;
  bool EndLibProc() override;

  std::vector<std::string> calls;
  // Results handed back by the callbacks whose result the reader uses (and
  // one whose result it ignores).
  bool str_name_result = true;
  bool sref_result = true;
  bool aref_result = true;
  bool boundary_result = true;
};

// A reader whose log lines are kept as "ERROR: ...", "WARNING: ...", "INFO: ...".
class RecordingParser : public Parser {
 public:
  using Parser::Parser;
  void WriteLog(const LogLevel& level, const std::string& message) override;
  std::vector<std::string> logs;
};

struct ReadOptions {
  LayerFilter filter;
  bool skip_text = false;
};

struct ReadResult {
  bool ok = false;
  std::vector<std::string> calls;
  std::vector<std::string> logs;
};

// Writes bytes to a temporary file and reads it on one thread.
ReadResult ReadGdsBytes(const std::string& bytes, const ReadOptions& options = {},
                        RecordingProcess* process = nullptr);

// A file in the test's temporary folder holding bytes.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// The calls of a recording without the library header ones (from BgnStr on).
std::vector<std::string> StructurePart(const std::vector<std::string>& calls);

}  // namespace parser::gds::test

#endif  // ZORU_TESTS_PARSER_GDS_RECORDING_PROCESS_H_
