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
  while (Need(r, 1) && !StartsWith(r.Peek(0), '+')) {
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
    if (j < n) wire.layer_ = list[j++];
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
    size_t open = kNone;
    size_t modifiers = j;  // first word where a point's modifiers may stand
    bool virtual_open = false;
    for (size_t e = j; e < end;) {
      const std::string& w = list[e];
      if (StartsWith(w, '(')) {
        open = e;
        e += 3;
      } else if (StartsWith(w, ')')) {
        if (open != kNone) {
          RoutingPoint p;
          const size_t count = e - open;
          if (count == 3 || count == 4) {
            if (!StartsWith(list[open + 1], '*')) last_x = StringToInt(list[open + 1]);
            if (!StartsWith(list[open + 2], '*')) last_y = StringToInt(list[open + 2]);
            p.x_ = last_x;
            p.y_ = last_y;
            if (count == 4) p.extension_ = StringToInt(list[open + 3]);
          } else if (count == 5 && open > 0 && Is(list[open - 1], "RECT")) {
            // Offsets from the last point: they do not move it.
            p.is_rect_ = true;
            for (int k = 0; k < 4; ++k) p.rect_[k] = StringToInt(list[open + 1 + k]);
          }
          for (size_t m = modifiers; m < open; ++m) {
            if (Is(list[m], "MASK") && m + 1 < open) {
              p.mask_ = StringToInt(list[++m]);
            } else if (Is(list[m], "WIDTH") && m + 1 < open) {
              p.width_ = StringToInt(list[++m]);
            } else if (Is(list[m], "VIRTUAL")) {
              p.is_virtual_ = true;
            }
          }
          wire.routing_points_.push_back(std::move(p));
          virtual_open = false;
          modifiers = e + 1;
          open = kNone;
        }
        ++e;
      } else if (IsNumberWord(w) || Is(w, "*") || IsOrientWord(w) || Is(w, "MASK") ||
                 Is(w, "RECT") || Is(w, "WIDTH")) {
        ++e;
      } else if (Is(w, "VIRTUAL")) {
        if (virtual_open)
          LogWithLocation(kLogWarning, "Incomplete statement VIRTUAL has been ignored");
        virtual_open = true;
        ++e;
      } else {
        RoutingPoint p;
        p.via_name_ = w;
        p.is_via_ = true;
        if (e >= j + 2 && Is(list[e - 2], "MASK")) p.mask_ = StringToInt(list[e - 1]);
        if (e + 1 < end && IsOrientWord(list[e + 1])) ToOrient(list[e + 1], p.orient_);
        wire.routing_points_.push_back(std::move(p));
        ++e;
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

void FileSeeker::ParseSpecialWire(Tokenizer& r, RoutingWire& wire) {
  std::vector<std::string> list;
  while (Need(r, 1) && !IsWiringStart(r.Peek(0))) {
    list.push_back(r.Peek(0));
    r.Pop(1);
    if (!StartsWith(list.back(), '+')) continue;
    if (Need(r, 1) && (Is(r.Peek(0), "SHAPE") || Is(r.Peek(0), "STYLE"))) continue;
    list.pop_back();
    break;
  }
  const size_t n = list.size();
  if (n == 0) return;
  wire.layer_ = list[0];
  if (n < 2) return;  // a wire of its layer alone keeps width 0
  wire.width_ = StringToInt(list[1]);
  int32_t previous_x = 0;
  int32_t previous_y = 0;
  size_t c = 1;
  while (c < n) {
    if (c + 3 < n && Is(list[c + 2], "SHAPE")) {
      ToWireShape(list[c + 3], wire.shape_);
      c += 3;
    }
    if (c + 3 < n && Is(list[c + 2], "STYLE")) {
      wire.style_ = StringToInt(list[c + 3]);
      c += 4;
      continue;
    }
    if (!StartsWith(list[c], '(')) {
      ++c;
      continue;
    }
    size_t open = 0;
    size_t e = c;
    while (e < n) {
      const std::string& w = list[e];
      if (IsWiringStart(w) || StartsWith(w, '+')) break;
      if (StartsWith(w, '(')) {
        open = e;
        e += 3;
        continue;
      }
      if (StartsWith(w, ')')) {
        RoutingPoint p;
        const size_t count = e - open;
        if (count == 3 || count == 4) {
          previous_x = StartsWith(list[open + 1], '*') ? previous_x : StringToInt(list[open + 1]);
          previous_y = StartsWith(list[open + 2], '*') ? previous_y : StringToInt(list[open + 2]);
          p.x_ = previous_x;
          p.y_ = previous_y;
          if (count == 4) p.extension_ = StringToInt(list[open + 3]);
          if (open > 1 && Is(list[open - 2], "MASK")) p.mask_ = StringToInt(list[open - 1]);
        }
        wire.routing_points_.push_back(std::move(p));
      } else if (StartsWith(w, '*') || Is(w, "MASK") || Is(w, "DO") || Is(w, "BY") ||
                 Is(w, "STEP") || IsOrientWord(w) || IsNumberWord(w)) {
        // passed over; read by the rules around it
      } else {
        RoutingPoint p;
        p.via_name_ = w;
        p.is_special_via_ = true;
        if (e >= 2 && Is(list[e - 2], "MASK")) p.mask_ = StringToInt(list[e - 1]);
        if (e + 1 < n && IsOrientWord(list[e + 1])) {
          ToOrient(list[e + 1], p.orient_);
          ++e;
        }
        if (e + 7 < n && Is(list[e + 1], "DO")) {
          p.num_x_ = StringToInt(list[e + 2]);
          p.num_y_ = StringToInt(list[e + 4]);
          p.step_x_ = StringToInt(list[e + 6]);
          p.step_y_ = StringToInt(list[e + 7]);
          e += 7;
        }
        wire.routing_points_.push_back(std::move(p));
      }
      ++e;
    }
    c = e == c ? c + 1 : e;
  }
}

void FileSeeker::ParseSpecialShape(Tokenizer& r, RoutingWire& wire, std::string& missing) {
  // Each step needs its keyword and at least one word after it; missing
  // names the keyword that the statement's end leaves without them.
  auto need = [&](size_t k, const std::string& keyword) {
    if (Need(r, k)) return true;
    missing = r.HeldCount() > 0 ? r.Peek(0) : keyword;
    return false;
  };
  if (!need(2, "+")) return;
  if (Is(r.Peek(0), "SHAPE")) {
    ToWireShape(r.Peek(1), wire.shape_);
    r.Skip(2);
    if (!need(2, "SHAPE")) return;
  }
  if (StartsWith(r.Peek(0), '+')) {
    r.Skip(1);
    if (!need(2, "+")) return;
  }
  if (Is(r.Peek(0), "MASK")) {
    wire.mask_ = StringToInt(r.Peek(1));
    r.Skip(2);
    if (!need(2, "MASK")) return;
  }
  if (StartsWith(r.Peek(0), '+')) {
    r.Skip(1);
    if (!need(2, "+")) return;
  }
  const std::string head = r.Peek(0);
  auto read_points = [&] {
    Point previous;
    while (Need(r, 4) && StartsWith(r.Peek(0), '(')) {
      previous.x_ = CoordOrPrevious(r.Peek(1), previous.x_);
      previous.y_ = CoordOrPrevious(r.Peek(2), previous.y_);
      wire.points_.push_back(previous);
      r.Skip(4);
    }
    // No point at all, or a point the end cuts short.
    if (wire.points_.empty() || (Need(r, 1) && StartsWith(r.Peek(0), '('))) missing = head;
  };
  if (Is(head, "POLYGON")) {
    wire.is_polygon_ = true;
    wire.layer_ = r.Peek(1);
    r.Skip(2);
    read_points();
  } else if (Is(head, "RECT")) {
    wire.is_rect_ = true;
    wire.layer_ = r.Peek(1);
    r.Skip(2);
    if (!Need(r, 8)) {
      missing = head;
      return;
    }
    Point a{StringToInt(r.Peek(1)), StringToInt(r.Peek(2))};
    Point b{StartsWith(r.Peek(5), '*') ? a.x_ : StringToInt(r.Peek(5)),
            StartsWith(r.Peek(6), '*') ? a.y_ : StringToInt(r.Peek(6))};
    wire.points_.push_back(a);
    wire.points_.push_back(b);
    r.Skip(8);
  } else if (Is(head, "VIA")) {
    wire.is_via_ = true;
    wire.layer_ = r.Peek(1);
    r.Skip(2);
    if (Need(r, 1) && IsOrientWord(r.Peek(0))) {
      ToOrient(r.Peek(0), wire.via_orient_);
      r.Skip(1);
    }
    read_points();
  }
}

}  // namespace parser::def
