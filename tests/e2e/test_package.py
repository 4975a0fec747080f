"""The Debian package as dpkg-buildpackage makes it from a copy of the tree: its fields, its
files, lintian's verdict, and dpkg installing and purging it in a scratch root (with a package
database of its own that holds just what the package depends on), never in /: what the machine
itself has installed changes nothing.

The build skips the unit tests (DEB_BUILD_OPTIONS=nocheck): the suite runs them already."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from layout import (FILES, HACK_LINK, PAM_SERVICE, SOURCE, check_pam_service,
                    check_screensaver_entry, installed_under_usr, project_version, read)


def run(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{argv} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done.stdout


def package_names(depends):
    """The packages a Depends field names, without versions; alternatives count too."""
    return {re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", alternative).group(1)
            for clause in depends.split(",") for alternative in clause.split("|")}


def status_for(depends, arch):
    """A dpkg status database that holds, installed, the first package of every clause of a
    Depends field, at the version the clause asks for (or a version that satisfies it)."""
    entries = []
    for clause in depends.split(","):
        alternative = clause.split("|")[0]
        name, relation, version = re.match(
            r"\s*([a-z0-9][a-z0-9+.-]*)(?::any)?\s*(?:\((<<|<=|=|>=|>>)\s*([^)]+)\))?",
            alternative).groups()
        version = {None: "1", "<<": "0", ">>": f"{version}+1"}.get(relation, version)
        entries.append(f"Package: {name}\nStatus: install ok installed\nPriority: optional\n"
                       f"Architecture: {arch}\nMulti-Arch: same\nVersion: {version.strip()}\n"
                       f"Description: stands in for {name}\n")
    return "\n".join(entries)


def copy_tree(folder):
    """The files git knows or would add, as a fresh clone of the tree as it is would hold."""
    listed = run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                  "--exclude-standard"]).split("\0")
    for name in filter(None, listed):
        source = os.path.join(SOURCE, name)
        if os.path.lexists(source) and not name.startswith(("build/", "obj-")):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(folder, name), follow_symlinks=False)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        tree = os.path.join(cls.folder.name, "dintels")
        copy_tree(tree)
        env = dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck parallel={os.cpu_count() or 2}")
        for name in ("CI", "MAKEFLAGS", "DESTDIR"):
            env.pop(name, None)
        run(["dpkg-buildpackage", "-us", "-uc", "-b", "-Pnocheck"], cwd=tree, env=env)
        arch = run(["dpkg", "--print-architecture"]).strip()
        cls.name = f"dintels_{project_version()}_{arch}"
        cls.deb = os.path.join(cls.folder.name, cls.name + ".deb")
        cls.changes = os.path.join(cls.folder.name, cls.name + ".changes")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_fields_name_the_version_a_real_maintainer_and_the_licence(self):
        arch = run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(self.field("Package"), "dintels")
        self.assertEqual(self.field("Version"), project_version())
        self.assertEqual(self.field("Architecture"), arch)
        maintainer = self.field("Maintainer")
        self.assertRegex(maintainer, r"^[^<>]+ <[^<>@ ]+@[a-z0-9.-]+\.[a-z]{2,}>$")
        self.assertNotRegex(maintainer, r"@(localhost|[^>]*\.(invalid|example|local|test))>")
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
        entries = {}
        for line in run(["dpkg-deb", "-c", self.deb]).splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            entries[path] = mode
        files = {p for p, m in entries.items() if m.startswith("-")}
        # A native package's changelog is the project's own.
        debian_own = {"./usr/share/doc/dintels/changelog.gz"}
        self.assertEqual(files - debian_own, {"." + installed_under_usr(f) for f in FILES})
        self.assertLessEqual(debian_own, files)
        self.assertEqual(entries["./usr/bin/dintels"], "-rwxr-xr-x")
        links = {p for p, m in entries.items() if m.startswith("l")}
        self.assertEqual(links, {f"./usr/{HACK_LINK} -> ../../bin/dintels"})
        self.assertEqual(run(["dpkg-deb", "-I", self.deb, "conffiles"]).split(),
                         [f"/{PAM_SERVICE}"])

    def test_lintian_finds_no_error_and_no_warning(self):
        done = subprocess.run(["lintian", "--fail-on", "error,warning", self.changes],
                              capture_output=True, text=True)
        tags = [line for line in done.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((done.returncode, tags), (0, []), done.stdout + done.stderr)

    def test_dpkg_installs_it_into_a_scratch_root_and_purge_leaves_nothing(self):
        root = os.path.join(self.folder.name, "root")
        admin = os.path.join(root, "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        arch = run(["dpkg", "--print-architecture"]).strip()
        with open(os.path.join(admin, "status"), "w") as f:
            f.write(status_for(self.field("Depends"), arch))
        dpkg = ["dpkg", "--instdir", root, "--admindir", admin]
        if os.geteuid() != 0:
            dpkg.append("--force-not-root")
        # Dependencies are checked against that database: nothing is forced.
        run([*dpkg, "-i", self.deb])
        status = run(["dpkg-query", "--admindir", admin, "-W", "-f", "${Status} ${Version}",
                      "dintels"])
        self.assertEqual(status, f"install ok installed {project_version()}")
        for path in FILES:
            self.assertTrue(os.path.exists(root + installed_under_usr(path)), path)
        hack = os.path.join(root, "usr", HACK_LINK)
        self.assertEqual(os.path.realpath(hack), os.path.join(root, "usr/bin/dintels"))
        version = run([hack, "--version"])
        self.assertTrue(version.startswith(f"dintels {project_version()} "), version)
        self.assertIn("\nLicense: MIT\n", read(os.path.join(root, "usr/share/doc/dintels/copyright")))
        check_pam_service(self, os.path.join(root, PAM_SERVICE))
        check_screensaver_entry(
            self, os.path.join(root, "usr/share/applications/screensavers/dintels.desktop"))
        with gzip.open(os.path.join(root, "usr/share/man/man6/dintels.6.gz"), "rt") as page:
            self.assertIn(".TH DINTELS 6", page.read())

        run([*dpkg, "--purge", "dintels"])
        self.assertEqual(os.listdir(root), ["dpkg"], "dpkg --purge left something behind")
        done = subprocess.run(["dpkg-query", "--admindir", admin, "-W", "dintels"],
                              capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0, "the package is still known")


if __name__ == "__main__":
    unittest.main()
