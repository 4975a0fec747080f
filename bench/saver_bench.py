#!/usr/bin/env python3
"""The saver on a real X server (Xvfb): start-up time, steady CPU use, wake time, peak memory.

Usage: bench/saver_bench.py [--seconds N]   (after scripts/build.sh release)
The lock's guard and the saver it runs are counted together, for CPU and for memory; the X
server's own CPU share is shown beside them.
Targets: CPU at most 1 % of one core at 1920x1080, the X server's share at most 0.5 %; first
terrain frame within 100 ms; exit within 30 ms of a waking key; peak memory under 70 MB at
3840x2160.
"""

import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
BUILD = os.path.join(ROOT, "build", "release")
os.environ.setdefault("DINTELS_EXE", os.path.join(BUILD, "src", "dintels"))
os.environ.setdefault("DINTELS_PROBE", os.path.join(BUILD, "tests", "x11_probe"))

import harness  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def measure(width, height, seconds):
    x = harness.XServer(width, height)
    try:
        probe = x.start([harness.PROBE, "first-frame", harness.EXE, "/s"])
        out = probe.stdout.readline().split()
        first_ms, guard = float(out[0]), int(out[1])
        time.sleep(2)  # past the start, into the steady state
        saver = children(guard)[0]
        pids = (guard, saver)
        c0, s0, t0 = sum(map(cpu_seconds, pids)), cpu_seconds(x.xvfb.pid), time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        cpu = (sum(map(cpu_seconds, pids)) - c0) / elapsed * 100
        server = (cpu_seconds(x.xvfb.pid) - s0) / elapsed * 100
        peak = sum(map(peak_kib, pids)) / 1024
        start = time.monotonic()
        x.xdotool("key", "a")
        while os.path.exists(f"/proc/{guard}") and open(f"/proc/{guard}/stat").read().split()[2] != "Z":
            time.sleep(0.001)
        wake_ms = (time.monotonic() - start) * 1000
        return first_ms, cpu, server, wake_ms, peak
    finally:
        x.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    print(f"{'screen':>10} {'first frame':>12} {'CPU':>7} {'X server':>9} {'key to exit':>12} "
          f"{'peak':>9}")
    for w, h in ((1920, 1080), (3840, 2160)):
        first, cpu, server, wake, peak = measure(w, h, args.seconds)
        print(f"{w}x{h:<5} {first:9.0f} ms {cpu:6.2f}% {server:8.2f}% {wake:9.0f} ms "
              f"{peak:6.1f} MB")


if __name__ == "__main__":
    main()
