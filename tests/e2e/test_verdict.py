"""The guard decides who gets in: fast guesses slowed, only the password itself, and nothing of
the program's libraries in the process that holds the screen."""

import os
import re
import unittest

from harness import PROBE, ServerTest, wait_until
from test_lock import LockHelpers

PASSWORD = "Hunter42"
# Libraries the saver maps and the guard must not: fonts, images, XML, compression, keyboards.
UNTRUSTED = ("libfreetype", "libfontconfig", "libpng", "libexpat", "libbrotli", "libxkbcommon")


class Verdicts(LockHelpers, ServerTest):
    def setUp(self):
        ServerTest.setUp(self)
        self.set_password(PASSWORD)  # through the settings, as a user sets it

    def test_a_burst_of_guesses_never_unlocks_and_the_password_typed_patiently_does(self):
        guard = self.start_saver()
        # The password comes right behind the first wrong guess, while the lock is still
        # throwing keys away: anywhere later, the end of some wait might fall just before it,
        # and a try judged then is one the lock rightly takes.
        guesses = [f"guess{i:03d}" for i in range(150)]
        for burst in range(3):
            typed = [guesses[0], PASSWORD, *guesses[2:]] if burst == 0 else guesses
            self.x.xdotool("type", "--delay", "3", "".join(g + "\r" for g in typed))
            self.assertIsNone(guard.poll(), "a burst of guesses unlocked")
        self.answer_notice()  # waits as long as the lock does before it judges again
        self.open_prompt(guard)
        self.type(PASSWORD)
        self.keys("Return")
        errors = self.assert_ends(guard)
        failures = re.findall(r"wrong password \((\d+) failed while locked\)", errors)
        self.assertTrue(failures, errors)
        self.assertEqual([int(n) for n in failures], list(range(1, len(failures) + 1)))
        self.assertLess(len(failures), 20, "the guesses were not slowed")
        self.assertIn(f"unlocked; {len(failures)} tries failed while it was locked", errors)
        self.assertNotIn(PASSWORD.lower(), errors.lower())

    def test_only_the_password_itself_in_any_letter_case(self):
        guard = self.start_saver()
        for wrong in ("h]nter42", "Hunter4"):
            self.open_prompt(guard)
            self.type(wrong)
            self.keys("Return")
            self.answer_notice()
            self.assertIsNone(guard.poll(), f"{wrong} unlocked")
        self.open_prompt(guard, "b")
        self.type(PASSWORD.upper())
        self.keys("Return")
        self.assert_ends(guard)

    def test_the_client_that_holds_the_screen_maps_none_of_the_programs_libraries(self):
        guard = self.start_saver()
        cover = self.x.saver_windows()[0]
        pid = int(self.x.probe("client-pid", cover))
        self.assertEqual(pid, guard.pid, "the cover is not the guard's")
        with open(f"/proc/{pid}/maps") as f:
            maps = f.read()
        self.assertEqual([lib for lib in UNTRUSTED if lib in maps], [])
        saver = self.x.child_of(guard.pid)
        with open(f"/proc/{saver}/maps") as f:
            self.assertIn("libxkbcommon", f.read(), "the saver itself does map them")
        self.open_prompt(guard)
        self.type(PASSWORD)
        self.keys("Return")
        self.assert_ends(guard)


if __name__ == "__main__":
    unittest.main()
