// NETS and SPECIALNETS entries.

#include "parser/def/file_seeker.h"

namespace parser::def {

namespace {

// False for an empty word, so callers can test the first character of any word without checking
// its length first.
bool StartsWith(const std::string& w, char c) { return !w.empty() && w[0] == c; }

// True only when the tokenizer, asked to fill its lookahead, holds at least k words. A fill that
// stops at the entry's ';' or at the fence leaves fewer, and callers treat that as the words being
// cut off.
bool Need(Tokenizer& r, size_t k) { return r.FillLookahead(k) && r.HeldCount() >= k; }

}  // namespace

bool FileSeeker::ParseNetStatement(uint64_t thread, int64_t offset, uint64_t sequence) {
  return ParseNetCommon(thread, offset, sequence, false);
}

bool FileSeeker::ParseSpecialNetStatement(uint64_t thread, int64_t offset, uint64_t sequence) {
  return ParseNetCommon(thread, offset, sequence, true);
}

// Parses one entry starting at offset, using the reader that belongs to the calling thread. It
// reads the name, then the connections, then one option per pass until the words run out or a
// keyword is cut short. The net goes to NetProc or SNetProc only when the whole entry parsed and
// its ';' came before the fence. With no process, the parse result alone decides the return value.
bool FileSeeker::ParseNetCommon(uint64_t thread, int64_t offset, uint64_t sequence, bool special) {
  Process* process = ProcessOf(thread);
  DefReader* reader = EntryReader(thread, offset);
  if (reader == nullptr) return false;
  Tokenizer& r = reader->tokenizer;
  // The ';' ends this entry's words, and the fence stops reading at a word that closes the
  // section. Without the fence, an entry missing its ';' would swallow the next one.
  r.SetEndToken(";");
  r.SetFence(true, &ClosesSection);
  // Words a previous statement left in the ring are not this statement's.
  r.Pop(r.HeldCount());
  Net net;
  net.is_special_ = special;
  void* handle = nullptr;
  const char* name = special ? "SPECIALNET" : "NET";
  try {
    if (Need(r, 1)) {
      const std::string& first = r.Peek(0);
      // A first word that starts with ';' means the entry ended before its name.
      if (StartsWith(first, ';')) {
        LogWithLocation(kLogError,
                        std::string("Syntax error: losing some words occurred in ") + name);
        return false;
      }
      // For a NET whose first word is MUSTJOIN, the name stays empty, but the word is still popped
      // below.
      if (special || !Is(first, "MUSTJOIN")) net.name_ = first;
      if (process != nullptr) {
        // Every later callback for this net receives the handle returned here. A null handle fails
        // the entry only when stop_on_error_ is set.
        handle = process->NetNameProc(net, sequence);
        if (handle == nullptr && stop_on_error_) return false;
      }
      r.Pop(1);
    }
    if (!ParseConnections(process, r, special, handle)) return false;
    uint8_t previous_status = kNoStatus;
    std::string previous_shield;
    // The keyword whose words the statement's end cut off.
    std::string missing;
    // Each pass consumes one option. The loop stops once a keyword reports its words cut off,
    // because nothing after that point belongs to a complete item.
    while (missing.empty() && Need(r, 1)) {
      const bool ok = special ? SpecialNetKeyword(process, r, net, handle, previous_status,
                                                  previous_shield, missing)
                              : NetKeyword(process, r, net, handle, missing);
      if (!ok) return false;
    }
    // A cut-off keyword is reported here only when the ';' cut it. When the fence cut it, the
    // missing ';' is reported below instead.
    if (!missing.empty() && !r.FenceMet()) return BadKeyword(name, missing, true);
  } catch (const Exception&) {
    return false;
  }
  // Meeting the fence means the next statement began before this entry's ';'.
  if (r.FenceMet()) {
    MissingSemicolon(name, r);
    return false;
  }
  if (process == nullptr) return true;
  return GuardedCallback(
      [&] { return special ? process->SNetProc(net, handle) : process->NetProc(net, handle); });
}

// Keywords shared by both statements. Returns false when word is not one of
// them; missing names the keyword when its words are cut off.
bool FileSeeker::CommonNetKeyword(Tokenizer& r, const std::string& word, Net& net,
                                  std::string& missing) {
  if (Is(word, "FIXEDBUMP")) {
    net.fixed_bump_ = true;
    r.Skip(1);
    return true;
  }
  if (Is(word, "PROPERTY")) {
    ReadNetProperties(r, net, missing);
    return true;
  }
  // Each keyword that reaches past this test takes exactly one value word.
  if (!Is(word, "SOURCE") && !Is(word, "ORIGINAL") && !Is(word, "USE") && !Is(word, "PATTERN") &&
      !Is(word, "ESTCAP") && !Is(word, "WEIGHT")) {
    return false;
  }
  r.Skip(1);
  // For example, "+ USE ;" leaves nothing after USE. missing becomes "USE" and the function still
  // returns true, because the keyword was recognised and only its value is gone.
  if (!Need(r, 1)) {
    missing = word;
    return true;
  }
  const std::string& value = r.Peek(0);
  if (Is(word, "SOURCE")) {
    ToNetSource(value, net.source_);
  } else if (Is(word, "ORIGINAL")) {
    net.original_ = value;
  } else if (Is(word, "USE")) {
    ToNetUse(value, net.use_);
  } else if (Is(word, "PATTERN")) {
    ToNetPattern(value, net.pattern_);
  } else if (Is(word, "ESTCAP")) {
    net.estcap_ = StringToFloat(value);
  } else {
    // Only WEIGHT is left at this point.
    net.weight_ = StringToInt(value);
  }
  r.Skip(1);
  return true;
}

// Reads name/value pairs after PROPERTY until a word starting with '+' comes up or fewer than two
// words remain. With fewer than two words right after the keyword, PROPERTY is reported as
// missing.
void FileSeeker::ReadNetProperties(Tokenizer& r, Net& net, std::string& missing) {
  r.Skip(1);
  if (!Need(r, 2)) {
    missing = "PROPERTY";
    return;
  }
  while (!StartsWith(r.Peek(0), '+')) {
    std::string property = r.Peek(0);
    std::string value = r.Peek(1);
    r.Skip(2);
    // A quoted value runs to the word that closes its quote.
    for (bool open = QuotedAfter(value, false); open && Need(r, 1);) {
      open = QuotedAfter(r.Peek(0), true);
      value += ' ';
      value += r.Peek(0);
      r.Skip(1);
    }
    net.properties_.emplace_back(std::move(property), std::move(value));
    // A lone word after the last pair is left for the caller's option loop.
    if (!Need(r, 2)) return;
  }
}

// missing is set to VPIN up front and cleared only after the name and the rectangle are read. Any
// earlier return therefore reports the VPIN as cut short and drops it.
bool FileSeeker::ReadVPin(Tokenizer& r, Net& net, std::string& missing) {
  r.Skip(1);
  missing = "VPIN";
  if (!Need(r, 1)) return true;
  VPin pin;
  pin.name_ = r.Peek(0);
  r.Skip(1);
  if (!Need(r, 2)) return true;
  if (Is(r.Peek(0), "LAYER")) {
    pin.layer_ = r.Peek(1);
    r.Skip(2);
  }
  // The rectangle is what a virtual pin is.
  if (!Need(r, 8) || !StartsWith(r.Peek(0), '(')) return true;
  const int32_t x1 = StartsWith(r.Peek(1), '*') ? 0 : StringToInt(r.Peek(1));
  const int32_t y1 = StartsWith(r.Peek(2), '*') ? 0 : StringToInt(r.Peek(2));
  const int32_t x2 = StartsWith(r.Peek(5), '*') ? x1 : StringToInt(r.Peek(5));
  const int32_t y2 = StartsWith(r.Peek(6), '*') ? y1 : StringToInt(r.Peek(6));
  pin.rect_[0] = x1;
  pin.rect_[1] = y1;
  pin.rect_[2] = x2;
  pin.rect_[3] = y2;
  r.Skip(8);
  missing.clear();
  if (Need(r, 1)) {
    const std::string& status = r.Peek(0);
    // A placement takes six words: status ( x y ) orient. So x, y and the orientation sit at
    // offsets 2, 3 and 5.
    if (Is(status, "PLACED") || Is(status, "FIXED") || Is(status, "COVER")) {
      if (!Need(r, 6)) {
        missing = status;
        return true;
      }
      std::vector<std::string> placement;
      for (size_t k = 0; k < 6; ++k) placement.push_back(r.Peek(k));
      if (!CheckPlacement("NET", status, placement, 1)) return false;
      // Status codes: PLACED gives 3, FIXED gives 2 and COVER gives 1.
      pin.status_ = Is(status, "PLACED") ? 3 : Is(status, "FIXED") ? 2 : 1;
      pin.x_ = StringToInt(r.Peek(2));
      pin.y_ = StringToInt(r.Peek(3));
      ToOrient(r.Peek(5), pin.orient_);
      r.Skip(6);
    }
  }
  // A VPIN whose placement was cut short returns before this push, so it is not added to the net.
  net.vpins_.push_back(std::move(pin));
  return true;
}

// Reads a SUBNET name, its ( component pin ) groups, an optional NONDEFAULTRULE name and optional
// regular wiring. The subnet joins the net only when nothing before the wiring was cut short.
bool FileSeeker::ReadSubNet(Process* process, Tokenizer& r, Net& net, void* handle,
                            std::string& missing) {
  r.Skip(1);
  if (!Need(r, 1)) {
    missing = "SUBNET";
    return true;
  }
  SubNet subnet;
  subnet.name_ = r.Peek(0);
  r.Skip(1);
  // A group is exactly four words, with '(' first and ')' fourth. Anything else ends the pin list.
  while (Need(r, 4) && StartsWith(r.Peek(0), '(') && StartsWith(r.Peek(3), ')')) {
    subnet.pins_.emplace_back(r.Peek(1), r.Peek(2), false);
    r.Skip(4);
  }
  if (Need(r, 1) && Is(r.Peek(0), "NONDEFAULTRULE")) {
    r.Skip(1);
    if (!Need(r, 1)) {
      missing = "NONDEFAULTRULE";
      return true;
    }
    subnet.nondefault_rule_ = r.Peek(0);
    r.Skip(1);
  }
  if (Need(r, 1) && IsWiringStart(r.Peek(0))) {
    // The subnet is passed as the wiring target, so the wiring is attached to it rather than to
    // the net.
    if (!ParseRegularWiring(process, r, &subnet, handle)) return false;
  }
  net.subnets_.push_back(std::move(subnet));
  return true;
}

// Handles one NET option. '+' separators are skipped, and VPIN, SUBNET and wiring go to their own
// readers. Any other word goes to CommonNetKeyword. An unknown word is logged and the lookahead
// cleared, so nothing more of the entry is read.
bool FileSeeker::NetKeyword(Process* process, Tokenizer& r, Net& net, void* handle,
                            std::string& missing) {
  const std::string word = r.Peek(0);
  if (IsOptionPlus(word)) {
    r.Skip(1);
  } else if (Is(word, "SHIELDNET")) {
    r.Skip(1);
    if (!Need(r, 1)) {
      missing = word;
      return true;
    }
    net.shield_nets_.push_back(r.Peek(0));
    r.Skip(1);
  } else if (Is(word, "VPIN")) {
    return ReadVPin(r, net, missing);
  } else if (Is(word, "SUBNET")) {
    return ReadSubNet(process, r, net, handle, missing);
  } else if (Is(word, "XTALK") || Is(word, "FREQUENCY") || Is(word, "NONDEFAULTRULE")) {
    r.Skip(1);
    if (!Need(r, 1)) {
      missing = word;
      return true;
    }
    if (Is(word, "XTALK")) {
      net.xtalk_ = StringToInt(r.Peek(0));
    } else if (Is(word, "FREQUENCY")) {
      net.frequency_ = StringToFloat(r.Peek(0));
    } else if (process != nullptr && !process->NetNDRProc(r.Peek(0), handle) && stop_on_error_) {
      return false;
    }
    r.Skip(1);
  } else if (IsWiringStart(word)) {
    // Regular wiring reaches the process through callbacks and is not stored on the net, so the
    // target is null.
    return ParseRegularWiring(process, r, nullptr, handle);
  } else if (!CommonNetKeyword(r, word, net, missing)) {
    LogWithLocation(kLogError, "Syntax error: unknown keyword '" + word + "' occurred in NET");
    r.ClearLookahead();
    return false;
  }
  return true;
}

// previous_status and previous_shield live for the whole entry. They let a NEW wire take the
// status and shield net of the wire before it.
bool FileSeeker::SpecialNetKeyword(Process* process, Tokenizer& r, Net& net, void* handle,
                                   uint8_t& previous_status, std::string& previous_shield,
                                   std::string& missing) {
  const std::string word = r.Peek(0);
  if (IsOptionPlus(word)) {
    r.Skip(1);
    return true;
  }
  if (Is(word, "VOLTAGE")) {
    r.Skip(1);
    if (!Need(r, 1)) {
      missing = word;
      return true;
    }
    net.voltage_ = StringToFloat(r.Peek(0));
    r.Skip(1);
    return true;
  }
  if (Is(word, "WIDTH")) {
    // Kept from earlier versions of DEF: a width per layer for the whole
    // net. Every special wire states its own width, which is the one drawn.
    r.Skip(1);
    if (!Need(r, 2)) {
      missing = word;
      return true;
    }
    StringToInt(r.Peek(1));
    r.Skip(2);
    return true;
  }
  RoutingWire wire;
  bool ok = true;
  if (IsWiringStart(word)) {
    // For example, "+ FIXED ;" holds one word, so it is skipped with nothing missing. "+ ROUTED M1
    // ;" holds two words, so missing becomes ROUTED.
    if (!Need(r, 4)) {
      // A status with nothing after it ("+ FIXED ;", as some flows write
      // for a net without wires) has nothing to draw; a wire begun after it
      // and cut short by the end is missing words.
      if (Need(r, 2)) missing = word;
      r.Skip(1);
      return true;
    }
    ResetRoutingWire(wire);
    if (Is(word, "NEW")) {
      wire.status_ = previous_status;
      wire.shield_net_ = previous_shield;
      wire.is_new_ = true;
    } else {
      ToWireStatus(word, wire.status_);
      previous_status = wire.status_;
    }
    // For SHIELD, word 1 is the shield net. The item test then looks at word 3 instead of word 2.
    // When that word is a special wiring item, the word before it is skipped as well, and the
    // shape reader starts at the item.
    if (Is(word, "SHIELD")) {
      wire.shield_net_ = r.Peek(1);
      previous_shield = wire.shield_net_;
      const bool shape = IsSpecialWiringItem(r.Peek(3));
      r.Skip(shape ? 3 : 2);
      ok = shape ? ParseSpecialShape(r, wire, missing) : ParseSpecialWire(r, wire);
    } else {
      const bool shape = IsSpecialWiringItem(r.Peek(2));
      r.Skip(shape ? 2 : 1);
      ok = shape ? ParseSpecialShape(r, wire, missing) : ParseSpecialWire(r, wire);
    }
  } else if (IsSpecialWiringItem(word)) {
    ResetRoutingWire(wire);
    ok = ParseSpecialShape(r, wire, missing);
  } else if (CommonNetKeyword(r, word, net, missing)) {
    return true;
  } else {
    LogWithLocation(kLogError,
                    "Syntax error: unknown keyword '" + word + "' occurred in SPECIALNET");
    r.ClearLookahead();
    return false;
  }
  if (!ok) return false;
  // An item the statement's end cuts short is not delivered.
  if (!missing.empty()) return true;
  // Each complete wire or shape goes to RoutingWireProc as soon as it is read, instead of being
  // stored on the net.
  if (process != nullptr && !process->RoutingWireProc(wire, true, handle) && stop_on_error_) {
    return false;
  }
  return true;
}

}  // namespace parser::def
