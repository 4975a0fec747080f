"""A crash cannot unlock: the saver under the guard fails in every way, and the lock holds."""

import os
import signal
import subprocess
import unittest

from harness import EXE, PROBE, ServerTest, is_terrain, wait_until

PASSWORD = "Letmein 7"
EXIT_ON_USR1 = os.environ.get("DINTELS_EXIT_ON_USR1", "")


class CrashCases:
    def setUp(self):
        super().setUp()
        self.x.write_settings(protected=True, password=PASSWORD)

    def start_guard(self):
        guard = self.start_saver()
        return guard, wait_until(lambda: self.x.child_of(guard.pid), what="the saver")

    def keyboard_held(self):
        return self.x.call([PROBE, "grab"]).strip() == "refused"

    def watch(self, seconds):
        watcher = self.x.start([PROBE, "watch", str(seconds)])
        self.assertEqual(watcher.stdout.readline().strip(), b"watching")
        return watcher

    def replaced(self, guard, old):
        """A new saver drawing terrain where the old one was."""
        new = wait_until(lambda: (p := self.x.child_of(guard.pid)) and p != old and p,
                         what="a new saver")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the new saver's terrain")
        return new

    def unlock(self, guard):
        self.x.xdotool("key", "a")
        wait_until(self.prompt_shown, what="the password prompt")
        self.x.xdotool("type", "--delay", "20", PASSWORD)
        self.x.xdotool("key", "Return")
        return self.assert_ends(guard)

    def test_a_crashed_or_killed_saver_is_replaced_and_the_screen_never_shows(self):
        guard, saver = self.start_guard()
        for sig in (signal.SIGSEGV, signal.SIGKILL):
            watcher = self.watch(4)
            os.kill(saver, sig)
            saver = self.replaced(guard, saver)
            self.assertTrue(self.keyboard_held())
            watcher.wait()
            self.assertEqual(watcher.stdout.read().decode().strip(), "covered")
        self.assertIn("was killed by signal 11", self.unlock(guard))

    def test_a_hung_saver_is_replaced_once_it_has_been_silent(self):
        guard, saver = self.start_guard()
        watcher = self.watch(8)
        os.kill(saver, signal.SIGSTOP)
        self.replaced(guard, saver)
        watcher.wait()
        self.assertEqual(watcher.stdout.read().decode().strip(), "covered")
        self.assertFalse(os.path.exists(f"/proc/{saver}"), "the hung saver is still there")
        self.unlock(guard)

    def test_five_crashes_within_a_minute_leave_the_screen_black_and_locked(self):
        guard, saver = self.start_guard()
        for crash in range(5):
            os.kill(saver, signal.SIGKILL)
            if crash < 4:
                saver = self.replaced(guard, saver)
        wait_until(lambda: all(p == (0, 0, 0) for _, _, p in self.x.screenshot().pixels(16)),
                   what="a black screen")
        self.assertIsNone(self.x.child_of(guard.pid))
        self.assertTrue(self.keyboard_held())
        self.x.xdotool("key", "a")
        self.assertIsNone(guard.poll())
        guard.send_signal(signal.SIGTERM)
        self.assertIn("kill process", self.assert_ends(guard, -signal.SIGTERM))

    def test_killing_the_savers_connection_again_and_again_is_no_crash(self):
        guard, saver = self.start_guard()
        for _ in range(6):
            window = wait_until(lambda: (self.x.children_of(self.cover()) or [None])[0],
                                what="the saver's window")
            self.x.xdotool("windowkill", window)
            saver = self.replaced(guard, saver)
        self.assertTrue(self.keyboard_held())
        self.assertIn("lost its X connection", self.unlock(guard))

    def cover(self):
        return wait_until(lambda: (self.x.saver_windows() or [None])[0], what="the cover")

    def test_after_five_crashes_an_unprotected_lock_ends_on_a_key(self):
        self.x.write_settings(protected=False)
        guard, saver = self.start_guard()
        for crash in range(5):
            os.kill(saver, signal.SIGKILL)
            if crash < 4:
                saver = self.replaced(guard, saver)
        wait_until(lambda: all(p == (0, 0, 0) for _, _, p in self.x.screenshot().pixels(16)),
                   what="a black screen")
        self.x.xdotool("key", "a")
        self.assertIn("no password was asked", self.assert_ends(guard, 1))

    @unittest.skipUnless(EXIT_ON_USR1, "needs the exit_on_usr1 library")
    def test_a_saver_ending_with_status_0_unasked_does_not_unlock(self):
        self.x.env["LD_PRELOAD"] = EXIT_ON_USR1
        guard, saver = self.start_guard()
        os.kill(saver, signal.SIGUSR1)
        self.replaced(guard, saver)
        self.assertTrue(self.keyboard_held())
        self.assertIn("exited with status 0", self.unlock(guard))


class LongUptime(ServerTest):
    """The milliseconds of a machine up for weeks pass 2^31, and then 2^32, and wrap."""

    def setUp(self):
        super().setUp()
        self.x.write_settings(protected=True, password=PASSWORD)
        probe = subprocess.run(["unshare", "--time", "--monotonic", "1", "--fork", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no time namespace here (it needs root)")

    def test_the_lock_works_after_25_and_after_50_days(self):
        for days in (30, 50):
            shifted = self.x.start(["unshare", "--time", "--monotonic", str(days * 86400),
                                    "--fork", EXE, "/s"])
            wait_until(lambda: is_terrain(self.x.screenshot()), what=f"a saver after {days} days")
            self.x.xdotool("key", "a")
            wait_until(self.prompt_shown, what="the password prompt")
            self.x.xdotool("type", "--delay", "20", PASSWORD)
            self.x.xdotool("key", "Return")
            self.assert_ends(shifted)


class Crashes(CrashCases, ServerTest):
    pass


class CrashesUnderOpenbox(CrashCases, ServerTest):
    WINDOW_MANAGER = True


if __name__ == "__main__":
    unittest.main()
