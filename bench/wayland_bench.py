#!/usr/bin/env python3
"""The saver on a real Wayland compositor, headless sway at 1920x1080, beside it on X.

Usage: bench/wayland_bench.py [--seconds N]   (as root, after scripts/build.sh release and
scripts/wayland_chroot.sh, which makes the Debian 13 tree that sway runs from)

It prints the CPU, as a share of one core, of:
- the saver and sway while the terrain animates on one output of 1920x1080, run as a user made
  for the run (`dintels /s` without a password: on Wayland that is one process);
- the same while the output is powered off (`swaymsg output * power off`): the compositor asks
  for no frame, so the saver draws nothing and sleeps, and both should be next to nothing;
- on X at the same size and for the same time (Xvfb, as bench/saver_bench.py runs it): the
  lock's guard, the saver and the X server.
Target: under 0.01 % while the output is off, for the saver and sway alike.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

import saver_bench  # noqa: E402  (sets where the build's programs are, before the harness)
import harness  # noqa: E402
import wayland_harness  # noqa: E402
from test_login import TestUser  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def on_sway(user, seconds):
    """Shares of the saver and sway, animating and then powered off."""
    bin_dir = tempfile.mkdtemp(prefix="dintels-bench-")
    os.chmod(bin_dir, 0o755)
    exe = shutil.copy2(harness.EXE, bin_dir)
    sway = wayland_harness.Compositor("sway", user.name, outputs=((WIDTH, HEIGHT),))
    try:
        saver = sway.start([exe, "/s"])
        harness.wait_until(lambda: not sway.shows_desktop(next(iter(sway.outputs()))),
                           what="the terrain")
        time.sleep(2)  # past the start, into the steady state
        groups = [(saver.pid,), (sway.compositor.pid,)]
        animating = saver_bench.Sampler(groups)
        time.sleep(seconds)
        animating = animating.shares()
        sway.power(False)
        time.sleep(1)  # the saver stops once the compositor has not asked for a while
        off = saver_bench.Sampler(groups)
        time.sleep(seconds)
        off = off.shares()
        sway.power(True)
        sway.type("a")
        harness.wait_until(lambda: saver.poll() is not None, what="the saver to end")
        return animating, off
    finally:
        sway.close()
        shutil.rmtree(bin_dir, ignore_errors=True)


def on_x(seconds):
    """Shares of the guard, the saver and the X server, animating."""
    x = harness.XServer(WIDTH, HEIGHT)
    try:
        _, guard = saver_bench.first_frame(x, [harness.EXE, "/s"])
        time.sleep(2)
        saver = x.child_of(guard)
        sample = saver_bench.Sampler([(guard,), (saver,), (x.xvfb.pid,)])
        time.sleep(seconds)
        shares = sample.shares()
        saver_bench.wake(x, guard)
        return shares
    finally:
        x.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    wayland_harness.require_tree()
    user = TestUser(wayland_harness.WaylandTest.PASSWORD)
    try:
        (saver, sway), (saver_off, sway_off) = on_sway(user, args.seconds)
    finally:
        user.remove()
    guard, x_saver, server = on_x(args.seconds)
    print(f"{WIDTH}x{HEIGHT}")
    print(f"  sway, animating    saver {saver:5.2f}%  sway {sway:5.2f}%  "
          f"sum {saver + sway:5.2f}%")
    print(f"  sway, output off   saver {saver_off:6.3f}%  sway {sway_off:6.3f}%  "
          f"sum {saver_off + sway_off:6.3f}%")
    print(f"  X, animating       guard {guard:5.2f}%  saver {x_saver:5.2f}%  "
          f"X server {server:5.2f}%  sum {guard + x_saver + server:5.2f}%")


if __name__ == "__main__":
    main()
