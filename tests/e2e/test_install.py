"""What cmake --install lays out, and the XScreenSaver config's fields."""

import os
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ["DINTELS_BUILD"]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def project_version():
    """The one version, as the project's CMakeLists.txt declares it."""
    text = open(os.path.join(SOURCE, "CMakeLists.txt")).read()
    return re.search(r"project\(dintels VERSION ([0-9.]+)", text).group(1)


class InstallTree(unittest.TestCase):
    def test_every_file_is_there_and_the_hack_link_runs(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                           capture_output=True)
            for path in ("bin/dintels", "libexec/xscreensaver/dintels", "share/man/man6/dintels.6",
                         "share/dintels/control.hlp", "share/applications/dintels-settings.desktop",
                         "share/xscreensaver/config/dintels.xml"):
                self.assertTrue(os.path.exists(os.path.join(prefix, path)), path)
            hack = os.path.join(prefix, "libexec/xscreensaver/dintels")
            self.assertTrue(os.path.islink(hack))
            done = subprocess.run([hack, "--version"], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0)
            self.assertIn("SCRNSAVE :Dintels", done.stdout)
            desktop = open(os.path.join(prefix, "share/applications/dintels-settings.desktop")).read()
            self.assertIn("\nExec=dintels /c\n", desktop)
            self.assertIn("\nName=Dintels\n", desktop)
            config = ElementTree.parse(os.path.join(prefix, "share/xscreensaver/config/dintels.xml"))
            root = config.getroot()
            self.assertEqual(root.tag, "screensaver")
            self.assertEqual(root.get("name"), "dintels")
            self.assertEqual(root.get("_label"), "Dintels")
            self.assertEqual(root.find("command").get("arg"), "--root")
            self.assertTrue(root.find("_description").text.strip())
            self.check_config_options(os.path.join(prefix, "bin/dintels"), root)

    def check_config_options(self, exe, root):
        """Every command line XScreenSaver's settings can write from the options is accepted.

        They write a boolean's arg-unset when it is unchecked, and a number's arg (with % for
        its value) unless it is at its default."""
        reset = root.find("boolean[@id='reset']")
        minutes = root.find("number[@id='minutes']")
        self.assertEqual(reset.get("_label"), "Reset terrain every N minutes")
        self.assertEqual(reset.get("arg-unset"), "--reset-minutes 0")
        self.assertEqual(minutes.get("arg"), "--reset-minutes %")
        low, high = int(minutes.get("low")), int(minutes.get("high"))
        self.assertEqual((low, high), (1, 65535))
        for checked in (True, False):
            for value in (low, int(minutes.get("default")), high):
                args = [root.find("command").get("arg")]
                if not checked:
                    args += reset.get("arg-unset").split()
                if value != int(minutes.get("default")):
                    args += minutes.get("arg").replace("%", str(value)).split()
                done = subprocess.run([exe, *args, "--version"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, (args, done.stderr))


class CommandLine(unittest.TestCase):
    EXE = os.environ["DINTELS_EXE"]

    def run_dintels(self, *args):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        return subprocess.run([self.EXE, *args], capture_output=True, text=True, env=env, timeout=60)

    def test_help_and_version(self):
        help_run = self.run_dintels("--help")
        self.assertEqual(help_run.returncode, 0)
        for text in ("/s", "/c", "--render", "--size", "--seed", "--ticks", "--heights",
                     "--memory-limit", "--root", "--window-id", "--window", "--version"):
            self.assertIn(text, help_run.stdout)
        version = self.run_dintels("--version")
        self.assertEqual(version.returncode, 0)
        first, licence = version.stdout.splitlines()
        self.assertEqual(first, f"dintels {project_version()} (SCRNSAVE :Dintels)")
        self.assertIn("MIT licence", licence)
        self.assertIn("The Dintels developers", licence)

    def test_bad_options_get_one_line_and_status_two(self):
        for args in (["--bogus"], ["--size", "0x5", "--render", "x.png"], ["--seed", "-1"],
                     ["--ticks", "many"], ["--window-id", "zz"], ["--heights", "h.pgm"],
                     ["--render"], ["--root", "--window"], ["/s", "/c"],
                     ["--render", "/nonexistent/dir/x.png"]):
            done = self.run_dintels(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertEqual(len(done.stderr.strip().splitlines()), 1, (args, done.stderr))
            self.assertEqual(done.stdout, "", args)


if __name__ == "__main__":
    unittest.main()
