# Whole-process timing shared by the benchmark scripts: wall time and peak
# resident memory of one run of a program, its output discarded.
import os
import subprocess
import time


def run(argv, cwd):
    """Runs argv; returns (seconds, peak RSS in MiB, exit status)."""
    start = time.perf_counter()
    with open(os.devnull, "w") as null:
        proc = subprocess.Popen(argv, cwd=cwd, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss / 1024.0, status
