"""The Wayland harness against real clients, before the program is put on it: a session window
that gets what is typed, screenshots of each output at its own size, outputs plugged in, and
swaylock, which takes the session lock on these compositors as our lock is to do."""

import os
import subprocess
import unittest

from harness import wait_until
from wayland_harness import SESSION_WINDOW, WaylandTest

LOCKED = (0xFF, 0x00, 0x00)


def read(path):
    with open(path) as f:
        return f.read()


class Wlroots:
    def test_keys_reach_the_focused_window_and_each_output_has_its_size(self):
        typed = self.wl.session_window()
        self.wl.type("hello")
        self.wl.key("Return")
        wait_until(lambda: read(typed) in ("hello\r", "hello\n"), what="the keys in the window")
        shots = self.wl.screenshots()
        self.assertEqual(sorted((s.width, s.height) for s in shots.values()),
                         [(1024, 768), (1280, 720)])
        self.assertEqual(sorted(self.wl.outputs().values()),
                         [(0, 0, 1280, 720), (1280, 0, 1024, 768)])

    def test_swaylock_covers_every_output_and_one_plugged_in_and_opens_on_the_password(self):
        typed = self.wl.session_window()
        lock = self.wl.start(["swaylock", "--color", "ff0000"])
        wait_until(lambda: all(self.wl.shows_desktop(o, also=[LOCKED]) and
                               self.wl.shows_colour(o, LOCKED) for o in self.wl.outputs()),
                   what="swaylock on every output")
        added = self.wl.add_output()
        wait_until(lambda: self.wl.shows_colour(added, LOCKED), what="swaylock on the new one")
        self.wl.keep_screenshots("swaylock")
        self.wl.type(self.PASSWORD)
        self.wl.key("Return")
        self.assertEqual(lock.wait(timeout=60), 0, lock.stderr.read())
        wait_until(lambda: all(self.wl.shows_desktop(o, also=[SESSION_WINDOW]) for o in
                               self.wl.outputs()), what="the desktop back")
        self.assertEqual(read(typed), "", "keys reached the session while locked")

    def test_swayidle_runs_its_command_once_the_session_is_idle(self):
        idle = os.path.join(self.wl.home, "idle")
        self.wl.start(["swayidle", "-w", "timeout", "1", f"touch '{idle}'"])
        wait_until(lambda: os.path.exists(idle), what="swayidle's command")

    def test_an_output_removed_leaves_the_layout(self):
        added = self.wl.add_output()
        self.assertEqual(len(self.wl.outputs()), 3)
        self.wl.remove_output(added)
        self.assertEqual(sorted(self.wl.outputs().values()),
                         [(0, 0, 1280, 720), (1280, 0, 1024, 768)])


class Sway(Wlroots, WaylandTest):
    COMPOSITOR = "sway"

    def test_outputs_power_off_and_on(self):
        self.wl.power(False)
        self.wl.power(True)
        wait_until(lambda: all(self.wl.shows_desktop(o) for o in self.wl.outputs()),
                   what="the desktop after power on")


class Labwc(Wlroots, WaylandTest):
    COMPOSITOR = "labwc"


class Weston(WaylandTest):
    COMPOSITOR = "weston"

    def test_swaylock_finds_no_lock_protocol(self):
        done = subprocess.run([*self.wl.prefix, "swaylock"], env=self.wl.env, timeout=60,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("Missing ext-session-lock-v1", done.stderr)

if __name__ == "__main__":
    unittest.main()
