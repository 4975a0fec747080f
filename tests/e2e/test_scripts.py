"""The helper scripts: test.sh's summary line over real ctest results."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
COUNT = os.path.join(SCRIPTS, "count_results.py")

# One test of every outcome ctest can report.
PROJECT = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.25)
    project(outcomes NONE)
    enable_testing()
    add_test(NAME passes COMMAND true)
    add_test(NAME also_passes COMMAND true)
    add_test(NAME fails COMMAND false)
    add_test(NAME skips COMMAND sh -c "exit 77")
    set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME cannot_run COMMAND /nonexistent/program)
    add_test(NAME times_out COMMAND sleep 30)
    set_tests_properties(times_out PROPERTIES TIMEOUT 0.2)
    add_test(NAME disabled COMMAND false)
    set_tests_properties(disabled PROPERTIES DISABLED ON)
    """)


class Results(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        source, build = (os.path.join(cls.folder.name, d) for d in ("source", "build"))
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True)
        cls.junit = os.path.join(cls.folder.name, "results.xml")
        subprocess.run(["ctest", "-j4", "--output-junit", cls.junit], cwd=build,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def count(self, *args):
        done = subprocess.run([sys.executable, COUNT, *args], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_summary_line_and_status_over_several_builds(self):
        cases = [
            # Skipped and disabled tests count as neither; a timeout or a missing program fails.
            ([self.junit], 1, "all: 2 passed, 3 failed\n"),
            ([self.junit, self.junit], 1, "all: 4 passed, 6 failed\n"),
            (["--failed", "1"], 1, "all: 0 passed, 1 failed\n"),
            ([os.path.join(self.folder.name, "missing.xml")], 1, "all: 0 passed, 1 failed\n"),
            ([], 0, "all: 0 passed, 0 failed\n"),
        ]
        for args, status, line in cases:
            self.assertEqual(self.count(*args), (status, line), args)

    def test_all_passing_exits_zero(self):
        passing = os.path.join(self.folder.name, "passing.xml")
        with open(passing, "w") as f:
            f.write('<testsuite tests="2"><testcase name="a" status="run"/>'
                    '<testcase name="b" status="run"/></testsuite>')
        self.assertEqual(self.count(passing, passing), (0, "all: 4 passed, 0 failed\n"))


if __name__ == "__main__":
    unittest.main()
