#ifndef ZORU_IO_MEBES_MEBES_READER_H_
#define ZORU_IO_MEBES_MEBES_READER_H_

#include <string>

#include "io/mebes/mebes.h"
#include "parser/mebes/parser.h"

namespace zoru2 {

class Layout;

namespace mebes {

// Drives one read: creates the layout and its top cell, runs the record
// parser with a MebesProcessor and finishes the layout. Its WriteLog passes
// the parser's messages (levels 0, 1, 2 taken as INFO, WARNING, ERROR)
// through the library's log-level test, written as the parser built them.
class MebesReader : public parser::mebes::Parser {
 public:
  void WriteLog(const parser::mebes::LogLevel& level, const std::string& message) override;

  // The new layout, owned by the caller; null after a logged failure.
  Layout* Read(const std::string& path, const MebesReadOption& option);
};

}  // namespace mebes
}  // namespace zoru2

#endif  // ZORU_IO_MEBES_MEBES_READER_H_
