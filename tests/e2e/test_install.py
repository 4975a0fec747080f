"""What cmake --install lays out, and the XScreenSaver config's fields."""

import os
import signal
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import wait_until

BUILD = os.environ["DINTELS_BUILD"]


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


class CommandLine(unittest.TestCase):
    EXE = os.environ["DINTELS_EXE"]

    def run_dintels(self, *args, cwd=None):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        return subprocess.run([self.EXE, *args], capture_output=True, text=True, env=env,
                              timeout=60, cwd=cwd)

    def test_help_and_version(self):
        help_run = self.run_dintels("--help")
        self.assertEqual(help_run.returncode, 0)
        for text in ("/s", "/c", "--render", "--size", "--seed", "--ticks", "--heights",
                     "--memory-limit", "--root", "--window-id", "--window", "--version"):
            self.assertIn(text, help_run.stdout)
        version = self.run_dintels("--version")
        self.assertEqual((version.returncode, version.stdout), (0, "dintels 1.0 (SCRNSAVE :Dintels)\n"))

    def test_bad_options_get_one_line_and_status_two(self):
        for args in (["--bogus"], ["--size", "0x5", "--render", "x.png"], ["--seed", "-1"],
                     ["--ticks", "many"], ["--window-id", "zz"], ["--heights", "h.pgm"],
                     ["--render"], ["--root", "--window"], ["/s", "/c"],
                     ["--render", "/nonexistent/dir/x.png"], ["--render", "--size", "8x8"],
                     ["--render", "x.png", "--size", "--ticks", "1"]):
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
