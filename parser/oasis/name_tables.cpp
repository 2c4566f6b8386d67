/*
 * Keeps two maps in step: each number in by_ref_ has exactly one (name, number) pair in by_name_.
 * Insert adds both or neither, and Assign removes the old pair before adding the new one.
 */
#include "parser/oasis/name_tables.h"

namespace parser::oasis {

bool NameTable::HasNameUnderOther(const std::string& name, uint64_t ref) const {
  auto range = by_name_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    // The same name stored under ref itself does not count.
    if (it->second != ref) return true;
  }
  return false;
}

bool NameTable::Insert(uint64_t ref, const std::string& name) {
  auto [it, inserted] = by_ref_.try_emplace(ref);
  if (!inserted) return false;
  it->second.name = name;
  by_name_.emplace(name, ref);
  return true;
}

NameTable::Entry& NameTable::Assign(uint64_t ref, const std::string& name) {
  auto [it, inserted] = by_ref_.try_emplace(ref);
  // Without removing the old pair, the old name would still point at ref.
  if (!inserted) {
    auto range = by_name_.equal_range(it->second.name);
    for (auto n = range.first; n != range.second; ++n) {
      if (n->second == ref) {
        by_name_.erase(n);
        break;
      }
    }
  }
  it->second.name = name;
  by_name_.emplace(name, ref);
  return it->second;
}

void NameTable::MarkReferencedByName(const std::string& name) {
  auto range = by_name_.equal_range(name);
  // Every number that holds this name is marked, duplicates included.
  for (auto it = range.first; it != range.second; ++it) {
    auto e = by_ref_.find(it->second);
    if (e != by_ref_.end()) e->second.referenced = true;
  }
}

}  // namespace parser::oasis
