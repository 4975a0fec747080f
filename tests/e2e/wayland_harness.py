"""End-to-end harness for Wayland: a real compositor per test, headless, run as a test user, and
the clients of that user's session (screenshots, typing, a terminal window) talking to it.

sway and labwc come from the Debian 13 tree that scripts/wayland_chroot.sh makes; each runs in a
mount namespace of its own in which the tree gets a fresh /tmp and /dev/shm and the compositor's
home folder at its own path, so that the clients on this machine reach the same socket; and in a
network namespace of its own, where the X sockets labwc opens for XWayland meet no X server's.
weston is this machine's own."""

import ctypes
import glob
import json
import os
import pwd
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest
import zlib

from harness import ARTEFACTS, Screen, cpu_seconds, program_folder, wait_until
from test_login import TestUser

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROOT = os.environ.get("DINTELS_WAYLAND_ROOT", os.path.join(SOURCE, "build", "wayland-root"))
DESKTOP = (0x33, 0x66, 0x99)
SESSION_WINDOW = (0x00, 0xC0, 0x40)
PATH = "/usr/local/bin:/usr/bin:/bin"


def require_tree():
    """Skips the test when the compositors' tree is missing, except in CI, where that fails."""
    if os.path.exists(os.path.join(ROOT, ".dintels-ready")):
        return
    reason = f"no Wayland compositors: {ROOT} is not made (scripts/wayland_chroot.sh makes it)"
    if os.environ.get("CI") == "true":
        raise AssertionError(reason)
    raise unittest.SkipTest(reason)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def read_ppm(data):
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not header:
        raise AssertionError(f"not a screenshot: {data[:40]!r}")
    width, height = int(header.group(1)), int(header.group(2))
    return Screen(width, height, data[header.end():header.end() + 3 * width * height])


def write_png(path, rgb, size=8):
    """A small picture of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    rows = b"".join(b"\0" + bytes(rgb) * size for _ in range(size))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2,
                                                                       0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_blank_cursors(folder, names=("default", "left_ptr")):
    """A cursor theme whose pointers are one clear pixel: labwc draws its pointer on the outputs
    even with no pointing device, and it would show in every screenshot."""
    image = struct.pack("<9I", 36, 0xFFFD0002, 1, 1, 1, 1, 0, 0, 0) + struct.pack("<I", 0)
    data = struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1) + struct.pack("<III", 0xFFFD0002, 1,
                                                                        28) + image
    cursors = os.path.join(folder, "blank", "cursors")
    os.makedirs(cursors)
    for name in names:
        with open(os.path.join(cursors, name), "wb") as f:
            f.write(data)


def tree_of(pid):
    """A process and all its descendants."""
    found, todo = [], [pid]
    while todo:
        found.append(todo.pop())
        try:
            for task in os.listdir(f"/proc/{found[-1]}/task"):
                with open(f"/proc/{found[-1]}/task/{task}/children") as f:
                    todo += map(int, f.read().split())
        except OSError:
            pass
    return found


def tree_cpu_seconds(pid):
    """What a process and its descendants have run on a processor, in seconds."""
    total = 0.0
    for member in tree_of(pid):
        try:
            total += cpu_seconds(member)
        except OSError:
            pass
    return total


def command_name(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def mount_namespace(pid):
    try:
        return os.readlink(f"/proc/{pid}/ns/mnt")
    except OSError:
        return None


def processes_in(namespace):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if mount_namespace(pid) == namespace:
            found.append(int(pid))
    return found


# Runs as root in the compositor's new namespaces and stays there as the first process of its
# process namespace, whose end kills everything in it; the compositor runs as the user. An X
# server's socket, when given, is put at its own path in the tree's fresh /tmp.
ENTER_TREE = """set -e
root=$1 home=$2 user=$3 group=$4 x_socket=$5; shift 5
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mkdir -m 1777 "$root/tmp/.X11-unix"
if [ -n "$x_socket" ]; then
  : > "$root$x_socket"
  mount --bind "$x_socket" "$root$x_socket"
fi
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t proc proc "$root/proc"
mkdir -p "$root$home"
mount --bind "$home" "$root$home"
chroot --userspec="$user:$group" --groups="$group" "$root" "$@" &
wait $!
"""


class CompositorEnded(AssertionError):
    """The compositor ended before it served."""


def die_with_parent():
    """Asks the kernel to kill this process when the test that started it dies."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Compositor:
    """sway, labwc or weston on outputs of the given sizes, left to right, showing a desktop of
    one colour; everything started here dies with it. Given a user, the compositor and every
    client started or called here run as that user. weston's headless backend makes one output,
    of the first size, and offers no screenshots. Given an X server, sway or labwc shows its
    outputs there as windows and takes that server's keyboard for a keyboard of its own, whose
    keymap it compiles from its settings as it does a real one's (a virtual keyboard, as wtype
    makes, brings a keymap of its own)."""

    def __init__(self, kind, user, outputs=((1280, 720), (1024, 768)), debug=False,
                 x_server=None):
        self.kind, self.sizes, self.children = kind, list(outputs), []
        self.x_server = x_server
        entry = pwd.getpwnam(user)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.prefix = ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--init-groups"]
        # Below /tmp, where the tree's fresh /tmp can hold the same path.
        self.home = tempfile.mkdtemp(prefix="dintels-wl-", dir="/tmp")
        self.runtime = os.path.join(self.home, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        for folder in (self.home, self.runtime):
            shutil.chown(folder, self.uid, self.gid)
        os.chmod(self.home, 0o755)
        self.env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": PATH,
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config"), "LANG": "C.UTF-8"}
        self.log_path = os.path.join(self.home, "compositor.log")
        self.spare = self.namespace = self.namespace_held = None
        try:
            self.env["WAYLAND_DISPLAY"] = self.serve(debug)
            # Read once it serves, when it is surely in its own namespace, and held open: a
            # namespace that has gone may give its number to another test's, whose processes
            # the close below would kill.
            self.namespace = mount_namespace(self.compositor.pid)
            self.namespace_held = os.open(f"/proc/{self.compositor.pid}/ns/mnt", os.O_RDONLY)
            if kind != "weston":
                self.arrange()
                wait_until(lambda: all(self.shows_desktop(n) for n in self.outputs()),
                           what=f"{kind}'s desktop on every output")
        except BaseException:
            self.close()
            raise

    def launch(self, debug):
        log = open(self.log_path, "wb")
        try:
            if self.kind == "weston":
                width, height = self.sizes[0]
                argv = [*self.prefix, "env", "-i", *self.assignments(), "weston",
                        "--backend=headless-backend.so", "--use-pixman", f"--width={width}",
                        f"--height={height}", "--idle-time=0", "--no-config"]
            else:
                command = self.wlroots_command(debug)
                # The X server is the compositor's alone: its clients see only the compositor.
                display = [f"DISPLAY={self.x_server.display}"] if self.x_server else []
                argv = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child",
                        "--propagation", "private", "sh", "-c", ENTER_TREE, "sh", ROOT,
                        self.home, str(self.uid), str(self.gid), self.x_socket(), "env", "-i",
                        *self.assignments(), *display, *command]
            return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True, preexec_fn=die_with_parent)
        finally:
            log.close()

    def x_socket(self):
        if not self.x_server:
            return ""
        return "/tmp/.X11-unix/X" + self.x_server.display.lstrip(":")

    def wlroots_command(self, debug):
        # labwc gets one output more than asked, held back, so that one can be added later.
        outputs = str(len(self.sizes) + (self.kind == "labwc"))
        if self.x_server:
            self.env.update(WLR_BACKENDS="x11", WLR_X11_OUTPUTS=outputs)
        else:
            self.env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                            WLR_HEADLESS_OUTPUTS=outputs)
        self.env["WLR_RENDERER"] = "pixman"
        # A picture, not a colour: given a colour, swaybg sends one pixel for the compositor to
        # stretch, which labwc's software renderer smears into a gradient.
        picture = os.path.join(self.home, "desktop.png")
        write_png(picture, DESKTOP)
        background = f"swaybg -o '*' -m tile -i '{picture}'"
        if self.kind == "sway":
            config = os.path.join(self.home, "sway.conf")
            with open(config, "w") as f:
                f.write(f"xwayland disable\noutput * bg {hex_colour(DESKTOP)} solid_color\n"
                        "default_border none\ndefault_floating_border none\n")
            return ["sway", "-c", config, *(["-d"] if debug else [])]
        write_blank_cursors(os.path.join(self.home, "icons"))
        self.env.update(XCURSOR_PATH=os.path.join(self.home, "icons"), XCURSOR_THEME="blank")
        return ["labwc", "-s", background, *(["-d"] if debug else [])]

    def assignments(self):
        return [f"{k}={v}" for k, v in self.env.items()]

    def serve(self, debug):
        """Starts the compositor and returns the name of its socket. One that ends before it
        serves without a word, as labwc now and then does on a loaded machine, before any
        program of ours has run, is started once more."""
        for attempt in (1, 2):
            self.compositor = self.launch(debug)
            try:
                return self.wait_for_socket()
            except CompositorEnded:
                if attempt == 2 or self.log():
                    raise

    def wait_for_socket(self):
        def socket():
            if self.compositor.poll() is not None:
                raise CompositorEnded(f"{self.kind} ended with status {self.compositor.returncode}:"
                                      f" {self.log()[-2000:]}")
            names = [os.path.basename(p) for p in glob.glob(self.runtime + "/wayland-*")
                     if not p.endswith(".lock")]
            return names[0] if names else None
        return wait_until(socket, what=f"{self.kind}'s socket")

    def log(self):
        """What the compositor has written so far."""
        with open(self.log_path, errors="replace") as f:
            return f.read()

    # Outputs.

    def randr(self, *args, check=True):
        return self.inside(["wlr-randr", *args], check=check)

    def output_states(self):
        """Every output the compositor has, held back or not: name -> its wlr-randr record."""
        return {o["name"]: o for o in json.loads(self.randr("--json"))}

    def outputs(self):
        """The outputs in the layout: name -> (x, y, width, height) in logical pixels."""
        found = {}
        for name, o in self.output_states().items():
            if o["enabled"]:
                mode = next(m for m in o["modes"] if m["current"])
                scale = o.get("scale", 1.0)
                found[name] = (o["position"]["x"], o["position"]["y"],
                               round(mode["width"] / scale), round(mode["height"] / scale))
        return found

    def arrange(self):
        names = sorted(wait_until(self.output_states, what=f"{self.kind}'s outputs"))
        if len(names) > len(self.sizes):
            self.spare = names.pop()
        args, x, wanted = [], 0, {}
        for name, (width, height) in zip(names, self.sizes):
            args += ["--output", name, "--custom-mode", f"{width}x{height}", "--pos", f"{x},0"]
            wanted[name] = (x, 0, width, height)
            x += width
        if self.spare:
            args += ["--output", self.spare, "--off"]
        self.randr(*args)
        wait_until(lambda: self.outputs() == wanted, what="the outputs' sizes")

    def add_output(self):
        """Plugs in one more output, right of the others; returns its name once it shows."""
        before = self.outputs()
        right = max(x + w for x, _, w, _ in before.values())
        if self.kind == "sway":
            self.swaymsg("create_output")
        elif self.spare:
            name, self.spare = self.spare, None
            self.randr("--output", name, "--on", "--custom-mode", "800x600", "--pos", f"{right},0")
        else:
            raise AssertionError(f"{self.kind} has no output left to add")
        added = wait_until(lambda: set(self.outputs()) - set(before), what="the new output")
        return added.pop()

    def remove_output(self, name):
        if self.kind == "sway":
            self.swaymsg(f"output {name} unplug")
        else:
            self.randr("--output", name, "--off")
        wait_until(lambda: name not in self.outputs(), what=f"{name} to go")

    def set_scale(self, name, scale):
        """Gives an output a scale: it keeps its pixels and shrinks in the layout."""
        self.randr("--output", name, "--scale", str(scale))
        wait_until(lambda: self.output_states()[name].get("scale") == scale,
                   what=f"{name} at scale {scale}")

    def power(self, on):
        """Powers every output on or off, as an idle daemon does (sway only)."""
        self.swaymsg(f"output * power {'on' if on else 'off'}")
        wait_until(lambda: all(o["power"] == on for o in json.loads(
            self.swaymsg("-t", "get_outputs", "-r"))), what=f"the outputs powered {on}")
        if on:
            wait_until(self.drawing_again, what="the outputs to draw again")

    def drawing_again(self):
        """sway's headless outputs may fail their first frame after power on and then draw
        nothing more until an output is set again: each is set until it gives a screenshot."""
        self.swaymsg("output * enable")
        for output in self.outputs():
            try:
                subprocess.run([*self.prefix, "grim", "-o", output, "-t", "ppm", "-"],
                               env=self.env, capture_output=True, timeout=3)
            except subprocess.TimeoutExpired:
                return False
        return True

    def set_keyboard_layout(self, layout):
        """The layout of the compositor's own keyboards: sway's input settings, or labwc's
        environment file, which labwc reads again when told to reconfigure (SIGHUP). labwc
        takes it a moment later."""
        if self.kind == "sway":
            self.swaymsg(f"input type:keyboard xkb_layout {layout}")
            return
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "labwc")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "environment"), "w") as f:
            f.write(f"XKB_DEFAULT_LAYOUT={layout}\n")
        for path in (self.env["XDG_CONFIG_HOME"], folder, os.path.join(folder, "environment")):
            os.chown(path, self.uid, self.gid)
        labwc = [p for p in tree_of(self.compositor.pid) if command_name(p) == "labwc"]
        os.kill(labwc[0], signal.SIGHUP)

    def swaymsg(self, *args):
        sockets = glob.glob(self.runtime + "/sway-ipc.*.sock")
        if self.kind != "sway" or not sockets:
            raise AssertionError(f"swaymsg needs sway's socket ({self.kind})")
        return self.inside(["env", f"SWAYSOCK={sockets[0]}", "swaymsg", *args], check=True)

    # Screens.

    def screenshot(self, output):
        """One output's picture, in its own pixels."""
        done = subprocess.run([*self.prefix, "grim", "-o", output, "-t", "ppm", "-"],
                              env=self.env, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f"grim -o {output}: {done.stderr.decode(errors='replace')}")
        return read_ppm(done.stdout)

    def screenshots(self):
        return {name: self.screenshot(name) for name in self.outputs()}

    def keep_screenshots(self, name):
        """Keeps a PNG of each output among the test's artefacts; returns their paths."""
        os.makedirs(ARTEFACTS, exist_ok=True)
        paths = []
        for output in self.outputs():
            png = subprocess.run([*self.prefix, "grim", "-o", output, "-"], env=self.env,
                                 capture_output=True, timeout=30).stdout
            paths.append(os.path.join(ARTEFACTS, f"{name}-{self.kind}-{output}.png"))
            with open(paths[-1], "wb") as f:
                f.write(png)
        return paths

    def shows_desktop(self, output, also=()):
        """The desktop's colour, or the colours given, everywhere on the output but for a
        window's text and cursor."""
        allowed = {DESKTOP, *also}
        pixels = [p for _, _, p in self.screenshot(output).pixels(step=8)]
        return sum(p not in allowed for p in pixels) <= len(pixels) // 100

    def shows_colour(self, output, colour):
        """Whether a fair part of the output has this colour."""
        pixels = [p for _, _, p in self.screenshot(output).pixels(step=16)]
        return pixels.count(colour) > len(pixels) // 10

    # Clients.

    def start(self, argv, env=None, stderr=subprocess.PIPE):
        """A client of the session as the user; killed, with what it started, by close()."""
        child = subprocess.Popen([*self.prefix, *argv], env=env or self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=stderr, start_new_session=True)
        self.children.append(child)
        return child

    def call(self, argv, check=False):
        done = subprocess.run([*self.prefix, *argv], env=self.env, capture_output=True,
                              text=True, timeout=30)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} failed: {done.stderr}")
        return done.stdout

    def inside(self, argv, check=False):
        """Runs one of the tree's tools as the user, in the compositor's namespace."""
        done = subprocess.run(
            ["nsenter", "-t", str(self.compositor.pid), "-m", "--", "chroot",
             f"--userspec={self.uid}:{self.gid}", f"--groups={self.gid}", ROOT, "env", "-i",
             *self.assignments(), *argv], capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} failed: {done.stderr}")
        return done.stdout if done.returncode == 0 else ""

    def type(self, text):
        # A virtual keyboard's first key may come before the compositor has taken its keymap:
        # wtype waits a moment after sending the keymap.
        self.call(["wtype", "-s", "200", text], check=True)

    def key(self, *names):
        self.call(["wtype", "-s", "200", *(a for n in names for a in ("-k", n))], check=True)

    def session_window(self):
        """A terminal of the session's own colour that keeps every key it gets in a file;
        returns the file's path once the window shows."""
        typed = os.path.join(self.home, "typed")
        self.start(["foot", "-o", f"colors.background={hex_colour(SESSION_WINDOW)[1:]}",
                    "-o", "csd.preferred=none",
                    "sh", "-c", f"stty raw -echo && exec cat > '{typed}'"])
        wait_until(lambda: any(self.shows_colour(o, SESSION_WINDOW) for o in self.outputs()),
                   what="the session window")
        wait_until(lambda: os.path.exists(typed), what="the session window's shell")
        return typed

    def close(self):
        for child in self.children:
            self.end(child, signal.SIGKILL)
        if getattr(self, "compositor", None):
            self.end(self.compositor, signal.SIGTERM)
            # Clients the compositor started in sessions of their own, still in its namespace.
            if self.namespace and self.namespace != mount_namespace(os.getpid()):
                for pid in processes_in(self.namespace):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass  # it ended by itself meanwhile
                wait_until(lambda: not processes_in(self.namespace),
                           what=f"{self.kind}'s clients to end")
        if self.namespace_held is not None:
            os.close(self.namespace_held)
            self.namespace_held = None
        shutil.rmtree(self.home, ignore_errors=True)

    @staticmethod
    def end(child, sig):
        if child.poll() is None:
            try:
                os.killpg(child.pid, sig)
            except ProcessLookupError:
                pass
            try:
                child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
        for stream in (child.stdout, child.stderr):
            if stream:
                stream.close()


@unittest.skipUnless(os.geteuid() == 0, "makes a user of the machine and enters a tree")
class WaylandTest(unittest.TestCase):
    """A compositor of a user made for the test, and the program where that user can run it."""

    COMPOSITOR = None
    DEBUG = False  # the compositor's full log, as sway's -d writes it
    PASSWORD = "Salz7-Meer_weit"

    def setUp(self):
        if self.COMPOSITOR != "weston":
            require_tree()
        self.user = TestUser(self.PASSWORD)
        self.addCleanup(self.user.remove)
        self.wl = Compositor(self.COMPOSITOR, self.user.name, debug=self.DEBUG)
        self.addCleanup(self.wl.close)
        self.bin = program_folder(self, "dintels-wl-bin-")
        self.exe = os.path.join(self.bin, "dintels")
