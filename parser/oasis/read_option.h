#ifndef ZORU_PARSER_OASIS_READ_OPTION_H_
#define ZORU_PARSER_OASIS_READ_OPTION_H_

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace exchange::oasis {

// The part of the OASIS read options the record reader itself uses. The front
// end copies it in from its own option before a read.
struct OasisReadOption {
  // Refuse a name record whose name is already stored under another number.
  bool check_names = false;
  // Drop TEXT records (their modal effects are kept) and skip the TEXTSTRING table.
  bool skip_texts = false;
  // layer -> datatypes to read; empty reads everything, an entry with an
  // empty set selects nothing on that layer.
  std::map<uint32_t, std::set<uint32_t>> layer_filter;
  // When not empty, only the cells starting at these offsets are read.
  std::vector<uint64_t> cell_offsets;
};

}  // namespace exchange::oasis

#endif  // ZORU_PARSER_OASIS_READ_OPTION_H_
