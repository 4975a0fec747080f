"""The files the program keeps, as a careless user and another local user meet them.

Root reads a mode-000 file and writes a read-only folder, so permissions are tried as other
users (setpriv), and a full or read-only disk is a small tmpfs in a private mount namespace."""

import os
import shutil
import stat
import tempfile
import unittest

from harness import EXE, ServerTest, XServer, is_terrain, lock_user_database, wait_until

NOBODY = 65534
SETTINGS = "Dintels Screen Saver"
STORED = "; mine\n[Screen Saver.Dintels]\nPWProtected=1\n\n[Other]\nkept=yes\n"


def as_user(uid, *argv, env=()):
    """argv run as another user, with the environment changed as told ("NAME=value", "-u", ...)."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "env", *env, *argv]


class FilesTest(ServerTest):
    WINDOW_MANAGER = True

    def setUp(self):
        super().setUp()
        # Other users must reach what they run and what they own here: a folder of mode 0755.
        self.scratch = tempfile.mkdtemp(prefix="dintels-files-")
        os.chmod(self.scratch, 0o755)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.exe = os.path.join(self.scratch, "dintels")
        shutil.copy2(EXE, self.exe)
        shutil.copy2(os.path.join(os.path.dirname(EXE), "dintels-guard"), self.scratch)

    def folder(self, name, uid=0, mode=0o755):
        path = os.path.join(self.scratch, name)
        os.makedirs(path, mode=mode)
        os.chmod(path, mode)
        os.chown(path, uid, uid)
        return path

    def answer_failure(self, caption, dialog):
        """A message box with the dialog's caption appears; Enter closes it, the dialog stays."""
        wait_until(lambda: len(self.windows(caption)) == 2, what=f"a message box '{caption}'")
        box = [w for w in self.windows(caption) if w != dialog][0]
        wait_until(lambda: self.x.call(["xdotool", "getwindowfocus"]).strip() == box,
                   what="the message box to have the keyboard")
        self.keys("Return")
        wait_until(lambda: len(self.windows(caption)) == 1, what="the message box to go")
        self.x.wait_focused(caption)

    def settings_fail_to_save(self):
        """OK in the settings fails, the user is told, then leaves with Escape."""
        dialog = self.x.wait_focused(SETTINGS)
        self.keys("alt+p", "Return")
        self.answer_failure(SETTINGS, dialog)
        self.keys("Escape")

    def assert_ends(self, child, status=1):
        wait_until(lambda: child.poll() is not None, what="the program to end")
        self.assertEqual(child.returncode, status, child.stderr.read())


class OtherUsers(FilesTest):
    def test_settings_that_cannot_be_read_are_never_rewritten(self):
        cases = (("a file of mode 000", NOBODY, 0o000, 0o700),
                 ("a file of another user", 0, 0o600, 0o700),
                 ("a read-only folder", NOBODY, 0o600, 0o500))
        for number, (name, owner, mode, folder_mode) in enumerate(cases):
            config = self.folder(f"config{number}", NOBODY)
            dintels = self.folder(f"config{number}/dintels", NOBODY, folder_mode)
            path = os.path.join(dintels, "control.ini")
            with open(path, "w") as f:
                f.write(STORED)
            os.chown(path, owner, owner)
            os.chmod(path, mode)
            before = set(os.listdir(dintels)) | {".control.ini.lock"}
            settings = self.x.start(as_user(NOBODY, self.exe, "/c",
                                            env=[f"XDG_CONFIG_HOME={config}", f"HOME={config}"]))
            self.settings_fail_to_save()
            self.assert_ends(settings)
            with open(path) as f:
                self.assertEqual(f.read(), STORED, name)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, name)
            self.assertLessEqual(set(os.listdir(dintels)), before, name)


class NoHome(FilesTest):
    """No HOME and no XDG_CONFIG_HOME: users of a password database made for the test."""

    def setUp(self):
        super().setUp()
        # Another test's useradd replacing /etc/passwd would take it from under the mount.
        self.addCleanup(os.close, lock_user_database(alone=True))
        self.home = self.folder("home", 4242)
        self.passwd = os.path.join(self.scratch, "passwd")
        with open("/etc/passwd") as real, open(self.passwd, "w") as fake:
            fake.writelines(line for line in real
                            if line.split(":")[2:3] not in (["4242"], [str(NOBODY)]))
            fake.write(f"dintels-test:x:4242:4242::{self.home}:/bin/sh\n")
            fake.write(f"nobody:x:{NOBODY}:{NOBODY}:nobody:/nonexistent:/usr/sbin/nologin\n")

    def start_as(self, uid, cwd):
        """The settings as that user, from `cwd`, with that password database in force."""
        script = 'mount --bind "$0" /etc/passwd && cd "$1" && shift && exec "$@"'
        unset = ["-u", "HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_RUNTIME_DIR"]
        return self.x.start(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                             self.passwd, cwd, *as_user(uid, self.exe, "/c", env=unset)])

    def test_the_home_folder_comes_from_the_password_database(self):
        cwd = self.folder("cwd", 4242)
        settings = self.start_as(4242, cwd)
        self.x.wait_focused(SETTINGS)
        self.keys("alt+p", "Return")
        self.assert_ends(settings)
        path = os.path.join(self.home, ".config", "dintels", "control.ini")
        with open(path) as f:
            self.assertIn("PWProtected=1\n", f.read())
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        self.assertEqual(os.listdir(cwd), [])

    def test_an_unusable_home_folder_keeps_nothing_and_says_so(self):
        cwd = self.folder("cwd", NOBODY)
        settings = self.start_as(NOBODY, cwd)
        self.settings_fail_to_save()
        self.assert_ends(settings)
        self.assertEqual(os.listdir(cwd), [])


class SmallDisk(FilesTest):
    """A 16 KB tmpfs that is full or read-only, as root in a private mount namespace."""

    SCRIPT = """
set -e
mount -t tmpfs -o size=16k,mode=0700 tmpfs "$SMALL"
mkdir -m 0700 "$SMALL/dintels"
cp "$STORED" "$SMALL/dintels/control.ini"
chmod 600 "$SMALL/dintels/control.ini"
if [ "$CONDITION" = full ]; then cat /dev/zero > "$SMALL/filler" 2>/dev/null || true
else mount -o remount,ro "$SMALL"; fi
set +e
"$EXE" /c
echo $? > "$OUT/status"
cat "$SMALL/dintels/control.ini" > "$OUT/after"
ls -A "$SMALL/dintels" > "$OUT/names"
"""

    def set_password(self, password):
        settings = self.x.dintels("/c")
        self.x.wait_focused(SETTINGS)
        self.keys("alt+p", "alt+s")
        self.x.wait_focused("Change Password")
        self.type(password)
        self.keys("Tab")
        self.type(password)
        self.keys("Return")
        wait_until(lambda: not self.windows("Change Password"), what="the password dialog to go")
        self.x.wait_focused(SETTINGS)
        self.keys("Return")
        self.assert_ends(settings)
        with open(os.path.join(self.x.env["XDG_CONFIG_HOME"], "dintels", "control.ini")) as f:
            return f.read()

    def change_password_fails(self):
        self.x.wait_focused(SETTINGS)
        self.keys("alt+s")
        dialog = self.x.wait_focused("Change Password")
        self.type("old pw")
        self.keys("Tab")
        self.type("new pw")
        self.keys("Tab")
        self.type("new pw")
        self.keys("Return")
        self.answer_failure("Change Password", dialog)
        self.keys("Escape")
        wait_until(lambda: not self.windows("Change Password"), what="the password dialog to go")
        self.keys("Escape")

    def test_a_full_or_read_only_disk_is_said_and_what_was_stored_stays(self):
        stored = self.set_password("old pw")
        staged = os.path.join(self.scratch, "stored.ini")
        with open(staged, "w") as f:
            f.write(stored)
        for condition in ("full", "read-only"):
            for name, drive in (("settings", self.settings_fail_to_save),
                                ("password", self.change_password_fails)):
                out = tempfile.mkdtemp(dir=self.scratch)
                small = tempfile.mkdtemp(dir=self.scratch)
                shell = self.x.start([
                    "unshare", "-m", "--propagation", "private", "env", f"SMALL={small}",
                    f"STORED={staged}", f"CONDITION={condition}", f"EXE={self.exe}",
                    f"OUT={out}", f"XDG_CONFIG_HOME={small}", "sh", "-c", self.SCRIPT])
                drive()
                self.assert_ends(shell, 0)
                what = f"{name} on a {condition} disk"
                with open(os.path.join(out, "status")) as f:
                    self.assertEqual(f.read(), "1\n", what)
                with open(os.path.join(out, "after")) as f:
                    self.assertEqual(f.read(), stored, what)
                with open(os.path.join(out, "names")) as f:
                    names = set(f.read().split())
                self.assertLessEqual(names, {"control.ini", ".control.ini.lock"}, what)


class InstanceLock(FilesTest):
    WINDOW_MANAGER = False

    def test_another_users_file_at_the_old_shared_path_does_not_stop_the_saver(self):
        uid = 40000 + os.getpid() % 20000
        home = self.folder("home", uid)
        shared = f"/tmp/dintels-{uid}.lock"
        remove = lambda: os.path.exists(shared) and os.remove(shared)
        remove()
        self.addCleanup(remove)
        holder = self.x.start(as_user(NOBODY, "python3", "-c", (
            "import fcntl, os, sys, time\n"
            "os.umask(0)\n"
            "f = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)\n"
            "fcntl.flock(f, fcntl.LOCK_EX)\n"
            "print('held', flush=True)\n"
            "time.sleep(120)\n"), shared), text=True)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        env = ["-u", "XDG_RUNTIME_DIR", "-u", "XDG_CONFIG_HOME", f"HOME={home}"]
        saver = self.x.start(as_user(uid, self.exe, "/s", env=env))
        wait_until(lambda: self.x.saver_windows() or saver.poll() is not None, what="the saver")
        self.assertIsNone(saver.poll(), saver.stderr.read() if saver.poll() is not None else "")
        second = self.x.start(as_user(uid, self.exe, "/s", env=env))
        wait_until(lambda: second.poll() is not None, what="the second saver to end")
        self.assertEqual(second.returncode, 0)
        folder = os.path.join(home, ".cache", "dintels")
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(os.stat(folder).st_uid, uid)
        # The terrain shows once the lock holds the keyboard: a key before that reaches nobody.
        wait_until(lambda: is_terrain(self.x.screenshot()), what="the terrain")
        self.x.xdotool("key", "a")
        self.assert_ends(saver, 0)
        self.assertFalse(os.path.exists(folder), "the saver left the folder it made")

    def test_a_second_display_of_the_same_user_gets_its_own_saver(self):
        other = XServer(640, 480)
        self.addCleanup(other.close)
        other.env.update({k: self.x.env[k] for k in ("XDG_RUNTIME_DIR", "HOME",
                                                     "XDG_CONFIG_HOME")})
        first, second = self.x.dintels("/s"), other.dintels("/s")
        for server, saver in ((self.x, first), (other, second)):
            wait_until(lambda: server.saver_windows() or saver.poll() is not None,
                       what="a saver on each display")
            self.assertIsNone(saver.poll(), "a saver ended at once")
        for server, saver in ((self.x, first), (other, second)):
            wait_until(lambda: is_terrain(server.screenshot()), what="the terrain on each display")
            server.xdotool("key", "a")
            self.assert_ends(saver, 0)
        # Each saver that ended well took its lock files with it.
        for folder in ("runtime/dintels", ".cache/dintels"):
            path = os.path.join(self.x.home, folder)
            self.assertEqual(os.listdir(path) if os.path.isdir(path) else [], [], folder)


if __name__ == "__main__":
    unittest.main()
