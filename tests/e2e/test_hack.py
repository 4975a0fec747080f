"""As a hack of a screen-saver daemon: drawing into another program's window, or its own."""

import os
import signal
import subprocess
import unittest

from harness import EXE, PROBE, ServerTest, is_terrain, wait_until


class Hack(ServerTest):
    def host_window(self):
        host = self.x.start([PROBE, "host"], stdin=subprocess.PIPE, text=True)
        window = int(host.stdout.readline())
        return host, window

    def command(self, host, text):
        host.stdin.write(text + "\n")
        host.stdin.flush()
        self.assertEqual(host.stdout.readline().strip(), "ok")

    def region_is_terrain(self, width, height, left=0, top=0):
        s = self.x.screenshot()
        levels = {s.pixel(x, y) for y in range(top, top + height, 3)
                  for x in range(left, left + width, 3)}
        return all(p[0] == p[1] == p[2] and p[0] > 0 for p in levels) and len(levels) > 4

    def own_window_origin(self):
        ids = self.x.call(["xdotool", "search", "--onlyvisible", "--name", "^Dintels$"]).split()
        if not ids:
            return None
        out = self.x.call(["xdotool", "getwindowgeometry", ids[0]])
        x, y = out.split("Position: ")[1].split()[0].split(",")
        return int(x), int(y)

    def test_draws_into_another_programs_window_follows_it_and_ends_with_it(self):
        host, window = self.host_window()
        saver = self.x.dintels("--window-id", hex(window))
        wait_until(lambda: self.region_is_terrain(320, 200), what="terrain in the window")
        self.x.keep_screenshot("hack-window-id")
        self.x.xdotool("key", "a")  # input is not a hack's business
        self.x.xdotool("mousemove", 10, 10)
        self.assertIsNone(saver.poll())
        self.command(host, "resize 500 300")
        wait_until(lambda: self.region_is_terrain(500, 300), what="terrain at the new size")
        self.command(host, "destroy")
        wait_until(lambda: saver.poll() is not None, what="the saver to end with its window")
        self.assertEqual(saver.returncode, 0, saver.stderr.read())

    def test_xscreensaver_preview_command_line_draws_into_the_named_window(self):
        # A bigger window named by $XSCREENSAVER_WINDOW lies under the preview's: ID wins.
        decoy, decoy_id = self.host_window()
        self.command(decoy, "resize 1280 720")
        host, window = self.host_window()
        self.x.env["XSCREENSAVER_WINDOW"] = hex(decoy_id)
        saver = self.x.dintels("--root", "--reset-minutes", "5", "--window-id", hex(window))
        wait_until(lambda: self.region_is_terrain(320, 200), what="terrain in the preview")
        self.x.keep_screenshot("hack-preview")
        s = self.x.screenshot()
        self.assertTrue(all(s.pixel(x, y) == (0, 0, 0) for y in range(240, 720, 20)
                            for x in range(360, 1280, 20)), "drawn into $XSCREENSAVER_WINDOW")
        self.assertIsNone(saver.poll())
        self.command(host, "destroy")
        wait_until(lambda: saver.poll() is not None, what="the saver to end with the preview")
        self.assertEqual(saver.returncode, 0, saver.stderr.read())

    def test_a_window_that_is_not_there_gets_one_line_and_status_one(self):
        for args in (["--window-id", "0x7ffffff"], ["--root", "--window-id", "12345"]):
            done = subprocess.run([EXE, *args], env=self.x.env, capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual(done.returncode, 1, args)
            self.assertRegex(done.stderr, r"^dintels: there is no window 0x[0-9a-f]+ to draw into\n$")

    def test_a_wholly_covered_window_is_not_drawn_until_it_shows_again(self):
        saver = self.x.dintels("--window", "--size", "400x250")
        left, top = wait_until(self.own_window_origin, what="the window of its own")
        wait_until(lambda: self.region_is_terrain(300, 200, left, top), what="terrain")
        changed, drawing = self.watch(saver.pid, 2)
        self.assertTrue(changed)
        cover = self.x.start([PROBE, "cover"])

        def covered():
            s = self.x.screenshot()
            return all(s.pixel(x, y) == (127, 127, 127) for y in range(top, top + 250, 10)
                       for x in range(left, left + 400, 10))
        wait_until(covered, what="the cover over the window")
        self.assertLess(self.watch(saver.pid, 2)[1], drawing / 5, "drawn under the cover")
        cover.kill()
        wait_until(lambda: self.region_is_terrain(300, 200, left, top), what="the terrain again")
        self.assertTrue(self.watch(saver.pid, 1)[0], "the terrain stood still")
        self.assertIsNone(saver.poll())

    def test_own_window_and_root_die_by_sigterm(self):
        for args in (["--window", "--size", "400x250"], ["--root"]):
            saver = self.x.dintels(*args)
            origin = (0, 0)
            if "--window" in args:
                origin = wait_until(self.own_window_origin, what="the window of its own")
            wait_until(lambda: self.region_is_terrain(300, 200, *origin), what=f"terrain for {args}")
            self.x.keep_screenshot("hack-" + args[0].strip("-"))
            saver.send_signal(signal.SIGTERM)
            wait_until(lambda: saver.poll() is not None, what="the saver to end on SIGTERM")
            self.assertEqual(saver.returncode, -signal.SIGTERM, saver.stderr.read())


if __name__ == "__main__":
    unittest.main()
