"""The Wayland host's own promises, beyond covering the outputs: pointer travel wakes it as on
X, an output of scale 2 shows the terrain at its size at scale 1 with each pixel as 2 x 2, one
saver a compositor, and the compositor's end is the saver's, with status 1."""

import os
import signal

from harness import wait_until
from test_wayland import Saver, read


class Pointer:
    def pointer(self, *args):
        self.wl.inside(["wlrctl", "pointer", *args], check=True)

    # Each wlrctl call is a virtual pointer of its own, gone when it ends: the saver hears of
    # each one's place as it comes over the saver's window, and a button it sends at once may
    # come before the saver has heard of the pointer at all.
    def test_pointer_travel_ends_it(self):
        saver = self.start_saver()
        self.pointer("move", "1", "0")  # the first place only says where the pointer is
        self.pointer("move", "10", "0")
        self.assert_ends(saver, 0)
        self.assert_desktop_back()


class Sway(Pointer, Saver):
    COMPOSITOR = "sway"

    def test_an_output_of_scale_2_shows_each_terrain_pixel_as_2_by_2(self):
        second = sorted(self.wl.outputs())[1]
        _, _, width, height = self.wl.outputs()[second]
        self.wl.set_scale(second, 2)
        saver = self.start_saver()
        shot = self.wl.screenshot(second)
        self.assertEqual((shot.width, shot.height), (width, height))
        unlike = []
        for y in range(0, height - 1, 6):
            for x in range(0, width - 1, 6):
                if len({shot.pixel(x + dx, y + dy) for dx in (0, 1) for dy in (0, 1)}) > 1:
                    unlike.append((x, y))
        self.assertEqual(unlike, [], "pixels not drawn 2 x 2")
        self.wl.keep_screenshots("wayland-scale-2")
        self.wl.key("a")
        self.assert_ends(saver, 0)

    def test_a_second_saver_exits_at_once_and_the_first_goes_on(self):
        saver = self.start_saver()
        second = self.wl.start([self.exe, "/s"])
        wait_until(lambda: second.poll() is not None, what="the second saver to end")
        self.assertEqual(second.returncode, 0, second.stderr.read())
        self.assertIsNone(saver.poll())
        self.wl.key("a")
        self.assert_ends(saver, 0)

    def test_the_compositors_end_ends_it_with_status_1(self):
        saver = self.start_saver()
        os.killpg(self.wl.compositor.pid, signal.SIGKILL)
        self.assert_ends(saver, 1)
        self.assertEqual(read(self.log), b"dintels: lost the Wayland display\n")


class Labwc(Pointer, Saver):
    COMPOSITOR = "labwc"
