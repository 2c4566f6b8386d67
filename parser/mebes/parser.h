#ifndef ZORU_PARSER_MEBES_PARSER_H_
#define ZORU_PARSER_MEBES_PARSER_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "parser/mebes/process.h"
#include "parser/mebes/records.h"

namespace parser::common {
class FileBuffer;
}

namespace parser::mebes {

// Reads a MEBES mask file (uncompressed) from start to end in one pass and
// hands every header field and record to its Process. It builds nothing: the
// Process decides what the values mean.
//
// Every message goes through the virtual WriteLog as one text that already
// carries its level and source position: "[ERROR] [parser.cpp:123] text".
// The reader never repairs a record: a truncated field, an unknown record or
// a refused callback ends the parse with false. Callbacks already made are
// not taken back. Lengths from the file are never used to size an
// allocation: property texts grow only as their bytes arrive. Never throws
// (an allocation failure while collecting a property is reported and fails
// the parse).
//
// One parser serves one thread; it may parse several files one after the
// other and keeps nothing between them but the process pointer.
class Parser {
 public:
  Parser() = default;
  virtual ~Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Default: the message and an end of line on standard output (the level
  // is already part of the text).
  virtual void WriteLog(const LogLevel& level, const std::string& message);

  // Not owned; must outlive every later Parse.
  void SetProcess(Process* process) { process_ = process; }
  Process* GetProcess() const { return process_; }

  // Reads the file named by path. True when the end of the data was reached
  // (an end-of-data record or a library-level code word 0) and every
  // callback accepted its input.
  bool Parse(const std::string& path);
  // The same over a file the caller opened for binary reading (a regular
  // file or a memory stream) and positioned at the start of the data; the
  // caller closes it.
  bool ParseFile(std::FILE* file);

 protected:
  // The reading steps; each keeps its own success flag, which every read
  // clears on failure and which a read made after a failure keeps clear.
  bool ParseHeader();
  bool ParseLib(bool mode1);
  bool ParseStripe(bool mode1);
  bool ProcArray(uint16_t type, bool mode1);
  bool ProcBox(uint16_t code);
  bool ProcTrapezoid(uint16_t code, uint16_t type);

  // Big-endian reads; the all-ones value and a message on failure.
  uint16_t GetUInt16(bool& ok);
  uint32_t GetUInt32(bool& ok);
  // count bytes as they are; empty and a message on failure.
  std::string GetString(uint64_t count, bool& ok);
  // Moves to the next multiple of 2048 bytes; stays, clears ok and reports
  // when the file ends before it.
  void SkipToNextBlock(bool& ok);

  // Builds "[LEVEL] [file:line] text" and hands it to WriteLog.
  void Report(LogLevel level, int line, const std::string& text);

  common::FileBuffer* buffer_ = nullptr;
  Process* process_ = nullptr;
};

}  // namespace parser::mebes

#endif  // ZORU_PARSER_MEBES_PARSER_H_
