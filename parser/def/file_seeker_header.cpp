// Header, property definition, floorplan grid and section start/end
// statements.

#include <cstring>
#include <string>
#include <vector>

#include "parser/def/file_seeker.h"

namespace parser::def {

namespace {

// Up to three words at the buffer's cursor, read without consuming them
// from the first bytes of the window (a comment or a quote ends the look);
// offset is where the first begins.
std::vector<std::string> WordsAhead(TextBuffer& buffer, int64_t& offset) {
  constexpr uint64_t kLook = 512;
  buffer.Update(kLook);
  const uint8_t* p = buffer.Data();
  const uint64_t n = buffer.Available() < kLook ? buffer.Available() : kLook;
  std::vector<std::string> words;
  uint64_t i = 0;
  while (words.size() < 3) {
    while (i < n && IsBlankByte(p[i])) ++i;
    if (i == n || p[i] == '#' || p[i] == '"') break;
    if (words.empty()) offset = buffer.Offset() + static_cast<int64_t>(i);
    const uint64_t begin = i;
    while (i < n && !IsBlankByte(p[i])) ++i;
    words.emplace_back(reinterpret_cast<const char*>(p + begin), i - begin);
  }
  return words;
}

}  // namespace

std::string FileSeeker::NextDefinitionAhead(TextBuffer& buffer, size_t held, int64_t& offset) {
  if (held == 0) return "";
  const std::vector<std::string> ahead = WordsAhead(buffer, offset);
  if (ahead.size() >= 2 && Is(ahead[0], "END") && Is(ahead[1], "PROPERTYDEFINITIONS"))
    return ahead[0];
  // An object type, a name and a data type: a value may be an object
  // type's word, but not followed by a name and a type.
  if (held >= 3 && ahead.size() == 3 &&
      IsOneOf(ahead[0], {"DESIGN", "COMPONENT", "NET", "SPECIALNET", "GROUP", "ROW", "COMPONENTPIN",
                         "REGION", "NONDEFAULTRULE"}) &&
      IsOneOf(ahead[2], {"INTEGER", "REAL", "STRING"}))
    return ahead[0];
  return "";
}

bool FileSeeker::ReadQuoted(Tokenizer& reader, std::string& out) {
  TextBuffer& buffer = reader.Buffer();
  out.assign(1, '"');
  if (buffer.Fill()) buffer.TakeInLine(1);  // the opening quote
  while (buffer.Fill()) {
    const uint8_t* p = buffer.Data();
    const uint64_t n = buffer.Available();
    // The text so far ends in an odd run of backslashes: the window's first
    // byte is plain.
    const bool escape = EscapedAt(reinterpret_cast<const uint8_t*>(out.data()), out.size(), false);
    uint64_t run = n;
    for (uint64_t from = 0; from < n;) {
      const void* hit = std::memchr(p + from, '"', n - from);
      if (hit == nullptr) break;
      const uint64_t k = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
      if (!EscapedAt(p, k, escape)) {
        run = k;
        break;
      }
      from = k + 1;
    }
    out.append(reinterpret_cast<const char*>(p), run);
    if (run < n) {
      buffer.Take(run + 1);
      break;
    }
    buffer.Take(run);
  }
  out += '"';
  // A comment marker there is a byte of the word too, as the statement
  // words and the scanner's skip read it.
  const int c = reader.PeekByte();
  return c >= 0 && !IsBlankByte(c);
}

// ---- single-word statements ---------------------------------------------------

bool FileSeeker::ReadScannerValue(std::string& word) {
  if (!ReadScannerWord(word)) return false;
  // The statement's ';' where the value belongs (VERSION ;): the value is
  // missing, not the ';'.
  if (Is(word, ";")) return BadKeyword(statement_word_, statement_word_, true);
  return TakeGluedSemicolon(word) || ExpectStatementEnd();
}

bool FileSeeker::ExpectStatementEnd() {
  Tokenizer& reader = statement_.tokenizer;
  reader.SkipBlanks();
  const int64_t next_offset = statement_.buffer.Offset();
  std::string next;
  if (reader.ReadWord(next) == 0 || Is(next, ";")) return true;
  MissingSemicolon(statement_word_, next);
  ResumeAt(next_offset);
  return false;
}

namespace {

std::string WithoutQuotes(const std::string& word) {
  std::string out;
  for (char c : word) {
    if (c != '"') out += c;
  }
  return out;
}

}  // namespace

bool FileSeeker::ParseVersion() {
  std::string word;
  if (!ReadScannerValue(word)) return false;
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->VersionProc(word); });
}

bool FileSeeker::ParseDividerChar() {
  std::string word;
  if (!ReadScannerValue(word)) return false;
  if (process_ == nullptr) return true;
  return Result(process_->DividerCharProc(WithoutQuotes(word)));
}

bool FileSeeker::ParseBusBitChars() {
  std::string word;
  if (!ReadScannerValue(word)) return false;
  if (process_ == nullptr) return true;
  return Result(process_->BusBitCharsProc(WithoutQuotes(word)));
}

bool FileSeeker::ParseDesign() {
  std::string word;
  if (!ReadScannerValue(word)) return false;
  if (process_ == nullptr) return true;
  return process_->DesignProc(word);
}

bool FileSeeker::ParseTechnology() {
  std::string word;
  if (!ReadScannerValue(word)) return false;
  if (process_ == nullptr) return true;
  return Result(process_->TechnologyProc(word));
}

bool FileSeeker::ParseNamesCaseSensitive() {
  if (!ReadScannerStatement()) return false;
  const std::vector<std::string>& w = statement_.words;
  if (w.size() == 1 && IsOneOf(w[0], {"ON", "OFF"})) return true;
  if (w.empty()) return BadKeyword("NAMESCASESENSITIVE", "NAMESCASESENSITIVE", true);
  return BadKeyword("NAMESCASESENSITIVE", w[w.size() == 1 ? 0 : 1], false);
}

bool FileSeeker::ParseUnits() {
  // Word by word, so that a missing ';' after the number is seen before the
  // next statement is taken for more words of this one.
  if (!SeekToScanner()) return false;
  std::vector<std::string>& w = statement_.words;
  w.clear();
  std::string word;
  // A ';' glued to a word (UNITS DISTANCE MICRONS;) ends the words there.
  bool ended = false;
  while (!ended && w.size() < 3 && statement_.tokenizer.ReadWord(word) > 0 && !Is(word, ";")) {
    ended = TakeGluedSemicolon(word);
    w.push_back(word);
  }
  if (w.size() < 3) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in UNITS");
    return false;
  }
  if (!Is(w[0], "DISTANCE") || !Is(w[1], "MICRONS")) {
    LogWithLocation(kLogError,
                    "Syntax error: unknown keyword '" + w[0] + " " + w[1] + "' occurred in UNITS");
    return false;
  }
  if (!ended && !ExpectStatementEnd()) return false;
  uint32_t units = 0;
  try {
    units = static_cast<uint32_t>(StringToInt(w[2]));
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->UnitsProc(units));
}

bool FileSeeker::ParseHistory() {
  // A '"' inside a word (5" wide) is a character of the text; quoted text
  // ("a ; b") holds its ';'.
  if (!ReadScannerStatement()) return false;
  std::vector<std::string>& w = statement_.words;
  std::string text;
  for (const std::string& word : w) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  if (text.empty() || process_ == nullptr) return true;
  return Result(process_->HistoryProc(text));
}

// ---- property definitions ----------------------------------------------------------

bool FileSeeker::ParsePropertyDefinitions() {
  if (process_ == nullptr) return true;
  return Result(process_->PropertyDefinitionsProc());
}

bool FileSeeker::ParseEndPropertyDefinitions() {
  if (process_ == nullptr) return true;
  return Result(process_->EndPropertyDefinitionsProc());
}

bool FileSeeker::ParsePropertyDefinition(int64_t offset) {
  if (SeekStatementReader(offset) != 0) return false;
  Tokenizer& reader = statement_.tokenizer;
  std::vector<std::string>& w = statement_.words;
  w.clear();
  std::string word;
  if (reader.ReadWord(word) > 0 && !Is(word, ";")) {
    w.push_back(word);
    // The cursor stands inside a word, after the quote that closed its
    // quoted text: the rest of the word ("x";, "x"y) is read as a word of
    // its own, in which a '"' opens nothing and a '#' no comment.
    bool in_word = false;
    for (;;) {
      if (in_word) {
        // Behind the closing quote nothing is quoted or a comment ("x""y;,
        // "x"#): a ';' at the word's end ends the definition.
        in_word = false;
        reader.ReadRestOfWord(word);
        const bool ended = !word.empty() && word.back() == ';';
        if (ended) word.pop_back();
        if (!word.empty()) w.push_back(word);
        if (ended) break;
        continue;
      }
      // A definition whose ';' is missing stops before the next one (or
      // the section's END), which the scanner then reads as itself; the
      // statement reader stays in front of it, so that it can be read.
      int64_t next_at = 0;
      const std::string next = NextDefinitionAhead(statement_.buffer, w.size(), next_at);
      if (!next.empty()) {
        MissingSemicolon("PROPERTYDEFINITION", next);
        ResumeAt(next_at);
        return false;
      }
      reader.SkipBlanks();
      const int c = reader.PeekByte();
      if (c < 0) break;
      if (c == '"') {
        in_word = ReadQuoted(reader, word);
        w.push_back(word);
        continue;
      }
      if (reader.ReadWord(word) == 0 || Is(word, ";")) break;
      // A ';' glued to the last word (COMPONENT cp STRING;) ends the
      // definition.
      const bool ended = TakeGluedSemicolon(word);
      w.push_back(word);
      if (ended) break;
    }
  }
  if (w.size() < 3) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in PROPERTYDEFINITION");
    return false;
  }
  PropertyDefinition d;
  d.object_type_ = w[0];
  d.name_ = w[1];
  d.data_type_ = w[2];
  for (size_t i = 3; i < w.size(); ++i) {
    if (Is(w[i], "RANGE") && i + 2 < w.size()) {
      d.range_min_ = w[i + 1];
      d.range_max_ = w[i + 2];
      d.has_range_ = true;
      i += 2;
      continue;
    }
    if (d.has_value_) d.value_ += ' ';
    d.value_ += w[i];
    d.has_value_ = true;
  }
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->PropertyDefinitionProc(d); });
}

// ---- floorplan grid ----------------------------------------------------------------------

bool FileSeeker::ParseDieArea() {
  if (!ReadScannerStatement()) return false;
  std::vector<std::string>& w = statement_.words;
  if (w.size() < 8 || w.size() % 4 != 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in DIEAREA");
    return false;
  }
  Polygon polygon;
  try {
    Point previous;
    for (size_t i = 0; i + 3 < w.size(); i += 4) {
      previous.x_ = CoordOrPrevious(w[i + 1], previous.x_);
      previous.y_ = CoordOrPrevious(w[i + 2], previous.y_);
      polygon.points_.push_back(previous);
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->DieAreaProc(polygon));
}

bool FileSeeker::ParseRow() {
  if (!ReadScannerStatement()) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  if (n < 5) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in ROW");
    return false;
  }
  Row row;
  try {
    row.name_ = w[0];
    row.site_ = w[1];
    row.x_ = StringToInt(w[2]);
    row.y_ = StringToInt(w[3]);
    if (!IsOrientWord(w[4]))
      return BadOrient("ROW", w[0] + " " + w[1] + " " + w[2] + " " + w[3], w[4]);
    row.orient_ = w[4];
    size_t i = 5;
    while (i < n) {
      if (Is(w[i], "DO") && i + 3 < n && Is(w[i + 2], "BY")) {
        row.do_x_ = StringToInt(w[i + 1]);
        row.do_y_ = StringToInt(w[i + 3]);
        row.has_do_ = true;
        i += 4;
      } else if (Is(w[i], "STEP") && i + 2 < n) {
        row.step_x_ = StringToInt(w[i + 1]);
        row.step_y_ = StringToInt(w[i + 2]);
        row.has_step_ = true;
        i += 3;
      } else if (Is(w[i], "+") && i + 3 < n && Is(w[i + 1], "PROPERTY")) {
        i = ReadProperties(w, i + 2, row.properties_,
                           [](const std::string& s) { return Is(s, "DO") || Is(s, "STEP"); });
      } else if (IsStatementKeyword(w[i])) {
        MissingSemicolon("ROW", w[i]);
        return false;
      } else {
        return BadKeyword("ROW", w[i], Is(w[i], "DO") || Is(w[i], "STEP") || Is(w[i], "+"));
      }
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return GuardedCallback([&] { return process_->RowProc(row); });
}

namespace {

// Collects the words of one TRACKS call: tracks that follow a ";" directly
// ("; Y ...") belong to the same call. Returns one word list per track.
void CollectTracks(Tokenizer& reader, std::vector<std::vector<std::string>>& tracks) {
  std::vector<std::string> current;
  std::string word;
  for (;;) {
    const bool more = reader.NextWord(word);
    // A ';' glued to the last word (LAYER M1;) ends the track as a spaced
    // one does.
    const bool glued = TakeGluedSemicolon(word);
    if (glued) current.push_back(word);
    if (glued || Is(word, ";")) {
      tracks.push_back(std::move(current));
      current.clear();
      reader.SkipBlanks();
      TextBuffer& buffer = reader.Buffer();
      if (!buffer.Update(2)) return;
      const uint8_t* p = buffer.Data();
      if ((p[0] != 'X' && p[0] != 'Y') || !IsBlankByte(p[1])) return;
      continue;
    }
    if (!word.empty()) current.push_back(word);
    if (!more) {
      if (!current.empty() || tracks.empty()) tracks.push_back(std::move(current));
      return;
    }
  }
}

}  // namespace

bool FileSeeker::ParseTracks() {
  if (!SeekToScanner()) return false;
  std::vector<std::vector<std::string>> collected;
  CollectTracks(statement_.tokenizer, collected);
  // Tracks after the first ';' belong to this call too.
  if (collected.size() > 1) ResumeAt(statement_.buffer.Offset());
  std::vector<Track> tracks;
  try {
    for (const std::vector<std::string>& w : collected) {
      const size_t n = w.size();
      if (n == 0 || (!Is(w[0], "X") && !Is(w[0], "Y"))) continue;
      if (n < 2) {
        LogWithLocation(kLogError, "Syntax error: losing some words occurred in TRACK");
        return false;
      }
      Track t;
      t.direction_ = w[0];
      t.start_ = StringToInt(w[1]);
      size_t i = 2;
      while (i < n) {
        // Without its ';' a TRACKS statement would take the next statement's
        // words for its layer names.
        if (IsStatementKeyword(w[i])) {
          MissingSemicolon("TRACK", w[i]);
          return false;
        }
        const bool has_next = i + 1 < n;
        if (Is(w[i], "DO") && has_next) {
          t.num_tracks_ = StringToInt(w[i + 1]);
          i += 2;
        } else if (Is(w[i], "STEP") && has_next) {
          t.step_ = StringToInt(w[i + 1]);
          i += 2;
        } else if (Is(w[i], "MASK") && has_next) {
          t.mask_ = StringToInt(w[i + 1]);
          i += 2;
          if (i < n && Is(w[i], "SAMEMASK")) {
            t.same_mask_ = true;
            ++i;
          }
        } else if (Is(w[i], "LAYER") && has_next) {
          ++i;
          while (i < n && !Is(w[i], "DO") && !Is(w[i], "STEP") && !Is(w[i], "MASK") &&
                 !IsStatementKeyword(w[i])) {
            t.layers_.push_back(w[i++]);
          }
        } else {
          return BadKeyword("TRACK", w[i], IsOneOf(w[i], {"DO", "STEP", "MASK", "LAYER"}));
        }
      }
      tracks.push_back(std::move(t));
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->TracksProc(tracks));
}

bool FileSeeker::ParseGcellGrid() {
  if (!SeekToScanner()) return false;
  std::vector<std::string>& all = statement_.words;
  ReadStatementWords(statement_.tokenizer, all);
  std::vector<std::string> w;
  for (std::string& word : all) {
    if (!Is(word, "GCELLGRID")) w.push_back(std::move(word));
  }
  if (w.size() % 6 != 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in GCELLGRID");
    return false;
  }
  std::vector<GcellGrid> grids;
  try {
    for (size_t i = 0; i + 5 < w.size(); i += 6) {
      if (!Is(w[i + 2], "DO") || !Is(w[i + 4], "STEP")) {
        LogWithLocation(kLogError, "Syntax error: unknown keyword '" + w[i + 2] + " " + w[i + 4] +
                                       "' occurred in GCELLGRID");
        return false;
      }
      GcellGrid g;
      g.direction_ = w[i];
      g.start_ = StringToInt(w[i + 1]);
      g.num_ = StringToInt(w[i + 3]);
      g.step_ = StringToInt(w[i + 5]);
      grids.push_back(std::move(g));
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->GcellGridProc(grids));
}

// ---- section starts and ends -------------------------------------------------------------

bool FileSeeker::ParseSectionCount(uint8_t kind) {
  std::string word;
  // Without the count's ';' the section's first entry is read as itself.
  if (!ReadScannerValue(word)) return false;
  uint32_t count = 0;
  try {
    count = static_cast<uint32_t>(StringToInt(word));
  } catch (const Exception&) {
    return false;
  }
  Process* p = process_;
  if (p == nullptr) return true;
  switch (kind) {
    case kVias:
      return Result(p->ViasProc(count));
    case kStyles:
      return Result(p->StylesProc(count));
    case kNonDefaultRules:
      return Result(p->NonDefaultRulesProc(count));
    case kRegions:
      return Result(p->RegionsProc(count));
    case kComponents:
      return Result(p->ComponentsProc(count));
    case kPins:
      return Result(p->PinsProc(count));
    case kPinProperties:
      return Result(p->PinPropertiesProc(count));
    case kBlockages:
      return Result(p->BlockagesProc(count));
    case kSlots:
      return Result(p->SlotsProc(count));
    case kFills:
      return Result(p->FillsProc(count));
    case kSpecialNets:
      return Result(p->SNetsProc(count));
    case kNets:
      return Result(p->NetsProc(count));
    case kScanChains:
      return Result(p->ScanChainsProc(count));
    case kGroups:
      return Result(p->GroupsProc(count));
    default:
      return true;
  }
}

bool FileSeeker::ParseSectionEnd(uint8_t kind) {
  Process* p = process_;
  if (p == nullptr) return true;
  switch (kind) {
    case kPropertyDefinitions:
      return ParseEndPropertyDefinitions();
    case kVias:
      return Result(p->EndViasProc());
    case kStyles:
      return Result(p->EndStylesProc());
    case kNonDefaultRules:
      return Result(p->EndNonDefaultRulesProc());
    case kRegions:
      return Result(p->EndRegionsProc());
    case kComponents:
      return Result(p->EndComponentsProc());
    case kPins:
      return Result(p->EndPinsProc());
    case kPinProperties:
      return Result(p->EndPinPropertiesProc());
    case kBlockages:
      return Result(p->EndBlockagesProc());
    case kSlots:
      return Result(p->EndSlotsProc());
    case kFills:
      return Result(p->EndFillsProc());
    case kSpecialNets:
      return Result(p->EndSNetsProc());
    case kNets:
      return Result(p->EndNetsProc());
    case kScanChains:
      return Result(p->EndScanChainsProc());
    case kGroups:
      return Result(p->EndGroupsProc());
    case kExtension:
      return Result(p->EndDesignProc());
    default:
      return true;
  }
}

}  // namespace parser::def
