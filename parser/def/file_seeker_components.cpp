// COMPONENTS entries, COMPONENTMASKSHIFT and PINS entries.

#include "parser/def/file_seeker.h"

namespace parser::def {

namespace {

// Whether w[i] opens a point written "( x y )" that fits in the words.
bool PointAt(const std::vector<std::string>& w, size_t i) {
  return i + 3 < w.size() && Is(w[i], "(");
}

bool IsPortStart(const std::string& w) {
  return Is(w, "PORT") || Is(w, "LAYER") || Is(w, "POLYGON") || Is(w, "VIA") || Is(w, "COVER") ||
         Is(w, "FIXED") || Is(w, "PLACED");
}

// Options of the pin itself, which may also follow its ports.
bool IsPinOption(const std::string& w) {
  return IsOneOf(
      w, {"NET", "USE", "SPECIAL", "DIRECTION", "SUPPLYSENSITIVITY", "GROUNDSENSITIVITY", "NETEXPR",
          "ANTENNAMODEL", "ANTENNAPINPARTIALMETALAREA", "ANTENNAPINPARTIALMETALSIDEAREA",
          "ANTENNAPINPARTIALCUTAREA", "ANTENNAPINDIFFAREA", "ANTENNAPINGATEAREA",
          "ANTENNAPINMAXAREACAR", "ANTENNAPINMAXSIDEAREACAR", "ANTENNAPINMAXCUTCAR"});
}

// The options of a COMPONENT entry.
bool IsComponentKeyword(const std::string& w) {
  return IsOneOf(
      w, {"SOURCE", "FIXED", "COVER", "PLACED", "UNPLACED", "GENERATE", "FOREIGN", "EEQMASTER",
          "MASKSHIFT", "HALO", "ROUTEHALO", "WEIGHT", "REGION", "PROPERTY"});
}

}  // namespace

// Reads one COMPONENT entry already split into words: w[0] is the component name and w[1] its
// macro, so the caller must supply at least two words. Each branch consumes a keyword with its
// values and moves i past them. A keyword with too few words after it fails its guard and ends up
// in BadKeyword. StringToInt failures are left to the caller's catch.
bool FileSeeker::ParseComponentWords(const std::vector<std::string>& w, Component& c) const {
  const size_t n = w.size();
  c.name_ = w[0];
  c.macro_ = w[1];
  // Without its macro name the entry would place a macro named after the
  // option that follows.
  if (IsOptionPlus(w[1]) || IsStrayBracket(w[1])) {
    LogWithLocation(kLogError, "Syntax error: the macro name of '" + w[0] +
                                   "' is missing, found '" + w[1] + "' occurred in COMPONENT");
    return false;
  }
  size_t i = 2;
  while (i < n) {
    const std::string& k = w[i];
    // Count of words after the keyword at i, which the guards compare against; for example, n=10
    // and i=3 give 6.
    const size_t after = n - i - 1;  // words following the keyword
    if (Is(k, "SOURCE") && after >= 1) {
      c.source_ = w[i + 1];
      i += 2;
    } else if ((Is(k, "FIXED") || Is(k, "COVER") || Is(k, "PLACED")) && after >= 5) {
      // An orientation word that is none of the eight, or one inside the
      // point, would place the component unturned.
      if (!CheckPlacement("COMPONENT", k, w, i + 1)) return false;
      // Status codes are FIXED 2, COVER 1, PLACED 3, and UNPLACED 0 below. These differ from the
      // port status codes used for pins.
      c.status_ = Is(k, "FIXED") ? 2 : Is(k, "COVER") ? 1 : 3;
      c.x_ = StringToInt(w[i + 2]);
      c.y_ = StringToInt(w[i + 3]);
      // Words after the keyword are "(" at i+1, x at i+2, y at i+3, the closing word at i+4 and
      // the orientation at i+5, so six words are consumed.
      c.orient_ = w[i + 5];
      i += 6;
    } else if (Is(k, "UNPLACED")) {
      c.status_ = 0;
      i += 1;
      // Some writers give an unplaced component a location all the same.
      if (i < n && Is(w[i], "(")) {
        if (!CheckPlacement("COMPONENT", k, w, i)) return false;
        c.x_ = StringToInt(w[i + 1]);
        c.y_ = StringToInt(w[i + 2]);
        // In this form the point starts at i, so the orientation sits one word earlier than in the
        // FIXED branch and five words are consumed.
        c.orient_ = w[i + 4];
        i += 5;
      }
    } else if (Is(k, "GENERATE") && after >= 1) {
      // Kept from earlier versions of DEF: a generator name and its
      // parameters, up to the next option. The layout has no use for them.
      i += 2;
      while (i < n && !Is(w[i], "+")) ++i;
    } else if (Is(k, "FOREIGN") && after >= 1) {
      // Also from earlier versions: a foreign cell, with an optional point
      // and orientation, which the layout does not use.
      i += 2;
      if (i < n && Is(w[i], "(")) {
        // Its orientation may be left out before the next option.
        const bool bare = i + 3 < n && Is(w[i + 3], ")") && (i + 4 == n || IsOptionPlus(w[i + 4]));
        // The label given to CheckPlacement includes the foreign cell name, which sits at i-1
        // after the advance.
        if (!bare && !CheckPlacement("COMPONENT", "FOREIGN " + w[i - 1], w, i)) return false;
        // The coordinates are converted only so that a malformed number fails the entry; the
        // values are discarded.
        StringToInt(w[i + 1]);
        StringToInt(w[i + 2]);
        i += bare ? 4 : 5;
      }
    } else if (Is(k, "EEQMASTER") && after >= 1) {
      c.eeq_master_ = w[i + 1];
      i += 2;
    } else if (Is(k, "MASKSHIFT") && after >= 1) {
      c.mask_shift_ = w[i + 1];
      i += 2;
    } else if (Is(k, "HALO") && after >= 4) {
      c.has_halo_ = true;
      size_t d = i + 1;
      // The four numbers follow either HALO directly or HALO SOFT, and d points at the first of
      // them.
      if (Is(w[i + 1], "SOFT")) {
        c.soft_halo_ = true;
        // With SOFT but three or fewer words after it, only the flags are kept and i moves past
        // HALO SOFT. The remaining words are then read as keywords, so for example a leftover "1"
        // reaches BadKeyword.
        if (after < 5) {
          i += 2;
          continue;
        }
        d = i + 2;
      }
      c.halo_left_ = StringToInt(w[d]);
      c.halo_bottom_ = StringToInt(w[d + 1]);
      c.halo_right_ = StringToInt(w[d + 2]);
      c.halo_top_ = StringToInt(w[d + 3]);
      i = d + 4;
    } else if (Is(k, "ROUTEHALO") && after >= 3) {
      c.route_halo_ = StringToInt(w[i + 1]);
      c.route_halo_bottom_layer_ = w[i + 2];
      c.route_halo_top_layer_ = w[i + 3];
      c.has_route_halo_ = true;
      i += 4;
    } else if (Is(k, "WEIGHT") && after >= 1) {
      c.weight_ = StringToInt(w[i + 1]);
      i += 2;
    } else if (Is(k, "REGION") && PointAt(w, i + 1) && PointAt(w, i + 5)) {
      // The rectangle form of earlier versions of DEF: no region name.
      for (size_t p : {i + 2, i + 3, i + 6, i + 7}) StringToInt(w[p]);
      i += 9;
    } else if (Is(k, "REGION") && after >= 1) {
      c.region_ = w[i + 1];
      i += 2;
    } else if (Is(k, "PROPERTY") && after >= 2) {
      // ReadProperties returns the index to continue at; the entry's property pairs go into
      // c.properties_.
      i = ReadProperties(w, i + 1, c.properties_, nullptr);
    } else if (Is(k, "+")) {
      i += 1;
    } else {
      // Reached by unknown words and also by known keywords that lacked enough following words.
      // IsComponentKeyword tells BadKeyword which of the two it is.
      return BadKeyword("COMPONENT", k, IsComponentKeyword(k));
    }
  }
  return true;
}

// Parses one COMPONENT entry at offset with the reader belonging to the thread. The parsed
// component goes to that thread's Process together with sequence, which is passed on unchanged.
bool FileSeeker::ParseComponent(uint64_t thread, int64_t offset, uint64_t sequence) {
  Process* process = ProcessOf(thread);
  DefReader* reader = EntryReader(thread, offset);
  // No reader could be set up for this thread and offset, so nothing is parsed.
  if (reader == nullptr) return false;
  std::vector<std::string>& w = reader->words;
  if (!ReadStatementWords(reader->tokenizer, w, true)) {
    MissingSemicolon("COMPONENT", reader->tokenizer);
    return false;
  }
  // ParseComponentWords indexes w[0] and w[1] unconditionally, so at least two words are required
  // here.
  if (w.size() < 2) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in COMPONENT");
    return false;
  }
  Component c;
  // Number conversions inside may throw Exception; the catch turns that into a failed entry.
  try {
    if (!ParseComponentWords(w, c)) return false;
  } catch (const Exception&) {
    return false;
  }
  // Without a process the entry is still parsed and checked, but nothing is reported.
  if (process == nullptr) return true;
  return GuardedCallback([&] { return process->ComponentProc(c, sequence); });
}

bool FileSeeker::ParseComponentMaskShift() {
  // The words of the statement are passed to the process as read, without any checking beyond
  // non-emptiness.
  if (!ReadScannerStatement()) return false;
  std::vector<std::string>& w = statement_.words;
  if (w.empty()) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in COMPONENTMASKSHIFT");
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->ComponentMaskShiftProc(w));
}

// ---- pins -----------------------------------------------------------------------------

bool FileSeeker::ParsePort(const std::vector<std::string>& w, size_t& i, PinPort& port) const {
  // shape collects points until the next LAYER, POLYGON or VIA, or the end of the port, and open
  // marks that one is pending. previous carries the last coordinates into CoordOrPrevious and is
  // shared by shape points and the port placement. On return, i is left at the first word this
  // port did not consume.
  const size_t n = w.size();
  PinShape shape;
  bool open = false;
  Point previous;
  while (i < n) {
    const std::string& k = w[i];
    const size_t after = n - i - 1;
    if (Is(k, "+")) {
      i += 1;
    } else if (Is(k, "PORT") || IsPinOption(k)) {
      // The word is not consumed, so that ParsePinWords sees PORT or the pin option itself.
      break;  // the next port, or the pin's own words after this port
    } else if (Is(k, "(")) {
      // A point needs "(" followed by x, y and a closing word; fewer than three following words
      // cannot hold one.
      if (after < 3) return BadKeyword("PIN", k, true);
      // A point outside any shape would be lost.
      if (!open) {
        LogWithLocation(kLogError,
                        "Syntax error: a point before any LAYER, POLYGON or VIA occurred in PIN");
        return false;
      }
      previous.x_ = CoordOrPrevious(w[i + 1], previous.x_);
      previous.y_ = CoordOrPrevious(w[i + 2], previous.y_);
      shape.points_.push_back(previous);
      i += 4;
    } else if (Is(k, "LAYER") || Is(k, "POLYGON") || Is(k, "VIA")) {
      if (after < 1) return BadKeyword("PIN", k, true);
      // The pending shape is stored before a new one replaces it, so no shape is lost when shape
      // keywords follow each other.
      if (open) port.shapes_.push_back(std::move(shape));
      shape = PinShape();
      // Kind codes are LAYER 0, POLYGON 1 and VIA 2.
      shape.kind_ = Is(k, "LAYER") ? 0 : Is(k, "POLYGON") ? 1 : 2;
      shape.name_ = w[i + 1];
      open = true;
      i += 2;
    } else if (Is(k, "COVER") || Is(k, "FIXED") || Is(k, "PLACED")) {
      if (after < 5) return BadKeyword("PIN", k, true);
      if (!CheckPlacement("PIN", k, w, i + 1)) return false;
      // Port status codes are COVER 0, FIXED 1 and PLACED 2, a different numbering from COMPONENT
      // status.
      port.status_ = Is(k, "COVER") ? 0 : Is(k, "FIXED") ? 1 : 2;
      previous.x_ = CoordOrPrevious(w[i + 2], previous.x_);
      previous.y_ = CoordOrPrevious(w[i + 3], previous.y_);
      port.x_ = previous.x_;
      port.y_ = previous.y_;
      port.orient_ = w[i + 5];
      i += 6;
    } else if (open && (Is(k, "MASK") || Is(k, "SPACING") || Is(k, "DESIGNRULEWIDTH"))) {
      if (after < 1) return BadKeyword("PIN", k, true);
      const int32_t value = StringToInt(w[i + 1]);
      if (Is(k, "MASK")) {
        shape.mask_ = value;
      } else if (Is(k, "SPACING")) {
        shape.spacing_ = value;
        shape.has_spacing_ = true;
      } else {
        shape.design_rule_width_ = value;
        shape.has_design_rule_width_ = true;
      }
      i += 2;
    } else {
      return BadKeyword("PIN", k, false);
    }
  }
  // The last shape has no following keyword to store it, so it is stored here.
  if (open) port.shapes_.push_back(std::move(shape));
  return true;
}

namespace {

// Value and optional "LAYER name" of an antenna keyword at i; returns the
// number of words used.
size_t AntennaValue(const FileSeeker& seeker, const std::vector<std::string>& w, size_t i,
                    PinAntennaValue& v) {
  // The caller guarantees that w[i+1] exists. Four words are used only when "LAYER name" follows
  // the value, for example "ANTENNAPINDIFFAREA 5 LAYER M1".
  v.value_ = seeker.StringToInt(w[i + 1]);
  if (i + 3 < w.size() && Is(w[i + 2], "LAYER")) {
    v.layer_ = w[i + 3];
    return 4;
  }
  return 2;
}

PinAntennaModel& ModelOf(Pin& pin, int oxide) {
  // Four slots, one per oxide, are created on first use; the oxide passed in must be 1 to 4.
  if (pin.antenna_models_.size() < 4) pin.antenna_models_.resize(4);
  PinAntennaModel& model = pin.antenna_models_[static_cast<size_t>(oxide - 1)];
  // A slot whose oxide number lies outside 1 to 4 takes the oxide it is looked up for. For
  // example, after OXIDE3 the values go to slot 2, which is marked with oxide 3.
  if (model.oxide_ < 1 || model.oxide_ > 4) model.oxide_ = static_cast<uint16_t>(oxide);
  return model;
}

}  // namespace

// Reads a PIN entry's words, where w[0] is the pin name. oxide holds the model chosen by the
// latest ANTENNAMODEL, starting at 1, and the gate-area and max-CAR values that follow are filed
// under it. Port words are handed to ParsePort, which advances i itself.
bool FileSeeker::ParsePinWords(const std::vector<std::string>& w, Pin& pin) const {
  const size_t n = w.size();
  pin.name_ = w[0];
  int oxide = 1;
  size_t i = 1;
  while (i < n) {
    const std::string& k = w[i];
    const bool has_next = i + 1 < n;
    if (Is(k, "+")) {
      i += 1;
    } else if (Is(k, "NET") && has_next) {
      pin.net_ = w[i + 1];
      i += 2;
    } else if (Is(k, "USE") && has_next) {
      pin.use_ = w[i + 1];
      i += 2;
    } else if (IsPortStart(k)) {
      // PORT opens a port; the other port words open the one port of a pin
      // written without PORT, or go on with the last port when the pin's own
      // options stand between its words.
      if (Is(k, "PORT")) {
        pin.ports_.emplace_back().has_port_keyword_ = true;
        ++i;
      } else if (pin.ports_.empty()) {
        // A pin written without PORT gets one implicit port. Later port words without PORT
        // continue the last port rather than opening a new one.
        pin.ports_.emplace_back();
      }
      if (!ParsePort(w, i, pin.ports_.back())) return false;
    } else if (Is(k, "SPECIAL")) {
      pin.special_ = true;
      i += 1;
    } else if ((Is(k, "DIRECTION") || Is(k, "SUPPLYSENSITIVITY") || Is(k, "GROUNDSENSITIVITY")) &&
               has_next) {
      std::string& field = Is(k, "DIRECTION")           ? pin.direction_
                           : Is(k, "SUPPLYSENSITIVITY") ? pin.supply_sensitivity_
                                                        : pin.ground_sensitivity_;
      field = w[i + 1];
      i += 2;
    } else if (Is(k, "NETEXPR") && has_next) {
      size_t j = i + 1;
      pin.net_expr_ = w[j];
      // When QuotedAfter reports that the first word opens quoted text, the following words are
      // joined with single spaces until QuotedAfter reports that the quote has closed.
      if (QuotedAfter(w[j], false)) {
        while (j + 1 < n) {
          ++j;
          pin.net_expr_ += ' ';
          pin.net_expr_ += w[j];
          if (!QuotedAfter(w[j], true)) break;
        }
      }
      i = j + 1;
    } else if (Is(k, "ANTENNAMODEL") && has_next) {
      const std::string& v = w[i + 1];
      // Only OXIDE1 to OXIDE4 are accepted. Any other value logs a warning and keeps the previous
      // oxide, while its two words are still consumed.
      if (v.size() == 6 && v.compare(0, 5, "OXIDE") == 0 && v[5] >= '1' && v[5] <= '4') {
        oxide = v[5] - '0';
      } else {
        LogWithLocation(kLogWarning, "ANTENNAMODEL value '" + v + "' is incorrect");
      }
      i += 2;
    } else if ((Is(k, "ANTENNAPINPARTIALMETALAREA") || Is(k, "ANTENNAPINPARTIALMETALSIDEAREA") ||
                Is(k, "ANTENNAPINPARTIALCUTAREA") || Is(k, "ANTENNAPINDIFFAREA")) &&
               has_next) {
      PinAntennaValue v;
      i += AntennaValue(*this, w, i, v);
      std::vector<PinAntennaValue>& list =
          Is(k, "ANTENNAPINPARTIALMETALAREA")       ? pin.partial_metal_area_
          : Is(k, "ANTENNAPINPARTIALMETALSIDEAREA") ? pin.partial_metal_side_area_
          : Is(k, "ANTENNAPINPARTIALCUTAREA")       ? pin.partial_cut_area_
                                                    : pin.diff_area_;
      list.push_back(std::move(v));
    } else if (Is(k, "ANTENNAPINGATEAREA") && has_next) {
      PinAntennaValue v;
      i += AntennaValue(*this, w, i, v);
      ModelOf(pin, oxide).gate_area_.push_back(std::move(v));
    } else if ((Is(k, "ANTENNAPINMAXAREACAR") || Is(k, "ANTENNAPINMAXSIDEAREACAR") ||
                Is(k, "ANTENNAPINMAXCUTCAR")) &&
               has_next) {
      const std::string keyword = k;
      PinAntennaValue v;
      // Only the four-word form with LAYER is stored in the current oxide's model; a value without
      // a layer name is logged instead.
      if (AntennaValue(*this, w, i, v) == 4) {
        PinAntennaModel& model = ModelOf(pin, oxide);
        std::vector<PinAntennaValue>& list =
            Is(keyword, "ANTENNAPINMAXAREACAR")       ? model.max_area_car_
            : Is(keyword, "ANTENNAPINMAXSIDEAREACAR") ? model.max_side_area_car_
                                                      : model.max_cut_car_;
        list.push_back(std::move(v));
        i += 4;
      } else {
        LogWithLocation(kLogWarning, keyword + " lose the layer name");
        i += 3;
      }
    } else {
      return BadKeyword("PIN", k, IsPinOption(k));
    }
  }
  // A PORT with nothing after it describes nothing.
  std::erase_if(pin.ports_, [](const PinPort& port) {
    // Only ports opened with PORT are candidates: one is dropped when it has no shapes and its
    // status was never set by COVER, FIXED or PLACED.
    return port.has_port_keyword_ && port.shapes_.empty() && port.status_ == kNoPortStatus;
  });
  return true;
}

bool FileSeeker::ParsePin() {
  if (!ReadScannerEntry("PIN")) return false;
  std::vector<std::string>& w = statement_.words;
  // A pin needs at least four words before its words are parsed.
  if (w.size() < 4) {
    LogWithLocation(kLogError, "Syntax error: losing some words occurred in PIN");
    return false;
  }
  Pin pin;
  try {
    if (!ParsePinWords(w, pin)) return false;
  } catch (const Exception&) {
    return false;
  }
  if (process_ == nullptr) return true;
  return Result(process_->PinProc(pin));
}

}  // namespace parser::def
