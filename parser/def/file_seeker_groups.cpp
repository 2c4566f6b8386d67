// GROUPS, SCANCHAINS and PINPROPERTIES entries and the extension block.

#include <cstring>

#include "parser/def/file_seeker.h"

namespace parser::def {

bool FileSeeker::ParsePinPropertyStatement() {
  if (!ReadScannerEntry("PIN PROPERTY")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  if (n < 2) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in PIN PROPERTY");
    return false;
  }
  PinProperty p;
  if (!Is(w[0], "PIN")) p.component_ = w[0];
  p.pin_ = w[1];
  size_t i = 2;
  while (i < n) {
    if (Is(w[i], "PROPERTY") && i + 2 < n) {
      i = ReadProperties(w, i + 1, p.properties_, nullptr);
    } else if (Is(w[i], "+")) {
      ++i;
    } else {
      return BadKeyword("PIN PROPERTY", w[i], Is(w[i], "PROPERTY"));
    }
  }
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->PinPropertyProc(p); });
}

bool FileSeeker::ParseGroupStatement() {
  if (!ReadScannerEntry("GROUP")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  if (n == 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in GROUP");
    return false;
  }
  Group g;
  g.name_ = w[0];
  size_t i = 1;
  while (i < n && !Is(w[i], "+")) g.components_.push_back(w[i++]);
  if (i < n) ++i;  // the "+" ending the component list
  try {
    while (i < n) {
      if (Is(w[i], "REGION") && i + 8 < n && Is(w[i + 1], "(") && Is(w[i + 5], "(")) {
        // The rectangle form of earlier versions of DEF. Groups leave no
        // trace in the layout: the numbers are checked, nothing is kept.
        for (size_t p : {i + 2, i + 3, i + 6, i + 7}) StringToInt(w[p]);
        i += 9;
      } else if (Is(w[i], "REGION") && i + 1 < n) {
        g.region_ = w[i + 1];
        g.has_region_ = true;
        i += 2;
      } else if (Is(w[i], "SOFT")) {
        // Also from earlier versions: SOFT with optional MAXHALFPERIMETER,
        // MAXX and MAXY limits.
        ++i;
        while (i + 1 < n &&
               (Is(w[i], "MAXHALFPERIMETER") || Is(w[i], "MAXX") || Is(w[i], "MAXY"))) {
          StringToInt(w[i + 1]);
          i += 2;
        }
      } else if (Is(w[i], "PROPERTY") && i + 2 < n) {
        i = ReadProperties(w, i + 1, g.properties_, nullptr);
      } else if (Is(w[i], "+")) {
        ++i;
      } else {
        return BadKeyword("GROUP", w[i], Is(w[i], "REGION") || Is(w[i], "PROPERTY"));
      }
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->GroupProc(g); });
}

namespace {

// Scan points after a FLOATING or ORDERED keyword at i; returns the index to
// go on at.
size_t ReadScanPoints(const FileSeeker& seeker, const std::vector<std::string>& w, size_t i,
                      std::vector<ScanPoint>& out) {
  const size_t n = w.size();
  size_t k = i + 1;
  while (k < n) {
    if (Is(w[k], "+")) return k + 1;
    ScanPoint point;
    point.component_ = w[k];
    size_t g = k + 1;
    while (g + 3 < n && Is(w[g], "(")) {
      const std::string& what = w[g + 1];
      if (Is(what, "IN")) {
        point.in_pin_ = w[g + 2];
      } else if (Is(what, "OUT")) {
        point.out_pin_ = w[g + 2];
      } else if (Is(what, "BITS")) {
        point.bits_ = seeker.StringToInt(w[g + 2]);
      }
      g += 4;
    }
    out.push_back(std::move(point));
    k = g;
  }
  return k;
}

}  // namespace

bool FileSeeker::ParseScanChainStatement() {
  if (!ReadScannerEntry("SCANCHAIN")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  if (n == 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in SCANCHAIN");
    return false;
  }
  ScanChain chain;
  chain.name_ = w[0];
  try {
    size_t i = 1;
    while (i < n) {
      const std::string& k = w[i];
      const bool has_next = i + 1 < n;
      if (Is(k, "+")) {
        ++i;
      } else if (Is(k, "PARTITION") && has_next) {
        chain.partition_ = w[i + 1];
        i += 2;
      } else if (Is(k, "MAXBITS") && has_next) {
        chain.max_bits_ = StringToInt(w[i + 1]);
        i += 2;
      } else if (Is(k, "COMMONSCANPINS")) {
        std::get<2>(chain.common_scan_pins_) = true;
        while (i + 4 < n && Is(w[i + 1], "(")) {
          if (Is(w[i + 2], "IN")) std::get<0>(chain.common_scan_pins_) = w[i + 3];
          if (Is(w[i + 2], "OUT")) std::get<1>(chain.common_scan_pins_) = w[i + 3];
          i += 4;
        }
        i += 1;
      } else if ((Is(k, "START") || Is(k, "STOP")) && has_next) {
        ScanPins& pins = Is(k, "START") ? chain.start_ : chain.stop_;
        std::get<0>(pins) = w[i + 1];
        std::get<1>(pins) = i + 2 < n && !Is(w[i + 2], "+") ? w[i + 2] : std::string();
        std::get<2>(pins) = true;
        i += 3;
      } else if (Is(k, "FLOATING") && has_next) {
        i = ReadScanPoints(*this, w, i, chain.floating_);
      } else if (Is(k, "ORDERED") && has_next) {
        chain.ordered_.emplace_back();
        i = ReadScanPoints(*this, w, i, chain.ordered_.back());
      } else {
        return BadKeyword(
            "SCANCHAIN", k,
            IsOneOf(k, {"PARTITION", "MAXBITS", "START", "STOP", "FLOATING", "ORDERED"}));
      }
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->ScanChainProc(chain));
}

bool FileSeeker::ParseExtension() {
  if (!SeekToScanner()) return false;
  Tokenizer& reader = statement_.tokenizer;
  TextBuffer& buffer = statement_.buffer;
  std::vector<std::string>& list = statement_.words;
  list.clear();
  std::string word;
  bool closed = false;
  // As in a property definition: after the quote that closed quoted text
  // the rest of its word is plain.
  bool in_word = false;
  reader.SkipBlanks();
  for (;;) {
    if (buffer.Update(6) && std::memcmp(buffer.Data(), "ENDEXT", 6) == 0) {
      buffer.TakeInLine(6);
      closed = true;
      break;
    }
    if (in_word) {
      // A '#' behind the closing quote is a byte of the word, no comment.
      in_word = false;
      reader.ReadRestOfWord(word);
    } else if (reader.PeekByte() == '"') {
      in_word = ReadQuoted(reader, word);
    } else if (reader.ReadWord(word) == 0) {
      break;
    }
    list.push_back(word);
    if (!in_word) reader.SkipBlanks();
  }
  // The body was read here; the scanner passes over it rather than reading
  // its words as keywords.
  scan_.buffer.SeekForward(buffer.Offset());
  // A block cut by the end of the input is incomplete: nothing is reported,
  // and the scan ends there with the cut named.
  if (!closed) {
    cut_in_statement_ = true;
    return false;
  }
  if (list.size() < 2) return true;
  std::pair<std::string, std::string> extension;
  extension.first = list[0];
  for (size_t i = 1; i < list.size(); ++i) {
    extension.second += list[i];
    extension.second += i % 2 == 1 ? " " : "\n  ";
  }
  if (process_ == nullptr) return true;
  return Result(process_->ExtensionProc(extension));
}

}  // namespace parser::def
