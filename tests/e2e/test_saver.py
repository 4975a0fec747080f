"""The saver as a person meets it: it covers the screen, and only the user's input ends it."""

import math
import time
import unittest

from harness import PROBE, ServerTest, is_terrain, wait_until


class SaverCases:
    def test_key_press_ends_it(self):
        saver = self.start_saver()
        self.x.keep_screenshot(f"saver-{self.NAME}")
        self.x.xdotool("key", "a")
        self.assert_ends(saver)

    def test_button_press_ends_it(self):
        saver = self.start_saver()
        self.x.xdotool("click", "1")
        self.assert_ends(saver)

    def test_small_pointer_travel_keeps_it_and_more_ends_it(self):
        self.x.xdotool("mousemove", 300, 300)
        saver = self.start_saver()
        self.x.xdotool("mousemove", 300, 301)  # arms tracking at (300, 301)
        self.x.xdotool("mousemove", 302, 301)  # 2 pixels
        self.assert_goes_on(saver)
        self.x.xdotool("mousemove", 305, 301)  # 5 pixels
        self.assert_ends(saver)

    def test_close_request_and_other_windows_do_not_end_it(self):
        saver = self.start_saver()
        window = self.x.saver_windows()[0]
        self.x.probe("close", window)
        self.assert_goes_on(saver)
        self.raise_other_window(saver)
        self.x.xdotool("key", "space")
        self.assert_ends(saver)

    def test_other_clients_cannot_grab_the_keyboard(self):
        saver = self.start_saver()
        self.assertEqual(self.x.probe("grab").strip(), "refused")
        self.x.xdotool("key", "Escape")
        self.assert_ends(saver)
        self.assertEqual(self.x.probe("grab").strip(), "grabbed")

    def test_second_saver_exits_at_once_and_shows_nothing(self):
        saver = self.start_saver()
        second = self.x.dintels("/s")
        wait_until(lambda: second.poll() is not None, what="the second saver to end")
        self.assertEqual(second.returncode, 0)
        self.assertEqual(len(self.x.saver_windows()), 1)
        self.x.xdotool("key", "Return")
        self.assert_ends(saver)


class Bare(SaverCases, ServerTest):
    NAME = "bare"


class Openbox(SaverCases, ServerTest):
    NAME = "openbox"
    WINDOW_MANAGER = True


class TwoMonitors(ServerTest):
    SIZE = (2560, 720)

    def test_both_monitors_are_covered(self):
        self.x.call(["xrandr", "--setmonitor", "left", "1280/338x720/190+0+0", "screen"])
        self.x.call(["xrandr", "--setmonitor", "right", "1280/338x720/190+1280+0", "none"])
        saver = self.start_saver()
        screen = self.x.screenshot()
        for left in (0, 1280):
            half = [screen.pixel(x, y) for y in range(0, 720, 5) for x in range(left, left + 1280, 5)]
            self.assertTrue(all(p[0] == p[1] == p[2] and p[0] > 0 for p in half))
        self.x.keep_screenshot("saver-two-monitors")
        self.x.xdotool("key", "q")
        self.assert_ends(saver)


def shades():
    """Every grey the shading gives, and the grey of the fresh plain's first fill."""
    levels = {127}
    for d in range(-52, 53):
        lift = 127.0 * math.sin(1.5707963267948966 * abs(d) / 52.0) ** 0.4
        levels.add(int(128.0 - lift if d <= 0 else 128.0 + lift))
    return levels


class Pixels(ServerTest):
    def test_every_pixel_on_the_screen_is_a_grey_the_shading_gives(self):
        saver = self.start_saver()
        self.assert_goes_on(saver)
        levels = shades()
        screen = self.x.screenshot()
        wrong = [(x, y, p) for x, y, p in screen.pixels() if p[0] != p[1] or p[1] != p[2] or
                 p[0] not in levels]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels are not the terrain's greys")
        self.x.xdotool("key", "a")
        self.assert_ends(saver)


class Unseen(ServerTest):
    def test_frames_stop_while_the_servers_saver_blanks_and_go_on_after(self):
        saver = self.start_saver()
        drawing = self.x.child_of(saver.pid)
        self.assert_goes_on(saver)
        self.x.call(["xset", "s", "activate"], check=True)
        wait_until(lambda: self.x.call([PROBE, "idle"]).split()[0] == "on",
                   what="the server's screen saver")
        # A frame begun as the server's notice came may still land; then nothing more.
        wait_until(lambda: not self.watch(drawing, 1)[0], timeout=30, what="the frames to stop")
        changed, blanked = self.watch(drawing, 2)
        self.assertFalse(changed, "a frame while the screen was blanked")
        self.x.call(["xset", "s", "reset"], check=True)
        changed, shown = self.watch(drawing, 2)
        self.assertTrue(changed, "no frame after the blank")
        self.assertLess(blanked, shown / 5, "busy while blanked")
        self.x.xdotool("key", "a")
        self.assert_ends(saver)


class OutOfMemory(ServerTest):
    def white_box(self):
        screen = self.x.screenshot()
        white = [(x, y) for x, y, p in screen.pixels(step=2) if p == (255, 255, 255)]
        others = [p for _, _, p in screen.pixels(step=4) if p not in ((0, 0, 0), (255, 255, 255))]
        if not white or len(others) > len(white) * 4:
            return None
        xs, ys = [x for x, _ in white], [y for _, y in white]
        return (min(xs), min(ys), max(xs), max(ys))

    def test_message_on_black_moves_every_ten_seconds(self):
        saver = self.x.dintels("--memory-limit", "100000", "/s")
        first = wait_until(self.white_box, what="the out-of-memory message")
        self.x.keep_screenshot("saver-out-of-memory")
        wait_until(lambda: (self.white_box() or first) != first, timeout=30,
                   what="the message to move")
        self.x.xdotool("key", "x")
        wait_until(lambda: saver.poll() is not None, what="the saver to end")
        self.assertEqual(saver.returncode, 0)


class NoDisplay(unittest.TestCase):
    def test_says_so_and_exits_with_status_one(self):
        import os
        import subprocess
        import tempfile
        from harness import EXE
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        no_x = "dintels: needs an X display (DISPLAY is not set)\n"
        # The saver runs on a Wayland compositor, the settings and the hacks on X alone.
        no_wayland = "dintels: cannot connect to the Wayland display 'wayland-no-such'\n"
        with tempfile.TemporaryDirectory() as runtime:
            env["XDG_RUNTIME_DIR"] = runtime
            for extra in ({}, {"WAYLAND_DISPLAY": "wayland-no-such"}):
                for command in (["/s"], ["/c"], ["--root"], ["--window"]):
                    done = subprocess.run([EXE, *command], env={**env, **extra},
                                          capture_output=True, text=True, timeout=30)
                    self.assertEqual(done.returncode, 1, command)
                    wayland = extra and command == ["/s"]
                    self.assertEqual(done.stderr, no_wayland if wayland else no_x, command)


if __name__ == "__main__":
    unittest.main()
