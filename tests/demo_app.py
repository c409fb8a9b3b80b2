"""An application client for the process tests: a copy of this Python
interpreter installed as <root>/Applications/Demo.app/Demo, running
tests/gxclient.py.

The daemon names a client by its pinned executable, so only a process started
from the copy inside the bundle is "com.zarvo.demo"; this test process itself
stays a bare executable. The application is announced through gx-apps, and
its prompts are answered through gx-alert.
"""
import os
import plistlib
import queue
import shutil
import subprocess
import sys
import threading
import time

BINARY_DIR = os.environ.get("GX_BINARY_DIR", "build")
GX_APPS = os.path.join(BINARY_DIR, "tools", "gx-apps", "gx-apps")
GX_ALERT = os.path.join(BINARY_DIR, "tools", "gx-alert", "gx-alert")
CLIENTS_TOOL = os.path.join(BINARY_DIR, "tests", "tools", "gx_clients_tool")
TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
GXCLIENT = os.path.join(TESTS_DIR, "gxclient.py")

BUNDLE_ID = "com.zarvo.demo"
DISPLAY_NAME = "Demo"
PURPOSE = "Shows where you are"

# Stored "Authorization" masks of the clients store.
STORED_DENIED, STORED_WHEN_IN_USE = 1, 2

# Started by the application binary: waits for one line on stdin (so that the
# test can post the launch with the real pid first), then runs the client.
_LAUNCHER = "import sys; sys.stdin.readline(); sys.path.insert(0, sys.argv[1]); import gxclient; " \
            "sys.exit(gxclient.main(sys.argv[2:]))"
# One registration on a fresh connection: prints the status number.
_REGISTER_ONCE = "import sys; sys.path.insert(0, sys.argv[1]); import gxclient; " \
                 "c = gxclient.GXClient(sys.argv[2]); c.register(); " \
                 "print(c.wait_for(gxclient.STATUS_MESSAGE)[0]['kGXConnectionMessageStatusKey'])"


def run_tool(env, *args):
    run = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), run.returncode, run.stderr))
    return run.stdout


def seed_authorization(env, bundle_id, status):
    """Stores an authorization through the client manager itself, before the daemon runs."""
    tool = subprocess.Popen([CLIENTS_TOOL], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        answers = tool.communicate("authorize %s %d\nshutdown\n" % (bundle_id, status), timeout=30)[0]
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    if tool.returncode != 0 or answers.split() != ["ok", "ok"]:
        raise AssertionError("gx_clients_tool: %r (exit %s)" % (answers, tool.returncode))


def read_store(root):
    with open(os.path.join(root, "var/mobile/Library/Caches/geofixd/clients.plist"), "rb") as f:
        return plistlib.load(f)


def pending_alert_files(root):
    folder = os.path.join(root, "run", "alerts")
    if not os.path.isdir(folder):
        return []
    # Files are written under a hidden name and renamed into place.
    return sorted(name for name in os.listdir(folder) if name.endswith(".plist") and not name.startswith("."))


def wait_for_alerts(root, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        files = pending_alert_files(root)
        if files or time.monotonic() > deadline:
            return files
        time.sleep(0.02)


def parse_alert_list(text):
    """gx-alert list output as {identifier: {field: text}}."""
    alerts = {}
    current = None
    for line in text.splitlines():
        if not line.startswith("  "):
            current = alerts.setdefault(line, {})
        elif current is not None:
            field, _, value = line.strip().partition(": ")
            current[field] = value
    return alerts


class DemoApp:
    def __init__(self, root, env):
        self.root = root
        self.env = dict(env, PYTHONHOME=sys.base_prefix, PYTHONDONTWRITEBYTECODE="1")
        self.bundle = os.path.join(root, "Applications", "Demo.app")
        self.executable = os.path.join(self.bundle, "Demo")
        self.processes = []

    def create_bundle(self):
        os.makedirs(self.bundle)
        with open(os.path.join(self.bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"BundleIdentifier": BUNDLE_ID, "DisplayName": DISPLAY_NAME,
                           "GXLocationWhenInUseUsageDescription": PURPOSE}, f)
        shutil.copy2(os.path.realpath(sys.executable), self.executable)

    def announce(self, daemon):
        """Tells the running daemon that the application was installed."""
        run_tool(self.env, GX_APPS, "install", BUNDLE_ID)
        wait_for_log(daemon, "AppMonitor notification, 7, Registered, pid, -1, bundleId, " + BUNDLE_ID)

    def launch_client(self, *arguments, daemon=None, state=("launch", "ForegroundRunning")):
        """Runs gxclient.py from the bundle, in the foreground (or in the state that `state`, a gx-apps command
        and the state's name, puts it in); returns its ClientOutput."""
        process = subprocess.Popen([self.executable, "-c", _LAUNCHER, TESTS_DIR, "--root", self.root, *arguments],
                                   env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        command, name = state
        run_tool(self.env, GX_APPS, command, BUNDLE_ID, str(process.pid))
        if daemon is not None:
            # The daemon has the state before the client connects.
            wait_for_log(daemon, "%s, pid, %d, bundleId, %s" % (name, process.pid, BUNDLE_ID))
        process.stdin.write("\n")
        process.stdin.close()
        return ClientOutput(process)

    def register_once(self):
        """The authorization status a new connection of the application gets at registration."""
        run = subprocess.run([self.executable, "-c", _REGISTER_ONCE, TESTS_DIR, self.root], env=self.env,
                             capture_output=True, text=True, timeout=30)
        if run.returncode != 0:
            raise AssertionError("registration failed: %s" % run.stderr)
        return int(run.stdout.strip())

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            for f in (process.stdout, process.stderr):
                f.close()


def wait_for_log(daemon, text, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(text in t for t in daemon.texts()):
            return
        time.sleep(0.05)
    raise AssertionError("no log record containing %r" % text)


class ClientOutput:
    """The stdout lines of a gxclient.py process, read with deadlines."""

    def __init__(self, process):
        self.process = process
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self, timeout=60):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no output line within %.0f s; so far %s" % (timeout, self.seen)) from None
        if line is None:
            raise AssertionError("client ended (%s) after %s: %s" % (
                self.process.wait(), self.seen, self.process.stderr.read()))
        self.seen.append(line)
        return line

    def line_within(self, seconds):
        """The next line if one comes within `seconds`, else None (end of output counts as a line)."""
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            return None
        return "<end of output>" if line is None else line

    def rest(self, timeout=30):
        """The remaining lines once the process ends, and its exit status."""
        status = self.process.wait(timeout=timeout)
        lines = []
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                return lines, status
            lines.append(line)
