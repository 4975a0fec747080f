"""End-to-end harness: a private X server per test, the real program, and what a person does."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

EXE = os.environ.get("DINTELS_EXE", "dintels")
PROBE = os.environ.get("DINTELS_PROBE", "x11_probe")
ARTEFACTS = os.environ.get("DINTELS_ARTEFACTS", tempfile.gettempdir())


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
    """Xvfb on a free display, optionally with openbox; everything started here dies with it."""

    def __init__(self, width=1280, height=720, window_manager=False):
        self.width, self.height = width, height
        self.children = []
        self.home = tempfile.mkdtemp(prefix="dintels-e2e-")
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display,
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
                        HOME=self.home)
        self.env.pop("WAYLAND_DISPLAY", None)
        if window_manager:
            self.start(["openbox", "--sm-disable"])
            self.wait_for_window_manager()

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

    def start(self, argv, **kwargs):
        child = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    def dintels(self, *args):
        return self.start([EXE, *args])

    def call(self, argv, check=False):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} failed: {done.stderr}")
        return done.stdout

    def xdotool(self, *args):
        return self.call(["xdotool", *map(str, args)], check=True)

    def probe(self, *args):
        return self.call([PROBE, *map(str, args)], check=True)

    def screenshot(self):
        data = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth",
                               "8", "rgb:-"], env=self.env, capture_output=True,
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

    def saver_windows(self):
        out = self.call(["xdotool", "search", "--onlyvisible", "--name", "^Dintels$"])
        return [w for w in out.split() if w]

    def close(self):
        for child in self.children:
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGKILL)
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
        shutil.rmtree(self.home, ignore_errors=True)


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

    def setUp(self):
        self.x = XServer(*self.SIZE, window_manager=self.WINDOW_MANAGER)
        self.addCleanup(self.x.close)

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

    def assert_ends(self, saver, status=0):
        wait_until(lambda: saver.poll() is not None, timeout=10, what="the saver to end")
        self.assertEqual(saver.returncode, status, saver.stderr.read())
        wait_until(lambda: not self.x.saver_windows(), what="the saver window to go")

    def raise_other_window(self, saver):
        """Another client maps and raises a green window; the saver must take the top back."""
        other = self.x.start([PROBE, "window", "30"])
        wait_until(lambda: self.x.call(["xdotool", "search", "--onlyvisible", "--name",
                                        "^probe$"]).strip(), what="the other window")
        self.assert_goes_on(saver)
        wait_until(lambda: all(p != (0, 255, 0) for _, _, p in self.x.screenshot().pixels(9)),
                   what="the saver back on top")
        other.kill()

    def assert_goes_on(self, saver):
        """The saver is still running after it has drawn two more frames."""
        first = self.x.screenshot().data
        wait_until(lambda: self.x.screenshot().data != first or saver.poll() is not None,
                   what="another frame")
        self.assertIsNone(saver.poll(), "the saver ended")
        self.assertTrue(self.x.saver_windows())
