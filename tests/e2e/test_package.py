"""The Debian package as cpack makes it: its fields, its files, and dpkg installing and
removing it in a scratch root (with a copy of the system's package database), never in /."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from layout import FILES, HACK_LINK, project_version, read

BUILD = os.environ["DINTELS_BUILD"]


def run(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{argv} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done.stdout


def package_names(depends):
    """The packages a Depends field names, without versions; alternatives count too."""
    return {re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", alternative).group(1)
            for clause in depends.split(",") for alternative in clause.split("|")}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        out = os.path.join(cls.folder.name, "out")
        run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
             "-B", out], cwd=BUILD)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(out, debs[0])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_fields_name_the_version_the_maintainer_and_the_licence(self):
        arch = run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(os.path.basename(self.deb), f"dintels_{project_version()}-1_{arch}.deb")
        self.assertEqual(self.field("Package"), "dintels")
        self.assertEqual(self.field("Version"), f"{project_version()}-1")
        self.assertEqual(self.field("Architecture"), arch)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        summary, *body = self.field("Description").splitlines()
        self.assertEqual(summary, "screen saver that slowly craters a grey terrain")
        self.assertTrue(all(line.startswith(" ") and len(line) <= 80 for line in body), body)
        self.assertIn("MIT licence", " ".join(body))

    def test_depends_come_from_the_linked_libraries(self):
        depends = self.field("Depends")
        self.assertLessEqual({"libc6", "libpng16-16", "libfontconfig1", "libfreetype6", "libxcb1",
                              "libxcb-shm0", "libxcb-randr0", "libxcb-xkb1", "libxkbcommon0",
                              "libxkbcommon-x11-0", "xkb-data"}, package_names(depends))
        self.assertFalse({"libsdl2-2.0-0", "libx11-6"} & package_names(depends), depends)
        self.assertRegex(depends, r"libc6 \(>= [0-9.]+\)", "dpkg-shlibdeps gave no versions")

    def test_contents_are_the_installed_files_owned_by_root(self):
        listing = run(["dpkg-deb", "-c", self.deb]).splitlines()
        entries = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            entries[path] = mode
        files = {p for p, m in entries.items() if m.startswith("-")}
        self.assertEqual(files, {f"./usr/{f}" for f in FILES})
        self.assertEqual(entries["./usr/bin/dintels"], "-rwxr-xr-x")
        links = {p for p, m in entries.items() if m.startswith("l")}
        self.assertEqual(links, {f"./usr/{HACK_LINK} -> ../../bin/dintels"})

    def test_dpkg_installs_it_into_a_scratch_root_and_removes_every_trace(self):
        root = os.path.join(self.folder.name, "root")
        admin = os.path.join(root, "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        shutil.copy("/var/lib/dpkg/status", os.path.join(admin, "status"))
        dpkg = ["dpkg", "--instdir", root, "--admindir", admin]
        if os.geteuid() != 0:
            dpkg.append("--force-not-root")
        # Dependencies are checked against the copied database: nothing is forced.
        run([*dpkg, "-i", self.deb])
        status = run(["dpkg-query", "--admindir", admin, "-W", "-f", "${Status} ${Version}",
                      "dintels"])
        self.assertEqual(status, f"install ok installed {project_version()}-1")
        for path in FILES + (HACK_LINK,):
            self.assertTrue(os.path.lexists(os.path.join(root, "usr", path)), path)
        hack = os.path.join(root, "usr", HACK_LINK)
        self.assertEqual(os.path.realpath(hack), os.path.join(root, "usr/bin/dintels"))
        version = run([hack, "--version"])
        self.assertTrue(version.startswith(f"dintels {project_version()} "), version)
        copyright = read(os.path.join(root, "usr/share/doc/dintels/copyright"))
        self.assertIn("\nLicense: MIT\n", copyright)

        run([*dpkg, "-r", "dintels"])
        self.assertEqual(os.listdir(root), ["dpkg"], "dpkg -r left something behind")
        done = subprocess.run(["dpkg-query", "--admindir", admin, "-W", "dintels"],
                              capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0, "the package is still known")


if __name__ == "__main__":
    unittest.main()
