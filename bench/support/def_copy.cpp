/*
 * Copies a DEF file line by line, passing through everything outside the COMPONENTS, NETS and
 * SPECIALNETS sections. Inside them, lines gather into one entry until a line ends with a
 * semicolon, and the entry is then written once per copy with suffixed names; each section
 * header's count is multiplied by the copy count.
 */
#include "bench/support/def_copy.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zoru2::bench {

namespace {

std::string Suffixed(const std::string& name, int k) { return name + "_c" + std::to_string(k); }

// The entry with its name and the instance of every "( inst pin )" group
// suffixed for copy k ("PIN" and "*" groups stay).
std::string CopyEntry(const std::string& entry, int k) {
  std::istringstream in(entry);
  std::ostringstream out;
  std::string word;
  bool named = false;
  bool after_paren = false;
  while (in >> word) {
    // The first word other than the leading dash is the entry's name, so for k = 2 "- u1 cellA ;"
    // becomes "- u1_c2 cellA ;".
    if (!named && word != "-") {
      word = Suffixed(word, k);
      named = true;
    } else if (after_paren && word != "PIN" && word != "*" && word[0] != '-' &&
               !(word[0] >= '0' && word[0] <= '9')) {
      // A word right after "(" is taken as an instance name unless it is PIN, *, an option
      // starting with a dash, or a number.
      word = Suffixed(word, k);
    }
    after_paren = word == "(";
    out << word << (word == ";" ? "\n" : " ");
  }
  return out.str();
}

}  // namespace

bool MakeDefCopy(const std::string& src, const std::string& dst, int copies) {
  std::ifstream in(src);
  if (!in) return false;
  std::ofstream out(dst);
  std::string line;
  std::string section;
  std::string entry;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (section.empty() && (first == "COMPONENTS" || first == "NETS" || first == "SPECIALNETS")) {
      section = first;
      out << first << " " << std::stoll(second) * copies << " ;\n";
      continue;
    }
    if (!section.empty() && first == "END" && second == section) {
      section.clear();
      out << line << "\n";
      continue;
    }
    if (section.empty()) {
      out << line << "\n";
      continue;
    }
    entry += line + "\n";
    const size_t end = line.find_last_not_of(" \t\r");
    if (end != std::string::npos && line[end] == ';') {
      for (int k = 0; k < copies; ++k) out << CopyEntry(entry, k);
      entry.clear();
    }
  }
  return static_cast<bool>(out);
}

}  // namespace zoru2::bench
