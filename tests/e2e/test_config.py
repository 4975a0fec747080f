"""The settings as a person uses them: dintels /c on a desktop with a window manager."""

import os
import subprocess
import unittest

from harness import ServerTest, wait_until


class Settings(ServerTest):
    WINDOW_MANAGER = True

    def profile(self):
        path = os.path.join(self.x.env["XDG_CONFIG_HOME"], "dintels", "control.ini")
        return open(path, "rb").read().decode("latin-1") if os.path.exists(path) else None

    def open_settings(self):
        settings = self.x.dintels("/c")
        self.x.wait_focused("Dintels Screen Saver")
        return settings

    def wait_for(self, name):
        wait_until(lambda: self.windows(name), what=name)
        return self.x.wait_focused(name)

    def assert_exits(self, child, status=1):
        wait_until(lambda: child.poll() is not None, what="the settings to close")
        self.assertEqual(child.returncode, status, child.stderr.read())

    def test_opens_with_defaults_and_enter_writes_the_three_keys_in_order(self):
        settings = self.open_settings()
        self.x.keep_screenshot("settings-initial")
        self.keys("alt+p")          # protection on, which enables Set Password
        self.keys("Tab", "space")   # on to "Reset terrain every", checked
        self.keys("Tab")            # the field, its text selected
        self.type("25")
        self.keys("Return")
        self.assert_exits(settings)
        self.assertEqual(self.profile(), "[Screen Saver.Dintels]\nPWProtected=1\n"
                                         "ResetInterval=25\nResetScreen=1\n")

    def test_the_clipboard_both_ways(self):
        settings = self.open_settings()
        self.keys("alt+p", "Tab", "space", "Tab")  # into the interval field, "10" selected
        self.keys("ctrl+c")
        clipboard = ["xclip", "-selection", "clipboard"]
        wait_until(lambda: self.x.call([*clipboard, "-o"]) == "10",
                   what="the field's text on the clipboard")
        owner = self.x.start([*clipboard, "-i", "-quiet"], stdin=subprocess.PIPE)
        owner.stdin.write(b"37")
        owner.stdin.close()
        wait_until(lambda: self.x.call([*clipboard, "-o"]) == "37", what="another owner")
        self.keys("ctrl+v")
        self.keys("Return")
        self.assert_exits(settings)
        self.assertIn("ResetInterval=37\n", self.profile())

    def test_escape_writes_nothing(self):
        settings = self.open_settings()
        self.keys("alt+p")
        self.keys("Escape")
        self.assert_exits(settings)
        self.assertIsNone(self.profile())

    def test_password_is_set_stored_scrambled_and_needed_to_change_it(self):
        settings = self.open_settings()
        self.keys("alt+p", "alt+s")
        self.wait_for("Change Password")
        self.type("Hunter2")
        self.keys("Tab")
        self.type("hunter2")
        self.keys("Return")
        wait_until(lambda: not self.windows("Change Password"), what="the dialog to close")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Return")
        self.assert_exits(settings)
        stored = self.profile()
        self.assertIn("[ScreenSaver]\nPassword=", stored)
        self.assertNotIn("hunter2", stored.lower())

        settings = self.open_settings()
        self.keys("alt+s")
        dialog = self.wait_for("Change Password")
        self.type("wrong")
        self.keys("Return")
        wait_until(lambda: len(self.windows("Change Password")) == 2, what="the message")
        box = [w for w in self.windows("Change Password") if w != dialog][0]
        wait_until(lambda: self.x.call(["xdotool", "getwindowfocus"]).strip() == box,
                   what="the message to have the keyboard")
        self.x.keep_screenshot("settings-wrong-old-password")
        self.keys("Return")
        wait_until(lambda: len(self.windows("Change Password")) == 1, what="the message to go")
        self.x.wait_focused("Change Password")
        self.type("HUNTER2")
        self.keys("Tab")
        self.type("new one")
        self.keys("Tab")
        self.type("NEW ONE")
        self.keys("Return")
        wait_until(lambda: not self.windows("Change Password"), what="the dialog to close")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Escape")  # the password stays stored when the settings are cancelled
        self.assert_exits(settings)
        self.assertNotEqual(self.profile(), stored)

    def test_f1_opens_help_in_the_password_dialog_only(self):
        settings = self.open_settings()
        self.keys("F1")
        self.keys("alt+p", "alt+s")
        self.wait_for("Change Password")
        self.assertEqual(self.x.call(["xdotool", "search", "--name", "^Dintels Help"]).split(), [])
        self.keys("F1")
        wait_until(lambda: self.x.call(["xdotool", "search", "--onlyvisible", "--name",
                                        "^Dintels Help"]).split(), what="the help window")
        self.x.keep_screenshot("settings-help")
        settings.kill()

    def test_related_programs_close_on_enter_not_escape(self):
        settings = self.open_settings()
        self.keys("alt+r")
        self.wait_for("Related Programs by Velmorth")
        self.x.keep_screenshot("settings-related")
        self.keys("Escape")
        self.assert_goes_on_showing("Related Programs by Velmorth")
        self.keys("Return")
        wait_until(lambda: not self.windows("Related Programs by Velmorth"), what="it to close")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Escape")
        self.assert_exits(settings)

    def assert_goes_on_showing(self, name):
        # The settings window repaints or not; a round trip through the server is enough to
        # know the key has been handled: the window is still there after another key.
        self.keys("shift")
        self.assertTrue(self.windows(name))


if __name__ == "__main__":
    unittest.main()
