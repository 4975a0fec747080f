"""The guard decides who gets in: fast guesses slowed, only the password itself, and nothing of
the program's libraries in the process that holds the screen."""

import datetime
import os
import re
import struct
import unittest

from harness import EXE, PROBE, ServerTest, wait_until
from test_lock import LockHelpers

PASSWORD = "Hunter42"
RECORD_SAVER = os.environ.get("DINTELS_RECORD_SAVER", "")
GUARD = os.path.join(os.path.dirname(EXE), "dintels-guard")
SETTINGS, PARENT = 1, 2  # the kinds of the first records the guard sends a saver
FAILURE = re.compile(r"dintels: (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d): wrong password "
                     r"\((\d+) failed while locked\); the next try is judged after (\d+) s")


def back_off(failures):
    """Seconds until the next try is judged after this many failures: 2, doubling from the
    fifth, at most 60."""
    return min(60, 2 * 2 ** max(0, failures - 4))


class Output:
    """What a child has written on standard output so far, read without waiting."""

    def __init__(self, child):
        self.child, self.seen = child, b""
        os.set_blocking(child.stdout.fileno(), False)

    def lines(self):
        try:
            self.seen += os.read(self.child.stdout.fileno(), 1 << 16)
        except BlockingIOError:
            pass
        return self.seen.decode(errors="replace").splitlines()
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
        failures = [(datetime.datetime.fromisoformat(when), int(n), int(wait))
                    for when, n, wait in FAILURE.findall(errors)]
        self.assertTrue(failures, errors)
        self.assertEqual([n for _, n, _ in failures], list(range(1, len(failures) + 1)))
        self.assertEqual([wait for _, _, wait in failures],
                         [back_off(n) for _, n, _ in failures], "the waits the lock states")
        # The guesses came without pause, so each try judged after a failure came no sooner
        # than the wait it stated: the clock's whole seconds are never fewer apart than that.
        for (at, n, wait), (next_at, _, _) in zip(failures, failures[1:]):
            self.assertGreaterEqual((next_at - at).total_seconds(), wait,
                                    f"failure {n + 1} came too soon after failure {n}")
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

    @unittest.skipUnless(RECORD_SAVER, "needs the record_saver program")
    def test_a_saver_is_told_whether_to_ask_and_never_the_stored_password(self):
        with open(os.path.join(self.x.env["XDG_CONFIG_HOME"], "dintels", "control.ini"),
                  encoding="latin-1") as f:
            settings = f.read()
        stored = re.search(r"^Password=(.*)$", settings, re.M).group(1).encode("latin-1")
        check = re.search(r"^PasswordCheck=(.*)$", settings, re.M).group(1).encode("latin-1")
        self.assertEqual(len(check.split(b":")), 4, check)
        read_end, write_end = os.pipe()
        program = os.open(RECORD_SAVER, os.O_PATH)
        # What the launcher hands the guard: protected, the stored form and its check, no
        # instance-lock files, and no one waiting to hear that it locked.
        no_lock_file = (-1, -1, 0, b"")
        os.write(write_end, struct.pack("<I24s160siiI" + "iiI256s" * 2 + "i", 1, stored, check,
                                        -1, program, 0x7F7F7F, *no_lock_file, *no_lock_file, -1))
        os.close(write_end)
        guard = self.x.start([GUARD, "--start", str(read_end), "--", "record_saver"],
                             pass_fds=(read_end, program))
        os.close(read_end)
        os.close(program)
        output = Output(guard)
        wait_until(lambda: any(line.startswith(f"record {PARENT} ") for line in output.lines()),
                   what="the guard to tell the saver where to draw")
        records = [line.split() for line in output.lines() if line.startswith("record ")]
        kinds = [int(kind) for _, kind, _, _ in records]
        self.assertEqual(kinds[:2], [SETTINGS, PARENT], records)
        settings_record = bytes.fromhex(records[0][3])
        self.assertEqual(struct.unpack_from("<I", settings_record, 20)[0], 1, "protected")
        received = b"".join(bytes.fromhex(data) for *_, data in records)
        for secret in (stored, check, *check.split(b":")[1:]):
            self.assertNotIn(secret, received)
        self.assertNotIn(PASSWORD.upper().encode(), received.upper())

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
