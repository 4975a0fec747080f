"""dintels --lock as an ordinary user meets it: a user made for the test, whose X server, lock
and typing all run as that user, and whose login password PAM checks through pam_unix's own
helper. The PAM service "dintels" falls back to PAM's "other" service, which on Debian includes
common-auth as the installed service file does, except where a test puts a stack of its own
in the place of /etc/pam.d/dintels: a copy of /etc/pam.d, mounted over it for what the test
starts alone, so that the machine's stays as it is and other tests may run meanwhile."""

import os
import pwd
import secrets
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (PROBE, ServerTest, Stderr, XServer, is_terrain, lock_user_database,
                     program_folder, prompt_at, run_daemonized, wait_until)
from logind import FakeLogind

PASSWORD = "Kalt3-Wasser_tief"
STORED = "Letmein 7"
LONG = "Thirty-one characters, exactly!"
GERMAN = "Gr\u00fc\u00dfe-f\u00fcr-J\u00f6rg"
# GERMAN as a person types it on a German keyboard.
GERMAN_KEYS = ["shift+g", "r", "udiaeresis", "ssharp", "e", "minus", "f", "udiaeresis", "r",
               "minus", "shift+j", "odiaeresis", "r", "g"]


PAM_TEST_MODULE = os.environ.get("DINTELS_PAM_TEST", "pam_dintels_test.so")
WHITE, FACE = (255, 255, 255), (192, 192, 192)


def region(screen, left, top, right, bottom):
    """The pixels of a rectangle around the screen's centre, for comparing."""
    cx, cy = screen.width // 2, screen.height // 2
    return [screen.pixel(cx + x, cy + y) for y in range(top, bottom) for x in range(left, right)]


def field_colour(screen):
    """The login prompt's field, right of anything typed: white while it takes keys."""
    return screen.pixel(screen.width // 2 + 120, screen.height // 2 - 10)


def label(screen):
    """What stands above the field: "Password:", or PAM's question."""
    return region(screen, -94, -38, 60, -26)


def status_ink(screen):
    """Dark pixels of what the prompt says below its field: a message, the wait, "Checking".
    None of the prompt's frame, whose right edge lies 148 pixels right of the centre."""
    return sum(1 for p in region(screen, -94, 8, 140, 60) if p[0] < 100)


def command_of(pid):
    """A process's command line, or nothing once it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().decode(errors="replace").split("\0")
    except OSError:
        return []


def processes_of(uid):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as f:
                if any(line.split()[1:2] == [str(uid)] for line in f if line.startswith("Uid:")):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def administer(argv, stdin=b""):
    """Runs a tool that changes the user database; another test's may hold its lock a while."""
    def done():
        held = lock_user_database(alone=False)
        try:
            return subprocess.run(argv, input=stdin, capture_output=True).returncode == 0
        finally:
            os.close(held)

    wait_until(done, timeout=60, interval=0.2, what=" ".join(argv[:1]) + " to succeed")


class TestUser:
    """A user of the machine with a login password, removed with everything of it."""

    def __init__(self, password):
        self.name = "dintels-" + secrets.token_hex(4)
        administer(["useradd", "--create-home", "--user-group", "--shell", "/bin/sh", self.name])
        self.uid = pwd.getpwnam(self.name).pw_uid
        self.set_password(password)

    def set_password(self, password):
        # The password goes in on standard input, never on a command line.
        administer(["chpasswd"], f"{self.name}:{password}\n".encode())

    def remove(self):
        try:
            wait_until(lambda: not processes_of(self.uid), what="the user's processes to end")
        finally:
            administer(["userdel", "--remove", "--force", self.name])


@unittest.skipUnless(os.geteuid() == 0, "makes a user of the machine")
class LoginLock(ServerTest):
    """An X server of a user made for the test, and the program where that user can run it."""

    USER_PASSWORD = PASSWORD

    def setUp(self):
        self.user = TestUser(self.USER_PASSWORD)
        self.addCleanup(self.user.remove)
        self.x = XServer(*self.SIZE, user=self.user.name)
        self.addCleanup(self.x.close)
        self.bin = program_folder(self, "dintels-login-")
        self.exe = os.path.join(self.bin, "dintels")

    def start_lock(self, argv=None, env=None):
        lock = self.x.start(argv or [self.exe, "--lock"], **({"env": env} if env else {}))
        self.log = Stderr(lock)
        wait_until(lambda: self.x.saver_windows() or lock.poll() is not None,
                   what="the lock's cover")
        self.assertIsNone(lock.poll(), self.log.text())
        wait_until(lambda: is_terrain(self.x.screenshot()), what="terrain on the screen")
        return lock

    def keyboard_held(self):
        return self.x.call([PROBE, "grab"]).strip() == "refused"

    def try_password(self, text):
        """Types as a person would at the lock, at once: the first key opens the prompt and is
        its first character."""
        self.x.xdotool("type", "--delay", "30", text)
        self.x.xdotool("key", "Return")

    def start_typing(self, text):
        """The same, but looking at the prompt once the first key has opened it; returns what
        stood above the field then."""
        self.x.xdotool("type", text[0])
        wait_until(self.prompt_shown, what="the password prompt")
        shown = wait_until(self.label_written, what="the field's label")
        self.x.xdotool("type", "--delay", "30", text[1:])
        self.x.xdotool("key", "Return")
        return shown

    def label_written(self):
        """The label above the field, once it is drawn (a prompt may show before all of it is)."""
        shot = self.x.screenshot()
        written = label(shot)
        return written if prompt_at(shot, shot.width // 2, shot.height // 2) and any(
            p[0] < 100 for p in written) else None

    def takes_keys(self):
        """The prompt shows and its field is white, in one screenshot: under load each is slow."""
        shot = self.x.screenshot()
        return prompt_at(shot, shot.width // 2, shot.height // 2) and field_colour(shot) == WHITE

    def assert_refused(self, lock, failures):
        """The guard judged the try wrong; the prompt stays, and takes keys once the wait is over,
        and the lock holds."""
        wait_until(lambda: f"({failures} failed while locked)" in self.log.text(), timeout=60,
                   what=f"wrong try {failures} judged")
        try:
            wait_until(self.takes_keys, timeout=90, what="the field to take keys again")
        except AssertionError:
            shot = self.x.keep_screenshot(f"login-refused-{failures}")
            raise AssertionError(f"the field took no keys again (see {shot}); the lock said:\n"
                                 f"{self.log.text()}") from None
        self.assertIsNone(lock.poll())
        self.assertTrue(self.keyboard_held())
        self.assertTrue(self.x.saver_windows())

    def assert_unlocked(self, lock, status=0):
        wait_until(lambda: lock.poll() is not None, timeout=60, what="the lock to end")
        self.assertEqual(lock.returncode, status, self.log.text())
        wait_until(lambda: not self.x.saver_windows(), what="the cover to go")
        self.assertFalse(self.keyboard_held())
        return self.log.text()

    def store_password(self, password):
        """Protection and a stored password in the user's own settings."""
        self.x.write_settings(protected=True, password=password)
        for folder, _, files in os.walk(self.x.env["XDG_CONFIG_HOME"]):
            for path in [folder] + [os.path.join(folder, f) for f in files]:
                shutil.chown(path, self.user.name, self.user.name)


class OrdinaryUser(LoginLock):
    def test_only_the_login_password_as_typed_opens_it(self):
        self.store_password(STORED)
        lock = self.start_lock()
        self.assertTrue(self.keyboard_held())
        for failures, wrong in enumerate(("wrong-one", PASSWORD.swapcase(), STORED), start=1):
            self.try_password(wrong)
            self.assert_refused(lock, failures)
        self.x.keep_screenshot("login-prompt")
        # The next try typed at once, as soon as the field takes keys again.
        self.try_password(PASSWORD)
        errors = self.assert_unlocked(lock)
        self.assertIn("unlocked; 3 tries failed while it was locked", errors)
        for secret in ("wrong-one", PASSWORD, PASSWORD.swapcase(), STORED):
            self.assertNotIn(secret, errors)

    def test_a_long_password_and_one_typed_on_a_german_layout(self):
        self.user.set_password(LONG)
        lock = self.start_lock()
        self.try_password(LONG)
        self.assert_unlocked(lock)
        self.user.set_password(GERMAN)
        self.x.call(["setxkbmap", "de"], check=True)
        lock = self.start_lock()
        self.x.xdotool("key", "--delay", "40", *GERMAN_KEYS)
        self.x.xdotool("key", "Return")
        self.assert_unlocked(lock)

    def test_a_small_stack_is_raised_or_the_lock_refused(self):
        # Under 64 KiB the saver crashes at once, and under 96 KiB the login check does: a lock
        # that kept such a limit would cover the screen and never open.
        refused = self.x.start(["prlimit", f"--stack={512 << 10}:{512 << 10}", self.exe,
                                "--lock"])
        wait_until(lambda: refused.poll() is not None, what="the refusal")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("its stack may grow to only 512 KiB", refused.stderr.read().decode())
        self.assertIsNone(self.x.lock_window())
        lock = self.start_lock(["prlimit", f"--stack={64 << 10}:unlimited", self.exe, "--lock"])
        self.try_password(PASSWORD)
        self.assertIn("unlocked; 0 tries failed", self.assert_unlocked(lock))

    def test_a_key_typed_during_the_wait_is_refused_and_not_kept(self):
        lock = self.start_lock()
        self.try_password("wrong-one")
        wait_until(lambda: "(1 failed while locked)" in self.log.text(), timeout=60,
                   what="the wrong try judged")
        wait_until(lambda: field_colour(self.x.screenshot()) == FACE, what="the field to wait")
        before = status_ink(self.x.screenshot())
        self.x.xdotool("type", "z")
        wait_until(lambda: status_ink(self.x.screenshot()) > before, timeout=10,
                   what="the refusal said")
        self.x.keep_screenshot("login-key-refused")
        wait_until(self.takes_keys, timeout=60, what="the field to take keys again")
        empty = region(self.x.screenshot(), -80, -18, 100, 0)
        self.assertTrue(all(p == WHITE for p in empty), "the refused key was kept")
        self.try_password(PASSWORD)
        self.assertIn("unlocked; 1 try failed", self.assert_unlocked(lock))

    def test_a_key_the_lock_throws_away_opens_the_prompt_of_a_saver_started_again(self):
        """The saver killed during the wait after a wrong try: the new one has no prompt open,
        and the key the lock throws away opens it, counting the rest of the wait down."""
        lock = self.start_lock()
        for failures in range(1, 6):
            self.try_password(f"wrong-{failures}")
            self.assert_refused(lock, failures)
        self.try_password("wrong-6")  # the wait after it is 8 s
        wait_until(lambda: "(6 failed while locked)" in self.log.text(), timeout=60,
                   what="the sixth wrong try judged")
        os.kill(self.x.child_of(lock.pid), signal.SIGKILL)
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the new saver's terrain")
        self.x.xdotool("type", "z")
        shot = wait_until(lambda: (s := self.x.screenshot()) and prompt_at(
            s, s.width // 2, s.height // 2) and status_ink(s) and s, what="the prompt")
        self.x.keep_screenshot("login-refused-after-restart")
        self.assertEqual(field_colour(shot), FACE, "the field takes keys during the wait")
        wait_until(self.takes_keys, timeout=60, what="the field to take keys again")
        empty = region(self.x.screenshot(), -80, -18, 100, 0)
        self.assertTrue(all(p == WHITE for p in empty), "the refused key was kept")
        # The new saver heard the tally too: a prompt opened afresh says it, and nothing else.
        self.x.xdotool("key", "Escape")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the prompt to go")
        self.x.xdotool("type", PASSWORD[0])
        wait_until(lambda: self.takes_keys() and status_ink(self.x.screenshot()),
                   what="the prompt saying the failed tries")
        self.x.xdotool("type", "--delay", "30", PASSWORD[1:])
        self.x.xdotool("key", "Return")
        self.assertIn("unlocked; 6 tries failed", self.assert_unlocked(lock))

    def test_a_new_screen_size_while_the_password_is_typed_keeps_what_was_typed(self):
        lock = self.start_lock()
        self.x.xdotool("type", "--delay", "30", PASSWORD[:6])
        wait_until(self.prompt_shown, what="the prompt")
        # Xvfb's one output stays as it was, so the shrink complains, but the root shrinks.
        self.x.call(["xrandr", "--fb", "1000x600"])
        cover = self.x.saver_windows()[0]
        wait_until(lambda: "Width: 1000" in self.x.call(["xwininfo", "-id", cover]),
                   what="the cover in the new size")
        self.x.xdotool("type", "--delay", "30", PASSWORD[6:])
        self.x.xdotool("key", "Return")
        self.assertIn("unlocked; 0 tries failed", self.assert_unlocked(lock))

    def test_a_prompt_left_alone_goes_and_forgets_what_was_typed(self):
        lock = self.start_lock()
        self.x.xdotool("type", "--delay", "30", "half")
        wait_until(self.prompt_shown, what="the prompt")
        # Only the terrain again, nothing of the prompt: is_terrain takes none of its pixels.
        wait_until(lambda: is_terrain(self.x.screenshot()), timeout=60, what="the prompt to go")
        self.x.keep_screenshot("login-idle-gone")
        self.try_password(PASSWORD)
        self.assertIn("unlocked; 0 tries failed", self.assert_unlocked(lock))

    def test_the_layout_switched_before_the_prompt_opened_shows_in_it(self):
        self.x.call(["setxkbmap", "-layout", "us,ru"], check=True)
        lock = self.start_lock()
        layout = lambda: region(self.x.screenshot(), -94, 62, 150, 78)
        self.x.xdotool("key", "Control_L")
        wait_until(self.prompt_shown, what="the prompt")
        english = layout()
        self.x.xdotool("key", "Escape")
        wait_until(lambda: not self.prompt_shown(), what="the prompt to go")
        # A switcher changes the group while only the saver shows; the key that opens the
        # prompt then comes with it (xdotool types it in the group that has it, and puts the
        # switched group back after).
        self.x.probe("group", 1)
        self.x.xdotool("key", "Control_L")
        wait_until(self.prompt_shown, what="the prompt")
        wait_until(lambda: layout() != english, timeout=5, what="the layout shown to change")
        self.x.keep_screenshot("login-layout-switched")
        self.x.xdotool("key", "Escape")
        self.x.probe("group", 0)
        wait_until(lambda: not self.prompt_shown(), what="the prompt to go")
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)

    def test_a_user_without_a_name_is_refused_before_anything_is_covered(self):
        nameless = 4000 + secrets.randbelow(1000)
        while True:
            try:
                pwd.getpwuid(nameless)
                nameless += 1
            except KeyError:
                break
        runtime = tempfile.mkdtemp(prefix="dintels-nameless-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chown(runtime, nameless, nameless)
        env = dict(self.x.env, XDG_RUNTIME_DIR=runtime, HOME=runtime)
        lock = subprocess.run(["setpriv", f"--reuid={nameless}", f"--regid={nameless}",
                               "--clear-groups", self.exe, "--lock"], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(lock.returncode, 1, lock.stderr)
        self.assertEqual(lock.stderr, "dintels: cannot lock by the login password: the user "
                         f"{nameless} has no name in the user database\n")
        self.assertFalse(self.x.saver_windows())
        self.assertFalse(self.keyboard_held())


class SaverScore(LoginLock):
    def test_the_saver_run_by_an_ordinary_user_goes_first_when_memory_runs_out(self):
        lock = self.start_lock()
        saver = self.x.child_of(lock.pid)
        self.assertEqual(processes_of(self.user.uid).count(saver), 1)

        def score(pid):
            with open(f"/proc/{pid}/oom_score_adj") as f:
                return int(f.read())

        self.assertEqual([score(saver), score(lock.pid)], [1000, 0], self.log.text())
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)


class PamStacks(LoginLock):
    """Real stacks of modules as the service "dintels": a second question, PAM's messages,
    pam_faillock, and a module that leaves a child behind. Each test's /etc/pam.d is a copy of
    the machine's, mounted over it in a mount namespace of everything the test starts; the
    machine's own is never written."""

    def setUp(self):
        super().setUp()
        self.module = os.path.join(self.bin, "pam_dintels_test.so")
        shutil.copy2(PAM_TEST_MODULE, self.module)
        self.pam_dir = tempfile.mkdtemp(prefix="dintels-pam.d-")
        self.addCleanup(shutil.rmtree, self.pam_dir, True)
        shutil.copytree("/etc/pam.d", self.pam_dir, symlinks=True, dirs_exist_ok=True)
        os.chmod(self.pam_dir, 0o755)
        self.x.prefix = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                         'mount --bind "$0" /etc/pam.d && exec "$@"', self.pam_dir,
                         *self.x.prefix]

    def stack(self, *lines):
        with open(os.path.join(self.pam_dir, "dintels"), "w") as f:
            f.write("".join(line + "\n" for line in lines))

    def question_shown(self, password_label):
        """PAM's own question stands above the field, and the field takes its answer."""
        shot = self.x.screenshot()
        written = label(shot)
        return (prompt_at(shot, shot.width // 2, shot.height // 2) and written != password_label
                and any(p[0] < 100 for p in written) and field_colour(shot) == WHITE)

    def test_a_second_question_shown_or_hidden_and_the_modules_messages(self):
        fields = {}
        for echo in ("on", "off"):
            self.stack("auth required pam_unix.so",
                       f"auth required {self.module} echo={echo} code=246810")
            lock = self.start_lock()
            password_label = self.start_typing(PASSWORD)
            wait_until(lambda: self.question_shown(password_label), timeout=60,
                       what="the module's question")
            self.assertGreater(status_ink(self.x.screenshot()), 0, "the welcome is shown")
            self.x.xdotool("type", "--delay", "30", "246810")
            wait_until(lambda: field_colour(self.x.screenshot()) == WHITE, what="the field")
            shot = self.x.screenshot()
            fields[echo] = region(shot, -94, -18, 0, 0)
            self.x.keep_screenshot(f"login-question-echo-{echo}")
            self.x.xdotool("key", "Return")
            errors = self.assert_unlocked(lock)
            self.assertIn("unlocked; 0 tries failed", errors)
            self.assertNotIn("246810", errors)
        self.assertNotEqual(fields["on"], fields["off"], "the code shows only where PAM asks")

    def test_a_saver_started_again_at_a_question_asks_it_again(self):
        self.stack("auth required pam_unix.so", f"auth required {self.module} echo=on code=1357")
        lock = self.start_lock()
        password_label = self.start_typing(PASSWORD)
        wait_until(lambda: self.question_shown(password_label), timeout=60,
                   what="the module's question")
        question = label(self.x.screenshot())
        os.kill(self.x.child_of(lock.pid), signal.SIGKILL)
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the new saver's terrain")
        # The first key opens the prompt at the question, and is the answer's first character.
        self.x.xdotool("type", "1")
        wait_until(lambda: self.takes_keys() and label(self.x.screenshot()) == question,
                   timeout=60, what="the question asked again")
        self.x.xdotool("type", "--delay", "30", "357")
        self.x.xdotool("key", "Return")
        self.assertIn("unlocked; 0 tries failed", self.assert_unlocked(lock))

    def test_checking_shows_while_a_slow_module_works(self):
        self.stack("auth required pam_exec.so quiet /bin/sleep 4", "auth required pam_unix.so")
        lock = self.start_lock()
        self.start_typing(PASSWORD)
        wait_until(lambda: field_colour(self.x.screenshot()) == FACE and
                   status_ink(self.x.screenshot()) > 0, timeout=10, what="Checking")
        self.assertNotIn("failed while locked", self.log.text())
        self.x.keep_screenshot("login-checking")
        self.assert_unlocked(lock)

    def test_a_wrong_answer_is_one_failed_try_and_its_error_stays(self):
        self.stack("auth required pam_unix.so",
                   f"auth required {self.module} echo=on code=1357")
        lock = self.start_lock()
        password_label = self.start_typing(PASSWORD)
        wait_until(lambda: self.question_shown(password_label), timeout=60,
                   what="the module's question")
        self.x.xdotool("type", "--delay", "30", "2468")
        self.x.xdotool("key", "Return")
        wait_until(lambda: "(1 failed while locked)" in self.log.text(), timeout=60,
                   what="the try judged")
        # The password's own field is back, with the module's error and the wait below it.
        wait_until(lambda: self.takes_keys() and label(self.x.screenshot()) == password_label,
                   timeout=60, what="the password's field again")
        self.assertGreater(status_ink(self.x.screenshot()), 0)
        self.x.keep_screenshot("login-wrong-code")
        self.start_typing(PASSWORD)
        wait_until(lambda: self.question_shown(password_label), timeout=60,
                   what="the module's question again")
        self.x.xdotool("type", "--delay", "30", "1357")
        self.x.xdotool("key", "Return")
        self.assertIn("unlocked; 1 try failed", self.assert_unlocked(lock))

    def test_pam_faillock_says_the_account_is_locked_and_opens_after_its_time(self):
        tally = tempfile.mkdtemp(prefix="dintels-faillock-")
        self.addCleanup(shutil.rmtree, tally, True)
        shutil.chown(tally, self.user.name, self.user.name)
        options = f"dir={tally} deny=3 unlock_time=15"
        self.stack(f"auth required pam_faillock.so preauth {options}",
                   "auth [success=1 default=bad] pam_unix.so",
                   f"auth [default=die] pam_faillock.so authfail {options}",
                   f"auth sufficient pam_faillock.so authsucc {options}",
                   "auth required pam_deny.so")
        lock = self.start_lock()
        for failures in (1, 2, 3):
            self.try_password("wrong-one")
            self.assert_refused(lock, failures)
        # The right password while the account is locked: refused, and said why.
        self.try_password(PASSWORD)
        wait_until(lambda: "(4 failed while locked)" in self.log.text(), timeout=60,
                   what="the locked account's try judged")
        wait_until(self.takes_keys, timeout=60, what="the field to take keys again")
        self.assertGreater(status_ink(self.x.screenshot()), 0)
        self.x.keep_screenshot("login-faillock")
        # Once its time is over, it opens. A try that came too soon (the machine is slow) counts
        # for pam_faillock too, and its time starts again.
        last_try = time.monotonic()
        for failures in (5, 6, 7):
            wait_until(lambda: time.monotonic() > last_try + 16, timeout=60, interval=0.5,
                       what="the account's lock to run out")
            wait_until(lambda: self.takes_keys() or not self.prompt_shown(), timeout=90,
                       what="a prompt that takes keys")
            self.try_password(PASSWORD)
            last_try = time.monotonic()
            wait_until(lambda: lock.poll() is not None or
                       f"({failures} failed while locked)" in self.log.text(), timeout=60,
                       what="the try judged")
            if lock.poll() is not None:
                break
        self.assertIn("unlocked;", self.assert_unlocked(lock))

    def test_a_child_a_module_leaves_neither_delays_the_verdict_nor_stays(self):
        self.stack("auth required pam_unix.so", f"auth required {self.module} fork")
        lock = self.start_lock()
        guards = lambda: [p for p in processes_of(self.user.uid)
                          if os.path.basename(command_of(p)[0]) == "dintels-guard"]
        self.try_password("wrong-one")
        # pam_unix's own delay and our wait: far less than the minute the module's child lasts.
        wait_until(lambda: "(1 failed while locked)" in self.log.text(), timeout=15,
                   what="the wrong try judged")
        wait_until(lambda: len(guards()) == 1, what="the module's child to be ended")
        wait_until(self.takes_keys, timeout=60, what="the field to take keys again")
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)


class SessionTools(LoginLock):
    def setUp(self):
        super().setUp()
        self.logind = FakeLogind(self, self.user)
        self.x.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.logind.address

    def locks(self):
        return [p for p in processes_of(self.user.uid) if command_of(p)[:2] ==
                ["dintels-guard", "--start"]]

    def wait_locked(self):
        """Drawn and holding the input. While the server's own screen saver is active the
        server leaves the cover out of the root's list of children, so that is not asked."""
        wait_until(self.keyboard_held, what="the keyboard held")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="terrain on the screen")
        return wait_until(self.locks, what="the lock's guard")[0]

    def unlock(self):
        self.try_password(PASSWORD)
        wait_until(lambda: not self.locks(), timeout=60, what="the lock to end")
        try:
            wait_until(lambda: not self.x.saver_windows(), what="the cover to go")
        except AssertionError:
            running = [" ".join(command_of(p)) for p in processes_of(self.user.uid)]
            raise AssertionError(f"the cover stayed; the user runs {running}, and the screen "
                                 f"has:\n{self.x.describe()}") from None
        wait_until(lambda: not self.keyboard_held(), what="the keyboard free")

    def xss_lock(self, *options, locker=None):
        tool = self.x.start(["xss-lock", *options, "--", *(locker or [self.exe, "--lock"])])
        wait_until(lambda: self.logind.inhibitors() == 1, what="xss-lock's sleep inhibitor")
        return tool

    def test_xss_lock_locks_when_the_servers_screen_saver_is_activated(self):
        status = os.path.join(self.x.home, "status")
        self.xss_lock(locker=["sh", "-c", f'"{self.exe}" --lock; echo "$?" > "{status}"'])
        self.x.call(["xset", "s", "activate"], check=True)
        wait_until(self.keyboard_held, what="the keyboard held")
        # The server's screen saver blanks the screen and the saver draws nothing meanwhile;
        # a user coming back ends the blanking, as this does.
        self.x.call(["xset", "s", "reset"], check=True)
        self.wait_locked()
        self.unlock()
        wait_until(lambda: os.path.exists(status), what="the lock's status")
        with open(status) as f:
            self.assertEqual(f.read().strip(), "0")

    def test_xss_lock_locks_and_unlocks_with_the_session(self):
        # loginctl lock-session and unlock-session, as logind tells xss-lock of them.
        tool = self.xss_lock()
        self.logind.call("org.freedesktop.login1.Session.Lock", path=self.logind.session)
        self.wait_locked()
        self.logind.call("org.freedesktop.login1.Session.Unlock", path=self.logind.session)
        wait_until(lambda: not self.locks(), what="SIGTERM from xss-lock to end the lock")
        wait_until(lambda: not self.x.saver_windows(), what="the cover to go")
        self.assertIsNone(tool.poll())

    def test_xss_lock_l_lets_the_system_sleep_once_the_screen_is_locked(self):
        self.xss_lock("-l")
        self.logind.call("org.freedesktop.login1.Manager.GoToSleep")
        # xss-lock has handed its inhibitor to the lock, which lets go of it once it holds.
        wait_until(lambda: self.logind.inhibitors() == 0, what="the sleep inhibitor let go")
        self.assertTrue(self.keyboard_held())
        self.assertTrue(self.x.saver_windows())
        self.wait_locked()
        self.unlock()

    def test_xautolock_starts_it_at_once_when_told_to(self):
        tool = self.x.start(["xautolock", "-time", "10", "-locker", f"{self.exe} --lock"])

        # xautolock may miss an order given while it starts, and carries one out that comes
        # while a lock runs once that lock has ended: told again only while it has no locker.
        def locker_started():
            if self.x.child_of(tool.pid):
                return True
            self.x.call(["xautolock", "-locknow"])
            return False

        wait_until(locker_started, interval=0.5, what="xautolock to start the lock")
        self.wait_locked()
        self.unlock()

    def test_signals_end_it_by_that_signal(self):
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            shell = self.x.start(["sh", "-c", f'"{self.exe}" --lock; echo "status $?"'])
            guard = self.wait_locked()
            os.kill(guard, sig)
            self.assertEqual(shell.stdout.read().decode().strip(), f"status {status}")
            shell.wait()
            wait_until(lambda: not self.x.saver_windows(), what="the cover to go")
            self.assertFalse(self.keyboard_held())

    def test_the_sleep_lock_descriptor_is_closed_once_locked(self):
        read_end, write_end = os.pipe()
        env = dict(self.x.env, XSS_SLEEP_LOCK_FD=str(write_end))
        lock = subprocess.Popen([*self.x.prefix, self.exe, "--lock"], env=env,
                                pass_fds=[write_end], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
        self.x.children.append(lock)
        os.close(write_end)
        # Readable with nothing to read: every copy of the write end is closed.
        wait_until(lambda: select.select([read_end], [], [], 0)[0], what="the descriptor closed")
        self.assertEqual(os.read(read_end, 1), b"")
        os.close(read_end)
        self.assertTrue(self.keyboard_held())
        self.assertIsNone(lock.poll())
        self.log = Stderr(lock)
        # Held is not yet drawn: a key before the saver shows reaches no prompt.
        wait_until(lambda: is_terrain(self.x.screenshot()), what="terrain on the screen")
        self.unlock()
        self.assertEqual(lock.wait(timeout=30), 0)

    def test_daemonize_returns_once_the_screen_is_locked_and_the_lock_goes_on(self):
        run_daemonized(self, [*self.x.prefix, self.exe, "--lock", "--daemonize"], self.x.env)
        self.assertTrue(self.keyboard_held())
        self.assertTrue(self.x.saver_windows())
        self.assertTrue(self.locks())
        self.wait_locked()
        self.unlock()


if __name__ == "__main__":
    unittest.main()
