// VIAS, STYLES, NONDEFAULTRULES and REGIONS entries.

#include "parser/def/file_seeker.h"

namespace parser::def {

namespace {

// Words after position i.
size_t After(const std::vector<std::string>& w, size_t i) { return w.size() - i - 1; }

}  // namespace

// Reads a VIA entry from words the scanner collected. w[0] is the name, and options start at w[2].
// If w[2] is VIARULE, the entry takes the rule form with fixed-size parameters. Otherwise it takes
// the shape form made of RECT and POLYGON items. Exceptions thrown while converting words fail the
// entry.
bool FileSeeker::ParseVia() {
  if (!ReadScannerEntry("VIA")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  auto error = [this](const std::string& text) {
    LogWithLocation(kLogError, text);
    return false;
  };
  if (n == 0) return error("Syntax error: losing some words occurred in VIA");
  Via via;
  via.name_ = w[0];
  try {
    if (n > 2 && Is(w[2], "VIARULE")) {
      if (n == 3) return error("Syntax error: losing some words occurred in VIA");
      ViaRuleParams& r = via.rule_;
      r.rule_name_ = w[3];
      via.has_via_rule_ = true;
      size_t i = 4;
      while (i < n) {
        const std::string& k = w[i];
        const size_t after = After(w, i);
        // Each keyword needs a fixed number of values after it. When too few words remain, the
        // keyword falls through to BadKeyword, which is told whether it is a known keyword.
        if (Is(k, "CUTSIZE") && after >= 2) {
          r.cut_size_x_ = StringToInt(w[i + 1]);
          r.cut_size_y_ = StringToInt(w[i + 2]);
          i += 3;
        } else if (Is(k, "LAYERS") && after >= 3) {
          r.bottom_layer_ = w[i + 1];
          r.cut_layer_ = w[i + 2];
          r.top_layer_ = w[i + 3];
          i += 4;
        } else if (Is(k, "CUTSPACING") && after >= 2) {
          r.cut_spacing_x_ = StringToInt(w[i + 1]);
          r.cut_spacing_y_ = StringToInt(w[i + 2]);
          i += 3;
        } else if (Is(k, "ENCLOSURE") && after >= 4) {
          r.bottom_enclosure_x_ = StringToInt(w[i + 1]);
          r.bottom_enclosure_y_ = StringToInt(w[i + 2]);
          r.top_enclosure_x_ = StringToInt(w[i + 3]);
          r.top_enclosure_y_ = StringToInt(w[i + 4]);
          i += 5;
        } else if (Is(k, "ROWCOL") && after >= 2) {
          r.rows_ = StringToInt(w[i + 1]);
          r.cols_ = StringToInt(w[i + 2]);
          r.has_rowcol_ = true;
          i += 3;
        } else if (Is(k, "ORIGIN") && after >= 2) {
          r.origin_x_ = StringToInt(w[i + 1]);
          r.origin_y_ = StringToInt(w[i + 2]);
          r.has_origin_ = true;
          i += 3;
        } else if (Is(k, "OFFSET") && after >= 4) {
          r.bottom_offset_x_ = StringToInt(w[i + 1]);
          r.bottom_offset_y_ = StringToInt(w[i + 2]);
          r.top_offset_x_ = StringToInt(w[i + 3]);
          r.top_offset_y_ = StringToInt(w[i + 4]);
          r.has_offset_ = true;
          i += 5;
        } else if (Is(k, "PATTERN") && after >= 1) {
          r.pattern_ = w[i + 1];
          i += 2;
        } else if (Is(k, "+")) {
          i += 1;
        } else {
          return BadKeyword("VIA", k,
                            IsOneOf(k, {"CUTSIZE", "LAYERS", "CUTSPACING", "ENCLOSURE", "ROWCOL",
                                        "ORIGIN", "OFFSET", "PATTERN"}));
        }
      }
    } else if (n > 2) {
      size_t i = 2;
      while (i < n) {
        const std::string& k = w[i];
        const size_t after = After(w, i);
        // A masked item reads "RECT layer + MASK n ...", which puts the rectangle's '(' five words
        // after RECT instead of two.
        const bool masked = after >= 3 && (Is(k, "RECT") || Is(k, "POLYGON")) &&
                            Is(w[i + 2], "+") && Is(w[i + 3], "MASK");
        // Unmasked, the words ( x1 y1 ) ( x2 y2 ) start at b = i + 2. Corners come from b+1, b+2,
        // b+5 and b+6, and i resumes at b + 8, just past the closing ')'.
        if (Is(k, "RECT") && after >= 9) {
          ViaShape shape;
          shape.layer_ = w[i + 1];
          shape.is_rect_ = true;
          size_t b = i + 2;
          if (masked) {
            shape.mask_ = StringToInt(w[i + 4]);
            b = i + 5;
          }
          // A masked RECT with fewer than twelve words after it keeps only its layer and mask.
          if (masked && after < 12) {
            i += 5;
          } else {
            shape.rect_ = {StringToInt(w[b + 1]), StringToInt(w[b + 2]), StringToInt(w[b + 5]),
                           StringToInt(w[b + 6])};
            i = b + 8;
          }
          via.shapes_.push_back(std::move(shape));
        } else if (Is(k, "POLYGON") && after >= 1) {
          ViaShape shape;
          shape.layer_ = w[i + 1];
          size_t j = i + 2;
          if (masked && after >= 4) {
            shape.mask_ = StringToInt(w[i + 4]);
            j = i + 5;
          }
          Point previous;
          // Points are read as ( x y ) groups until a '+' or the end. CoordOrPrevious lets '*'
          // repeat the previous point's value, so ( 0 0 ) ( 10 * ) yields (0,0) and (10,0).
          while (j + 3 < n && !Is(w[j], "+")) {
            previous.x_ = CoordOrPrevious(w[j + 1], previous.x_);
            previous.y_ = CoordOrPrevious(w[j + 2], previous.y_);
            shape.points_.push_back(previous);
            j += 4;
          }
          via.shapes_.push_back(std::move(shape));
          // Skips the '+' that ended the point list.
          i = j + 1;
        } else if (Is(k, "PATTERNNAME") && after >= 1) {
          // The name of the pattern the via was made from: its shapes are
          // all given, so the name adds nothing to the layout.
          i += 2;
        } else if (Is(k, "+")) {
          i += 1;
        } else {
          return BadKeyword("VIA", k, Is(k, "RECT") || Is(k, "POLYGON") || Is(k, "PATTERNNAME"));
        }
      }
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->ViaProc(via));
}

// w[1] is the style number and each point takes four words. The size test therefore requires at
// least two points: n = 10 gives two points and n = 14 gives three.
bool FileSeeker::ParseStyle() {
  if (!ReadScannerEntry("STYLE")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  if (n <= 9 || n % 4 != 2) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in STYLE");
    return false;
  }
  Style style;
  try {
    style.number_ = StringToInt(w[1]);
    Point previous;
    for (size_t i = 2; i + 3 < n; i += 4) {
      previous.x_ = CoordOrPrevious(w[i + 1], previous.x_);
      previous.y_ = CoordOrPrevious(w[i + 2], previous.y_);
      style.points_.push_back(previous);
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->StyleProc(style));
}

namespace {

// Words of a NONDEFAULTRULE entry: a ";" inside double quotes is a word, and
// after a LEF58_USEVIACUTCLASS word the next ";" belongs to its value (kept
// tells that one was). False when the next statement begins before the
// entry's ';' (the reader's fence).
bool CollectRuleWords(Tokenizer& reader, std::vector<std::string>& words, bool& kept) {
  words.clear();
  kept = false;
  reader.SetEndToken(";");
  reader.SetFence(true, &FileSeeker::ClosesSection);
  bool keep_semicolon = false;
  std::string word;
  for (;;) {
    // A ';' inside double quotes comes back here as an ordinary word.
    if (reader.NextStatementWord(word)) {
      if (Is(word, "LEF58_USEVIACUTCLASS")) keep_semicolon = true;
      words.push_back(word);
      continue;
    }
    // When the fence word is END, the last collected word is dropped before reporting the missing
    // ';'.
    if (reader.FenceMet()) {
      if (Is(reader.FenceWord(), "END") && !words.empty()) words.pop_back();
      return false;
    }
    // A ';' ends the entry unless a LEF58_USEVIACUTCLASS word came before it. That ';' is not
    // stored, it lets only one later ';' through, and reading goes on.
    if (word.empty() || !keep_semicolon) return true;
    keep_semicolon = false;
    kept = true;
  }
}

}  // namespace

// Collects its own words instead of using the scanner's, because a ';' may sit inside the entry. A
// LAYER must be followed by its name and WIDTH, and may carry DIAGWIDTH, SPACING and WIREEXT
// pairs. VIA, VIARULE, MINCUTS, HARDSPACING and PROPERTY options are gathered into the rule before
// NonDefaultRuleProc receives it.
bool FileSeeker::ParseNonDefaultRule() {
  if (!SeekToScanner()) return false;
  std::vector<std::string>& w = statement_.words;
  bool kept = false;
  if (!CollectRuleWords(statement_.tokenizer, w, kept)) {
    MissingSemicolon("NONDEFAULTRULE", statement_.tokenizer);
    return false;
  }
  // A LEF58_USEVIACUTCLASS value holds a ';' of its own: the entry ends
  // where its words did.
  if (kept) ResumeAt(statement_.buffer.Offset());
  const size_t n = w.size();
  auto unknown = [this](const std::string& word) {
    return BadKeyword("NONDEFAULTRULE", word,
                      IsOneOf(word, {"LAYER", "VIA", "VIARULE", "MINCUTS", "PROPERTY", "WIDTH",
                                     "DIAGWIDTH", "SPACING", "WIREEXT"}));
  };
  if (n == 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in NONDEFAULTRULE");
    return false;
  }
  NonDefaultRule rule;
  rule.name_ = w[0];
  try {
    size_t i = 1;
    while (i < n) {
      const std::string& k = w[i];
      const size_t after = After(w, i);
      if (Is(k, "LAYER") && after >= 3 && Is(w[i + 2], "WIDTH")) {
        NdrLayer layer;
        layer.layer_ = w[i + 1];
        layer.width_ = StringToInt(w[i + 3]);
        layer.has_width_ = true;
        i += 4;
        // Optional pairs follow the width in any order. The first word that is not one of the
        // three keywords ends the layer.
        while (i + 1 < n) {
          if (Is(w[i], "DIAGWIDTH")) {
            layer.diag_width_ = StringToInt(w[i + 1]);
            layer.has_diag_width_ = true;
          } else if (Is(w[i], "SPACING")) {
            layer.spacing_ = StringToInt(w[i + 1]);
            layer.has_spacing_ = true;
          } else if (Is(w[i], "WIREEXT")) {
            layer.wire_ext_ = StringToFloat(w[i + 1]);
            layer.has_wire_ext_ = true;
          } else {
            break;
          }
          i += 2;
        }
        // After a layer, only a '+' or a PROPERTY word may come next.
        if (i < n) {
          if (Is(w[i], "+")) {
            ++i;
          } else if (!Is(w[i], "PROPERTY")) {
            return unknown(w[i]);
          }
        }
        rule.layers_.push_back(std::move(layer));
        rule.has_layer_ = true;
      } else if (Is(k, "VIA") && after >= 1) {
        rule.vias_.push_back(w[i + 1]);
        rule.has_via_ = true;
        i += 2;
      } else if (Is(k, "VIARULE") && after >= 1) {
        rule.via_rules_.push_back(w[i + 1]);
        rule.has_via_rule_ = true;
        i += 2;
      } else if (Is(k, "MINCUTS") && after >= 2) {
        rule.min_cuts_.push_back({w[i + 1], StringToInt(w[i + 2])});
        rule.has_min_cuts_ = true;
        i += 3;
      } else if (Is(k, "HARDSPACING")) {
        rule.hard_spacing_ = true;
        i += 1;
      } else if (Is(k, "PROPERTY") && after >= 2) {
        // ReadProperties returns the index to resume at, stopping at the next PROPERTY word.
        i = ReadProperties(w, i + 1, rule.properties_,
                           [](const std::string& s) { return Is(s, "PROPERTY"); });
      } else if (Is(k, "+")) {
        i += 1;
      } else {
        return unknown(k);
      }
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->NonDefaultRuleProc(rule); });
}

bool FileSeeker::ParseRegion() {
  if (!ReadScannerEntry("REGION")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  if (n == 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in REGION");
    return false;
  }
  Region region;
  region.name_ = w[0];
  try {
    size_t i = 1;
    for (;;) {
      // A rectangle is eight words, ( x1 y1 ) ( x2 y2 ), with numbers at offsets 1, 2, 5 and 6.
      // For example, ( 0 0 ) ( 100 200 ) gives {0, 0, 100, 200}. A run of rectangles may follow
      // any option.
      while (i + 7 < n && IsNumberWord(w[i + 1]) && IsNumberWord(w[i + 2]) &&
             IsNumberWord(w[i + 5]) && IsNumberWord(w[i + 6])) {
        region.rects_.push_back({StringToInt(w[i + 1]), StringToInt(w[i + 2]),
                                 StringToInt(w[i + 5]), StringToInt(w[i + 6])});
        i += 8;
      }
      if (i >= n) break;
      const std::string& k = w[i];
      const size_t after = After(w, i);
      if (Is(k, "+")) {
        i += 1;
      } else if (Is(k, "TYPE") && after >= 1) {
        region.type_ = w[i + 1];
        region.has_type_ = true;
        i += 3;
      } else if (Is(k, "PROPERTY") && after >= 2) {
        // With no stop test, ReadProperties decides on its own where the properties end.
        i = ReadProperties(w, i + 1, region.properties_, nullptr);
      } else {
        return BadKeyword("REGION", k, Is(k, "TYPE") || Is(k, "PROPERTY"));
      }
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->RegionProc(region); });
}

}  // namespace parser::def
