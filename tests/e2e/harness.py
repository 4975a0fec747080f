"""End-to-end harness: a private X server per test, the real program, and what a person does."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

EXE = os.environ.get("DINTELS_EXE", "dintels")
PROBE = os.environ.get("DINTELS_PROBE", "x11_probe")
ARTEFACTS = os.environ.get("DINTELS_ARTEFACTS", tempfile.gettempdir())
# Built with AddressSanitizer and UndefinedBehaviorSanitizer: their reports fail the test.
SANITIZED = os.environ.get("DINTELS_SANITIZED") == "1"


def display_range():
    """The X display numbers the tests may take: DINTELS_TEST_DISPLAYS, as "FIRST-LAST"."""
    text = os.environ.get("DINTELS_TEST_DISPLAYS", "100-299")
    match = re.fullmatch(r"(\d+)-(\d+)", text.strip())
    if not match or int(match.group(1)) > int(match.group(2)):
        raise RuntimeError(f"DINTELS_TEST_DISPLAYS is {text!r}, not FIRST-LAST")
    return range(int(match.group(1)), int(match.group(2)) + 1)


def scramble(text):
    """The stored form of an ASCII password, as the settings write it."""
    def acceptable(b):
        if 0x21 <= b <= 0x7E:
            return b not in (0x3D, 0x5B, 0x5D)
        return b in (0x91, 0x92) or b >= 0xA0

    def mix(b, v):
        t = b ^ (v & 0xFF)
        return t if acceptable(t) else b

    s = bytearray(text.upper().encode("latin-1"))
    n = len(s)
    for forward in (True, False)[:2 if n >= 2 else n]:
        first = 0 if forward else n - 1
        for k in range(n):
            j = k if forward else n - 1 - k
            c = mix(s[j], n)
            if j == first:
                c = mix(c, ord("D"))
            else:
                c = mix(mix(c, j), s[j - 1] if forward else s[j + 1])
            s[j] = c
    return bytes(s).decode("latin-1")


def cpu_seconds(pid):
    """Seconds a process has run on a processor, to the scheduler's precision."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def program_folder(test, prefix):
    """A folder of the test's own, which any user may run from, holding copies of the program
    and its guard; removed after the test."""
    folder = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, folder, True)
    os.chmod(folder, 0o755)
    for name in ("dintels", "dintels-guard"):
        shutil.copy2(os.path.join(os.path.dirname(EXE), name), folder)
    return folder


def run_daemonized(test, command, env):
    """Runs a `--lock --daemonize` command as the session's tools do and checks that it
    returned 0 and wrote nothing on standard output. The lock goes on with the caller's
    standard error, so a file, not a pipe, takes it."""
    with tempfile.TemporaryFile() as errors:
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=errors,
                              timeout=60)
        errors.seek(0)
        test.assertEqual(done.returncode, 0, errors.read())
    test.assertEqual(done.stdout, b"")


def lock_user_database(alone):
    """Takes /etc/passwd as tests use it, in this run and any other on the machine; returns the
    descriptor that holds it, to close. A test that lays a file of its own over it in a mount
    namespace holds it alone, as a tool that replaces the file (useradd, userdel) takes it from
    under that mount; such tools share it among themselves."""
    fd = os.open(os.path.join(tempfile.gettempdir(), "dintels-user-database.lock"),
                 os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX if alone else fcntl.LOCK_SH)
    return fd


def wait_until(condition, timeout=20.0, interval=0.05, what="condition"):
    """Polls until condition() is true; fails the test after a generous deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Stderr:
    """What a child has written on standard error so far, read without waiting; what is read
    here is no longer there for a later read of the pipe."""

    def __init__(self, child):
        self.child, self.seen = child, b""

    def text(self):
        fd = self.child.stderr.fileno()
        os.set_blocking(fd, False)
        try:
            self.seen += self.child.stderr.read() or b""
        except BlockingIOError:
            pass
        finally:
            os.set_blocking(fd, True)
        return self.seen.decode(errors="replace")


class Screen:
    """A screenshot as raw RGB bytes."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def pixels(self, step=1):
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                yield x, y, self.pixel(x, y)


class XServer:
    """Xvfb on a free display, optionally with openbox; everything started here dies with it.
    Given a user, the server and all that is started or called here run as that user."""

    def __init__(self, width=1280, height=720, window_manager=False, depth=24, user=None,
                 screens=1):
        self.width, self.height = width, height
        self.children = []
        self.prefix = [] if user is None else [
            "setpriv", f"--reuid={user}", f"--regid={user}", "--init-groups"]
        self.home = tempfile.mkdtemp(prefix="dintels-e2e-")
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700)
        if user is not None:
            for folder in (self.home, os.path.join(self.home, "runtime")):
                shutil.chown(folder, user, user)
        self.display = self.start_server(screens, f"{width}x{height}x{depth}")
        self.env = dict(os.environ, DISPLAY=self.display,
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
                        HOME=self.home)
        self.env.pop("WAYLAND_DISPLAY", None)
        if SANITIZED:
            self.reports = os.path.join(self.home, "sanitizer")
            os.makedirs(self.reports)
            if user is not None:
                shutil.chown(self.reports, user, user)
            for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
                options = self.env.get(name, "")
                log = os.path.join(self.reports, name.split("_")[0].lower())
                self.env[name] = f"{options}:log_path={log}" if options else f"log_path={log}"
        # A starved server that reaches a key's release late repeats the key meanwhile: what a
        # test types must arrive as it was typed.
        self.call(["xset", "r", "off"], check=True)
        if window_manager:
            self.start(["openbox", "--sm-disable"])
            self.wait_for_window_manager()

    def start_server(self, screens, geometry):
        """Xvfb on the first free display of the range, from a place of this process's own in
        it so that parallel tests seldom try the same one; the display's name."""
        numbers = display_range()
        offset = os.getpid() % len(numbers)
        for number in [*numbers[offset:], *numbers[:offset]]:
            read_end, write_end = os.pipe()
            self.xvfb = subprocess.Popen(
                [*self.prefix, "Xvfb", f":{number}", "-displayfd", str(write_end),
                 *(a for s in range(screens) for a in ("-screen", str(s), geometry)),
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                ready = pipe.readline().strip()
            if ready:
                return f":{ready}"
            self.xvfb.wait()  # that display was taken
        raise RuntimeError(f"Xvfb found no free display in {numbers.start}-{numbers.stop - 1}")

    def sanitizer_reports(self):
        """What the sanitizers reported in the programs run here, if anything."""
        if not SANITIZED or not os.path.isdir(self.reports):
            return ""
        texts = []
        for name in sorted(os.listdir(self.reports)):
            with open(os.path.join(self.reports, name), errors="replace") as f:
                texts.append(f"{name}:\n{f.read()}")
        return "\n".join(texts)

    def wait_for_window_manager(self):
        """Openbox is ready once it frames a new window, not when it merely announces itself."""
        probe = self.start([PROBE, "window", "60"])

        def framed():
            ids = self.call(["xdotool", "search", "--onlyvisible", "--name", "^probe$"]).split()
            return ids and "_NET_FRAME_EXTENTS(CARDINAL)" in self.call(
                ["xprop", "-id", ids[0], "_NET_FRAME_EXTENTS"])

        wait_until(framed, what="openbox to manage windows")
        probe.kill()
        probe.wait()
        wait_until(lambda: not self.call(["xdotool", "search", "--name", "^probe$"]).split(),
                   what="the probe window to go")

    def describe(self):
        """What is on the screen, for a failure message."""
        return self.call(["xwininfo", "-root", "-tree"])

    def start(self, argv, env=None, **kwargs):
        child = subprocess.Popen([*self.prefix, *argv], env=env or self.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    def dintels(self, *args):
        return self.start([EXE, *args])

    def call(self, argv, check=False):
        done = subprocess.run([*self.prefix, *argv], env=self.env, capture_output=True, text=True,
                              timeout=30)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} failed: {done.stderr}")
        return done.stdout

    def xdotool(self, *args):
        return self.call(["xdotool", *map(str, args)], check=True)

    def probe(self, *args):
        return self.call([PROBE, *map(str, args)], check=True)

    def screenshot(self, screen=None):
        display = self.display if screen is None else f"{self.display}.{screen}"
        data = subprocess.run([*self.prefix, "import", "-display", display, "-window", "root",
                               "-depth", "8", "rgb:-"], env=self.env, capture_output=True,
                              timeout=30).stdout
        return Screen(self.width, self.height, data)

    def keep_screenshot(self, name):
        path = os.path.join(ARTEFACTS, name + ".png")
        os.makedirs(ARTEFACTS, exist_ok=True)
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       env=self.env, timeout=30)
        return path

    def wait_focused(self, name):
        """Waits for a window of this name to have the keyboard, then returns it."""
        def focused():
            ids = self.call(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"]).split()
            focus = self.call(["xdotool", "getwindowfocus"]).strip()
            return focus if focus in ids else None
        return wait_until(focused, what=f"{name} to have the keyboard")

    def write_settings(self, protected, password=""):
        """Stores the lock's settings as the settings dialog would."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "dintels")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, "control.ini")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
                  encoding="latin-1") as f:
            f.write(f"[Screen Saver.Dintels]\nPWProtected={int(protected)}\n"
                    f"[ScreenSaver]\nPassword={scramble(password)}\n")

    def child_of(self, pid):
        """The process id of the first child of a process: the saver under a guard; or None."""
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                children = f.read().split()
        except OSError:
            return None
        return int(children[0]) if children else None

    def children_of(self, window):
        out = self.call(["xwininfo", "-children", "-id", window])
        return [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]

    def lock_window(self, screen=None):
        """The covering window a lock's mark on the root names, when it shows; else None. The
        lock's windows live in the composite overlay window, which no window search finds."""
        display = self.display if screen is None else f"{self.display}.{screen}"
        mark = re.search(r"window id # (0x[0-9a-f]+)",
                         self.call(["xprop", "-display", display, "-root", "_DINTELS_LOCK"]))
        if not mark:
            return None
        info = self.call(["xwininfo", "-display", display, "-id", mark.group(1)])
        return str(int(mark.group(1), 16)) if "IsViewable" in info else None

    def saver_windows(self):
        """The lock's covering window, or the windows named Dintels that a hack draws into."""
        out = self.call(["xdotool", "search", "--onlyvisible", "--name", "^Dintels$"])
        cover = self.lock_window()
        return ([cover] if cover else []) + [w for w in out.split() if w]

    def close(self):
        for child in self.children:
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    child.kill()  # started outside a session of its own
            child.wait()
            for stream in (child.stdout, child.stderr):
                if stream:
                    stream.close()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()
        reports = self.sanitizer_reports()
        shutil.rmtree(self.home, ignore_errors=True)
        if reports:
            raise AssertionError("a sanitizer reported:\n" + reports[:20000])


def prompt_at(screen, cx, cy):
    """The password prompt's white face around a point: the terrain is never this white."""
    samples = [screen.pixel(cx + dx, cy + dy) for dy in range(-40, 41, 10)
               for dx in range(-100, 101, 10)]
    return sum(1 for p in samples if p == (255, 255, 255)) > len(samples) // 2


PLAIN_GREY = (127, 127, 127)


def is_bare_cover(screen):
    """The lock's cover alone: the grey of a fresh field everywhere, nothing of the saver on it."""
    return all(p == PLAIN_GREY for _, _, p in screen.pixels(step=16))


def is_terrain(screen):
    """Grey everywhere, nothing left black, and more than the flat grey of a fresh field."""
    levels = set()
    for _, _, (r, g, b) in screen.pixels(step=7):
        if not (r == g == b) or r == 0:
            return False
        levels.add(r)
    return len(levels) > 8


class ServerTest(unittest.TestCase):
    WINDOW_MANAGER = False
    SIZE = (1280, 720)
    DEPTH = 24

    def setUp(self):
        self.x = XServer(*self.SIZE, window_manager=self.WINDOW_MANAGER, depth=self.DEPTH)
        self.addCleanup(self.x.close)

    def windows(self, name):
        """The visible windows of this name."""
        return self.x.call(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"]).split()

    def keys(self, *keys):
        """Presses the keys one after another, as a person would."""
        for key in keys:
            self.x.xdotool("key", "--clearmodifiers", key)

    def type(self, text):
        self.x.xdotool("type", "--delay", "30", text)

    def start_saver(self, *args):
        saver = self.x.dintels(*args, "/s")
        try:
            wait_until(lambda: self.x.saver_windows() or saver.poll() is not None,
                       what="the saver")
        except AssertionError:
            raise AssertionError("no saver window; windows now:\n" + self.x.describe())
        self.assertIsNone(saver.poll(), saver.stderr.read() if saver.poll() is not None else "")
        wait_until(lambda: is_terrain(self.x.screenshot()), what="terrain on the screen")
        return saver

    def prompt_shown(self, centre=None):
        s = self.x.screenshot()
        cx, cy = centre or (s.width // 2, s.height // 2)
        return prompt_at(s, cx, cy)

    def unlock_with(self, saver, password):
        """Wakes the lock, types the password at its prompt, and waits for it to end."""
        self.x.xdotool("key", "a")
        wait_until(self.prompt_shown, what="the password prompt")
        self.x.xdotool("type", "--delay", "20", password)
        self.x.xdotool("key", "Return")
        return self.assert_ends(saver)

    def answer_notice(self):
        """Enter on the wrong-password notice until it goes: for a while after a wrong try the
        lock throws away what is typed."""
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            self.x.xdotool("key", "Return")
            try:
                wait_until(lambda: not self.prompt_shown(), timeout=3, what="the notice to go")
                return
            except AssertionError:
                pass
        raise AssertionError("the notice stayed")

    def assert_ends(self, saver, status=0):
        """Waits for the saver to end with this status; returns what it wrote on stderr."""
        wait_until(lambda: saver.poll() is not None, timeout=10, what="the saver to end")
        errors = saver.stderr.read().decode(errors="replace")
        self.assertEqual(saver.returncode, status, errors)
        wait_until(lambda: not self.x.saver_windows(), what="the saver window to go")
        return errors

    def raise_other_window(self, saver):
        """Another client maps and raises a green window; the saver must take the top back."""
        other = self.x.start([PROBE, "window", "30"])
        wait_until(lambda: self.x.call(["xdotool", "search", "--onlyvisible", "--name",
                                        "^probe$"]).strip(), what="the other window")
        self.assert_goes_on(saver)
        wait_until(lambda: all(p != (0, 255, 0) for _, _, p in self.x.screenshot().pixels(9)),
                   what="the saver back on top")
        other.kill()

    def watch(self, pid, seconds):
        """Screenshots for this long: whether the screen changed, and what the process ran on a
        processor meanwhile."""
        first = self.x.screenshot().data
        changed, start, at = False, cpu_seconds(pid), time.monotonic()
        while time.monotonic() - at < seconds:
            changed = changed or self.x.screenshot().data != first
            time.sleep(0.05)  # a pace, so that the screenshots leave the process its processor
        return changed, cpu_seconds(pid) - start

    def assert_goes_on(self, saver):
        """The saver is still running after it has drawn two more frames."""
        first = self.x.screenshot().data
        wait_until(lambda: self.x.screenshot().data != first or saver.poll() is not None,
                   what="another frame")
        self.assertIsNone(saver.poll(), "the saver ended")
        self.assertTrue(self.x.saver_windows())
