"""What cmake --install lays out and uninstall removes, and the command line's answers."""

import os
import re
import signal
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import wait_until
from layout import (ENVIRONMENT, FILES, HACK_LINK, PAM_SERVICE, SOURCE, check_pam_service,
                    check_screensaver_entry, icon_differences, manual_problems, project_version,
                    read)

BUILD = os.environ["DINTELS_BUILD"]


def install(prefix, build=BUILD, *args):
    subprocess.run(["cmake", "--install", build, "--prefix", prefix, *args], check=True,
                   capture_output=True)


def left_under(prefix):
    """Every file and link under a folder; folders alone do not count."""
    return sorted(os.path.relpath(os.path.join(top, name), prefix)
                  for top, dirs, files in os.walk(prefix)
                  for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))])


class InstallTree(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.prefix = folder.name

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_every_file_is_there_and_the_hack_link_runs(self):
        install(self.prefix)
        self.assertEqual(left_under(self.prefix), sorted(FILES + (HACK_LINK,)))
        manifest = read(os.path.join(BUILD, "install_manifest.txt")).split()
        self.assertEqual(sorted(manifest), sorted(self.path(p) for p in FILES + (HACK_LINK,)))
        hack = self.path(HACK_LINK)
        self.assertEqual(os.readlink(hack), "../../bin/dintels")
        done = subprocess.run([hack, "--version"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0)
        self.assertIn(f"dintels {project_version()} (SCRNSAVE :Dintels)", done.stdout)
        self.check_copyright(self.path("share/doc/dintels/copyright"))
        self.check_desktop_entry(self.path("share/applications/dintels-settings.desktop"))
        check_screensaver_entry(self, self.path("share/applications/screensavers/dintels.desktop"))
        check_pam_service(self, self.path(PAM_SERVICE))
        self.check_manual(self.path("share/man/man6/dintels.6"))
        self.check_icons(self.path("share/icons/hicolor"))
        config = ElementTree.parse(self.path("share/xscreensaver/config/dintels.xml"))
        root = config.getroot()
        self.assertEqual(root.tag, "screensaver")
        self.assertEqual(root.get("name"), "dintels")
        self.assertEqual(root.get("_label"), "Dintels")
        self.assertEqual(root.find("command").get("arg"), "--root")
        self.check_description(root)
        self.check_config_options(self.path("bin/dintels"), root)

    def test_uninstall_removes_every_file_and_link(self):
        install(self.prefix)
        install(self.prefix)  # a second install over the first, link and all
        self.assertEqual(os.readlink(self.path(HACK_LINK)), "../../bin/dintels")
        done = subprocess.run(["cmake", "--build", BUILD, "--target", "uninstall"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(left_under(self.prefix), [])
        for folder in ("share/dintels", "share/doc/dintels"):
            self.assertFalse(os.path.exists(self.path(folder)), folder)
        done = subprocess.run(["cmake", "--build", BUILD, "--target", "uninstall"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, "a second uninstall finds nothing to do")

    def test_uninstall_after_a_staged_install_removes_the_staged_files(self):
        # A package build installs so, and the manifest then lists the bare prefix. A prefix
        # that does not exist keeps a faulty uninstall away from real files.
        stage, prefix = self.path("stage"), f"/nonexistent-dintels-{os.getpid()}"
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True, env=dict(os.environ, DESTDIR=stage))
        self.assertEqual(left_under(stage),
                         sorted(f"{prefix[1:]}/{p}" for p in FILES + (HACK_LINK,)))
        subprocess.run(["cmake", "--build", BUILD, "--target", "uninstall"], check=True,
                       capture_output=True, env={k: v for k, v in os.environ.items()
                                                 if k != "DESTDIR"})
        self.assertEqual(left_under(stage), [])

    def test_the_pam_service_goes_to_etc_under_the_prefix_usr(self):
        stage = self.path("stage")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                       capture_output=True, env=dict(os.environ, DESTDIR=stage))
        self.assertIn(PAM_SERVICE, left_under(stage))
        self.assertNotIn(f"usr/{PAM_SERVICE}", left_under(stage))
        manifest = read(os.path.join(BUILD, "install_manifest.txt")).split()
        self.assertIn(f"/{PAM_SERVICE}", manifest)

    def test_hack_link_follows_other_install_folders(self):
        build = self.path("build")
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DDINTELS_TESTS=OFF",
                        "-DDINTELS_BENCH=OFF", "-DCMAKE_INSTALL_BINDIR=games",
                        "-DCMAKE_INSTALL_LIBEXECDIR=lib/x86_64-linux-gnu"],
                       check=True, capture_output=True)
        install(self.path("usr"), build, "--component", "hack_link")
        link = self.path("usr/lib/x86_64-linux-gnu/xscreensaver/dintels")
        self.assertEqual(os.readlink(link), "../../../games/dintels")
        manifest = read(os.path.join(build, "install_manifest_hack_link.txt")).split()
        self.assertEqual(manifest, [link])

    def check_copyright(self, path):
        """A Debian copyright file naming the MIT licence, with LICENSE's own terms."""
        text = read(path)
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                        "copyright-format/1.0/\n"), text)
        licence = read(os.path.join(SOURCE, "LICENSE"))
        holder = re.search(r"^Copyright \(c\) (.*)$", licence, re.MULTILINE).group(1)
        self.assertIn(f"\nFiles: *\nCopyright: {holder}\nLicense: MIT\n", text)
        terms = text.split("\nLicense: MIT\n", 1)[1].splitlines()
        self.assertTrue(all(line.startswith(" ") for line in terms), terms)
        unfolded = "\n".join("" if line == " ." else line[1:] for line in terms)
        self.assertEqual(unfolded.strip(), licence[licence.index("Permission"):].strip())

    def check_desktop_entry(self, path):
        done = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        entry = read(path)
        for line in ("Exec=dintels /c", "Name=Dintels", "Icon=dintels",
                     "Keywords=screensaver;lock;"):
            self.assertIn(f"\n{line}\n", entry)

    def check_manual(self, path):
        self.assertEqual(manual_problems(path), "")
        page = read(path)
        title = re.search(r'^\.TH DINTELS 6 "([^"]*)" "([^"]*)"', page, re.MULTILINE)
        self.assertRegex(title.group(1), r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual(title.group(2), f"Dintels {project_version()}")
        for section in ("ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO", "COPYRIGHT"):
            self.assertRegex(page, rf"(?m)^\.SH {section}$")
        for name in ENVIRONMENT + ("control.ini", "control.hlp", "XDG_RUNTIME_DIR/dintels/",
                                   "MIT licence", "reset\\-minutes", "no\\-reset", "SIGTERM",
                                   "/etc/pam.d/dintels", "screensavers/dintels.desktop"):
            self.assertIn(name, page)
        for page_name in ("xscreensaver", "xss\\-lock", "xautolock"):
            self.assertIn(f".BR {page_name} (1)", page)

    def check_icons(self, hicolor):
        png, svg = hicolor + "/48x48/apps/dintels.png", hicolor + "/scalable/apps/dintels.svg"
        self.assertEqual(subprocess.run(["identify", "-format", "%w %h %[channels]", png],
                                        capture_output=True, text=True).stdout, "48 48 srgba")
        mean, worst = icon_differences(png, svg)
        self.assertLess(mean, 4.5, "the SVG does not look like the PNG")
        self.assertLess(worst, 20, "the SVG does not look like the PNG somewhere")

    def check_config_options(self, exe, root):
        """The panel at its defaults says what the saver does, and each of its states writes
        a command line that means what the panel shows.

        XScreenSaver's settings write a boolean's arg-set when it is checked and its arg-unset
        when not, and a number's arg (with % for its value) unless it is at its default; a
        box is unchecked at its defaults when it has an arg-set."""
        reset = root.find("boolean[@id='reset']")
        minutes = root.find("number[@id='minutes']")
        self.assertEqual(reset.get("_label"), "Reset terrain every N minutes")
        self.assertTrue(reset.get("arg-set"), "the box would be checked at its defaults")
        default = int(minutes.get("default"))
        low, high = int(minutes.get("low")), int(minutes.get("high"))
        self.assertEqual((low, high, default), (1, 65535, 10))
        # Read back, an unchecked box's words must not look like the number's.
        self.assertFalse(reset.get("arg-unset").startswith(minutes.get("arg").split()[0]))
        # The forms the unit tests of the options show to mean these minutes (0: never).
        meant = {("--root", "--no-reset"): 0, ("--root", "--reset-minutes", "10"): 10}
        for checked in (True, False):
            for value in (low, default, 25, high):
                args = [root.find("command").get("arg")]
                args += reset.get("arg-set" if checked else "arg-unset").split()
                if value != default:
                    args += minutes.get("arg").replace("%", str(value)).split()
                expected = value if checked else 0
                if value == default:
                    self.assertEqual(meant[tuple(args)], expected, args)
                elif checked:
                    self.assertEqual(args[-2:], ["--reset-minutes", str(value)], args)
                else:
                    self.assertEqual(args[:2], ["--root", "--no-reset"], args)
                done = subprocess.run([exe, *args, "--version"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, (args, done.stderr))

    def check_description(self, root):
        """It ends as stock hacks' do, with the author and the release's year."""
        text = " ".join(root.find("_description").text.split())
        year = re.search(r'set\(DINTELS_RELEASE_DATE "(\d{4})-', read(
            os.path.join(SOURCE, "CMakeLists.txt"))).group(1)
        self.assertTrue(text.endswith(f"Written by Velmorth; {year}."), text)
        self.assertIn("never reset", text)

class CommandLine(unittest.TestCase):
    EXE = os.environ["DINTELS_EXE"]

    def run_dintels(self, *args, cwd=None):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        return subprocess.run([self.EXE, *args], capture_output=True, text=True, env=env,
                              timeout=60, cwd=cwd)

    def test_help_and_version_in_long_and_short_spelling(self):
        for spelling in ("--help", "-h"):
            help_run = self.run_dintels(spelling)
            self.assertEqual((help_run.returncode, help_run.stderr), (0, ""), spelling)
            for text in ("/s", "/c", "--render", "--size", "--seed", "--ticks", "--heights",
                         "--memory-limit", "--root", "--window-id", "--window",
                         "--reset-minutes", "--no-reset", "-h, --help", "-V, --version",
                         "DINTELS_DATA_DIR", "DINTELS_DPI", "Exit status", "XDG_RUNTIME_DIR"):
                self.assertIn(text, help_run.stdout, spelling)
            self.assertTrue(all(len(line) <= 80 for line in help_run.stdout.splitlines()))
        for spelling in ("--version", "-V"):
            version = self.run_dintels(spelling)
            self.assertEqual(version.returncode, 0, spelling)
            first, licence = version.stdout.splitlines()
            self.assertEqual(first, f"dintels {project_version()} (SCRNSAVE :Dintels)")
            self.assertIn("MIT licence", licence)
            self.assertIn("The Dintels developers", licence)

    def test_bad_options_get_one_line_and_status_two(self):
        for args in (["--bogus"], ["--size", "0x5", "--render", "x.png"], ["--seed", "-1"],
                     ["--ticks", "many"], ["--window-id", "zz"], ["--heights", "h.pgm"],
                     ["--render"], ["--root", "--window"], ["/s", "/c"],
                     ["--render", "/nonexistent/dir/x.png"], ["--render", "--size", "8x8"],
                     ["--render", "x.png", "--size", "--ticks", "1"], ["--reset-minutes", "5"],
                     ["--root", "--reset-minutes", "65536"], ["--window", "--window-id", "5"],
                     ["--no-reset"], ["--root", "--no-reset=yes"], ["--Help"]):
            with tempfile.TemporaryDirectory() as folder:
                done = self.run_dintels(*args, cwd=folder)
                self.assertEqual(os.listdir(folder), [], args)
            self.assertEqual(done.returncode, 2, args)
            self.assertEqual(len(done.stderr.strip().splitlines()), 1, (args, done.stderr))
            self.assertEqual(done.stdout, "", args)

    def test_a_signal_during_a_render_removes_its_files_and_ends_it(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with tempfile.TemporaryDirectory() as folder:
                render = subprocess.Popen(
                    [self.EXE, "--render", "out.png", "--heights", "out.pgm", "--size", "2000x2000",
                     "--ticks", "1000000"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                wait_until(lambda: len(os.listdir(folder)) == 2, what="the temporary files")
                render.send_signal(number)
                render.wait(timeout=60)
                self.assertEqual(render.returncode, -number)
                self.assertEqual(os.listdir(folder), [], number)


if __name__ == "__main__":
    unittest.main()
