// Net connection lists, regular wiring and special wiring: the parts of net
// statements read through the lookahead ring.

#include "parser/def/file_seeker.h"

namespace parser::def {

namespace {

bool StartsWith(const std::string& w, char c) { return !w.empty() && w[0] == c; }

// Whether k words can be held (reading ahead as far as needed).
bool Need(Tokenizer& r, size_t k) { return r.FillLookahead(k) && r.HeldCount() >= k; }

constexpr size_t kNone = static_cast<size_t>(-1);

}  // namespace

bool FileSeeker::ParseConnections(Process* process, Tokenizer& r, bool special, void* handle) {
  for (;;) {
    if (!Need(r, 4)) return true;
    if (!StartsWith(r.Peek(0), '(')) return true;
    if (StartsWith(r.Peek(3), ')')) {
      if (process != nullptr &&
          !process->ConnectionProc(r.Peek(1), r.Peek(2), special, false, handle) &&
          stop_on_error_) {
        return false;
      }
      r.Pop(4);
      continue;
    }
    if (!StartsWith(r.Peek(3), '+')) return true;
    const bool synthesized = Need(r, 5) && Is(r.Peek(4), "SYNTHESIZED");
    if (process != nullptr &&
        !process->ConnectionProc(r.Peek(1), r.Peek(2), special, synthesized, handle) &&
        stop_on_error_) {
      return false;
    }
    if (synthesized) {
      r.FillLookahead(6);
      r.Pop(6);
    } else {
      r.Pop(4);
    }
  }
}

bool FileSeeker::ParseRegularWiring(Process* process, Tokenizer& r, SubNet* subnet, void* handle) {
  std::vector<std::string> list;
  while (Need(r, 1) && !IsOptionPlus(r.Peek(0))) {
    list.push_back(r.Peek(0));
    r.Pop(1);
  }
  const size_t n = list.size();
  int32_t last_x = 0;
  int32_t last_y = 0;
  uint8_t previous_status = kNoStatus;
  size_t i = 0;
  RoutingWire wire;
  while (i < n) {
    ResetRoutingWire(wire);
    if (Is(list[i], "NEW")) {
      wire.is_new_ = true;
      wire.status_ = previous_status;
    } else {
      ToWireStatus(list[i], wire.status_);
      previous_status = wire.status_;
    }
    size_t j = i + 1;
    // A wire names its layer; a bracket or the next wire's keyword in its
    // place is a layer or a point lost.
    if (j >= n || !IsWireLayerWord(list[j])) {
      return BadRouting("NET", "a wire is 'layer ( x y ) ...'", list, i, n);
    }
    wire.layer_ = list[j++];
    if (j < n && Is(list[j], "TAPER")) {
      wire.is_taper_ = true;
      ++j;
    }
    if (j < n && Is(list[j], "TAPERRULE")) {
      if (j + 1 < n) wire.taper_rule_ = list[j + 1];
      j = j + 1 < n ? j + 2 : n;
    }
    if (j < n && Is(list[j], "STYLE")) {
      if (j + 1 < n) wire.style_ = StringToInt(list[j + 1]);
      j = j + 1 < n ? j + 2 : n;
    }
    size_t end = j;
    while (end < n && !IsWiringStart(list[end])) ++end;
    // A wire of its layer alone has lost its points (a NEW whose wire is
    // cut off, or "NEW layer" and nothing after).
    if (j >= end) return BadRouting("NET", "a wire is 'layer ( x y ) ...'", list, i, end);
    // MASK, WIDTH and VIRTUAL written since the last point apply to the next
    // point (a MASK right before a via also to the via).
    RoutingPoint modifiers;
    bool virtual_open = false;
    for (size_t e = j; e < end;) {
      const std::string& w = list[e];
      if (Is(w, "(")) {
        const size_t close = PointEnd(list, e, end);
        if (close == 0) return BadRouting("NET", "a point is '( x y [ext] )'", list, e, end);
        RoutingPoint p = modifiers;
        if (!StartsWith(list[e + 1], '*')) last_x = StringToInt(list[e + 1]);
        if (!StartsWith(list[e + 2], '*')) last_y = StringToInt(list[e + 2]);
        p.x_ = last_x;
        p.y_ = last_y;
        if (close == e + 4) p.extension_ = StringToInt(list[e + 3]);
        wire.routing_points_.push_back(std::move(p));
        modifiers = RoutingPoint();
        virtual_open = false;
        e = close + 1;
      } else if (Is(w, "RECT")) {
        // Offsets from the last point: they do not move it.
        if (e + 6 >= end || !Is(list[e + 1], "(") || !Is(list[e + 6], ")")) {
          return BadRouting("NET", "RECT is 'RECT ( dx1 dy1 dx2 dy2 )'", list, e, end);
        }
        RoutingPoint p = modifiers;
        p.is_rect_ = true;
        for (int k = 0; k < 4; ++k) p.rect_[k] = StringToInt(list[e + 2 + k]);
        wire.routing_points_.push_back(std::move(p));
        modifiers = RoutingPoint();
        virtual_open = false;
        e += 7;
      } else if (Is(w, "MASK") || Is(w, "WIDTH")) {
        if (e + 1 >= end) return BadKeyword("NET", w, true);
        (Is(w, "MASK") ? modifiers.mask_ : modifiers.width_) = StringToInt(list[e + 1]);
        e += 2;
      } else if (Is(w, "VIRTUAL")) {
        if (virtual_open)
          LogWithLocation(kLogWarning, "Incomplete statement VIRTUAL has been ignored");
        virtual_open = true;
        modifiers.is_virtual_ = true;
        e += 1;
      } else if (IsStrayRoutingWord(w)) {
        return BadRouting("NET", "a point is '( x y [ext] )'", list, e, end);
      } else {
        RoutingPoint p;
        p.via_name_ = w;
        p.is_via_ = true;
        if (e >= j + 2 && Is(list[e - 2], "MASK")) p.mask_ = modifiers.mask_;
        ++e;
        if (e < end && IsOrientWord(list[e])) ToOrient(list[e++], p.orient_);
        wire.routing_points_.push_back(std::move(p));
      }
    }
    if (virtual_open) LogWithLocation(kLogWarning, "Incomplete statement VIRTUAL has been ignored");
    if (subnet != nullptr) {
      subnet->wires_.push_back(wire);
    } else if (process != nullptr && !process->RoutingWireProc(wire, false, handle) &&
               stop_on_error_) {
      return false;
    }
    i = end;
  }
  return true;
}

size_t FileSeeker::PointEnd(const std::vector<std::string>& list, size_t open, size_t end) {
  // "(" x y ")" or "(" x y ext ")": the two or three values are no brackets.
  for (size_t close = open + 3; close <= open + 4 && close < end; ++close) {
    if (!Is(list[close], ")")) continue;
    for (size_t v = open + 1; v < close; ++v) {
      if (StartsWith(list[v], '(') || StartsWith(list[v], ')')) return 0;
    }
    return close;
  }
  return 0;
}

bool FileSeeker::IsStrayRoutingWord(const std::string& w) {
  // Numbers and the words of a point or a via array stand only inside
  // their groups; a bracket glued to a word is no via name either.
  return IsNumberWord(w) || StartsWith(w, '*') || IsOrientWord(w) || StartsWith(w, '(') ||
         StartsWith(w, ')') || w.back() == ')' || Is(w, "DO") || Is(w, "BY") || Is(w, "STEP");
}

bool FileSeeker::IsWireLayerWord(const std::string& w) {
  return !IsWiringStart(w) && !IsStrayBracket(w) && !StartsWith(w, '*') && !Is(w, "RECT") &&
         !Is(w, "MASK") && !Is(w, "VIRTUAL") && !IsOptionPlus(w);
}

bool FileSeeker::IsOptionPlus(const std::string& w) {
  return StartsWith(w, '+') && !IsNumberWord(w);
}

bool FileSeeker::BadRouting(const char* statement, const char* form,
                            const std::vector<std::string>& list, size_t from, size_t end) const {
  std::string found;
  for (size_t k = from; k < end && k < from + 6; ++k) found += (k == from ? "" : " ") + list[k];
  LogWithLocation(kLogError, std::string("Syntax error: ") + form + ", found '" + found +
                                 "' occurred in " + statement);
  return false;
}

bool FileSeeker::ParseSpecialWire(Tokenizer& r, RoutingWire& wire) {
  std::vector<std::string> list;
  while (Need(r, 1) && !IsWiringStart(r.Peek(0))) {
    list.push_back(r.Peek(0));
    r.Pop(1);
    if (!IsOptionPlus(list.back())) continue;
    if (Need(r, 1) && (Is(r.Peek(0), "SHAPE") || Is(r.Peek(0), "STYLE"))) continue;
    list.pop_back();
    break;
  }
  const size_t n = list.size();
  if (n == 0) return true;
  wire.layer_ = list[0];
  if (n < 2) return true;  // a wire of its layer alone keeps width 0
  wire.width_ = StringToInt(list[1]);
  // Options stand right after the width: SHAPE, then STYLE.
  size_t c = 2;
  if (c + 2 < n && Is(list[c + 1], "SHAPE")) {
    ToWireShape(list[c + 2], wire.shape_);
    c += 3;
  }
  if (c + 2 < n && Is(list[c + 1], "STYLE")) {
    wire.style_ = StringToInt(list[c + 2]);
    c += 3;
  }
  int32_t previous_x = 0;
  int32_t previous_y = 0;
  while (c < n) {
    const std::string& w = list[c];
    if (IsOptionPlus(w)) {
      // A SHAPE or STYLE anywhere else is passed over with its value.
      if (c + 2 >= n) return BadKeyword("SPECIALNET", list[c + 1 < n ? c + 1 : c], true);
      c += 3;
    } else if (Is(w, "(")) {
      const size_t close = PointEnd(list, c, n);
      if (close == 0) return BadRouting("SPECIALNET", "a point is '( x y [ext] )'", list, c, n);
      RoutingPoint p;
      previous_x = StartsWith(list[c + 1], '*') ? previous_x : StringToInt(list[c + 1]);
      previous_y = StartsWith(list[c + 2], '*') ? previous_y : StringToInt(list[c + 2]);
      p.x_ = previous_x;
      p.y_ = previous_y;
      if (close == c + 4) p.extension_ = StringToInt(list[c + 3]);
      if (c > 1 && Is(list[c - 2], "MASK")) p.mask_ = StringToInt(list[c - 1]);
      wire.routing_points_.push_back(std::move(p));
      c = close + 1;
    } else if (Is(w, "MASK")) {
      // Read with the point or via that follows.
      if (c + 2 >= n) return BadKeyword("SPECIALNET", w, true);
      c += 2;
    } else if (IsStrayRoutingWord(w)) {
      return BadRouting("SPECIALNET", "a point is '( x y [ext] )'", list, c, n);
    } else {
      RoutingPoint p;
      p.via_name_ = w;
      p.is_special_via_ = true;
      if (c >= 2 && Is(list[c - 2], "MASK")) p.mask_ = StringToInt(list[c - 1]);
      ++c;
      if (c < n && IsOrientWord(list[c])) ToOrient(list[c++], p.orient_);
      if (c < n && Is(list[c], "DO")) {
        if (c + 6 >= n || !Is(list[c + 2], "BY") || !Is(list[c + 4], "STEP")) {
          return BadRouting("SPECIALNET", "a via array is 'DO n BY n STEP x y'", list, c, n);
        }
        p.num_x_ = StringToInt(list[c + 1]);
        p.num_y_ = StringToInt(list[c + 3]);
        p.step_x_ = StringToInt(list[c + 5]);
        p.step_y_ = StringToInt(list[c + 6]);
        c += 7;
      }
      wire.routing_points_.push_back(std::move(p));
    }
  }
  return true;
}

bool FileSeeker::ParseSpecialShape(Tokenizer& r, RoutingWire& wire, std::string& missing) {
  // Each step needs its keyword and at least one word after it; missing
  // names the keyword that the statement's end leaves without them.
  auto need = [&](size_t k, const std::string& keyword) {
    if (Need(r, k)) return true;
    missing = r.HeldCount() > 0 ? r.Peek(0) : keyword;
    return false;
  };
  if (!need(2, "+")) return true;
  if (Is(r.Peek(0), "SHAPE")) {
    ToWireShape(r.Peek(1), wire.shape_);
    r.Skip(2);
    if (!need(2, "SHAPE")) return true;
  }
  if (StartsWith(r.Peek(0), '+')) {
    r.Skip(1);
    if (!need(2, "+")) return true;
  }
  if (Is(r.Peek(0), "MASK")) {
    wire.mask_ = StringToInt(r.Peek(1));
    r.Skip(2);
    if (!need(2, "MASK")) return true;
  }
  if (StartsWith(r.Peek(0), '+')) {
    r.Skip(1);
    if (!need(2, "+")) return true;
  }
  const std::string head = r.Peek(0);
  if (!Is(head, "POLYGON") && !Is(head, "RECT") && !Is(head, "VIA")) return true;
  wire.layer_ = r.Peek(1);
  r.Skip(2);
  // DEF 5.8 writes a shape's mask after its layer or via name: "+ MASK n".
  if (Need(r, 2) && Is(r.Peek(0), "+") && Is(r.Peek(1), "MASK")) {
    if (!Need(r, 3)) {
      missing = "MASK";
      return true;
    }
    wire.mask_ = StringToInt(r.Peek(2));
    r.Skip(3);
  }
  // The point at the head into p ('*' keeps a value of p when star is
  // set); false when there is none: missing is set when the end cut it
  // short, the result of the located ERROR of a malformed one is bad.
  bool bad = false;
  auto point = [&](Point& p, bool star) {
    if (!Need(r, 1) || !Is(r.Peek(0), "(")) return false;
    if (!Need(r, 4)) {
      missing = head;
      return false;
    }
    if (!Is(r.Peek(3), ")") || IsStrayBracket(r.Peek(1)) || IsStrayBracket(r.Peek(2))) {
      bad = !BadShapePoint(r, head);
      return false;
    }
    p.x_ = star ? CoordOrPrevious(r.Peek(1), p.x_) : StringToInt(r.Peek(1));
    p.y_ = star ? CoordOrPrevious(r.Peek(2), p.y_) : StringToInt(r.Peek(2));
    r.Skip(4);
    return true;
  };
  if (Is(head, "RECT")) {
    wire.is_rect_ = true;
    Point a;
    if (!point(a, false)) {
      if (!bad && missing.empty()) missing = head;
      return !bad;
    }
    Point b = a;
    if (!point(b, true)) {
      if (!bad && missing.empty()) missing = head;
      return !bad;
    }
    wire.points_.push_back(a);
    wire.points_.push_back(b);
    return true;
  }
  if (Is(head, "VIA")) {
    wire.is_via_ = true;
    if (Need(r, 1) && IsOrientWord(r.Peek(0))) {
      ToOrient(r.Peek(0), wire.via_orient_);
      r.Skip(1);
    } else if (Need(r, 1) && !Is(r.Peek(0), "(") && !IsOptionPlus(r.Peek(0))) {
      // Between the via's name and its points only its orientation stands.
      return BadOrient("SPECIALNET", "VIA " + wire.layer_, r.Peek(0));
    }
  } else {
    wire.is_polygon_ = true;
  }
  Point previous;
  while (point(previous, true)) wire.points_.push_back(previous);
  if (bad) return false;
  if (wire.points_.empty()) missing = head;
  return true;
}

bool FileSeeker::IsStrayBracket(const std::string& w) {
  return StartsWith(w, '(') || StartsWith(w, ')');
}

bool FileSeeker::BadShapePoint(Tokenizer& r, const std::string& shape) const {
  std::string found;
  for (size_t k = 0; k < r.HeldCount() && k < 6; ++k) found += (k == 0 ? "" : " ") + r.Peek(k);
  LogWithLocation(kLogError, "Syntax error: a point of " + shape + " is '( x y )', found '" +
                                 found + "' occurred in SPECIALNET");
  return false;
}

}  // namespace parser::def
