#!/usr/bin/env python3
"""The saver on a real X server (Xvfb), beside a plain client and the lightest animating hack.

Usage: bench/saver_bench.py [--seconds N] [--starts N]   (after scripts/build.sh release)
Needs `apt-get install xscreensaver-data-extra strace` for the comparison hack (substrate) and
the request count; without them those columns say n/a.

For each screen size it prints:
- first frame: milliseconds from the launch of `dintels /s` to the first terrain pixel at the
  screen's centre, beside a plain client covering the screen with one grey window (the median
  of --starts launches of each, taken by turns). The first frame is the plain's grey, which
  the guard's cover shows from the start; the saver's first craters come on it later;
- CPU while animating, as a share of one core: the lock's guard, the saver and the X server,
  and their sum; beside them, at the same time on a second X server of the same size,
  substrate and its X server, and the ratio of the two sums (substrate is measured early in
  its run, when it costs its least: some 20 seconds after its start its cracks fill the screen
  and it costs several times as much); and on a third, a client that
  does no more than wake 20 times a second and draw one pixel (`x11_probe pulse 20`), with its
  ratio to substrate: the floor of any client that shows as many frames as the saver (three
  ticks of 100 impacts each);
- requests per frame: X requests the saver sends over the frames it sends (each frame is one
  write to the server);
- CPU while the server's screen saver blanks the screen (`xset s activate`);
- time from a waking key to exit, and peak memory (guard and saver summed, shared memory
  included).
Targets: ours at most 0.5 of substrate's (goal 0.3); at most 0.1 % blanked; the first frame at
3840x2160 within 3 times the plain client's (goal 2); peak memory under 55 MB at 3840x2160
(goal 40).
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
BUILD = os.path.join(ROOT, "build", "release")
os.environ.setdefault("DINTELS_EXE", os.path.join(BUILD, "src", "dintels"))
os.environ.setdefault("DINTELS_PROBE", os.path.join(BUILD, "tests", "x11_probe"))
SUBSTRATE = "/usr/libexec/xscreensaver/substrate"
FRAMES_PER_SECOND = 20  # what the saver shows on an X display: 60 ticks, three to a frame

import harness  # noqa: E402


def cpu_ns(pid):
    """Nanoseconds the process has run, to the scheduler's precision."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


class Sampler:
    """CPU of several groups of processes over the same interval."""

    def __init__(self, groups):
        self.groups = groups
        self.before = [sum(map(cpu_ns, g)) for g in groups]
        self.start = time.monotonic()

    def shares(self):
        elapsed = time.monotonic() - self.start
        return [(sum(map(cpu_ns, g)) - b) / elapsed / 1e7 for g, b in zip(self.groups, self.before)]


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def first_frame(x, argv):
    """Milliseconds from the launch to a non-black centre, and the process id."""
    probe = x.start([harness.PROBE, "first-frame", *argv])
    out = probe.stdout.readline().split()
    return float(out[0]), int(out[1])


def end(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    harness.wait_until(lambda: gone(pid), what="the process to go")


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wake(x, guard):
    """A key until the saver ends: on a busy machine one may come before the lock holds."""
    for _ in range(10):
        x.xdotool("key", "a")
        try:
            harness.wait_until(lambda: gone(guard), timeout=3, what="the saver to end")
            return
        except AssertionError:
            pass
    raise AssertionError("the saver did not end on a key")


def starts(x, count):
    """First frames of the plain client and of the saver, by turns; the medians."""
    plain, ours = [], []
    for _ in range(count):
        ms, pid = first_frame(x, [harness.PROBE, "cover"])
        plain.append(ms)
        end(pid)
        ms, guard = first_frame(x, [harness.EXE, "/s"])
        ours.append(ms)
        time.sleep(0.5)
        wake(x, guard)
    return statistics.median(plain), statistics.median(ours)


def requests_per_frame(pid, seconds=2.0):
    """X requests over writes to the server, read from the saver's writes to its X socket."""
    if not shutil.which("strace"):
        return None
    trace = subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-qq", "-xx",
                            "-s", "1000000", "-e", "trace=writev,write", "-p", str(pid)],
                           capture_output=True, text=True).stderr
    writes = {}
    for call in re.finditer(r"^(?:writev|write)\((\d+), (.*)$", trace, re.M):
        data = b"".join(bytes.fromhex(s.replace("\\x", ""))
                        for s in re.findall(r'"((?:\\x[0-9a-f]{2})*)"', call.group(2)))
        writes.setdefault(call.group(1), []).append(data)
    if not writes:
        return None
    # The connection to the server is the descriptor most written to; the guard's records go
    # out otherwise.
    x_writes = max(writes.values(), key=lambda w: sum(map(len, w)))
    requests = frames = 0
    for data in x_writes:
        frames += 1
        at = 0
        while at + 4 <= len(data):
            length = int.from_bytes(data[at + 2:at + 4], "little")
            if length == 0:  # a big request: the length follows
                length = int.from_bytes(data[at + 4:at + 8], "little")
            requests += 1
            at += max(length, 1) * 4
    return requests / frames if frames else None


def substrate_server(width, height):
    if not os.path.exists(SUBSTRATE):
        return None, None
    x = harness.XServer(width, height)
    hack = x.start([SUBSTRATE, "-root"])
    return x, hack


def measure(width, height, seconds, count):
    r = {}
    x = harness.XServer(width, height)
    other, hack = substrate_server(width, height)
    third = None
    try:
        third = harness.XServer(width, height)
        pulse = third.start([harness.PROBE, "pulse", str(FRAMES_PER_SECOND)])
        r["plain"], r["first"] = starts(x, count)
        _, guard = first_frame(x, [harness.EXE, "/s"])
        time.sleep(2)  # past the start, into the steady state
        saver = x.child_of(guard)
        ours = (guard, saver)
        groups = [(guard,), (saver,), (x.xvfb.pid,)]
        groups += [(pulse.pid,), (third.xvfb.pid,)]
        if other:
            groups += [(hack.pid,), (other.xvfb.pid,)]
        shares = Sampler(groups)
        time.sleep(seconds)
        r["steady"] = shares.shares()
        r["requests"] = requests_per_frame(saver)
        x.call(["xset", "s", "activate"], check=True)
        harness.wait_until(lambda: x.call([harness.PROBE, "idle"]).split()[0] == "on",
                           what="the screen saver to blank the screen")
        time.sleep(1)
        blank = Sampler([(guard,), (saver,), (x.xvfb.pid,)])
        time.sleep(seconds)
        r["blanked"] = blank.shares()
        x.call(["xset", "s", "reset"], check=True)
        time.sleep(1)
        r["peak"] = sum(map(peak_kib, ours)) / 1024
        start = time.monotonic()
        x.xdotool("key", "a")
        while not gone(guard):
            time.sleep(0.001)
        r["wake"] = (time.monotonic() - start) * 1000
        return r
    finally:
        x.close()
        if third:
            third.close()
        if other:
            other.close()


def report(width, height, r):
    guard, saver, server, pulse, pulse_server, *hack = r["steady"]
    ours = guard + saver + server
    floor = pulse + pulse_server
    print(f"{width}x{height}")
    print(f"  first frame   {r['first']:7.1f} ms   plain client {r['plain']:6.1f} ms   "
          f"ratio {r['first'] / r['plain']:5.2f}")
    line = (f"  animating     guard {guard:5.2f}%  saver {saver:5.2f}%  X server {server:5.2f}%  "
            f"sum {ours:5.2f}%")
    if hack:
        theirs = hack[0] + hack[1]
        line += (f"   substrate {hack[0]:5.2f}%  its X server {hack[1]:5.2f}%  "
                 f"sum {theirs:5.2f}%   ratio {ours / theirs:5.2f}")
    else:
        line += "   substrate n/a"
    print(line)
    line = (f"  the floor     one pixel {FRAMES_PER_SECOND} times a second {pulse:5.2f}%  "
            f"its X server {pulse_server:5.2f}%  sum {floor:5.2f}%")
    if hack:
        line += f"   ratio to substrate {floor / theirs:5.2f}"
    print(line)
    requests = r["requests"]
    print("  requests      " + (f"{requests:.1f} a frame" if requests is not None else "n/a"))
    guard, saver, server = r["blanked"]
    print(f"  blanked       guard {guard:6.3f}%  saver {saver:6.3f}%  X server {server:6.3f}%  "
          f"sum {guard + saver + server:6.3f}%")
    print(f"  key to exit   {r['wake']:5.0f} ms   peak memory {r['peak']:5.1f} MB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--starts", type=int, default=5)
    args = parser.parse_args()
    for w, h in ((1920, 1080), (3840, 2160)):
        report(w, h, measure(w, h, args.seconds, args.starts))


if __name__ == "__main__":
    main()
