#ifndef ZORU_TESTS_PARSER_GDS_COUNTING_PROCESS_H_
#define ZORU_TESTS_PARSER_GDS_COUNTING_PROCESS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "parser/gds/process.h"

namespace parser::gds::test {

struct StructureCounts {
  int64_t shapes = 0;  // boundaries and boxes
  int64_t paths = 0;
  int64_t texts = 0;
  int64_t instances = 0;  // SREFs and AREF deliveries
  int64_t nodes = 0;
  bool operator==(const StructureCounts&) const = default;
};

// Counts elements per structure and keeps a 64-bit digest of every call of
// the structure part in order, so that the calls of several byte ranges can
// be compared with those of one reader cheaply.
class CountingProcess : public Process {
 public:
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
  bool PropProc(const Prop& p) override;

  // Elements before the first STRNAME (a range that begins inside a
  // structure) count under "".
  std::map<std::string, StructureCounts> counts;
  std::vector<uint64_t> digests;
  int64_t header_calls = 0;
  bool UnitsProc(double, double) override {
    ++header_calls;
    return true;
  }

 private:
  StructureCounts& Current() { return counts[current_]; }
  std::string current_;
};

}  // namespace parser::gds::test

#endif  // ZORU_TESTS_PARSER_GDS_COUNTING_PROCESS_H_
