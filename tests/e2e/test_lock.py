"""The saver as a lock: a password set through the settings, then asked for on wake."""

import os
import shutil
import unittest

from harness import ServerTest, is_terrain, wait_until

PASSWORD = "Letmein 7"


class LockHelpers:
    def setUp(self):
        super().setUp()
        self.set_password(PASSWORD)

    def named(self, name):
        return self.x.call(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"]).split()

    def set_password(self, password):
        settings = self.x.dintels("/c")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("alt+p", "alt+s")
        self.x.wait_focused("Change Password")
        self.type(password)
        self.keys("Tab")
        self.type(password)
        self.keys("Return")
        wait_until(lambda: not self.named("Change Password"), what="the password dialog to go")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Return")
        wait_until(lambda: settings.poll() is not None, what="the settings to close")

    def open_prompt(self, saver, key="a"):
        self.keys(key)
        wait_until(self.prompt_shown, what="the password prompt")
        self.assertIsNone(saver.poll())


class LockCases(LockHelpers):

    def test_wrong_password_then_right_one(self):
        saver = self.start_saver()
        self.open_prompt(saver)
        self.x.keep_screenshot(f"lock-prompt-{self.NAME}")
        self.type("wrong")
        self.keys("Return")
        wait_until(lambda: self.x.screenshot().pixel(0, 0) != (0, 0, 0), what="the notice")
        self.x.keep_screenshot(f"lock-notice-{self.NAME}")
        self.answer_notice()
        self.assert_goes_on(saver)
        self.open_prompt(saver, "b")
        self.type(PASSWORD.lower())
        self.keys("Return")
        self.assert_ends(saver)

    def test_nothing_else_gets_past_the_prompt(self):
        saver = self.start_saver()
        self.open_prompt(saver)
        window = self.x.saver_windows()[0]
        for combo in ("alt+Tab", "alt+F4", "ctrl+Escape", "alt+shift+Tab", "alt+Escape"):
            self.keys(combo)
        self.x.probe("close", window)
        self.assertEqual(self.x.probe("grab").strip(), "refused")
        second = self.x.dintels("/s")
        wait_until(lambda: second.poll() is not None, what="the second saver to end")
        self.assertEqual(second.returncode, 0)
        self.raise_other_window(saver)
        wait_until(self.prompt_shown, what="the prompt, still there")
        # Escape cancels; pointer travel then only opens a fresh prompt.
        self.keys("Escape")
        wait_until(lambda: not self.prompt_shown(), what="the prompt to go")
        self.x.xdotool("mousemove_relative", "--", "40", "40")
        wait_until(self.prompt_shown, what="a fresh prompt")
        self.assertIsNone(saver.poll())
        self.type(PASSWORD)
        self.keys("Return")
        self.assert_ends(saver)


class Unreadable(LockHelpers, ServerTest):
    """A saver that started protected, and a settings file that cannot be read at wake."""

    def test_the_password_read_at_the_start_is_still_asked(self):
        path = os.path.join(self.x.env["XDG_CONFIG_HOME"], "dintels", "control.ini")

        def into_a_folder(p):
            os.remove(p)
            os.mkdir(p)

        for spoil in (os.remove, into_a_folder):
            saver = self.start_saver()
            spoil(path)
            self.open_prompt(saver)
            self.keys("Return")  # an empty password is not the one stored
            wait_until(lambda: self.x.screenshot().pixel(0, 0) != (0, 0, 0), what="the notice")
            self.answer_notice()
            self.open_prompt(saver, "b")
            self.type(PASSWORD)
            self.keys("Return")
            self.assert_ends(saver)
            shutil.rmtree(path, ignore_errors=True)
            self.set_password(PASSWORD)


class Bare(LockCases, ServerTest):
    NAME = "bare"


class Openbox(LockCases, ServerTest):
    NAME = "openbox"
    WINDOW_MANAGER = True


if __name__ == "__main__":
    unittest.main()
