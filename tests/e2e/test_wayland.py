"""dintels /s on a Wayland desktop with no X server, as its user meets it on sway and on labwc:
two outputs of different sizes, a terminal of the session open, the program started as that
user and ended by a key."""

import os
import re
import time

from harness import is_terrain, wait_until
from wayland_harness import SESSION_WINDOW, WaylandTest, tree_cpu_seconds

COMMIT = re.compile(rb"-> wl_surface@\d+\.commit\(\)")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Saver(WaylandTest):
    def start_saver(self, **env):
        """dintels /s without DISPLAY; returns it once the terrain covers every output."""
        self.log = os.path.join(self.wl.home, "saver.log")
        with open(self.log, "wb") as log:
            saver = self.wl.start([self.exe, "/s"], env=dict(self.wl.env, **env), stderr=log)
        wait_until(lambda: saver.poll() is not None or self.covered(), timeout=30,
                   what="terrain on every output")
        self.assertIsNone(saver.poll(), read(self.log)[-2000:])
        return saver

    def covered(self, outputs=None):
        return all(is_terrain(self.wl.screenshot(o)) for o in outputs or self.wl.outputs())

    def assert_ends(self, saver, status=0):
        wait_until(lambda: saver.poll() is not None, timeout=30, what="the saver to end")
        self.assertEqual(saver.returncode, status, read(self.log)[-2000:])

    def assert_desktop_back(self):
        wait_until(lambda: all(self.wl.shows_desktop(o, also=[SESSION_WINDOW])
                               for o in self.wl.outputs()), what="the desktop back")


class Covering:
    def test_the_terrain_covers_every_output_and_a_key_ends_it(self):
        typed = self.wl.session_window()
        saver = self.start_saver()
        self.wl.keep_screenshots("wayland-saver")
        shots = self.wl.screenshots()
        self.assertEqual({n: (s.width, s.height) for n, s in shots.items()},
                         {n: (w, h) for n, (_, _, w, h) in self.wl.outputs().items()})
        self.wl.key("a")
        self.assert_ends(saver, 0)
        self.assert_desktop_back()
        self.assertEqual(read(typed), b"", "the key reached the session window")

    def test_outputs_plugged_in_and_out_while_it_runs_are_followed(self):
        saver = self.start_saver()
        first, second = sorted(self.wl.outputs())
        added = self.wl.add_output()
        wait_until(lambda: self.covered([added]), timeout=30, what="terrain on the new output")
        self.wl.keep_screenshots("wayland-saver-added")
        self.wl.remove_output(second)
        self.assertEqual(sorted(self.wl.outputs()), sorted([first, added]))
        wait_until(lambda: saver.poll() is not None or self.covered(), timeout=30,
                   what="terrain on the outputs left")
        self.assertIsNone(saver.poll(), read(self.log)[-2000:])
        self.wl.key("a")
        self.assert_ends(saver, 0)
        self.assert_desktop_back()


class Sway(Covering, Saver):
    COMPOSITOR = "sway"

    def test_it_takes_wayland_with_an_x_display_also_named(self):
        saver = self.start_saver(DISPLAY=":1000")
        self.wl.key("a")
        self.assert_ends(saver, 0)

    def commits(self):
        return len(COMMIT.findall(read(self.log)))

    def watch(self, saver, seconds):
        """Counts the frames the saver hands the compositor for this long, and what its
        processes run on a processor meanwhile."""
        commits, cpu = self.commits(), tree_cpu_seconds(saver.pid)
        time.sleep(seconds)
        return self.commits() - commits, tree_cpu_seconds(saver.pid) - cpu

    def test_with_the_outputs_powered_off_it_draws_nothing(self):
        saver = self.start_saver(WAYLAND_DEBUG="client")
        drawn, shown = self.watch(saver, 2)
        self.assertGreater(drawn, 10, "too few frames to tell")
        self.wl.power(False)
        # A frame begun as the outputs went dark may still land; then nothing more.
        wait_until(lambda: self.watch(saver, 1)[0] == 0, timeout=30, what="the frames to stop")
        drawn, dark = self.watch(saver, 2)
        self.assertEqual(drawn, 0, "frames while the outputs were off")
        self.assertLess(dark, shown / 20, "busy while the outputs were off")
        self.wl.power(True)
        wait_until(lambda: self.watch(saver, 1)[0] > 0, timeout=30, what="frames again")
        wait_until(self.covered, what="terrain again")
        self.wl.key("a")
        self.assert_ends(saver, 0)


class Labwc(Covering, Saver):
    COMPOSITOR = "labwc"

