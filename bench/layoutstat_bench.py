#!/usr/bin/env python3
# Times the whole read road: `layoutstat` (load with 16 reader threads, count,
# write layout_info.csv) against klayout loading the same file and counting
# its shapes per cell and layer. Prints best-of-N wall time, the ratio and the
# peak resident memory of each.
# The flat RAM32x16 stress layout (GDSII and OASIS, built by
# bench/support/ram32x16.py) is timed too, once per run: it is the case of
# one cell of 20 million shapes.
#   bench/layoutstat_bench.py <build/release> [repeats]
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from timed_run import run  # noqa: E402

DATA = os.path.join(os.path.dirname(ROOT), "shared", "data")
FILES = [  # the largest GDSII and OASIS inputs of the shared data
    "converted/vexriscv.gds.gz",
    "caravel/gds/caravan_signal_routing.gds.gz",
    "converted/RAM32_1RW1R_plain.oas",
    "converted/vexriscv_strict_cblock.oas",
]
KLAYOUT_COUNT = """
import pya
layout = pya.Layout()
layout.read(file)
n = 0
for cell in layout.each_cell():
    for li in layout.layer_indexes():
        n += cell.shapes(li).size()
print(n)
"""


def best(argv, cwd, repeats):
    runs = [run(argv, cwd) for _ in range(repeats)]
    return min(r[0] for r in runs), max(r[1] for r in runs), max(r[2] for r in runs)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    program = os.path.join(build, "bin", "layoutstat")
    if not os.path.isdir(DATA):
        print("layoutstat_bench: ../shared/data not found, nothing to time")
        return 0
    have_klayout = subprocess.call(["sh", "-c", "command -v klayout >/dev/null"]) == 0
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "count.py")
        with open(script, "w") as f:
            f.write(KLAYOUT_COUNT)
        print("%-45s %10s %10s %12s %12s %8s" %
              ("file (layoutstat 16 threads)", "ours(ms)", "klayout(ms)", "ours(MiB)",
               "klayout(MiB)", "ratio"))
        stress = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "support",
                                                              "ram32x16.py"), build],
                                capture_output=True, text=True).stdout.split()[:2]
        jobs = [(rel, os.path.join(DATA, rel), repeats) for rel in FILES]
        jobs += [(os.path.basename(p), p, 1) for p in stress]
        for rel, path, tries in jobs:
            if not os.path.exists(path):
                continue
            t, mem, status = best([program, path], work, tries)
            if status != 0:
                print("%-45s layoutstat failed (status %d)" % (rel, status))
                continue
            if have_klayout:
                kt, kmem, _ = best(["klayout", "-b", "-r", script, "-rd", "file=" + path], work,
                                   tries)
                print("%-45s %10.1f %10.1f %12.1f %12.1f %7.2fx" %
                      (rel, t * 1e3, kt * 1e3, mem, kmem, kt / t))
            else:
                print("%-45s %10.1f %10s %12.1f %12s" % (rel, t * 1e3, "-", mem, "-"))
    print("(wall time best of %d (RAM32x16: one run), whole process; klayout includes its "
          "start-up)" % repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
