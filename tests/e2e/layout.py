"""What an installation holds, shared by the install and package tests, and checks of it."""

import os
import re
import subprocess

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Every file the program installs, under its prefix: etc/ is /etc under the prefix /usr.
FILES = (
    "bin/dintels",
    "libexec/dintels/dintels-guard",
    "share/man/man6/dintels.6",
    "share/dintels/control.hlp",
    "share/applications/dintels-settings.desktop",
    "share/applications/screensavers/dintels.desktop",
    "share/xscreensaver/config/dintels.xml",
    "share/doc/dintels/copyright",
    "share/icons/hicolor/48x48/apps/dintels.png",
    "share/icons/hicolor/scalable/apps/dintels.svg",
    "etc/pam.d/dintels",
)
HACK_LINK = "libexec/xscreensaver/dintels"
PAM_SERVICE = "etc/pam.d/dintels"


def installed_under_usr(path):
    """Where a file of FILES lies in the Debian package, which installs under /usr."""
    if path.startswith("etc/"):
        return "/" + path
    return "/usr/" + path + (".gz" if path.startswith("share/man/") else "")


ENVIRONMENT = ("XSCREENSAVER_WINDOW", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
               "XSS_SLEEP_LOCK_FD", "DINTELS_DPI", "DINTELS_DATA_DIR")


def read(path):
    with open(path) as f:
        return f.read()


def project_version():
    """The one version, as the project's CMakeLists.txt declares it."""
    text = read(os.path.join(SOURCE, "CMakeLists.txt"))
    return re.search(r"project\(dintels VERSION ([0-9.]+)", text).group(1)


def rgba(path, size=None):
    """An image's pixels as RGBA bytes; an SVG is drawn at size x size first."""
    if path.endswith(".svg"):
        path = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), path],
                              capture_output=True, check=True).stdout
        argv, data = ["convert", "png:-", "-depth", "8", "rgba:-"], path
    else:
        argv, data = ["convert", path, "-depth", "8", "rgba:-"], None
    return subprocess.run(argv, input=data, capture_output=True, check=True).stdout


def icon_differences(png, svg, size=48, block=4):
    """The mean difference per pixel and the largest over block x block squares, in grey
    levels of premultiplied colour and in alpha, between the PNG and the SVG drawn."""
    a, b = rgba(png), rgba(svg, size)
    assert len(a) == len(b) == size * size * 4, (len(a), len(b))

    def channels(data, i):
        alpha = data[i + 3]
        return [data[i + k] * alpha / 255 for k in range(3)] + [alpha]

    signed = [[x - y for x, y in zip(channels(a, 4 * i), channels(b, 4 * i))]
              for i in range(size * size)]
    mean = sum(max(abs(d) for d in p) for p in signed) / len(signed)
    worst = 0
    for top in range(0, size, block):
        for left in range(0, size, block):
            cells = [signed[y * size + x] for y in range(top, top + block)
                     for x in range(left, left + block)]
            worst = max(worst, *(abs(sum(c[k] for c in cells)) / len(cells) for k in range(4)))
    return mean, worst


def manual_problems(path):
    """What groff warns about in the manual page; empty when it is clean."""
    done = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", path], capture_output=True,
                          text=True)
    return done.stderr.strip() or ("" if done.returncode == 0 else f"status {done.returncode}")


def check_pam_service(test, path):
    """The PAM service of the lock: a comment, then the system's login checks, as Debian's
    screen lockers have it."""
    lines = read(path).splitlines()
    test.assertTrue(lines[0].startswith("# "), lines)
    test.assertEqual(lines[1:], ["@include common-auth"])


def check_screensaver_entry(test, path):
    """MATE's screen saver entry: valid, hidden from other desktops' menus, running the hack."""
    done = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    test.assertEqual(done.returncode, 0, done.stdout + done.stderr)
    # Only the hint every screen saver entry gets: Screensaver is not a main category.
    test.assertNotRegex(done.stdout + done.stderr, r"(error|warning):")
    entry = read(path)
    for line in ("[Desktop Entry]", "Type=Application", "Name=Dintels", "Exec=dintels --root",
                 "TryExec=dintels", "Categories=Screensaver;", "OnlyShowIn=MATE;"):
        test.assertIn(f"{line}\n", entry)
