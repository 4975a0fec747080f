"""Nothing of the session shows or hears while locked: every screen is covered, above every
window, no key reaches the session after a broken grab, and a held lock file or a Wayland
session never leaves the screen open unsaid."""

import fcntl
import os
import shutil
import socket
import tempfile
import unittest

from harness import (EXE, PROBE, SANITIZED, ServerTest, Stderr, XServer, is_terrain, prompt_at,
                     wait_until)

PASSWORD = "Letmein 7"
GREEN = (0, 255, 0)


def shows(screen, colour):
    return any(p == colour for _, _, p in screen.pixels(step=9))


class Held(ServerTest):
    def setUp(self):
        super().setUp()
        self.x.write_settings(protected=True, password=PASSWORD)

    def keyboard_held(self):
        return self.x.call([PROBE, "grab"]).strip() == "refused"

    def typist(self):
        """A window of the session with the keyboard focus, counting the keys it gets."""
        typist = self.x.start([PROBE, "typist", "120"])
        self.assertEqual(typist.stdout.readline().strip(), b"ready")
        return typist

    def keys_reached(self, typist):
        typist.kill()
        return typist.communicate()[0].decode().split().count("key")

    def unlock(self, guard):
        return self.unlock_with(guard, PASSWORD)

    def test_no_key_after_a_broken_grab_reaches_the_session(self):
        self.x.call(["setxkbmap", "-option", "grab:break_actions"], check=True)
        typist = self.typist()
        guard = self.start_saver()
        for chord in ("ctrl+alt+KP_Multiply", "ctrl+alt+KP_Divide"):
            # In one burst, as a person types on: the chord, then the keys at once.
            self.x.xdotool("key", chord, "type", "--delay", "1", "echo pwned")
            wait_until(self.keyboard_held, what="the grabs taken back")
            # What was typed went to the lock's own prompt, if anywhere: cancel it.
            self.x.xdotool("key", "Escape")
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the lock, still there")
            self.assertIsNone(guard.poll())
        self.assertEqual(self.keys_reached(typist), 0)
        self.assertIn("keys that break every grab", self.unlock(guard))

    def test_the_focus_another_client_takes_comes_back_before_a_broken_grab(self):
        self.x.call(["setxkbmap", "-option", "grab:break_actions"], check=True)
        typist = self.typist()
        window = self.x.call(["xdotool", "search", "--name", "^typist$"]).split()[0]
        guard = self.start_saver()
        # Another client gives the focus to the session while the grabs hold; a while later the
        # chord breaks them and the keys come in the same batch.
        for _ in range(3):
            self.x.probe("break-and-type", window, "echo pwned")
            wait_until(self.keyboard_held, what="the grabs taken back")
            self.x.xdotool("key", "Escape")
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the lock, still there")
        self.assertIsNone(guard.poll())
        self.assertEqual(self.keys_reached(typist), 0)
        self.unlock(guard)

    def test_a_window_that_raises_itself_without_pause_never_shows(self):
        guard = self.start_saver()
        raiser = self.x.start([PROBE, "window", "30"])
        wait_until(lambda: self.x.call(["xdotool", "search", "--name", "^probe$"]).strip(),
                   what="the raising window")
        for _ in range(10):
            self.assertFalse(shows(self.x.screenshot(), GREEN), "the raising window showed")
        raiser.kill()
        self.unlock(guard)

    def test_a_compositing_manager_there_first_shows_the_lock_and_nothing_of_the_session(self):
        # xcompmgr paints the root's top window over the overlay: the terrain and the prompt
        # show there as well.
        self.start_compositor(["xcompmgr"])
        self.x.start([PROBE, "news", "60"])
        wait_until(lambda: shows(self.x.screenshot(), GREEN), what="a composited window")
        guard = self.start_saver()
        for _ in range(10):
            self.assertFalse(shows(self.x.screenshot(), GREEN), "the session shows")
        self.x.keep_screenshot("hold-under-a-compositor")
        self.unlock(guard)

    def start_compositor(self, argv):
        self.x.start(argv)
        wait_until(lambda: self.x.call([PROBE, "compositor"]).strip() == "composited",
                   what="the compositing manager")

    def window_below(self, guard):
        """The lock's window on the root, below the overlay and above the desktop's windows."""
        size = f"{self.SIZE[0]}x{self.SIZE[1]}+0+0"
        for line in self.x.call(["xwininfo", "-root", "-children"]).splitlines():
            window = line.split()[0] if line.strip().startswith("0x") else None
            pid = window and size in line and self.x.call([PROBE, "client-pid", window]).strip()
            if pid == str(guard.pid):
                return window
        raise AssertionError("no window of the lock's on the root")

    def test_a_compositing_manager_that_paints_over_the_overlay_shows_nothing_of_the_session(self):
        # picom, by itself, paints a window that changes over whatever lies in the overlay.
        self.start_compositor(["picom", "--backend", "xrender"])
        self.x.start([PROBE, "news", "60"])
        wait_until(lambda: shows(self.x.screenshot(), GREEN), what="a composited window")
        guard = self.start_saver()
        for _ in range(10):
            self.assertFalse(shows(self.x.screenshot(), GREEN), "the session shows")
        # Another client asks the manager to paint the lock's window on the root see-through.
        below = self.window_below(guard)
        self.x.call(["xprop", "-id", below, "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set",
                     "_NET_WM_WINDOW_OPACITY", "0x20000000"], check=True)
        wait_until(lambda: "not found" in self.x.call(["xprop", "-id", below,
                                                       "_NET_WM_WINDOW_OPACITY"]),
                   what="the opacity taken back")
        for _ in range(10):
            self.assertFalse(shows(self.x.screenshot(), GREEN), "the session shows through")
        self.unlock(guard)

    def test_windows_put_inside_the_window_below_or_its_copy_are_destroyed(self):
        guard = self.start_saver()
        below = self.window_below(guard)
        copy = wait_until(lambda: (self.x.children_of(below) or [None])[0],
                          what="the saver's copy below")
        for parent in (below, copy):
            self.assertEqual(self.x.probe("inside", parent).strip(), "destroyed", parent)
        self.unlock(guard)

    def copy_below(self, guard):
        """The saver's window inside the window below, or None while there is none."""
        try:
            return (self.x.children_of(self.window_below(guard)) or [None])[0]
        except AssertionError:
            return None

    def test_the_window_below_or_the_copy_in_it_destroyed_comes_back(self):
        self.start_compositor(["xcompmgr"])
        guard = self.start_saver()
        for victim in ("copy", "below"):
            old = self.copy_below(guard) if victim == "copy" else self.window_below(guard)
            self.x.xdotool("windowclose", old)
            wait_until(lambda: self.copy_below(guard) not in (None, old), what=f"a new {victim}")
        # The prompt shows, where only the copy can show it.
        self.unlock(guard)

    def test_a_flood_of_shapes_and_unmaps_on_the_window_below_is_answered(self):
        # Each shape used to cost the guard round trips: it fell minutes behind, left the
        # window below unmapped for the manager to paint the session, and heard no password.
        self.start_compositor(["xcompmgr"])
        guard = self.start_saver()
        below = self.window_below(guard)
        self.x.probe("flood", below)
        wait_until(lambda: "IsViewable" in self.x.call(["xwininfo", "-id", below]),
                   what="the window below mapped again")
        self.unlock(guard)

    def test_the_overlay_taken_away_or_cut_shows_nothing(self):
        self.x.start([PROBE, "window", "60"])
        wait_until(lambda: shows(self.x.screenshot(), GREEN), what="a window of the session")
        guard = self.start_saver()
        for how in ("unmap", "shape"):
            self.x.probe("overlay", how)
            for _ in range(5):
                self.assertFalse(shows(self.x.screenshot(), GREEN), f"the session shows ({how})")
            wait_until(self.keyboard_held, what="the input held again")
            wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain again")
        self.unlock(guard)

    def test_a_compositing_manager_that_starts_during_the_lock_shows_nothing(self):
        # A window that keeps drawing, not one that keeps raising itself: a manager that paints
        # over the overlay shows whatever is on top of the root's windows while it is.
        window = self.x.start([PROBE, "news", "60"])
        wait_until(lambda: shows(self.x.screenshot(), GREEN), what="a window of the session")
        guard = self.start_saver()
        manager = self.x.start(["xcompmgr"])
        wait_until(lambda: self.x.call([PROBE, "compositor"]).strip() == "composited",
                   what="the compositing manager")
        for _ in range(10):
            self.assertFalse(shows(self.x.screenshot(), GREEN), "the session shows")
        for child in (manager, window):
            child.kill()
        self.unlock(guard)

    @unittest.skipIf(SANITIZED, "a claim of speed: a sanitized saver is several times slower, "
                     "and on two processors a flood holds it past the deadlines")
    def test_a_flood_of_key_map_changes_leaves_the_saver_answering(self):
        guard = self.start_saver()
        flood = self.x.start([PROBE, "remap", "12"])  # longer than the silence of a hang
        self.assertIn(b"remapped", flood.communicate(timeout=60)[0])
        self.assertNotIn("stopped answering", self.unlock(guard))

    def test_too_few_descriptors_lock_nothing(self):
        refused = self.x.start(["prlimit", "--nofile=16:16", EXE, "/s"])
        wait_until(lambda: refused.poll() is not None, what="the refusal")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("may open only 16 files", refused.stderr.read().decode())
        self.assertIsNone(self.x.lock_window())

    def test_a_lock_file_held_by_another_process_still_locks(self):
        folder = os.path.join(self.x.env["XDG_RUNTIME_DIR"], "dintels")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, f"{self.x.display}@{socket.gethostname()}.lock")
        with open(path, "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            guard = self.start_saver()
            # A real second start while a lock runs still ends at once and changes nothing.
            second = self.x.dintels("/s")
            wait_until(lambda: second.poll() is not None, what="the second start to end")
            self.assertEqual(second.returncode, 0)
            self.assertEqual(second.stderr.read(), b"")
            errors = self.unlock(guard)
        self.assertIn("locking it anyway", errors)

    def test_a_second_lock_whose_lock_file_is_elsewhere_ends_at_once(self):
        guard = self.start_saver()
        # Another home and no runtime folder: the second start gets a lock file of its own.
        home = tempfile.mkdtemp(prefix="dintels-other-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(self.x.env, HOME=home)
        del env["XDG_RUNTIME_DIR"]
        second = self.x.start([EXE, "/s"], env=env)
        wait_until(lambda: second.poll() is not None, what="the second start to end")
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stderr.read(), b"")
        self.unlock(guard)

    def test_the_mark_on_the_root_taken_away_or_changed_is_put_back(self):
        guard = self.start_saver()
        cover = self.x.lock_window()
        for change in (["-remove", "_DINTELS_LOCK"],
                       ["-f", "_DINTELS_LOCK", "32x", "-set", "_DINTELS_LOCK", "0"]):
            self.x.call(["xprop", "-root", *change], check=True)
            wait_until(lambda: self.x.lock_window() == cover, what="the mark put back")
        self.unlock(guard)

    def test_a_lock_that_asks_a_password_never_leaves_the_screen_to_one_that_asks_none(self):
        self.x.write_settings(protected=False)
        first = self.start_saver()
        self.x.write_settings(protected=True, password=PASSWORD)
        second = self.x.dintels("/s")
        errors = Stderr(second)
        wait_until(lambda: "locking it anyway" in errors.text(), what="the second lock to lock")
        self.x.xdotool("key", "a")  # ends the saver that asks nothing
        wait_until(lambda: first.poll() is not None, what="the first saver to end")
        wait_until(self.keyboard_held, what="the second lock holding the input")
        self.assertIsNone(second.poll())
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the second lock's terrain")
        self.unlock(second)

    def test_a_protected_lock_is_refused_under_wayland(self):
        self.x.env["WAYLAND_DISPLAY"] = "wayland-0"
        refused = self.x.dintels("/s")
        wait_until(lambda: refused.poll() is not None, what="the refusal")
        lines = refused.stderr.read().decode().splitlines()
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("Wayland", lines[0])
        self.assertIsNone(self.x.lock_window())
        # WAYLAND_DISPLAY emptied is how one asks for the X display when both are there.
        self.x.env["WAYLAND_DISPLAY"] = ""
        self.x.write_settings(protected=False)
        saver = self.start_saver()
        self.x.xdotool("key", "a")
        self.assert_ends(saver)


class TwoScreens(ServerTest):
    """A display of two X screens: both are covered, whichever one DISPLAY names."""

    def setUp(self):
        self.x = XServer(640, 480, screens=2)
        self.addCleanup(self.x.close)
        self.x.write_settings(protected=True, password=PASSWORD)

    def test_both_screens_are_covered_with_display_naming_either(self):
        base = self.x.display
        for screen in (0, 1):
            for s in (0, 1):
                self.x.start([PROBE, "window", "60"], env=dict(self.x.env, DISPLAY=f"{base}.{s}"))
                wait_until(lambda: shows(self.x.screenshot(s), GREEN), what=f"screen {s}'s window")
            guard = self.x.start([EXE, "/s"], env=dict(self.x.env, DISPLAY=f"{base}.{screen}"))
            other = 1 - screen
            wait_until(lambda: is_terrain(self.x.screenshot(screen)), what="the terrain")
            wait_until(lambda: not shows(self.x.screenshot(other), GREEN),
                       what="the other screen covered")
            self.assertTrue(all(p == (0, 0, 0) for _, _, p in self.x.screenshot(other).pixels(9)))
            self.x.xdotool("key", "a")
            wait_until(lambda: self.prompt_shown_on(screen), what="the prompt")
            self.x.xdotool("type", "--delay", "20", PASSWORD)
            self.x.xdotool("key", "Return")
            wait_until(lambda: guard.poll() is not None, what="the lock to end")
            self.assertEqual(guard.returncode, 0, guard.stderr.read())

    def prompt_shown_on(self, screen):
        s = self.x.screenshot(screen)
        return prompt_at(s, s.width // 2, s.height // 2)


if __name__ == "__main__":
    unittest.main()
