#!/usr/bin/env python3
# Builds the shared geometry stress layout RAM32x16 once and prints the paths
# of its two forms:
#   RAM32_1RW1R (from ../shared/data/converted) placed as a 4 x 4 array, pitch
#   its bounding box plus 1 um, flattened into one cell "RAM32x16": about 20
#   million shapes; met1 = 68/20, li1 = 67/20.
# Written by klayout as strict OASIS with CBLOCKs and as GDSII, cached under
# <build>/ram32x16/ and rebuilt only when missing. A hierarchical form (the
# array kept, not flattened) is written beside them for the tiling benchmarks.
#   bench/support/ram32x16.py <build dir>
# Prints three lines: flat OASIS, flat GDSII, hierarchical OASIS.
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = os.path.join(os.path.dirname(ROOT), "shared", "data", "converted",
                      "RAM32_1RW1R_strict_cblock.oas")

SCRIPT = """
import pya
src = pya.Layout()
src.read(source)
macro = src.top_cell()
box = macro.bbox()
pitch_x = box.width() + int(round(1.0 / src.dbu))
pitch_y = box.height() + int(round(1.0 / src.dbu))
out = pya.Layout()
out.dbu = src.dbu
top = out.create_cell("RAM32x16")
target = out.create_cell(macro.name)
target.copy_tree(macro)
top.insert(pya.CellInstArray(target.cell_index(), pya.Trans(),
                             pya.Vector(pitch_x, 0), pya.Vector(0, pitch_y), 4, 4))
opt = pya.SaveLayoutOptions()
opt.format = "OASIS"
opt.oasis_strict_mode = True
opt.oasis_write_cblocks = True
opt.oasis_compression_level = 2
out.write(hier, opt)
top.flatten(True)
out.cleanup()
out.write(flat_oas, opt)
gds = pya.SaveLayoutOptions()
gds.format = "GDS2"
out.write(flat_gds, gds)
"""


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ram32x16.py <build dir>")
    folder = os.path.join(os.path.abspath(sys.argv[1]), "ram32x16")
    flat_oas = os.path.join(folder, "RAM32x16.oas")
    flat_gds = os.path.join(folder, "RAM32x16.gds")
    hier = os.path.join(folder, "RAM32x16_hier.oas")
    if not all(os.path.exists(p) for p in (flat_oas, flat_gds, hier)):
        if not os.path.exists(SOURCE):
            sys.exit("ram32x16: %s not found" % SOURCE)
        os.makedirs(folder, exist_ok=True)
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
            f.write(SCRIPT)
            script = f.name
        try:
            # Written under temporary names and renamed, so an interrupted
            # build never leaves a half-written layout in the cache.
            tmp = [p + ".part" for p in (flat_oas, flat_gds, hier)]
            subprocess.run(["klayout", "-b", "-r", script, "-rd", "source=" + SOURCE,
                            "-rd", "flat_oas=" + tmp[0], "-rd", "flat_gds=" + tmp[1],
                            "-rd", "hier=" + tmp[2]], check=True)
            for t, p in zip(tmp, (flat_oas, flat_gds, hier)):
                os.replace(t, p)
        finally:
            os.unlink(script)
    print(flat_oas)
    print(flat_gds)
    print(hier)


if __name__ == "__main__":
    main()
