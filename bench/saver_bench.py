#!/usr/bin/env python3
"""The saver on a real X server (Xvfb): start-up time, steady CPU use, wake time, peak memory.

Usage: bench/saver_bench.py [--seconds N]   (after scripts/build.sh release)
Targets: CPU at most 2 % (1920x1080) and 4 % (3840x2160) of one core; first terrain frame
within 200 ms; exit within 100 ms of a waking key; peak memory under 100 MB at 3840x2160.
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


def measure(width, height, seconds):
    x = harness.XServer(width, height)
    try:
        probe = x.start([harness.PROBE, "first-frame", harness.EXE, "/s"])
        out = probe.stdout.readline().split()
        first_ms, pid = float(out[0]), int(out[1])
        time.sleep(2)  # past the start, into the steady state
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        cpu = (cpu_seconds(pid) - c0) / (time.monotonic() - t0) * 100
        peak = peak_kib(pid) / 1024
        start = time.monotonic()
        x.xdotool("key", "a")
        while os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z":
            time.sleep(0.001)
        wake_ms = (time.monotonic() - start) * 1000
        return first_ms, cpu, wake_ms, peak
    finally:
        x.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    print(f"{'screen':>10} {'first frame':>12} {'CPU':>7} {'key to exit':>12} {'peak':>9}")
    for w, h in ((1920, 1080), (3840, 2160)):
        first, cpu, wake, peak = measure(w, h, args.seconds)
        print(f"{w}x{h:<5} {first:9.0f} ms {cpu:6.2f}% {wake:9.0f} ms {peak:6.1f} MB")


if __name__ == "__main__":
    main()
