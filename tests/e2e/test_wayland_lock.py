"""dintels --lock on Wayland as an ordinary user meets it: a user made for the test, whose
compositor (sway and labwc, two outputs of different sizes), lock and typing all run as that
user. The guard holds the compositor's own session lock (ext-session-lock-v1); under weston,
which has none, a lock that asks a password is refused."""

import os
import signal
import subprocess
import time
import unittest

from harness import (Stderr, XServer, is_terrain, program_folder, prompt_at, run_daemonized,
                     wait_until)
from test_login import (GERMAN, PASSWORD, WHITE, TestUser, command_of, field_colour,
                        processes_of, region)
from logind import FakeLogind
from wayland_harness import DESKTOP, SESSION_WINDOW, Compositor, require_tree, tree_of

REFUSAL = ("dintels: this Wayland compositor offers no session lock (ext-session-lock-v1), "
           "so the screen is not locked\n")


def nothing_of_the_session(screen):
    """No pixel of the desktop or of the session's window."""
    return not any(p in (DESKTOP, SESSION_WINDOW) for _, _, p in screen.pixels(step=4))


class UserSession(unittest.TestCase):
    """A compositor of a user made for the test, and the program where that user can run it."""

    KIND = "sway"
    OUTPUTS = ((1280, 720), (1024, 768))

    def setUp(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("makes a user of the machine")
        if self.KIND != "weston":
            require_tree()
        self.user = TestUser(PASSWORD)
        self.addCleanup(self.user.remove)
        self.c = self.compositor()
        self.addCleanup(self.c.close)
        self.bin = program_folder(self, "dintels-wl-lock-")
        self.exe = os.path.join(self.bin, "dintels")

    def compositor(self):
        return Compositor(self.KIND, self.user.name, self.OUTPUTS, debug=self.KIND == "sway")


class LockSession(UserSession):
    """Starting the lock, looking at it and typing at it."""

    def guards(self):
        return [p for p in processes_of(self.user.uid) if command_of(p)[:2] ==
                ["dintels-guard", "--start"]]

    def savers(self):
        return [p for p in processes_of(self.user.uid) if command_of(p)[:2] ==
                ["dintels", "--guarded-saver"]]

    def start_lock(self, *args):
        lock = self.c.start([self.exe, "--lock", *args])
        self.log = Stderr(lock)
        self.wait_locked(lock)
        return lock

    def wait_locked(self, lock=None):
        """The terrain on every output, and nothing of the session on any."""
        def terrain_everywhere():
            if lock and lock.poll() is not None:
                raise AssertionError(f"the lock ended: {self.log.text()}")
            return all(is_terrain(s) for s in self.c.screenshots().values())
        wait_until(terrain_everywhere, timeout=30, what="terrain on every output")

    def primary_centre(self):
        """The output at the layout's top left, which the prompt is centred on."""
        name, (_, _, w, h) = min(self.c.outputs().items(), key=lambda o: (o[1][1], o[1][0]))
        return name, w // 2, h // 2

    def prompt_shown(self):
        name, cx, cy = self.primary_centre()
        return prompt_at(self.c.screenshot(name), cx, cy)

    def open_prompt(self):
        self.c.key("Shift_L")
        wait_until(self.prompt_shown, what="the password prompt")

    def try_password(self, text):
        self.c.type(text)
        self.c.key("Return")

    def assert_refused(self, failures):
        """The guard judged the try wrong; the prompt stays, and takes keys once the wait is
        over."""
        wait_until(lambda: f"({failures} failed while locked)" in self.log.text(), timeout=60,
                   what=f"wrong try {failures} judged")
        name, _, _ = self.primary_centre()
        try:
            wait_until(lambda: self.prompt_shown() and
                       field_colour(self.c.screenshot(name)) == WHITE,
                       timeout=90, what="the field to take keys again")
        except AssertionError:
            self.c.keep_screenshots("wayland-lock-refused")
            raise AssertionError(f"the field stayed shut: {self.log.text()}") from None

    def assert_unlocked(self, lock):
        try:
            wait_until(lambda: lock.poll() is not None, timeout=60, what="the lock to end")
        except AssertionError:
            self.c.keep_screenshots("wayland-lock-stayed")
            raise AssertionError(f"the lock stayed: {self.log.text()}") from None
        self.assertEqual(lock.returncode, 0, self.log.text())
        wait_until(lambda: all(self.c.shows_desktop(o, also=(SESSION_WINDOW,))
                               for o in self.c.outputs()), what="the desktop again")

    def assert_stays_locked(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for name, screen in self.c.screenshots().items():
                self.assertTrue(nothing_of_the_session(screen), f"{name} shows the session")


class Locked(LockSession):
    """What a person at the keyboard, and the session's own tools, meet."""

    KIND = None

    def setUp(self):
        if self.KIND is None:
            raise unittest.SkipTest("a compositor's own class runs these")
        super().setUp()

    def test_only_the_password_opens_it_and_no_key_reaches_the_session(self):
        typed = self.c.session_window()
        lock = self.start_lock()
        self.c.keep_screenshots("wayland-lock")
        self.open_prompt()
        self.try_password("intruder-42")
        self.assert_refused(1)
        self.assertIn("the next try is judged after 2 s", self.log.text())
        self.assertIsNone(lock.poll())
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)
        self.assertIn("unlocked; 1 try failed while it was locked", self.log.text())
        self.assertEqual(os.path.getsize(typed), 0, "keys reached the session's window")

    def test_a_killed_saver_is_started_again_and_the_session_stays_locked(self):
        lock = self.start_lock()
        first = wait_until(self.savers, what="the saver")[0]
        os.kill(first, signal.SIGKILL)
        wait_until(lambda: self.savers() and self.savers()[0] != first, what="a new saver")
        self.assert_stays_locked(2)
        self.wait_locked(lock)
        self.assertIn("killed by signal 9", self.log.text())
        self.open_prompt()
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)

    def test_a_killed_guard_leaves_it_locked_and_a_new_lock_takes_it_back(self):
        lock = self.start_lock()
        lock.send_signal(signal.SIGKILL)
        lock.wait()
        wait_until(lambda: not self.savers(), what="the saver to end with its guard")
        self.assert_stays_locked(3)
        if self.KIND == "sway":
            self.assertIn("session lock abandoned", self.c.log())
        lock = self.start_lock()
        self.open_prompt()
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)

    def test_an_output_plugged_in_while_locked_is_covered(self):
        lock = self.start_lock()
        added = self.c.add_output()
        wait_until(lambda: is_terrain(self.c.screenshot(added)), timeout=30,
                   what="terrain on the new output")
        self.wait_locked(lock)
        self.open_prompt()
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)

    def test_a_held_key_types_again(self):
        lock = self.start_lock()
        self.wait_locked(lock)
        self.open_prompt()
        name, _, _ = self.primary_centre()
        # Dots this far right in the field: some twenty characters typed.
        far = lambda: any(p[0] < 100 for p in region(self.c.screenshot(name), 20, -18, 100, 0))
        self.assertFalse(far())
        # The compositor sends a held key once: the lock's saver types it again and again.
        self.c.call(["wtype", "-s", "200", "-P", "x", "-s", "2000", "-p", "x"], check=True)
        wait_until(far, what="the held key typed again")
        self.c.key("Escape")
        wait_until(lambda: not self.prompt_shown(), what="the prompt to go")
        self.open_prompt()
        self.try_password(PASSWORD)
        self.assert_unlocked(lock)

    def test_an_output_plugged_in_while_the_password_is_typed_keeps_what_was_typed(self):
        lock = self.start_lock()
        self.wait_locked(lock)
        self.open_prompt()
        self.c.type(PASSWORD[:6])
        added = self.c.add_output()
        wait_until(lambda: nothing_of_the_session(self.c.screenshot(added)), timeout=30,
                   what="the new output covered")
        self.try_password(PASSWORD[6:])
        self.assert_unlocked(lock)

    def test_daemonize_returns_once_locked_while_the_lock_goes_on(self):
        run_daemonized(self, [*self.c.prefix, self.exe, "--lock", "--daemonize"], self.c.env)
        # Locked by then: nothing of the session shows, whatever the lock draws yet.
        for name, screen in self.c.screenshots().items():
            self.assertTrue(nothing_of_the_session(screen), f"{name} shows the session")
        guard = wait_until(self.guards, what="the guard")[0]
        self.wait_locked()
        self.open_prompt()
        self.c.type(PASSWORD)
        self.c.key("Return")
        wait_until(lambda: guard not in self.guards(), timeout=60, what="the lock to end")
        wait_until(lambda: all(self.c.shows_desktop(o) for o in self.c.outputs()),
                   what="the desktop again")


class Sway(Locked):
    KIND = "sway"


class Labwc(Locked):
    KIND = "labwc"


class Swayidle(LockSession):
    """swayidle -w, which takes a sleep inhibitor from a login manager's stand-in (on a bus of
    its own, reached through DBUS_SYSTEM_BUS_ADDRESS), runs its before-sleep command when the
    system is about to sleep and lets go of the inhibitor once that command has returned."""

    KIND = "sway"

    def compositor_process(self):
        return next(p for p in tree_of(self.c.compositor.pid) if command_of(p)[:1] == ["sway"])

    def test_before_sleep_lets_the_system_sleep_only_once_the_session_is_locked(self):
        logind = FakeLogind(self, self.user)
        log = os.path.join(self.c.home, "swayidle.log")
        with open(log, "w") as f:
            self.c.start(["swayidle", "-w", "-d", "before-sleep",
                          f"'{self.exe}' --lock --daemonize"],
                         env=dict(self.c.env, DBUS_SYSTEM_BUS_ADDRESS=logind.address), stderr=f)
        wait_until(lambda: logind.inhibitors() == 1, what="swayidle's sleep inhibitor")
        # sway held still stands for a compositor slow to lock: the lock has begun but is not
        # taken, and the system must not sleep meanwhile.
        sway = self.compositor_process()
        os.kill(sway, signal.SIGSTOP)
        try:
            logind.call("org.freedesktop.login1.Manager.GoToSleep")
            wait_until(self.guards, what="the lock's guard")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                self.assertEqual(logind.inhibitors(), 1, "the system may sleep while unlocked")
        finally:
            os.kill(sway, signal.SIGCONT)
        wait_until(lambda: logind.inhibitors() == 0, timeout=60,
                   what="swayidle to let go of its inhibitor")
        # Let go once locked, and only then.
        self.assertIn("session locked", self.c.log())
        for name, screen in self.c.screenshots().items():
            self.assertTrue(nothing_of_the_session(screen), f"{name} shows the session")
        guard = self.guards()[0]
        self.wait_locked()
        self.open_prompt()
        self.try_password(PASSWORD)
        wait_until(lambda: guard not in self.guards(), timeout=60, what="the lock to end")
        wait_until(lambda: all(self.c.shows_desktop(o) for o in self.c.outputs()),
                   what="the desktop again")
        with open(log) as f:
            self.assertIn("Prepare for sleep done", f.read())


# GERMAN typed on a German keyboard, each key named as a US layout names the key at its place.
GERMAN_PLACES = ["shift+g", "r", "bracketleft", "minus", "e", "slash", "f", "bracketleft", "r",
                 "slash", "shift+j", "semicolon", "r", "g"]


def layout_line(screen):
    """Where the prompt names the keyboard's layout."""
    return region(screen, -94, 62, 140, 78)


def caps_line(screen):
    """Where the prompt says that Caps Lock is on."""
    return region(screen, -94, 80, 140, 96)


def inked(pixels):
    return any(p[0] < 100 for p in pixels)


def typed_in(path):
    with open(path, "rb") as f:
        return f.read()


class CompositorsKeyboard(LockSession):
    """The keyboard as the compositor has it: sway and labwc show their output as a window on
    an X server of the test and take its keyboard for one of their own, a keyboard whose keymap
    they compile from their settings, as they do a real one's (a virtual keyboard, as wtype
    makes, brings its own). Keys go in by their place (xdotool sends the X server's key codes,
    which are Linux's plus 8, to the output's window), so what a key types, and whether Caps
    Lock is on, is for the compositor's keymap and keyboard state alone to say."""

    KIND = None
    OUTPUTS = ((1280, 720),)

    def setUp(self):
        if self.KIND is None:
            raise unittest.SkipTest("a compositor's own class runs these")
        super().setUp()

    def compositor(self):
        self.x = XServer(1280, 720, user=self.user.name)
        self.addCleanup(self.x.close)
        compositor = Compositor(self.KIND, self.user.name, self.OUTPUTS, x_server=self.x)
        # The X server's keyboard goes to the window under its pointer: the output's.
        self.x.xdotool("mousemove", 100, 100)
        return compositor

    def key(self, *names):
        self.x.xdotool("key", "--delay", "40", *names)

    def shown(self):
        """What the prompt's lines of the layout and of Caps Lock show, when two screenshots in
        a row agree on them (the prompt may show before all of it is drawn); None otherwise."""
        name, cx, cy = self.primary_centre()
        shots = [self.c.screenshot(name) for _ in range(2)]
        lines = [(layout_line(s), caps_line(s)) for s in shots if prompt_at(s, cx, cy)]
        return lines[0] if len(lines) == 2 and lines[0] == lines[1] else None

    def german_in(self, typed):
        """Whether the key right of P types a u with umlaut in the session's window."""
        self.key("bracketleft")
        return "\u00fc".encode() in typed_in(typed)

    def test_the_prompt_shows_the_compositors_layout_and_caps_lock_and_takes_a_password_in_it(self):
        typed = self.c.session_window()
        lock = self.start_lock()
        self.key("Shift_L")
        english, caps = wait_until(self.shown, what="the prompt")
        self.assertTrue(inked(english), "no layout named")
        self.assertFalse(inked(caps), "Caps Lock said on while it is off")
        self.x.xdotool("type", "--delay", "40", PASSWORD)
        self.key("Return")
        self.assert_unlocked(lock)
        # The compositor's keyboard on a German layout, as the session's window shows, and
        # Caps Lock on, before the lock begins.
        self.c.set_keyboard_layout("de")
        wait_until(lambda: self.german_in(typed), interval=0.5, what="the German layout")
        self.key("Caps_Lock")
        self.user.set_password(GERMAN)
        before = typed_in(typed)
        lock = self.start_lock()
        self.key("Shift_L")
        try:
            wait_until(lambda: (lines := self.shown()) and lines[0] != english and
                       inked(lines[1]), timeout=30, what="the German layout and Caps Lock shown")
        finally:
            self.c.keep_screenshots("wayland-lock-layout")
        self.key("Caps_Lock")
        wait_until(lambda: (lines := self.shown()) and not inked(lines[1]),
                   what="Caps Lock said off")
        self.key(*GERMAN_PLACES, "Return")
        self.assert_unlocked(lock)
        self.assertEqual(typed_in(typed), before, "keys reached the session's window")


class SwaysKeyboard(CompositorsKeyboard):
    KIND = "sway"


class LabwcsKeyboard(CompositorsKeyboard):
    KIND = "labwc"


class Weston(UserSession):
    KIND = "weston"

    def test_a_lock_that_asks_a_password_is_refused_in_one_line(self):
        for argv in ([self.exe, "--lock"], [self.exe, "--lock", "--daemonize"]):
            done = subprocess.run([*self.c.prefix, *argv], env=self.c.env, capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertEqual(done.stderr, REFUSAL)
        self.assertFalse([p for p in processes_of(self.user.uid)
                          if "dintels" in " ".join(command_of(p))])


if __name__ == "__main__":
    unittest.main()
