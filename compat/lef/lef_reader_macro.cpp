// Macros, their pins and obstructions, and the geometry lists of both.

#include <string>

#include "compat/lef/lef_reader.h"

namespace zoru2::lef {

namespace {

// The words of a keyword list up to the ';', upper case, joined by blanks
// ("CORE SPACER", "OUTPUT TRISTATE").
void AppendWord(std::string& out, std::string_view word) {
  // A blank goes in only between words, and ASCII 'a' to 'z' lose 32 to become upper case, so the
  // words "core" and "spacer" give "CORE SPACER"; other characters are copied unchanged.
  if (!out.empty()) out.push_back(' ');
  for (char c : word) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
}

}  // namespace

// Runs after the MACRO keyword. The macro begin callback comes before the body. ReadPin and the
// OBS branch make their own callbacks as they close. The macro and macro end callbacks come only
// once the loop breaks on the macro's own END.
void LefReader::ReadMacro() {
  constexpr std::string_view kContext = "MACRO";
  const LefToken name = NextOrFail(kContext);
  // Clearing first drops the SIZE, ORIGIN and CLASS of the previous macro, since the single macro_
  // object is reused. The name is stored before the begin callback because that callback gets a
  // pointer into macro_.name_.
  macro_.Clear();
  macro_.name_ = name.text;
  Call(callbacks_.macro_begin, lefrMacroBeginCbkType, macro_.name_.c_str());
  for (;;) {
    const LefToken token = NextOrFail(kContext);
    if (IsKeyword(token, "END")) {
      // A false result from CloseNamed leaves the macro open, and the loop reads on.
      if (CloseNamed(name.text, false, kContext)) break;
      continue;
    }
    if (IsKeyword(token, "CLASS")) {
      // Cleared so that a repeated CLASS replaces the earlier words instead of extending them.
      macro_.class_.clear();
      for (LefToken word = NextOrFail(kContext); !word.IsSemicolon(); word = NextOrFail(kContext))
        AppendWord(macro_.class_, word.text);
    } else if (IsKeyword(token, "SIZE")) {
      macro_.size_[0] = ReadNumber("MACRO SIZE");
      const LefToken by = NextOrFail(kContext);
      // BY is optional here. "SIZE 10 BY 20 ;" and "SIZE 10 20 ;" both give size_ 10 and 20,
      // because a token other than BY is parsed as the second number.
      macro_.size_[1] =
          IsKeyword(by, "BY") ? ReadNumber("MACRO SIZE") : ParseNumber(by, "MACRO SIZE");
      macro_.has_size_ = 1;
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "ORIGIN")) {
      ReadPoint(macro_.origin_[0], macro_.origin_[1], "MACRO ORIGIN");
      macro_.has_origin_ = 1;
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "PIN")) {
      ReadPin(NextOrFail("PIN").text);
    } else if (IsKeyword(token, "OBS")) {
      // One obstruction_ serves every OBS. It is cleared and finalized around each read, so each
      // callback sees only the items of that OBS.
      lefiGeometries& geometries = obstruction_.geometries_;
      geometries.Clear();
      ReadGeometries(geometries, "OBS");
      geometries.Finalize();
      Call(callbacks_.obstruction, lefrObstructionCbkType, &obstruction_);
    } else if (IsKeyword(token, "DENSITY")) {
      // DENSITY ends with a bare END, while TIMING ends with END TIMING; that is why the two skips
      // differ.
      SkipBareEndBlock("DENSITY");
    } else if (IsKeyword(token, "TIMING")) {
      SkipNamedBlock("TIMING", true, "TIMING");
    } else {
      SkipStatement(token, kContext);
    }
  }
  Call(callbacks_.macro, lefrMacroCbkType, &macro_);
  Call(callbacks_.macro_end, lefrMacroEndCbkType, macro_.name_.c_str());
}

// pin_ is reused for every pin and cleared here. Its callback comes only after the pin's own END.
void LefReader::ReadPin(std::string_view name) {
  constexpr std::string_view kContext = "PIN";
  pin_.Clear();
  pin_.name_ = name;
  for (;;) {
    const LefToken token = NextOrFail(kContext);
    if (IsKeyword(token, "END")) {
      if (CloseNamed(name, false, kContext)) break;
      continue;
    }
    if (IsKeyword(token, "DIRECTION") || IsKeyword(token, "USE")) {
      // USE fills use_ and DIRECTION fills direction_. For example, "DIRECTION OUTPUT TRISTATE ;"
      // leaves direction_ as "OUTPUT TRISTATE".
      std::string& field = IsKeyword(token, "USE") ? pin_.use_ : pin_.direction_;
      field.clear();
      for (LefToken word = NextOrFail(kContext); !word.IsSemicolon(); word = NextOrFail(kContext))
        AppendWord(field, word.text);
    } else if (IsKeyword(token, "PORT")) {
      // Each PORT statement appends a new geometry list, so a pin with two PORTs carries two
      // lists.
      lefiGeometries& port = pin_.AddPort();
      ReadGeometries(port, "PORT");
      port.Finalize();
    } else {
      SkipStatement(token, kContext);
    }
  }
  Call(callbacks_.pin, lefrPinCbkType, &pin_);
}

// Items up to the bare END of a PORT or OBS.
void LefReader::ReadGeometries(lefiGeometries& geometries, std::string_view context) {
  for (;;) {
    const LefToken token = NextOrFail(context);
    // The END of a PORT or OBS carries no name, so returning here leaves the next token for the
    // caller.
    if (IsKeyword(token, "END")) return;
    // Each item is tagged with the line of its first word.
    geometries.SetLine(token.line);
    if (IsKeyword(token, "LAYER")) {
      ReadGeometryLayer(geometries);
    } else if (IsKeyword(token, "WIDTH")) {
      geometries.AddValue(lefiGeomWidthE, ReadNumber("WIDTH"));
      ExpectSemicolon(context);
    } else if (IsKeyword(token, "PATH") || IsKeyword(token, "RECT") ||
               IsKeyword(token, "POLYGON")) {
      ReadGeometryShape(geometries, token);
    } else if (IsKeyword(token, "VIA")) {
      ReadGeometryVia(geometries);
    } else if (IsKeyword(token, "CLASS")) {
      geometries.AddName(lefiGeomClassE, NextOrFail(context).text);
      ExpectSemicolon(context);
    } else {
      SkipStatement(token, context);
    }
  }
}

// LAYER name [EXCEPTPGNET] [SPACING d | DESIGNRULEWIDTH d] ;
void LefReader::ReadGeometryLayer(lefiGeometries& geometries) {
  constexpr std::string_view kContext = "LAYER";
  geometries.AddName(lefiGeomLayerE, NextOrFail(kContext).text);
  for (;;) {
    const LefToken token = NextOrFail(kContext);
    if (token.IsSemicolon()) return;
    if (IsKeyword(token, "EXCEPTPGNET")) {
      // EXCEPTPGNET is a flag with no operand, so it is stored with the value 0.0.
      geometries.AddValue(lefiGeomLayerExceptPgNetE, 0.0);
    } else if (IsKeyword(token, "SPACING")) {
      geometries.AddValue(lefiGeomLayerMinSpacingE, ReadNumber("LAYER SPACING"));
    } else if (IsKeyword(token, "DESIGNRULEWIDTH")) {
      geometries.AddValue(lefiGeomLayerRuleWidthE, ReadNumber("LAYER DESIGNRULEWIDTH"));
    } else {
      // An unknown option ends the modelled part, and the rest of the statement up to ';' is
      // discarded.
      SkipToSemicolon(kContext);
      return;
    }
  }
}

int LefReader::ReadMask(std::string_view context) {
  LefToken mask;
  // The caller's peek has already proven that this token exists, so it is taken without a check.
  tokens_->Next(mask);  // the MASK keyword, already peeked by the caller
  return ReadInt(context);
}

// MASK n and ITERATE, in either order, before the points of a shape or via.
void LefReader::ReadShapeModifiers(int& mask, bool& iterated, std::string_view context) {
  // The loop stops at the first word that is neither MASK nor ITERATE. A repeated MASK keeps the
  // last value.
  for (;;) {
    const LefToken next = PeekOrFail(context);
    if (IsKeyword(next, "MASK")) {
      mask = ReadMask(context);
    } else if (IsKeyword(next, "ITERATE")) {
      LefToken skip;
      tokens_->Next(skip);
      iterated = true;
    } else {
      return;
    }
  }
}

// DO numX BY numY STEP spaceX spaceY
void LefReader::ReadStepPattern(lefiGeomPathIter& step, std::string_view context) {
  // xStart and yStart receive the repeat counts numX and numY, and xStep and yStep receive the
  // spacing. Any missing DO, BY or STEP fails the read.
  const LefToken keyword = NextOrFail(context);
  if (!IsKeyword(keyword, "DO")) {
    Fail("DO expected in " + std::string(context) + ", found '" + std::string(keyword.text) + "'");
  }
  step.xStart = ReadNumber(context);
  if (!IsKeyword(NextOrFail(context), "BY")) Fail("BY expected in " + std::string(context));
  step.yStart = ReadNumber(context);
  if (!IsKeyword(NextOrFail(context), "STEP")) Fail("STEP expected in " + std::string(context));
  step.xStep = ReadNumber(context);
  step.yStep = ReadNumber(context);
}

// PATH | RECT | POLYGON [MASK n] [ITERATE] points [DO nx BY ny STEP sx sy] ;
void LefReader::ReadGeometryShape(lefiGeometries& geometries, const LefToken& keyword) {
  const std::string context(IsKeyword(keyword, "PATH")   ? "PATH"
                            : IsKeyword(keyword, "RECT") ? "RECT"
                                                         : "POLYGON");
  int mask = 0;
  bool iterated = false;
  ReadShapeModifiers(mask, iterated, context);
  // The mask travels inside step so that PATH and POLYGON keep it even when they are not iterated.
  lefiGeomPathIter step{0, nullptr, nullptr, 0, 0, 0, 0, mask};
  // A RECT takes exactly two corner points. Its step pattern, if any, is copied field by field
  // into the rect iterator.
  if (context == "RECT") {
    lefiGeomRectIter rect{0, 0, 0, 0, 0, 0, 0, 0, mask};
    ReadPoint(rect.xl, rect.yl, context);
    ReadPoint(rect.xh, rect.yh, context);
    if (iterated) {
      ReadStepPattern(step, context);
      rect.xStart = step.xStart, rect.yStart = step.yStart;
      rect.xStep = step.xStep, rect.yStep = step.yStep;
    }
    ExpectSemicolon(context);
    geometries.AddRect(rect, iterated);
    return;
  }
  geometries.BeginPoints();
  for (;;) {
    const LefToken next = PeekOrFail(context);
    // Points stop at ';' or at DO, so a step pattern is never read as a coordinate.
    if (next.IsSemicolon() || IsKeyword(next, "DO")) break;
    double x = 0, y = 0;
    ReadPoint(x, y, context);
    geometries.AddPoint(x, y);
  }
  if (iterated) ReadStepPattern(step, context);
  ExpectSemicolon(context);
  const bool path = context == "PATH";
  // For example, "PATH ITERATE ... DO" gives lefiGeomPathIterE, while a plain "POLYGON ..." gives
  // lefiGeomPolygonE.
  const lefiGeomEnum kind = path ? (iterated ? lefiGeomPathIterE : lefiGeomPathE)
                                 : (iterated ? lefiGeomPolygonIterE : lefiGeomPolygonE);
  geometries.AddPoints(kind, step, mask);
}

// VIA [ITERATE] [MASK n] pt name [DO nx BY ny STEP sx sy] ; (the name may
// also come before the point, as older files write it).
void LefReader::ReadGeometryVia(lefiGeometries& geometries) {
  constexpr std::string_view kContext = "VIA";
  int mask = 0;
  bool iterated = false;
  ReadShapeModifiers(mask, iterated, kContext);
  // The mask is split into its decimal digits: hundreds, then tens, then units. MASK 21 gives 0, 2
  // and 1, and no MASK gives three zeros.
  lefiGeomViaIter via{nullptr, 0, 0, 0, 0, 0, 0, (mask / 100) % 10, (mask / 10) % 10, mask % 10};
  LefToken name;
  // A number or point first means the point comes before the via name; otherwise the name is read
  // first.
  if (PeekIsNumberOrPoint()) {
    ReadPoint(via.x, via.y, kContext);
    name = NextOrFail(kContext);
  } else {
    name = NextOrFail(kContext);
    ReadPoint(via.x, via.y, kContext);
  }
  if (iterated) {
    // The via's step is value-initialized, because only its start and step fields are read back.
    lefiGeomPathIter step{};
    ReadStepPattern(step, kContext);
    via.xStart = step.xStart, via.yStart = step.yStart;
    via.xStep = step.xStep, via.yStep = step.yStep;
  }
  ExpectSemicolon(kContext);
  geometries.AddVia(name.text, via, iterated);
}

}  // namespace zoru2::lef
