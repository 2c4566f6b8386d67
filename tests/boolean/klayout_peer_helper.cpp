/*
 * Writes engine results into one OASIS layout, describes every check as one pipe-separated line of
 * a jobs file, and runs a single batch klayout over an embedded Python script that rebuilds each
 * expected region and compares it with ours. The verdicts come back as "RESULT <label> ..." lines
 * on standard output and are parsed into a map keyed by label. PeerResults owns the layout the
 * engine writes into, and RunKlayoutPeer must be called only after every result is in it.
 */
#include "tests/boolean/klayout_peer_helper.h"

#include <fstream>
#include <sstream>

#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "tests/support/test_env.h"

namespace zoru2::test {

// TOP is made the top cell at once, so Out can write through TopCell from the first call.
PeerResults::PeerResults(double unit) : layout_(new Layout()) {
  layout_->SetDatabaseUnit(unit);
  layout_->GetOrCreateCell("TOP", true);
  layout_->SetTopCell("TOP");
}

// The layout created in the constructor is owned here and freed with the results.
PeerResults::~PeerResults() { delete layout_; }

Shapes& PeerResults::Out(const zoru2::Layer& layer) {
  return layout_->TopCell()->GetShapesForWrite(layer);
}

namespace {

// The script reads each file once and caches it by path, takes a layer as the merged region of all
// top cells, and treats a missing layer as empty. Lines with fewer than 14 fields are skipped, and
// c falls back to 3/0 without fields 15 and 16. A check passes when the area of ours XOR expected,
// sized by -1 first when not exact, is at most the residue.
const char kScript[] = R"PY(
import pya, sys
layouts = {}
def region(path, layer, datatype):
    if path not in layouts:
        ly = pya.Layout()
        ly.read(path)
        layouts[path] = ly
    ly = layouts[path]
    li = ly.find_layer(layer, datatype)
    if li is None:
        return pya.Region()
    r = pya.Region()
    for top in ly.top_cells():
        r += pya.Region(top.begin_shapes_rec(li))
    return r
for line in open(jobs):
    f = line.rstrip("\n").split("|")
    if len(f) < 14:
        continue
    label, ol, od, source, op, al, ad, bl, bd, ef, el, ed, exact, residue = f[0], int(f[1]), int(f[2]), f[3], f[4], int(f[5]), int(f[6]), int(f[7]), int(f[8]), f[9], int(f[10]), int(f[11]), f[12] == "1", int(f[13])
    cl, cd = (int(f[14]), int(f[15])) if len(f) >= 16 else (3, 0)
    ours = region(ours_file, ol, od)
    if op == "file":
        exp = region(ef if ef else ours_file, el, ed)
    else:
        a = region(source, al, ad)
        b = region(source, bl, bd)
        exp = {"merge": lambda: a.merged(), "and": lambda: a & b, "or": lambda: (a + b).merged(),
               "xor": lambda: a ^ b, "anotb": lambda: a - b, "bnota": lambda: b - a,
               "anotbc": lambda: a - b - region(source, cl, cd)}[op]()
    diff = ours ^ exp
    if not exact:
        diff = diff.sized(-1)
    if diff.area() <= residue:
        print("RESULT %s OK" % label)
    else:
        bb = diff.bbox()
        print("RESULT %s DIFF area %d count %d near %d,%d ours %d expected %d" % (label, diff.area(), diff.count(), bb.left, bb.bottom, ours.area(), exp.area()))
    sys.stdout.flush()
)PY";

}  // namespace

std::map<std::string, std::string> RunKlayoutPeer(const std::string& dir, PeerResults& results,
                                                  const std::vector<PeerCheck>& checks) {
  std::map<std::string, std::string> out;
  const std::string ours = dir + "/ours.oas";
  oasis::OasisWriteOption option;
  // On a write failure only the "klayout" entry is returned, so callers see every label as failed.
  if (!oasis::Write(&results.layout(), ours, option)) {
    out["klayout"] = "writing " + ours + " failed";
    return out;
  }
  const std::string jobs = dir + "/jobs.txt";
  {
    // The inner scope closes the stream, flushing the jobs file before klayout reads it; the 16
    // fields must keep the order the script unpacks them in.
    std::ofstream j(jobs);
    for (const PeerCheck& c : checks) {
      j << c.label << "|" << c.ours.layer << "|" << c.ours.datatype << "|" << c.source << "|"
        << c.op << "|" << c.a.layer << "|" << c.a.datatype << "|" << c.b.layer << "|"
        << c.b.datatype << "|" << c.expected_file << "|" << c.expected.layer << "|"
        << c.expected.datatype << "|" << (c.exact ? 1 : 0) << "|" << c.max_residue << "|"
        << c.c.layer << "|" << c.c.datatype << "\n";
    }
  }
  const std::string script = dir + "/check.py";
  // The temporary stream writes the script and closes at the end of the statement.
  std::ofstream(script) << kScript;
  // -rd sets jobs and ours_file as globals of the script, and stderr is merged so klayout's errors
  // land in the output kept on failure.
  const CommandResult r = RunCommand("klayout -b -r '" + script + "' -rd jobs='" + jobs +
                                     "' -rd ours_file='" + ours + "' 2>&1");
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // "RESULT " is 7 characters; the label runs to the next space (so labels must not contain
    // spaces) and the rest is the verdict.
    if (line.rfind("RESULT ", 0) != 0) continue;
    const size_t space = line.find(' ', 7);
    out[line.substr(7, space - 7)] = line.substr(space + 1);
  }
  // A missing verdict, or two checks sharing a label, leaves the map short, and the whole klayout
  // output is then kept for diagnosis.
  if (out.size() != checks.size()) out["klayout"] = r.output;
  return out;
}

}  // namespace zoru2::test
