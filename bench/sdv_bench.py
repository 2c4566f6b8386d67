#!/usr/bin/env python3
# Times the example pipeline of zoru_sdv on the flat RAM32x16 stress layout
# written as GDSII (20.3M shapes, 1.36 GB): read the file, AND metal 1 (68/20)
# with local interconnect (67/20) into 1000/0, write the whole layout. Beside
# it klayout reads, ANDs (flat Regions) and writes the same. Prints wall time
# and peak resident memory of each whole process; one run each (the job is
# large).
#   bench/sdv_bench.py <build/release> [dir of the stress layout, default the build]
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from timed_run import run  # noqa: E402

KLAYOUT_AND = """
import pya
layout = pya.Layout()
layout.read(input)
top = layout.top_cell()
a = pya.Region(top.begin_shapes_rec(layout.layer(68, 20)))
b = pya.Region(top.begin_shapes_rec(layout.layer(67, 20)))
top.shapes(layout.layer(1000, 0)).insert(a & b)
layout.write(output)
"""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    program = os.path.join(build, "bin", "zoru_sdv")
    if not os.path.exists(program):
        print("sdv_bench: %s not built" % program)
        return 1
    stress_dir = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else build
    paths = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "support", "ram32x16.py"),
                            stress_dir], capture_output=True, text=True).stdout.split()
    gds = [p for p in paths if p.endswith(".gds")]
    if not gds or not os.path.exists(gds[0]):
        print("sdv_bench: the RAM32x16 GDSII layout could not be built, nothing to time")
        return 0
    gds = gds[0]
    have_klayout = subprocess.call(["sh", "-c", "command -v klayout >/dev/null"]) == 0
    # The outputs are as large as the input: written beside the build, not
    # to a small /tmp.
    with tempfile.TemporaryDirectory(dir=build) as work:
        ours = os.path.join(work, "sdv_out.gds")
        t, mem, status = run([program, "layout", "--input", "-i", gds, "--doboolean",
                              "-operation", "and", "-layer_a", "68/20", "-layer_b", "67/20",
                              "-outlayer", "1000/0", "--exportdata", "-o", ours], work)
        print("%-52s %10s %12s" % ("RAM32x16.gds: read, 68/20 AND 67/20, write", "wall(ms)",
                                   "peak(MiB)"))
        if status != 0:
            print("%-52s failed (status %d)" % ("zoru_sdv layout", status))
        else:
            print("%-52s %10.1f %12.1f" % ("zoru_sdv layout (GDSII 1 thread, boolean 16)",
                                           t * 1e3, mem))
        os.path.exists(ours) and os.remove(ours)
        if have_klayout:
            script = os.path.join(work, "and.py")
            with open(script, "w") as f:
                f.write(KLAYOUT_AND)
            theirs = os.path.join(work, "klayout_out.gds")
            kt, kmem, kstatus = run(["klayout", "-b", "-r", script, "-rd", "input=" + gds,
                                     "-rd", "output=" + theirs], work)
            if kstatus != 0:
                print("%-52s failed (status %d)" % ("klayout", kstatus))
            else:
                print("%-52s %10.1f %12.1f" % ("klayout (flat Regions, 1 thread)", kt * 1e3,
                                               kmem))
                if status == 0:
                    print("ratio klayout/zoru_sdv: %.2fx" % (kt / t))
        else:
            print("klayout not installed: no peer figure")
    return 0


if __name__ == "__main__":
    sys.exit(main())
