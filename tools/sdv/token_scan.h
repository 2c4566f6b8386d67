#ifndef ZORU_TOOLS_SDV_TOKEN_SCAN_H_
#define ZORU_TOOLS_SDV_TOKEN_SCAN_H_

#include <initializer_list>
#include <string>
#include <vector>

namespace sdv {

// How a token is matched against a key: the commands' flags must equal the
// token, the pipeline steps' keys need only occur in it ("-input" is "-i").
enum class KeyMatch { kWhole, kSubstring };

// A key and the number of tokens after it that form its value.
struct KeySpec {
  const char* key;
  int value_count = 1;
};

// Walks `tokens` from the first: a token that matches a key (the keys tested
// in their order, the first match wins) takes the next value_count tokens
// unchanged as that key's values, also when they look like keys, and the
// walk continues after them; any other token moves the walk on by one. A key
// found again replaces its earlier values. Values missing at the end of the
// tokens, and the values of keys never found, are empty: nothing past the
// end is read.
//
// Returns one entry per key, in key order, each of value_count strings.
std::vector<std::vector<std::string>> ScanKeys(const std::vector<std::string>& tokens,
                                               const std::vector<KeySpec>& keys, KeyMatch match);

// ScanKeys for keys of one value each: the value of each key, in key order.
std::vector<std::string> ScanSingleValues(const std::vector<std::string>& tokens,
                                          std::initializer_list<const char*> keys, KeyMatch match);

}  // namespace sdv

#endif  // ZORU_TOOLS_SDV_TOKEN_SCAN_H_
