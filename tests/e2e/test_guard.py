"""A crash cannot unlock: the saver under the guard fails in every way, and the lock holds."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import EXE, PROBE, SANITIZED, ServerTest, Stderr, is_terrain, wait_until

PASSWORD = "Letmein 7"
EXIT_ON_USR1 = os.environ.get("DINTELS_EXIT_ON_USR1", "")
NOBODY = 65534


def read(path):
    with open(path) as f:
        return f.read()


class GuardHelpers:
    """A protected lock, and ways to look at its guard and the saver it runs."""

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
        try:
            new = wait_until(lambda: (p := self.x.child_of(guard.pid)) and p != old and p,
                             what="a new saver")
        except AssertionError:
            raise AssertionError(f"no new saver; the lock's status {guard.poll()}, and it "
                                 f"said:\n{Stderr(guard).text()}") from None
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the new saver's terrain")
        return new

    def unlock(self, guard):
        return self.unlock_with(guard, PASSWORD)

    def crash_five_times(self):
        """A lock whose saver is killed five times in a row: black, and no saver left."""
        guard, saver = self.start_guard()
        for crash in range(5):
            os.kill(saver, signal.SIGKILL)
            if crash < 4:
                saver = self.replaced(guard, saver)
        wait_until(lambda: all(p == (0, 0, 0) for _, _, p in self.x.screenshot().pixels(16)),
                   what="a black screen")
        return guard

    def cover(self):
        return wait_until(lambda: (self.x.saver_windows() or [None])[0], what="the cover")

    def as_nobody(self):
        """The command prefix that runs as nobody, with the lock's programs and settings in a
        folder of nobody's own; and that folder."""
        if os.geteuid() != 0:
            self.skipTest("it needs another user to run the lock as")
        scratch = tempfile.mkdtemp(prefix="dintels-nobody-")
        self.addCleanup(shutil.rmtree, scratch, True)
        for name in ("config/dintels", "runtime"):
            os.makedirs(os.path.join(scratch, name), mode=0o700)
        for name in (EXE, os.path.join(os.path.dirname(EXE), "dintels-guard"), PROBE):
            shutil.copy2(name, scratch)
        shutil.copy2(os.path.join(self.x.env["XDG_CONFIG_HOME"], "dintels", "control.ini"),
                     os.path.join(scratch, "config/dintels"))
        for root, folders, files in os.walk(scratch):
            for name in [root, *(os.path.join(root, f) for f in folders + files)]:
                os.chown(name, NOBODY, NOBODY)
        os.chmod(scratch, 0o755)
        env = [f"DISPLAY={self.x.display}", f"HOME={scratch}",
               f"XDG_CONFIG_HOME={scratch}/config", f"XDG_RUNTIME_DIR={scratch}/runtime"]
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "env",
                "-i", *env], scratch


class CrashCases(GuardHelpers):
    def test_a_crashed_or_killed_saver_is_replaced_and_the_screen_never_shows(self):
        if SANITIZED:  # a SIGSEGV sent on purpose is no fault for AddressSanitizer to report
            self.x.env["ASAN_OPTIONS"] += ":handle_segv=0"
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
        guard = self.crash_five_times()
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

    def test_after_five_crashes_an_unprotected_lock_ends_on_a_key(self):
        self.x.write_settings(protected=False)
        guard = self.crash_five_times()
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


class LongUptime(GuardHelpers, ServerTest):
    """The milliseconds of a machine up for weeks pass 2^31, and then 2^32, and wrap."""

    def setUp(self):
        super().setUp()
        probe = subprocess.run(["unshare", "--time", "--monotonic", "1", "--fork", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no time namespace here (it needs root)")

    def test_the_lock_works_after_25_and_after_50_days(self):
        for days in (30, 50):
            shifted = self.x.start(["unshare", "--time", "--monotonic", str(days * 86400),
                                    "--fork", EXE, "/s"])
            wait_until(lambda: is_terrain(self.x.screenshot()), what=f"a saver after {days} days")
            self.unlock(shifted)


class Intruders(GuardHelpers, ServerTest):
    """Attacks on the guard and on the savers it starts, as another client or another process."""

    def test_killing_the_savers_connection_while_the_server_takes_none_is_no_crash(self):
        guard, saver = self.start_guard()
        window = wait_until(lambda: (self.x.children_of(self.cover()) or [None])[0],
                            what="the saver's window")
        lockout = self.x.start([PROBE, "lockout", window, "2"])
        self.assertEqual(lockout.stdout.readline().strip(), b"locked out")
        lockout.wait()
        self.replaced(guard, saver)
        self.assertNotIn("times within a minute", self.unlock(guard))

    def test_closed_standard_streams(self):
        shell = self.x.start(["sh", "-c", f'exec 0<&- 1>&- 2>&- "{EXE}" /s'])
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the saver")
        self.assertIsNone(shell.poll())
        self.unlock(shell)

    def test_settings_that_cannot_be_read_lock_nothing(self):
        path = os.path.join(self.x.env["XDG_CONFIG_HOME"], "dintels", "control.ini")
        os.remove(path)
        os.mkdir(path)
        done = subprocess.run([EXE, "/s"], env=self.x.env, capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot read the settings", done.stderr)
        self.assertEqual(self.x.saver_windows(), [])

    def test_no_saver_can_be_traced_even_as_it_starts(self):
        yama = "/proc/sys/kernel/yama/ptrace_scope"
        if os.path.exists(yama) and read(yama).strip() != "0":
            self.skipTest("the kernel keeps processes of one user from tracing each other")
        # The lock and the tracer run as nobody, from a folder nobody can reach.
        nobody, scratch = self.as_nobody()
        guard = self.x.start([*nobody, os.path.join(scratch, "dintels"), "/s"])
        wait_until(lambda: self.x.child_of(guard.pid), what="the saver")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain")
        tracer = self.x.call([*nobody, os.path.join(scratch, "x11_probe"), "trace-next",
                              str(guard.pid), "3"])
        self.assertEqual(tracer.strip(), "refused")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="a new saver's terrain")
        self.unlock(guard)


class Survival(GuardHelpers, ServerTest):
    """What the guard cannot prevent, it survives: lost connections, devices made up by another
    client, a machine out of processes or memory, the server ending."""

    def test_ten_rounds_of_lockouts_and_killed_connections_leave_it_locked(self):
        guard, saver = self.start_guard()
        for _ in range(10):
            cover = self.cover()
            drawing = wait_until(lambda: (self.x.children_of(cover) or [None])[0],
                                 what="the saver's window")
            lockout = self.x.start([PROBE, "lockout", cover, "1", drawing])
            self.assertEqual(lockout.stdout.readline().strip(), b"locked out")
            lockout.wait()
            wait_until(self.keyboard_held, what="the keyboard held again")
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain again")
            self.assertIsNone(guard.poll())
        self.assertNotIn("lost the X display", self.unlock(guard))

    def test_a_new_master_device_set_as_the_guards_client_pointer_takes_no_key(self):
        typist = self.x.start([PROBE, "typist", "120"])
        self.assertEqual(typist.stdout.readline().strip(), b"ready")
        guard, _ = self.start_guard()
        self.x.call(["xinput", "create-master", "Evil"], check=True)
        cover = self.cover()
        self.x.call(["xinput", "set-cp", cover, "Evil pointer"], check=True)
        self.x.xdotool("windowunmap", cover)
        wait_until(self.keyboard_held, what="the keyboard held again")
        self.x.xdotool("type", "--delay", "20", "secret")
        wait_until(self.prompt_shown, what="the keys at the lock's prompt")
        self.x.xdotool("key", "Escape")
        wait_until(lambda: not self.prompt_shown(), what="the prompt to go")
        errors = self.unlock(guard)
        typist.kill()
        self.assertEqual(typist.communicate()[0].decode().split().count("key"), 0, errors)

    def test_the_saver_goes_first_when_memory_runs_out(self):
        guard, saver = self.start_guard()
        scores = [int(read(f"/proc/{pid}/oom_score_adj")) for pid in (saver, guard.pid)]
        self.assertEqual(scores, [1000, 0])
        self.unlock(guard)

    def test_a_process_limit_that_frees_up_again_lets_the_saver_start(self):
        nobody, scratch = self.as_nobody()
        # One process for all of nobody's: the guard itself, and not one saver more.
        guard = self.x.start([*nobody, "prlimit", "--nproc=1:", "--",
                              os.path.join(scratch, "dintels"), "/s"])
        wait_until(lambda: self.x.lock_window(), what="the cover")
        errors = Stderr(guard)
        wait_until(lambda: "trying again" in errors.text(), what="a saver that could not start")
        self.assertIsNone(self.x.child_of(guard.pid))
        subprocess.run([*nobody, "prlimit", "--pid", str(guard.pid), "--nproc=64"], check=True)
        wait_until(lambda: is_terrain(self.x.screenshot()), timeout=30, what="a saver at last")
        self.unlock(guard)

    @unittest.skipIf(SANITIZED, "AddressSanitizer reserves terabytes of address space at start")
    def test_a_small_address_space_still_lets_the_password_in(self):
        # The fonts and the keyboard's tables are read before the first wake, so a short
        # machine shows its trouble at once, and a prompt can still be drawn at the wake.
        guard = self.x.start(["prlimit", f"--as={18 << 20}", EXE, "/s"])
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain")
        self.unlock(guard)

    def test_a_limit_of_processor_time_is_lifted_or_the_lock_refused(self):
        # Any client can make the guard work: a lock with a hard limit would open in time.
        refused = self.x.start(["prlimit", "--cpu=20:20", EXE, "/s"])
        wait_until(lambda: refused.poll() is not None, what="the refusal")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("seconds of processor time", refused.stderr.read().decode())
        guard = self.x.start(["prlimit", "--cpu=20:unlimited", EXE, "/s"])
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain")
        with open(f"/proc/{guard.pid}/limits") as f:
            self.assertRegex(f.read(), r"Max cpu time +unlimited +unlimited")
        self.unlock(guard)

    def test_a_log_at_its_size_limit_loses_lines_and_not_the_lock(self):
        log = os.path.join(self.x.home, "session.log")
        with open(log, "wb") as f:
            f.write(b"-" * 4096)
        guard = self.x.start(["prlimit", "--fsize=4096", "sh", "-c",
                              f'exec "{EXE}" /s 2>>"{log}"'])
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain")
        self.x.xdotool("key", "a")
        wait_until(self.prompt_shown, what="the password prompt")
        self.x.xdotool("type", "--delay", "20", "wrong")
        self.x.xdotool("key", "Return")  # judged wrong, and a line the log has no room for
        self.answer_notice()
        self.assertIsNone(guard.poll(), "the lock ended on a full log")
        self.unlock(guard)

    def test_a_server_held_by_another_client_is_no_hang_of_the_saver(self):
        guard, saver = self.start_guard()
        for _ in range(2):
            self.assertIn("released", self.x.call([PROBE, "grab-server", "7", "unmap"]))
            wait_until(self.keyboard_held, what="the keyboard held again")
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain again")
        self.assertEqual(self.x.child_of(guard.pid), saver, "the saver was taken for hung")
        self.assertNotIn("stopped answering", self.unlock(guard))

    def test_the_server_ending_ends_the_guard_with_a_line_not_a_crash(self):
        self.x.call(["setxkbmap", "-option", "terminate:ctrl_alt_bksp"], check=True)
        guard, _ = self.start_guard()
        self.x.call(["xdotool", "key", "ctrl+alt+BackSpace"])  # the server ends under it
        wait_until(lambda: guard.poll() is not None, what="the guard to end")
        self.assertEqual(guard.returncode, 1)
        self.assertIn("lost the X display", guard.stderr.read().decode())


class Crashes(CrashCases, ServerTest):
    pass


class CrashesUnderOpenbox(CrashCases, ServerTest):
    WINDOW_MANAGER = True


if __name__ == "__main__":
    unittest.main()
