"""A bus of the system's kind with the login manager's stand-in on it, for the session tools
that take a sleep inhibitor and lock on its word (xss-lock, swayidle)."""

import os
import shutil
import subprocess
import tempfile

from harness import wait_until


class FakeLogind:
    """The bus and the stand-in, which knows one session, the user's; both end with the test."""

    def __init__(self, test, user):
        self.folder = tempfile.mkdtemp(prefix="dintels-bus-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        os.chmod(self.folder, 0o755)
        config = os.path.join(self.folder, "bus.conf")
        socket = os.path.join(self.folder, "socket")
        with open(config, "w") as f:
            f.write(f"""<busconfig><type>system</type><listen>unix:path={socket}</listen>
<auth>EXTERNAL</auth><policy context="default"><allow user="*"/><allow own="*"/>
<allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>""")
        self.address = f"unix:path={socket}"
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.children = [subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        test.addCleanup(self.close)
        wait_until(lambda: os.path.exists(socket), what="the bus")
        # Debian's own Python has the mock's module, whichever Python runs the tests.
        self.children.append(subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: self.call("org.freedesktop.DBus.Introspectable.Introspect",
                                     check=False), what="the login manager's stand-in")
        self.session = "/org/freedesktop/login1/session/c1"
        self.mock("AddSession", "string:c1", "string:seat0", f"uint32:{user.uid}",
                  f"string:{user.name}", "boolean:true")
        self.mock("AddMethod", "string:org.freedesktop.login1.Manager",
                  "string:GetSessionByPID", "string:u", "string:o",
                  f'string:ret = dbus.ObjectPath("{self.session}")')
        self.mock("AddMethod", "string:org.freedesktop.login1.Manager", "string:GoToSleep",
                  "string:", "string:",
                  'string:self.EmitSignal("org.freedesktop.login1.Manager", '
                  '"PrepareForSleep", "b", [True])')

    def call(self, method, *args, path="/org/freedesktop/login1", check=True):
        done = subprocess.run(["dbus-send", f"--bus={self.address}", "--print-reply",
                               "--dest=org.freedesktop.login1", path, method, *args],
                              capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise AssertionError(f"{method}: {done.stderr}")
        return done.returncode == 0 and done.stdout

    def mock(self, method, *args):
        return self.call(f"org.freedesktop.DBus.Mock.{method}", *args)

    def inhibitors(self):
        return self.call("org.freedesktop.login1.Manager.ListInhibitors").count("struct {")

    def close(self):
        for child in reversed(self.children):
            child.terminate()
            child.wait()
