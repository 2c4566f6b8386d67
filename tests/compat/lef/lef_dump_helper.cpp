/*
 * Turns each LEF reader callback into text appended to a std::string passed as user data, so a
 * whole read becomes one string that tests compare with golden text. Each callback writes a header
 * with its callback type and the values of its object. Optional values go through Opt together
 * with their has-flag, and every double goes through Num. Pin and obstruction geometry go through
 * DumpGeometries, and vias through DumpVia, which the via and nondefault-rule callbacks share.
 * LefDumpCallbacks bundles the callbacks for a LefReader, InstallLefDumpCallbacksGlobally sets the
 * same functions on the global API, and DumpLefText runs a fresh reader and ends the text with its
 * status.
 */
#include "tests/compat/lef/lef_dump_helper.h"

#include <charconv>

namespace zoru2::test {

using namespace ::zoru2::lef;

namespace {

// Every callback needs user data that points to a std::string; any other pointer, null included,
// is undefined behaviour here.
std::string& Out(lefiUserData data) { return *static_cast<std::string*>(data); }

// Shortest exact form, independent of the locale.
std::string Num(double v) {
  // std::to_chars without a format writes the shortest text that reads back to the same double, so
  // 0.1 prints as 0.1 and 1.5e308 as 1.5e+308; 64 bytes hold any such form.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // r.ptr marks one past the last written character, so the string takes exactly the digits and no
  // terminator.
  return std::string(buf, r.ptr);
}

// Appends ' name=value', or ' name=-' when has is zero, so an absent value is told apart from a
// present zero; for example has=0 gives ' cap=-'.
void Opt(std::string& out, const char* name, int has, double value) {
  out += ' ';
  out += name;
  out += has ? "=" + Num(value) : std::string("=-");
}

// For n=3 with points (0,0), (1,0), (1,1) this gives ' n=3 (0 0) (1 0) (1 1)'; x and y must each
// hold at least n values, and n of 0 gives just ' n=0'.
std::string Points(int n, const double* x, const double* y) {
  std::string s = " n=" + std::to_string(n);
  for (int i = 0; i < n; ++i) s += " (" + Num(x[i]) + ' ' + Num(y[i]) + ')';
  return s;
}

// Suffix shared by every ITERATE item: start counts, then step, e.g. ' DO 2 BY 3 STEP 0.5 0.25'.
std::string Step(double xs, double ys, double dx, double dy) {
  return " DO " + Num(xs) + " BY " + Num(ys) + " STEP " + Num(dx) + ' ' + Num(dy);
}

// One line per item, prefixed with its numeric item type, so the golden text pins down both the
// enum value and the order in which the reader stored the items.
void DumpGeometries(std::string& out, const lefiGeometries* g) {
  for (int i = 0; i < g->numItems(); ++i) {
    out += "    item " + std::to_string(g->itemType(i)) + ' ';
    // Each case calls only the accessor that matches its own type; a type with no case prints '?',
    // so it shows up in the dump instead of being dropped.
    switch (g->itemType(i)) {
      case lefiGeomLayerE:
        out += std::string("LAYER ") + g->getLayer(i);
        break;
      case lefiGeomLayerExceptPgNetE:
        out += "EXCEPTPGNET " + std::to_string(g->hasLayerExceptPgNet(i));
        break;
      case lefiGeomLayerMinSpacingE:
        out += "SPACING " + Num(g->getLayerMinSpacing(i));
        break;
      case lefiGeomLayerRuleWidthE:
        out += "DESIGNRULEWIDTH " + Num(g->getLayerRuleWidth(i));
        break;
      case lefiGeomWidthE:
        out += "WIDTH " + Num(g->getWidth(i));
        break;
      case lefiGeomPathE: {
        const lefiGeomPath* p = g->getPath(i);
        out += "PATH mask=" + std::to_string(p->colorMask) + Points(p->numPoints, p->x, p->y);
        break;
      }
      case lefiGeomPathIterE: {
        const lefiGeomPathIter* p = g->getPathIter(i);
        out += "PATH ITERATE mask=" + std::to_string(p->colorMask) +
               Points(p->numPoints, p->x, p->y) + Step(p->xStart, p->yStart, p->xStep, p->yStep);
        break;
      }
      case lefiGeomRectE: {
        const lefiGeomRect* r = g->getRect(i);
        out += "RECT mask=" + std::to_string(r->colorMask) + ' ' + Num(r->xl) + ' ' + Num(r->yl) +
               ' ' + Num(r->xh) + ' ' + Num(r->yh);
        break;
      }
      case lefiGeomRectIterE: {
        const lefiGeomRectIter* r = g->getRectIter(i);
        out += "RECT ITERATE mask=" + std::to_string(r->colorMask) + ' ' + Num(r->xl) + ' ' +
               Num(r->yl) + ' ' + Num(r->xh) + ' ' + Num(r->yh) +
               Step(r->xStart, r->yStart, r->xStep, r->yStep);
        break;
      }
      case lefiGeomPolygonE: {
        const lefiGeomPolygon* p = g->getPolygon(i);
        out += "POLYGON mask=" + std::to_string(p->colorMask) + Points(p->numPoints, p->x, p->y);
        break;
      }
      case lefiGeomPolygonIterE: {
        const lefiGeomPolygonIter* p = g->getPolygonIter(i);
        out += "POLYGON ITERATE mask=" + std::to_string(p->colorMask) +
               Points(p->numPoints, p->x, p->y) + Step(p->xStart, p->yStart, p->xStep, p->yStep);
        break;
      }
      case lefiGeomViaE: {
        const lefiGeomVia* v = g->getVia(i);
        // The three mask numbers are joined without separators, so top 1, cut 0, bottom 3 prints
        // as 'masks=103'.
        out += std::string("VIA ") + v->name + ' ' + Num(v->x) + ' ' + Num(v->y) +
               " masks=" + std::to_string(v->topMaskNum) + std::to_string(v->cutMaskNum) +
               std::to_string(v->bottomMaskNum);
        break;
      }
      case lefiGeomViaIterE: {
        const lefiGeomViaIter* v = g->getViaIter(i);
        out += std::string("VIA ITERATE ") + v->name + ' ' + Num(v->x) + ' ' + Num(v->y) +
               " masks=" + std::to_string(v->topMaskNum) + std::to_string(v->cutMaskNum) +
               std::to_string(v->bottomMaskNum) + Step(v->xStart, v->yStart, v->xStep, v->yStep);
        break;
      }
      case lefiGeomClassE:
        out += std::string("CLASS ") + g->getClass(i);
        break;
      default:
        out += "?";
        break;
    }
    out += '\n';
  }
}

// The indent prefixes every line so that vias nested in a nondefault rule shift right by two
// spaces; rectangles and polygons are listed per layer in stored order.
void DumpVia(std::string& out, const lefiVia* v, const char* indent) {
  out += std::string(indent) + "VIA " + v->name() + " default=" + std::to_string(v->hasDefault()) +
         " generated=" + std::to_string(v->hasGenerated()) +
         " topofstack=" + std::to_string(v->hasTopOfStack());
  Opt(out, "resistance", v->hasResistance(), v->resistance());
  out += '\n';
  for (int l = 0; l < v->numLayers(); ++l) {
    out += std::string(indent) + "  layer " + v->layerName(l) + '\n';
    for (int r = 0; r < v->numRects(l); ++r)
      out += std::string(indent) + "    rect mask=" + std::to_string(v->rectColorMask(l, r)) + ' ' +
             Num(v->xl(l, r)) + ' ' + Num(v->yl(l, r)) + ' ' + Num(v->xh(l, r)) + ' ' +
             Num(v->yh(l, r)) + '\n';
    for (int p = 0; p < v->numPolygons(l); ++p) {
      // getPolygon returns the polygon by value, so it is kept as a local and read from there.
      const lefiGeomPolygon poly = v->getPolygon(l, p);
      out += std::string(indent) + "    polygon mask=" + std::to_string(v->polyColorMask(l, p)) +
             Points(poly.numPoints, poly.x, poly.y) + '\n';
    }
  }
  // The generated-via parameters print only when a via rule is set; ROWCOL, ORIGIN, OFFSET and
  // PATTERN print their has-flags next to their values, and the values appear even when the flag
  // is 0.
  if (v->hasViaRule()) {
    out += std::string(indent) + "  viarule " + v->viaRuleName() + " cutsize " +
           Num(v->xCutSize()) + ' ' + Num(v->yCutSize()) + " layers " + v->botMetalLayer() + ' ' +
           v->cutLayer() + ' ' + v->topMetalLayer() + " cutspacing " + Num(v->xCutSpacing()) + ' ' +
           Num(v->yCutSpacing()) + " enclosure " + Num(v->xBotEnc()) + ' ' + Num(v->yBotEnc()) +
           ' ' + Num(v->xTopEnc()) + ' ' + Num(v->yTopEnc()) + '\n';
    out += std::string(indent) + "  rowcol=" + std::to_string(v->hasRowCol()) + ' ' +
           std::to_string(v->numCutRows()) + ' ' + std::to_string(v->numCutCols()) +
           " origin=" + std::to_string(v->hasOrigin()) + ' ' + Num(v->xOffset()) + ' ' +
           Num(v->yOffset()) + " offset=" + std::to_string(v->hasOffset()) + ' ' +
           Num(v->xBotOffset()) + ' ' + Num(v->yBotOffset()) + ' ' + Num(v->xTopOffset()) + ' ' +
           Num(v->yTopOffset()) + " pattern=" + std::to_string(v->hasCutPattern()) + " '" +
           v->cutPattern() + "'\n";
  }
}

// The database name comes first, in quotes, so an empty name shows as ''; every other unit goes
// through Opt with its has-flag.
int Units(lefrCallbackType_e t, lefiUnits* u, lefiUserData d) {
  std::string& out = Out(d);
  out += "UNITS type=" + std::to_string(t) + " database '" + u->databaseName() + "'";
  Opt(out, "dbu", u->hasDatabase(), u->databaseNumber());
  Opt(out, "time", u->hasTime(), u->time());
  Opt(out, "cap", u->hasCapacitance(), u->capacitance());
  Opt(out, "res", u->hasResistance(), u->resistance());
  Opt(out, "power", u->hasPower(), u->power());
  Opt(out, "current", u->hasCurrent(), u->current());
  Opt(out, "voltage", u->hasVoltage(), u->voltage());
  Opt(out, "freq", u->hasFrequency(), u->frequency());
  out += '\n';
  return 0;
}

// TYPE and DIRECTION print their has-flag followed by the quoted string, e.g. TYPE=1'ROUTING' or
// DIRECTION=0'', so flag and text are checked together.
int Layer(lefrCallbackType_e t, lefiLayer* l, lefiUserData d) {
  std::string& out = Out(d);
  out += "LAYER type=" + std::to_string(t) + ' ' + l->name() +
         " TYPE=" + std::to_string(l->hasType()) + "'" + l->type() +
         "' DIRECTION=" + std::to_string(l->hasDirection()) + "'" + l->direction() + "'";
  Opt(out, "width", l->hasWidth(), l->width());
  Opt(out, "minwidth", l->hasMinwidth(), l->minwidth());
  Opt(out, "wireext", l->hasWireExtension(), l->wireExtension());
  Opt(out, "pitch", l->hasPitch(), l->pitch());
  Opt(out, "area", l->hasArea(), l->area());
  out += '\n';
  return 0;
}

// Writes only the callback-type prefix; DumpVia then adds the 'VIA name' header with no indent.
int Via(lefrCallbackType_e t, lefiVia* v, lefiUserData d) {
  std::string& out = Out(d);
  out += "type=" + std::to_string(t) + ' ';
  DumpVia(out, v, "");
  return 0;
}

// Lists each layer with its optional values, then nested vias indented by two spaces, then the
// USEVIA, USEVIARULE and MINCUTS entries, each group in stored order.
int NonDefault(lefrCallbackType_e t, lefiNonDefault* n, lefiUserData d) {
  std::string& out = Out(d);
  out += "NONDEFAULTRULE type=" + std::to_string(t) + ' ' + n->name() +
         " hardspacing=" + std::to_string(n->hardSpacing()) + '\n';
  for (int i = 0; i < n->numLayers(); ++i) {
    out += std::string("  layer ") + n->layerName(i);
    Opt(out, "width", n->hasLayerWidth(i), n->layerWidth(i));
    Opt(out, "spacing", n->hasLayerSpacing(i), n->layerSpacing(i));
    Opt(out, "wireext", n->hasLayerWireExtension(i), n->layerWireExtension(i));
    Opt(out, "diagwidth", n->hasLayerDiagWidth(i), n->layerDiagWidth(i));
    out += '\n';
  }
  for (int i = 0; i < n->numVias(); ++i) DumpVia(out, n->viaRule(i), "  ");
  for (int i = 0; i < n->numUseVia(); ++i) out += std::string("  usevia ") + n->viaName(i) + '\n';
  for (int i = 0; i < n->numUseViaRule(); ++i)
    out += std::string("  useviarule ") + n->viaRuleName(i) + '\n';
  for (int i = 0; i < n->numMinCuts(); ++i)
    out +=
        std::string("  mincuts ") + n->cutLayerName(i) + ' ' + std::to_string(n->numCuts(i)) + '\n';
  return 0;
}

// The begin and end callbacks get only the macro name, not a macro object.
int MacroBegin(lefrCallbackType_e t, const char* name, lefiUserData d) {
  Out(d) += "MACRO BEGIN type=" + std::to_string(t) + ' ' + name + '\n';
  return 0;
}

// Size and origin print with their has-flags; the macro callback's place in the output relative to
// pins is fixed by the reader, not here.
int Macro(lefrCallbackType_e t, lefiMacro* m, lefiUserData d) {
  std::string& out = Out(d);
  out += "MACRO type=" + std::to_string(t) + ' ' + m->name() +
         " CLASS=" + std::to_string(m->hasClass()) + "'" + m->macroClass() +
         "' size=" + std::to_string(m->hasSize()) + ' ' + Num(m->sizeX()) + ' ' + Num(m->sizeY()) +
         " origin=" + std::to_string(m->hasOrigin()) + ' ' + Num(m->originX()) + ' ' +
         Num(m->originY()) + '\n';
  return 0;
}

// A header line with direction, use and port count, then 'PORT i' before each port's geometry
// items; an empty port prints only its 'PORT i' line.
int Pin(lefrCallbackType_e t, lefiPin* p, lefiUserData d) {
  std::string& out = Out(d);
  out += "PIN type=" + std::to_string(t) + ' ' + p->name() +
         " DIRECTION=" + std::to_string(p->hasDirection()) + "'" + p->direction() +
         "' USE=" + std::to_string(p->hasUse()) + "'" + p->use() +
         "' ports=" + std::to_string(p->numPorts()) + '\n';
  for (int i = 0; i < p->numPorts(); ++i) {
    out += "  PORT " + std::to_string(i) + '\n';
    DumpGeometries(out, p->port(i));
  }
  return 0;
}

// Obstruction items follow the OBS line directly, with no port headers.
int Obstruction(lefrCallbackType_e t, lefiObstruction* o, lefiUserData d) {
  std::string& out = Out(d);
  out += "OBS type=" + std::to_string(t) + '\n';
  DumpGeometries(out, o->geometries());
  return 0;
}

int MacroEnd(lefrCallbackType_e t, const char* name, lefiUserData d) {
  Out(d) += "MACRO END type=" + std::to_string(t) + ' ' + name + '\n';
  return 0;
}

// The library-end callback has no object; its pointer argument is ignored.
int LibraryEnd(lefrCallbackType_e t, void*, lefiUserData d) {
  Out(d) += "LIBRARY END type=" + std::to_string(t) + '\n';
  return 0;
}

}  // namespace

// Only these ten fields are filled in; every other callback field stays as a default-constructed
// LefCallbacks leaves it.
lef::LefCallbacks LefDumpCallbacks() {
  lef::LefCallbacks c;
  c.units = Units;
  c.layer = Layer;
  c.via = Via;
  c.non_default = NonDefault;
  c.macro_begin = MacroBegin;
  c.macro = Macro;
  c.pin = Pin;
  c.obstruction = Obstruction;
  c.macro_end = MacroEnd;
  c.library_end = LibraryEnd;
  return c;
}

// Takes the pointers from LefDumpCallbacks so the global API and LefReader run the same dump
// functions; lefrInit and lefrClear are not called here.
void InstallLefDumpCallbacksGlobally() {
  const LefCallbacks c = LefDumpCallbacks();
  lefrSetUnitsCbk(c.units);
  lefrSetLayerCbk(c.layer);
  lefrSetViaCbk(c.via);
  lefrSetNonDefaultCbk(c.non_default);
  lefrSetMacroBeginCbk(c.macro_begin);
  lefrSetMacroCbk(c.macro);
  lefrSetPinCbk(c.pin);
  lefrSetObstructionCbk(c.obstruction);
  lefrSetMacroEndCbk(c.macro_end);
  lefrSetLibraryEndCbk(c.library_end);
}

// Each flip picks a byte by rng() modulo the length and XORs one of its eight bits. An empty text
// would divide by zero, hence the one-byte minimum. The same generator state gives the same
// damaged copy.
std::string FlipRandomBits(std::string text, std::mt19937& rng, int flips) {
  for (int k = 0; k < flips; ++k) {
    const size_t pos = rng() % text.size();
    text[pos] = static_cast<char>(text[pos] ^ (1u << (rng() % 8)));
  }
  return text;
}

// A new LefReader per call shares no reader state with other calls. The status line is appended
// after all callbacks, so even a failed read ends in 'status N'.
std::string DumpLefText(std::string_view text, const std::string& name) {
  LefReader reader;
  reader.callbacks() = LefDumpCallbacks();
  std::string out;
  const int status = reader.Read(text, name, &out);
  out += "status " + std::to_string(status) + '\n';
  return out;
}

}  // namespace zoru2::test
