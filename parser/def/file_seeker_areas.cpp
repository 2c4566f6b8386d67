// BLOCKAGES, FILLS and SLOTS entries.

#include "parser/def/file_seeker.h"

namespace parser::def {

namespace {

Rect RectAt(const FileSeeker& seeker, const std::vector<std::string>& w, size_t i) {
  return {seeker.StringToInt(w[i + 2]), seeker.StringToInt(w[i + 3]), seeker.StringToInt(w[i + 6]),
          seeker.StringToInt(w[i + 7])};
}

}  // namespace

// Reads the entry fenced, so an entry whose ';' is missing fails at the next "-" or closing END
// after a located ERROR. The first word chooses a placement blockage or a layer blockage, and the
// layer blockage takes its name from the second word. The words after that are read as options
// until the entry ends.
bool FileSeeker::ParseBlockageStatement() {
  if (!ReadScannerEntry("BLOCKAGE")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  // An entry of no words at all, such as "- ;", has neither PLACEMENT nor LAYER to begin it.
  if (n == 0) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in BLOCKAGE");
    return false;
  }
  Blockage b;
  size_t i = 0;
  if (Is(w[0], "PLACEMENT")) {
    b.is_layer_ = false;
    i = 1;
  } else if (Is(w[0], "LAYER") && n >= 2) {
    b.layer_ = w[1];
    i = 2;
  } else {
    // A bare LAYER with no name after it counts as cut short, not as an unknown keyword.
    LogWithLocation(kLogError,
                    Is(w[0], "LAYER")
                        ? "Syntax error: losing some words occurred in BLOCKAGE"
                        : "Syntax error: unknown keyword '" + w[0] + "' occurred in BLOCKAGE");
    return false;
  }
  // StringToInt and StringToFloat log a located ERROR before they throw, so the catch only has to
  // fail the statement.
  try {
    while (i < n) {
      const std::string& k = w[i];
      const bool has_next = i + 1 < n;
      // A "+" is only a separator between options. Each option below consumes its own words, so "+
      // SPACING 5" and "SPACING 5" read the same.
      if (Is(k, "+")) {
        i += 1;
      } else if (Is(k, "SLOTS") || Is(k, "FILLS") || Is(k, "PUSHDOWN") || Is(k, "EXCEPTPGNET") ||
                 Is(k, "ONLYPGNET") || Is(k, "SOFT")) {
        // A ternary chain binds a reference to the one field that matches k. The six keywords
        // tested just above guarantee that one of them matches.
        bool& flag = Is(k, "SLOTS")         ? b.slots_
                     : Is(k, "FILLS")       ? b.fills_
                     : Is(k, "PUSHDOWN")    ? b.pushdown_
                     : Is(k, "EXCEPTPGNET") ? b.except_pg_net_
                     : Is(k, "ONLYPGNET")   ? b.only_pg_net_
                                            : b.soft_;
        flag = true;
        i += 1;
      } else if (Is(k, "COMPONENT") && has_next) {
        b.component_ = w[i + 1];
        i += 2;
      } else if (Is(k, "SPACING") && has_next) {
        b.spacing_ = StringToInt(w[i + 1]);
        b.has_spacing_ = true;
        i += 2;
      } else if (Is(k, "DESIGNRULEWIDTH") && has_next) {
        b.design_rule_width_ = StringToInt(w[i + 1]);
        b.has_design_rule_width_ = true;
        i += 2;
      } else if (Is(k, "MASK") && has_next) {
        b.mask_ = StringToInt(w[i + 1]);
        i += 2;
      } else if (Is(k, "PARTIAL") && has_next) {
        b.partial_ = true;
        b.max_density_ = StringToFloat(w[i + 1]);
        i += 2;
      } else if (Is(k, "RECT") && i + 8 < n && !IsNumberWord(w[i + 1])) {
        b.rects_.push_back(RectAt(*this, w, i));
        b.has_rect_ = true;
        i += 9;
      } else if (Is(k, "RECT") && i + 4 < n && IsNumberWord(w[i + 1]) && IsNumberWord(w[i + 2]) &&
                 IsNumberWord(w[i + 3]) && IsNumberWord(w[i + 4])) {
        // The corners without their parentheses, as some routers write
        // them: four numbers in a row cannot mean anything else.
        b.rects_.push_back({StringToInt(w[i + 1]), StringToInt(w[i + 2]), StringToInt(w[i + 3]),
                            StringToInt(w[i + 4])});
        b.has_rect_ = true;
        i += 5;
      } else if (Is(k, "POLYGON") && has_next) {
        b.has_polygon_ = true;
        std::vector<Point> points;
        Point previous;
        size_t g = i + 1;
        // The checks on i+4 and on k_end+4 keep w[g] through w[g+3] inside the list before each
        // point is read. On the last point that fits, the loop stops and leaves g past that
        // point's ")".
        if (i + 4 < n) {
          while (Is(w[g], "(")) {
            previous.x_ = CoordOrPrevious(w[g + 1], previous.x_);
            previous.y_ = CoordOrPrevious(w[g + 2], previous.y_);
            points.push_back(previous);
            const size_t k_end = g + 3;
            g += 4;
            if (!(k_end + 4 < n)) break;
          }
        }
        b.polygons_.push_back(std::move(points));
        i = g;
      } else {
        // A known keyword reaches this branch only when the words it needs are missing, so it is
        // reported as cut short rather than as unknown.
        return BadKeyword(
            "BLOCKAGE", k,
            IsOneOf(k, {"COMPONENT", "SPACING", "DESIGNRULEWIDTH", "MASK", "PARTIAL", "RECT"}));
      }
    }
  } catch (const Exception&) {
    return false;
  }
  // Without a Process the entry is only checked. With one, a false callback fails the read only
  // when stop-on-error is set.
  if (process_ == nullptr) return true;
  return Result(process_->BlockageProc(b));
}

bool FileSeeker::ParseFillStatement() {
  if (!ReadScannerEntry("FILL")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  // Both a LAYER fill and a VIA fill need a name in w[1], so fewer than two words cannot form
  // either.
  if (n < 2) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in FILL");
    return false;
  }
  Fill fill;
  try {
    if (Is(w[0], "LAYER")) {
      FillLayer layer;
      layer.layer_ = w[1];
      size_t i = 2;
      while (i < n) {
        const std::string& k = w[i];
        if (Is(k, "+")) {
          i += 1;
        } else if (Is(k, "MASK") && i + 1 < n) {
          layer.mask_ = StringToInt(w[i + 1]);
          layer.has_mask_ = true;
          i += 2;
        } else if (Is(k, "OPC")) {
          layer.opc_ = true;
          i += 1;
        } else if (Is(k, "RECT") && i + 8 < n) {
          layer.rects_.push_back(RectAt(*this, w, i));
          i += 9;
        } else if (Is(k, "POLYGON") && i + 12 < n) {
          std::vector<Point> points;
          Point previous;
          size_t u = i + 1;
          while (u < n) {
            if (Is(w[u], "+")) {
              ++u;
              break;
            }
            if (w[u].empty() || w[u][0] != '(') break;
            if (u + 2 < n) {
              previous.x_ = CoordOrPrevious(w[u + 1], previous.x_);
              previous.y_ = CoordOrPrevious(w[u + 2], previous.y_);
              points.push_back(previous);
              u += 3;
            }
            u += 1;
          }
          layer.polygons_.push_back(std::move(points));
          i = u;
        } else {
          return BadKeyword("FILL", k, Is(k, "MASK") || Is(k, "RECT") || Is(k, "POLYGON"));
        }
      }
      fill.layers_.push_back(std::move(layer));
    } else if (Is(w[0], "VIA")) {
      FillVia via;
      via.via_ = w[1];
      size_t i = 2;
      while (i < n) {
        if (Is(w[i], "+")) {
          i += 1;
        } else if (Is(w[i], "MASK") && i + 1 < n) {
          via.mask_ = StringToInt(w[i + 1]);
          via.has_mask_ = true;
          i += 2;
        } else if (Is(w[i], "OPC")) {
          via.opc_ = true;
          i += 1;
        } else {
          // Any word other than "+", MASK or OPC starts the via's points. They are read as groups
          // of four from that word, taking x and y at offsets 1 and 2, so "( 10 20 ) ( 30 40 )"
          // gives two points. The points run to the end of the words, which ends the loop.
          while (i + 3 < n) {
            via.points_.push_back({StringToInt(w[i + 1]), StringToInt(w[i + 2])});
            i += 4;
          }
          break;
        }
      }
      fill.vias_.push_back(std::move(via));
    } else {
      LogWithLocation(kLogError, "Syntax error: unknown keyword '" + w[0] + "' occurred in FILL");
      return false;
    }
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->FillProc(fill));
}

bool FileSeeker::ParseSlotStatement() {
  if (!ReadScannerEntry("SLOT")) return false;
  std::vector<std::string>& w = statement_.words;
  const size_t n = w.size();
  // w[0] is not checked, and the layer name is taken from w[1]. At least five words are needed,
  // which is the keyword, the name and a start of shape words.
  if (n < 5) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in SLOT");
    return false;
  }
  Slot slot;
  SlotLayer layer;
  layer.layer_ = w[1];
  try {
    size_t i = 2;
    while (i < n) {
      if (Is(w[i], "RECT") && i + 8 < n) {
        layer.rects_.push_back(RectAt(*this, w, i));
        i += 9;
      } else if (Is(w[i], "POLYGON") && i + 12 < n) {
        std::vector<Point> points;
        Point previous;
        size_t j = i + 1;
        // Like the BLOCKAGE polygon, each point takes four words. The loop stops at the first word
        // that is not "(" or once fewer than four words are left.
        while (j < n && Is(w[j], "(") && j + 3 < n) {
          previous.x_ = CoordOrPrevious(w[j + 1], previous.x_);
          previous.y_ = CoordOrPrevious(w[j + 2], previous.y_);
          points.push_back(previous);
          j += 4;
        }
        layer.polygons_.push_back(std::move(points));
        i = j;
      } else {
        // SLOT takes only RECT and POLYGON after its layer, so every other word ends the entry
        // with an ERROR.
        return BadKeyword("SLOT", w[i], Is(w[i], "RECT") || Is(w[i], "POLYGON"));
      }
    }
  } catch (const Exception&) {
    return false;
  }
  slot.layers_.push_back(std::move(layer));
  if (process_ == nullptr) return true;
  return Result(process_->SlotProc(slot));
}

}  // namespace parser::def
