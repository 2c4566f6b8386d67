#ifndef ZORU_PARSER_OASIS_NAME_TABLES_H_
#define ZORU_PARSER_OASIS_NAME_TABLES_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/oasis/records.h"

namespace parser::oasis {

// One reference-number table (CELLNAME, TEXTSTRING, PROPNAME, PROPSTRING or
// XNAME) with a reverse index by name, so the name checks and the marking of
// cells referenced by name cost one lookup. Not thread-safe for writers;
// worker parsers only read it (and set referenced flags of distinct entries).
class NameTable {
 public:
  struct Entry {
    std::string name;
    bool referenced = false;  // CELLNAME only: a CELL record named this entry
  };

  const Entry* Find(uint64_t ref) const {
    auto it = by_ref_.find(ref);
    return it == by_ref_.end() ? nullptr : &it->second;
  }
  Entry* Find(uint64_t ref) {
    auto it = by_ref_.find(ref);
    return it == by_ref_.end() ? nullptr : &it->second;
  }
  // Whether the name is stored under a number other than ref.
  bool HasNameUnderOther(const std::string& name, uint64_t ref) const;
  // Whether the name is stored under any number.
  bool HasName(const std::string& name) const { return by_name_.count(name) != 0; }
  // Inserts (ref, name) unless ref is present; answers whether it inserted.
  bool Insert(uint64_t ref, const std::string& name);
  // Sets the name of ref, inserting it when missing.
  Entry& Assign(uint64_t ref, const std::string& name);
  void MarkReferencedByName(const std::string& name);
  void Clear() {
    by_ref_.clear();
    by_name_.clear();
  }
  size_t size() const { return by_ref_.size(); }
  const std::unordered_map<uint64_t, Entry>& entries() const { return by_ref_; }

 private:
  std::unordered_map<uint64_t, Entry> by_ref_;
  std::unordered_multimap<std::string, uint64_t> by_name_;
};

// LAYERNAME: name -> the (layers, types) interval pairs given for it.
using LayerNameMap = std::unordered_map<std::string, std::vector<std::pair<Interval, Interval>>>;

// The seven name tables of one read. The main parser owns them; worker
// parsers of a multi-threaded read borrow them read-only.
struct NameTables {
  NameTable cell_names;
  NameTable text_strings;
  NameTable prop_names;
  NameTable prop_strings;
  LayerNameMap layer_names;       // records 11
  LayerNameMap text_layer_names;  // records 12
  NameTable x_names;
};

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_NAME_TABLES_H_
