#ifndef ZORU_PARSER_DEF_PARSER_H_
#define ZORU_PARSER_DEF_PARSER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parser/def/file_seeker.h"
#include "parser/def/process.h"

namespace parser::def {

// The public entry of the DEF reader: set the file, register a Process
// (SetProcess), choose options, then Read once. The parser is also the sink
// of the reader's messages: override the log hooks to see them (the defaults
// print nothing). Hooks may be called from several threads at once during a
// threaded read.
//
// Threads: SetThreadNumber(n) or SetProcesses(n, processes) parse the
// COMPONENTS, NETS and SPECIALNETS entries on n worker threads for plain
// files; gzip files are always read on one thread (tested again at Read).
// Read joins every thread it started before it returns and never throws.
// The parser keeps no global state; any number may exist at once.
class Parser {
 public:
  Parser();
  virtual ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  virtual void ErrorLogProc(const std::string&) {}
  virtual void WarningLogProc(const std::string&) {}
  virtual void InfoLogProc(const std::string&) {}

  void SetFile(const std::string& name);
  // Makes this parser the receiver of the messages and process the receiver
  // of every callback (of thread 0 with several processes).
  void SetProcess(Process* process);
  // One Process per thread; n must equal processes.size(). The vector is not
  // copied and must outlive the read. n = 0 or a gzip file: no change.
  bool SetProcesses(uint64_t n, std::vector<Process*>& processes);
  // Worker threads sharing the one Process; 0 counts as 1. Ignored for gzip.
  void SetThreadNumber(uint64_t n);
  void SetFilter(StatementKind kind, bool on) { seeker_->SetFilter(kind, on); }
  void SetObjectFilter(const std::vector<std::string>& names) { seeker_->SetObjectFilter(names); }
  void SetStopOnError(bool on) { seeker_->SetStopOnError(on); }
  // True when the file was read to its end or to END DESIGN without a
  // stopping failure.
  bool Read();

  FileSeeker& Seeker() { return *seeker_; }

 private:
  std::string file_name_;
  std::unique_ptr<FileSeeker> seeker_;
};

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_PARSER_H_
