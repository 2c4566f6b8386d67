/*
 * Splits a command's tokens into the values of known keys. ScanKeys walks the tokens once,
 * matching each against the keys in order, and ScanSingleValues wraps it for keys that take one
 * value each.
 */
#include "tools/sdv/token_scan.h"

#include <utility>

namespace sdv {

namespace {

bool Matches(const std::string& token, const char* key, KeyMatch match) {
  return match == KeyMatch::kWhole ? token == key : token.find(key) != std::string::npos;
}

}  // namespace

std::vector<std::vector<std::string>> ScanKeys(const std::vector<std::string>& tokens,
                                               const std::vector<KeySpec>& keys, KeyMatch match) {
  std::vector<std::vector<std::string>> values;
  // Every key gets its value_count empty strings up front, so a key never found still yields a
  // full entry.
  for (const KeySpec& spec : keys) values.emplace_back(static_cast<size_t>(spec.value_count));
  size_t i = 0;
  while (i < tokens.size()) {
    size_t k = 0;
    const KeySpec* found = nullptr;
    for (const KeySpec& spec : keys) {
      if (Matches(tokens[i], spec.key, match)) {
        found = &spec;
        break;
      }
      ++k;
    }
    // The walk steps past the key before reading, so values start at the next token.
    ++i;
    if (found == nullptr) continue;
    std::vector<std::string>& out = values[k];
    // Each slot is overwritten: with tokens {"-i","a"} and a two-value key this gives {"a",""}.
    for (std::string& v : out) v = i < tokens.size() ? tokens[i++] : std::string();
  }
  return values;
}

std::vector<std::string> ScanSingleValues(const std::vector<std::string>& tokens,
                                          std::initializer_list<const char*> keys, KeyMatch match) {
  std::vector<KeySpec> specs;
  for (const char* key : keys) specs.push_back({key, 1});
  std::vector<std::string> result;
  for (std::vector<std::string>& values : ScanKeys(tokens, specs, match))
    result.push_back(std::move(values.front()));
  return result;
}

}  // namespace sdv
