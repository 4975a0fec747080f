"""The lock as an intruder and as the session's tools meet it: every way in, tried."""

import fcntl
import os
import pty
import select
import signal
import subprocess
import termios
import unittest

from harness import (EXE, PROBE, ServerTest, XServer, is_bare_cover, is_terrain, prompt_at,
                     wait_until)

PASSWORD = "Letmein 7"


def read(path):
    with open(path) as f:
        return f.read()


class LockedScreen(ServerTest):
    """A protected saver running on its own X server, with helpers to attack it."""

    def setUp(self):
        super().setUp()
        self.x.write_settings(protected=True, password=PASSWORD)

    def cover(self):
        return wait_until(lambda: (self.x.saver_windows() or [None])[0], what="the cover")

    def keyboard_held(self):
        return self.x.call([PROBE, "grab"]).strip() == "refused"

    PROMPT_CENTRE = None  # the centre of the screen

    def prompt_shown(self, centre=None):
        return super().prompt_shown(centre or self.PROMPT_CENTRE)

    def open_prompt(self, key="a"):
        self.x.xdotool("key", key)
        wait_until(self.prompt_shown, what="the password prompt")

    def unlock(self, saver):
        self.x.xdotool("type", "--delay", "20", PASSWORD)
        self.x.xdotool("key", "Return")
        return self.assert_ends(saver)

    def assert_locked_again(self, saver, prompt=True):
        """Covered, drawn, the input held, and the prompt as it was."""
        wait_until(lambda: self.x.saver_windows(), what="a covering window")
        wait_until(self.keyboard_held, what="the keyboard held again")
        if prompt:
            wait_until(self.prompt_shown, what="the prompt, drawn again")
        else:
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain, drawn again")
        self.assertIsNone(saver.poll())


class WindowAttacks(LockedScreen):
    def test_destroyed_unmapped_moved_or_shrunk_the_lock_comes_back_as_it_was(self):
        saver = self.start_saver()
        self.open_prompt()
        for attack in (["windowclose"], ["windowunmap"], ["windowmove", "{}", "4000", "4000"],
                       ["windowsize", "{}", "10", "10"]):
            window = self.cover()
            args = [a.replace("{}", window) for a in attack]
            if "{}" not in attack:
                args.append(window)
            self.x.xdotool(*args)
            self.assert_locked_again(saver)
        self.x.keep_screenshot("intruder-after-window-attacks")
        self.unlock(saver)

    def test_destroying_the_window_and_grabbing_at_once_hides_the_prompt(self):
        saver = self.start_saver()
        self.open_prompt()
        snatcher = self.x.start([PROBE, "snatch", self.cover(), "3"])
        self.assertEqual(snatcher.stdout.readline().strip(), b"snatched")
        # Covered again at once, but nothing of the lock shows while another holds the keys.
        wait_until(lambda: self.x.saver_windows(), what="a new covering window")
        self.assertTrue(is_bare_cover(self.x.screenshot()),
                        "something shows while another client holds the keyboard")
        snatcher.wait()
        self.assert_locked_again(saver)
        self.unlock(saver)

    def test_a_shape_with_nothing_in_it_is_taken_away(self):
        saver = self.start_saver()
        self.open_prompt()
        self.x.probe("unshape", self.cover())
        wait_until(lambda: all(p != (255, 0, 255) for _, _, p in self.x.screenshot().pixels(9)),
                   what="the whole cover back")
        self.assert_locked_again(saver)
        self.unlock(saver)

    def test_windows_put_inside_the_lock_are_destroyed(self):
        saver = self.start_saver()
        cover = self.cover()
        drawing = wait_until(lambda: (self.x.children_of(cover) or [None])[0],
                             what="the saver's window")
        for parent in (cover, drawing):
            self.assertEqual(self.x.probe("inside", parent).strip(), "destroyed", parent)
        self.open_prompt()
        self.unlock(saver)

    def test_a_client_that_redirects_the_covers_children_cannot_keep_the_saver_hidden(self):
        saver = self.start_saver()
        cover = self.cover()
        drawing = wait_until(lambda: (self.x.children_of(cover) or [None])[0],
                             what="the saver's window")
        redirect = self.x.start([PROBE, "redirect", cover, drawing, "60"])
        self.assertEqual(redirect.stdout.readline().strip(), b"ready")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the saver's window again")
        self.unlock(saver)
        redirect.kill()

    def test_a_killed_connection_is_made_again(self):
        saver = self.start_saver()
        self.x.xdotool("windowkill", self.cover())
        self.assert_locked_again(saver, prompt=False)
        # The saver's own connection: it ends, and the guard starts a new one.
        drawing = wait_until(lambda: (self.x.children_of(self.cover()) or [None])[0],
                             what="the saver's window")
        old = self.x.child_of(saver.pid)
        self.x.xdotool("windowkill", drawing)
        wait_until(lambda: self.x.child_of(saver.pid) not in (None, old), what="a new saver")
        self.assert_locked_again(saver, prompt=False)
        self.open_prompt()
        self.unlock(saver)


    def test_a_killed_connection_while_the_server_takes_no_new_one_waits_it_out(self):
        saver = self.start_saver()
        lockout = self.x.start([PROBE, "lockout", self.cover(), "2"])
        self.assertEqual(lockout.stdout.readline().strip(), b"locked out")
        lockout.wait()
        self.assert_locked_again(saver, prompt=False)
        self.open_prompt()
        self.assertIn("takes no new connection", self.unlock(saver))


class InputAttacks(LockedScreen):
    def test_keys_sent_by_another_client_are_not_believed(self):
        saver = self.start_saver()
        window = self.cover()
        self.x.probe("send-keys", window, "a")
        self.assert_goes_on(saver)
        self.assertFalse(self.prompt_shown())
        self.open_prompt()
        self.x.probe("send-keys", window, *[c if c.isalnum() else "space" for c in PASSWORD])
        self.x.probe("send-keys", window, "Return")
        self.assert_goes_on(saver)
        self.assertTrue(self.prompt_shown())
        self.unlock(saver)

    def test_an_override_redirect_window_under_the_pointer_gets_no_key(self):
        saver = self.start_saver()
        intruder = self.x.start([PROBE, "intruder", "3"])
        self.open_prompt()
        self.x.xdotool("type", "--delay", "20", PASSWORD)
        intruder.wait(timeout=30)
        self.assertEqual(intruder.stdout.read().decode().strip(), "grabs 0 keys 0")
        self.x.xdotool("key", "Return")  # what was typed meanwhile reached the prompt alone
        self.assert_ends(saver)

    def test_a_grab_held_at_the_start_is_waited_out(self):
        holder = self.x.start([PROBE, "hold", "3"])
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        saver = self.x.dintels("/s")
        wait_until(lambda: self.x.saver_windows(), what="the covering window")
        self.assertTrue(is_bare_cover(self.x.screenshot()),
                        "the lock shows while another client holds the keyboard")
        holder.wait()
        self.assert_locked_again(saver, prompt=False)
        self.open_prompt()
        self.unlock(saver)


class SessionTools(LockedScreen):
    def test_sigterm_sigint_and_sighup_end_it_by_that_signal(self):
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            shell = self.x.start(["sh", "-c", f'"{EXE}" /s; echo "status $?"'])
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the saver")
            guard = wait_until(lambda: self.x.child_of(shell.pid), what="the guard")
            child = wait_until(lambda: self.x.child_of(guard), what="the saver")
            os.kill(guard, sig)
            self.assertEqual(shell.stdout.read().decode().strip(), f"status {status}")
            shell.wait()
            wait_until(lambda: not os.path.exists(f"/proc/{child}"), what="the saver to go too")
            wait_until(lambda: not self.x.saver_windows(), what="the cover to go")
            self.assertEqual(self.x.call([PROBE, "grab"]).strip(), "grabbed")

    def test_the_terminal_it_was_started_from_going_away_ends_nothing(self):
        master, slave = pty.openpty()

        def take_the_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        saver = subprocess.Popen([EXE, "/s"], env=self.x.env, stdin=slave, stdout=slave,
                                 stderr=slave, preexec_fn=take_the_terminal)
        self.x.children.append(saver)
        os.close(slave)
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the saver")
        os.write(master, b"\x03\x1c\x1a")  # Ctrl+C, Ctrl+backslash, Ctrl+Z typed in it
        self.assert_goes_on(saver)
        os.close(master)  # the terminal hangs up: SIGHUP from the kernel
        self.assert_goes_on(saver)
        self.assertTrue(self.keyboard_held())
        self.open_prompt()
        self.x.xdotool("type", "--delay", "20", PASSWORD)
        self.x.xdotool("key", "Return")
        wait_until(lambda: saver.poll() is not None, what="the lock to end")
        self.assertEqual(saver.returncode, 0)

    def test_the_sleep_lock_descriptor_is_closed_once_locked(self):
        read_end, write_end = os.pipe()
        pipe = os.fstat(read_end).st_ino
        env = dict(self.x.env, XSS_SLEEP_LOCK_FD=str(write_end))
        saver = subprocess.Popen([EXE, "/s"], env=env, pass_fds=[write_end],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
        self.x.children.append(saver)
        os.close(write_end)
        # Readable with nothing to read: every copy of the write end is closed.
        wait_until(lambda: select.select([read_end], [], [], 0)[0], what="the descriptor closed")
        self.assertEqual(os.read(read_end, 1), b"")
        os.close(read_end)
        self.assertTrue(self.keyboard_held())
        self.assertIsNone(saver.poll())
        self.assert_saver_shares_nothing_with(saver.pid, others=[pipe])
        # Locked comes before drawn: the saver's first frame follows.
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain")
        self.open_prompt()
        self.unlock(saver)

    def assert_saver_shares_nothing_with(self, guard, others=()):
        """The saver holds none of the guard's descriptors, nor any of these files (inodes)."""
        child = wait_until(lambda: self.x.child_of(guard), what="the saver")

        def inode(path):
            try:
                return os.stat(path).st_ino
            except FileNotFoundError:
                return None  # closed since the listing: a file the saver opens for a moment

        def opened(pid):
            try:
                names = [fd for fd in os.listdir(f"/proc/{pid}/fd") if int(fd) > 2]
            except PermissionError:
                self.skipTest("the processes' descriptors are not ours to read")
            return {inode(f"/proc/{pid}/fd/{fd}") for fd in names} - {None}

        self.assertEqual(opened(guard) & opened(child), set())
        self.assertEqual(set(others) & opened(child), set())

    def test_no_message_on_the_session_bus(self):
        log = os.path.join(self.x.home, "bus.log")
        address = os.path.join(self.x.home, "bus.address")
        self.x.start(["dbus-run-session", "--", "sh", "-c",
                      f'echo "$DBUS_SESSION_BUS_ADDRESS" > "{address}.new" && '
                      f'mv "{address}.new" "{address}" && exec dbus-monitor --session > "{log}"'])
        wait_until(lambda: os.path.exists(address) and os.path.exists(log) and
                   "NameAcquired" in read(log), what="the bus monitor")
        self.x.env["DBUS_SESSION_BUS_ADDRESS"] = read(address).strip()
        saver = self.start_saver()
        self.open_prompt()
        self.unlock(saver)
        # Only the monitor's own greeting is there: no call, no signal from the saver.
        senders = {line.split("sender=")[1].split()[0] for line in read(log).splitlines()
                   if "sender=" in line}
        self.assertEqual(senders, {"org.freedesktop.DBus"}, read(log))

    def test_the_pointer_shows_over_the_prompt_only(self):
        saver = self.start_saver()
        self.x.xdotool("mousemove", "20", "20")
        self.x.xdotool("mousemove", "21", "20")
        wait_until(lambda: self.x.call([PROBE, "cursor"]).strip() == "blank",
                   what="no pointer over the terrain")
        self.open_prompt()
        self.x.xdotool("mousemove", str(self.x.width // 2), str(self.x.height // 2))
        wait_until(lambda: self.x.call([PROBE, "cursor"]).strip() == "shown",
                   what="the pointer over the prompt")
        self.x.xdotool("mousemove", "20", "20")
        wait_until(lambda: self.x.call([PROBE, "cursor"]).strip() == "blank",
                   what="no pointer over the terrain again")
        self.unlock(saver)

    def test_a_refused_character_rings_the_bell(self):
        saver = self.start_saver()
        self.open_prompt()
        self.x.xdotool("type", "--delay", "10", "x" * 20)
        bell = self.x.start([PROBE, "bell", "15"])
        self.assertEqual(bell.stdout.readline().strip(), b"listening")
        self.x.xdotool("type", "y")  # the 21st
        self.assertEqual(bell.stdout.readline().strip(), b"bell")
        self.x.xdotool("key", "Escape")
        wait_until(lambda: not self.prompt_shown(), what="the prompt to go")
        self.open_prompt()
        self.unlock(saver)


class ScreenSaverTimer(LockedScreen):
    def test_the_servers_own_saver_and_idle_time_go_on(self):
        saver = self.start_saver()
        self.x.call(["xset", "s", "2", "0"], check=True)
        wait_until(lambda: self.x.call([PROBE, "idle"]).split()[0] == "on", timeout=30,
                   what="the server's own screen saver")
        wait_until(lambda: int(self.x.call([PROBE, "idle"]).split()[1]) > 31000, timeout=60,
                   interval=1, what="the idle time past 30 s")
        self.assertIsNone(saver.poll())
        self.open_prompt()
        self.unlock(saver)


class HighDpi(ServerTest):
    def settings_size(self):
        settings = self.x.dintels("/c")
        window = self.x.wait_focused("Dintels Screen Saver")
        geometry = self.x.call(["xdotool", "getwindowgeometry", window])
        settings.kill()
        settings.wait()
        wait_until(lambda: not self.x.saver_windows() and not self.x.call(
            ["xdotool", "search", "--name", "^Dintels Screen Saver$"]).split(),
                   what="the settings to go")
        w, h = geometry.split("Geometry: ")[1].split()[0].split("x")
        return int(w), int(h)

    def test_xft_dpi_scales_the_dialogs_and_dintels_dpi_overrides_it(self):
        w, h = self.settings_size()
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: 192\n", env=self.x.env, check=True)
        w2, h2 = self.settings_size()
        self.assertAlmostEqual(w2 / w, 2, delta=0.15)
        self.assertAlmostEqual(h2 / h, 2, delta=0.15)
        self.x.env["DINTELS_DPI"] = "96"
        self.assertEqual(self.settings_size(), (w, h))


class TwoMonitors(LockedScreen):
    SIZE = (2560, 1024)
    PROMPT_CENTRE = (1920, 512)  # the right one is primary

    def test_the_prompt_is_centred_on_the_primary_monitor(self):
        self.x.call(["xrandr", "--setmonitor", "left", "1280/340x1024/270+0+0", "screen"],
                    check=True)
        self.x.call(["xrandr", "--setmonitor", "*right", "1280/340x1024/270+1280+0", "none"],
                    check=True)
        saver = self.start_saver()
        self.open_prompt()
        screen = self.x.screenshot()
        seam = [screen.pixel(1280, y) for y in range(400, 620, 4)]
        self.assertFalse(any(p == (255, 255, 255) for p in seam), "the prompt crosses the seam")
        self.x.keep_screenshot("intruder-two-monitors")
        self.unlock(saver)


class OtherDepths(unittest.TestCase):
    """Displays of 15, 16 and 30 bits (a remote desktop, a deep-colour monitor) lock as well;
    one the saver cannot draw on is not locked, rather than left black for good."""

    def test_an_8_bit_display_is_not_locked_at_all(self):
        x = XServer(640, 480, depth=8)
        self.addCleanup(x.close)
        x.write_settings(protected=True, password=PASSWORD)
        done = subprocess.run([EXE, "/s"], env=x.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot lock this X display", done.stderr)

    def test_15_16_and_30_bits(self):
        for depth in (15, 16, 30):
            with self.subTest(depth=depth):
                x = XServer(640, 480, depth=depth)
                self.addCleanup(x.close)
                x.write_settings(protected=True, password=PASSWORD)
                saver = x.dintels("/s")

                def drawn():
                    # The steepest slopes' darkest greys come out black in 5 or 6 bits.
                    samples = [p for _, _, p in x.screenshot().pixels(step=5)]
                    grey = [p for p in samples if p != (0, 0, 0)]
                    return len(grey) > 0.9 * len(samples) and len(set(grey)) > 8

                try:
                    wait_until(drawn, what=f"terrain at depth {depth}")
                except AssertionError:
                    saver.kill()
                    raise AssertionError(saver.stderr.read().decode() + x.describe())
                x.xdotool("key", "a")
                wait_until(lambda: prompt_at(x.screenshot(), 320, 240), what="the prompt")
                x.xdotool("type", "--delay", "20", PASSWORD)
                x.xdotool("key", "Return")
                wait_until(lambda: saver.poll() is not None, what="the lock to end")
                self.assertEqual(saver.returncode, 0, saver.stderr.read())


class GrowingRoot(LockedScreen):
    SIZE = (1600, 1200)

    def test_the_cover_grows_with_the_root(self):
        # Xvfb's one output stays 1600x1200, so the shrink complains, but the root shrinks.
        self.x.call(["xrandr", "--fb", "800x600"])
        self.assertIn("800x600 pixels", self.x.call(["xdpyinfo"]))
        self.x.width, self.x.height = 800, 600
        saver = self.start_saver()
        self.x.call(["xrandr", "--fb", "1600x1200"], check=True)
        self.x.width, self.x.height = 1600, 1200
        wait_until(lambda: is_terrain(self.x.screenshot()), what="terrain over the grown root")
        self.assertTrue(self.keyboard_held())
        self.open_prompt()
        self.unlock(saver)


if __name__ == "__main__":
    unittest.main()
