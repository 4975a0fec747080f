"""Where the settings' dialogs and the help open, and the help left by the keyboard alone,
with no window manager and under openbox."""

import re
import unittest

from harness import ServerTest, wait_until

# The templates' sizes and places, in dialog units.
SETTINGS_SIZE = (189, 137)
SETTINGS_AT = (34, 32)             # from the primary monitor's corner
CHANGE_PASSWORD_AT = (8, 16)       # from the settings' client area
RELATED_AT = (0, 0)
HELP = "Dintels Help: The screen-saver password"


class Placement:
    """The cases both servers share; a class with a window manager or without mixes it in."""

    def geometry(self, window):
        """The client area's place on the screen and its size, in pixels."""
        info = self.x.call(["xwininfo", "-id", window])
        value = {k: int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
                 for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
                value["Height"])

    def open_settings(self):
        self.settings = self.x.dintels("/c")
        window = self.x.wait_focused("Dintels Screen Saver")
        x, y, w, h = self.geometry(window)
        # Dialog units in pixels, from the dialog's own size.
        self.unit = (w / SETTINGS_SIZE[0], h / SETTINGS_SIZE[1])
        return window

    def pixels(self, units):
        return tuple(round(u * scale) for u, scale in zip(units, self.unit))

    def assert_near(self, actual, expected, what):
        self.assertTrue(all(abs(a - e) <= 3 for a, e in zip(actual, expected)),
                        f"{what} at {actual}, not {expected}")

    def open_change_password(self):
        self.keys("alt+p", "alt+s")
        return self.x.wait_focused("Change Password")

    def test_dialogs_open_where_their_templates_put_them(self):
        settings = self.open_settings()
        sx, sy, _, _ = self.geometry(settings)
        if not self.WINDOW_MANAGER:  # a window manager frames it where it was asked to
            self.assert_near((sx, sy), self.pixels(SETTINGS_AT), "the settings")
        dialog = self.open_change_password()
        offset = self.pixels(CHANGE_PASSWORD_AT)
        self.assert_near(self.geometry(dialog)[:2], (sx + offset[0], sy + offset[1]),
                         "Change Password")
        self.keys("Escape")
        wait_until(lambda: not self.windows("Change Password"), what="the dialog to close")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("alt+r")
        related = self.x.wait_focused("Related Programs by Velmorth")
        self.assert_near(self.geometry(related)[:2], (sx, sy), "Related Programs")
        self.x.keep_screenshot(f"dialogs-related-{self.NAME}")
        self.keys("Return")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Escape")
        self.assert_exits()

    def test_help_opens_beside_the_dialog_and_escape_gives_the_keyboard_back(self):
        self.open_settings()
        dialog = self.open_change_password()
        self.keys("F1")
        viewer = self.x.wait_focused("Dintels Help: The screen-saver password")
        self.x.keep_screenshot(f"dialogs-help-{self.NAME}")
        hx, hy, hw, hh = self.geometry(viewer)
        dx, dy, dw, dh = self.geometry(dialog)
        self.assertFalse(hx < dx + dw and dx < hx + hw and hy < dy + dh and dy < hy + hh,
                         f"the help {(hx, hy, hw, hh)} covers the dialog {(dx, dy, dw, dh)}")
        self.assertGreater(hx + hw, self.x.width * 3 // 4, "the help is not at the right")
        self.keys("Escape")
        wait_until(lambda: not self.windows("Dintels Help: The screen-saver password"),
                   what="the help to close")
        # The keyboard is the dialog's again: its Escape closes it, then the settings'.
        self.x.wait_focused("Change Password")
        self.keys("Escape")
        wait_until(lambda: not self.windows("Change Password"), what="the dialog to close")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Escape")
        self.assert_exits()

    def view(self, window):
        """Every other pixel of the left three quarters of a window's client area (the help's
        text, and not its scroll bar), as the screen shows it."""
        x, y, w, h = self.geometry(window)
        shot = self.x.screenshot()
        return [shot.pixel(x + i, y + j) for j in range(0, h, 2) for i in range(0, w * 3 // 4, 2)]

    def settled(self, window):
        """The window's view once two looks in a row find it the same."""
        views = []
        wait_until(lambda: views.append(self.view(window)) or views[-2:-1] == views[-1:],
                   what="the window to be drawn")
        return views[-1]

    def test_the_help_at_a_high_dpi_follows_its_size_and_scrolls_to_its_end(self):
        self.x.env["DINTELS_DPI"] = "144"
        self.open_settings()
        self.open_change_password()
        self.keys("F1")
        viewer = self.x.wait_focused(HELP)
        self.x.xdotool("windowsize", viewer, 360, 180)
        wait_until(lambda: self.geometry(viewer)[2:] == (360, 180), what="the help to shrink")
        top = self.settled(viewer)
        self.keys("End")
        wait_until(lambda: self.view(viewer) != top, what="the help to scroll")
        end = self.settled(viewer)
        self.x.keep_screenshot(f"dialogs-help-end-{self.NAME}")
        x, y, w, h = self.geometry(viewer)
        self.x.xdotool("mousemove", x + w // 2, y + h // 2)
        # Home, the wheel and the page keys go the whole way up and down again.
        for keys, view in ((["Home"], top), (["click", "--repeat", "40", "5"], end),
                           (["click", "--repeat", "40", "4"], top), (["Next"] * 12, end)):
            if keys[0] == "click":
                self.x.xdotool(*keys)
            else:
                self.keys(*keys)
            wait_until(lambda: self.view(viewer) == view, what=f"{keys[0]} to scroll the help")
        self.keys("Escape")
        wait_until(lambda: not self.windows(HELP), what="the help to close")
        self.x.wait_focused("Change Password")
        self.keys("Escape")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Escape")
        self.assert_exits()

    def assert_exits(self):
        wait_until(lambda: self.settings.poll() is not None, what="the settings to close")
        self.assertEqual(self.settings.returncode, 1, self.settings.stderr.read())


class Bare(Placement, ServerTest):
    NAME = "bare"


class UnderOpenbox(Placement, ServerTest):
    NAME = "openbox"
    WINDOW_MANAGER = True

    def test_a_dialog_follows_its_owner_where_it_was_moved(self):
        settings = self.open_settings()
        self.x.xdotool("windowmove", settings, 400, 300)
        wait_until(lambda: self.geometry(settings)[0] > 300, what="the settings to move")
        sx, sy, _, _ = self.geometry(settings)
        dialog = self.open_change_password()
        offset = self.pixels(CHANGE_PASSWORD_AT)
        self.assert_near(self.geometry(dialog)[:2], (sx + offset[0], sy + offset[1]),
                         "Change Password")
        self.keys("Escape")
        self.x.wait_focused("Dintels Screen Saver")
        self.keys("Escape")
        self.assert_exits()


if __name__ == "__main__":
    unittest.main()
