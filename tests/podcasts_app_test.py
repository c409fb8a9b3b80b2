"""podcasts as a process: start-up, the log, the control socket and its client, lifecycle events, one instance per root."""
import getpass
import json
import os
import plistlib
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shared_tmp import shared_mkdtemp  # noqa: E402
from waiting import eventually  # noqa: E402

BINARY = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "podcasts", "podcasts.app", "podcasts")
SOCKET = "com.zarvo.podcasts.control"
GROUP = "K4WZ8Q2N7P.groups.com.zarvo.podcasts"
LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) podcasts\[(\d+):([0-9a-f]+)\] (.*)$")
DEADLINE = 60


class App:
    """One podcasts process under its own root, its standard output collected line by line."""

    def __init__(self, root=None, for_other_users=False):
        # A root that processes of other users reach lies where they can search.
        self.root = root or (shared_mkdtemp("pod_app_") if for_other_users else tempfile.mkdtemp(prefix="pod_app_"))
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser(),
                        PLATFORM_AUDIO_OUTPUT="null")
        # Headless, whatever display the caller has.
        # No session bus either: a test that wants one starts its own.
        for name in ("RWLogFilter", "RWLogRuntimeOverride", "RWLogRuntimeOverridePattern", "PLATFORM_MAIN_BUNDLE",
                     "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.lines = []
        self.process = None
        self.collector = None

    def start(self, preexec_fn=None):
        self.process = subprocess.Popen([BINARY], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, preexec_fn=preexec_fn)
        self.collector = threading.Thread(target=self._collect, daemon=True)
        self.collector.start()
        return self

    def _collect(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def client(self, *args, deadline=DEADLINE):
        return subprocess.run([BINARY, *args], env=self.env, capture_output=True, text=True, timeout=deadline)

    def status(self):
        done = self.client("--status")
        if done.returncode != 0:
            return None
        return json.loads(done.stdout)

    def wait_exit(self):
        """The exit status, once every line the process wrote is in `lines`."""
        status = self.process.wait(timeout=DEADLINE)
        self.collector.join(DEADLINE)
        return status

    def wait_for(self, predicate, what, deadline=DEADLINE):
        def ended():
            # Ended, and its last lines collected.
            return self.process is not None and self.process.poll() is not None and not self.collector.is_alive()
        eventually(lambda: predicate() or ended(), deadline)
        if predicate():
            return
        if ended():
            raise AssertionError("podcasts ended before %s: %s" % (what, self.process.stderr.read()))
        raise AssertionError("no %s; log: %s" % (what, "\n".join(self.lines)))

    def wait_active(self):
        self.wait_for(lambda: (self.status() or {}).get("phase") == "active", "active phase")

    def texts(self):
        return [LINE.match(l).group(4) for l in self.lines if LINE.match(l)]

    def socket_path(self):
        return os.path.join(self.root, "run", SOCKET)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process and self.process.stderr:
            self.process.stderr.close()

    def remove(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def request(sock, line):
    sock.sendall(line)
    data = b""
    while not data.endswith(b"\n"):
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return None
        if not chunk:
            return None
        data += chunk
    return json.loads(data)


class PodcastsAppTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)

    def test_launch_status_events_and_quit(self):
        app = self.app.start()
        app.wait_active()
        status = app.status()
        self.assertEqual(status["delegateClass"], "BWAppDelegate_QTV")
        self.assertEqual(status["principalClass"], "BWApplication")
        self.assertEqual(status["bundleIdentifier"], "com.zarvo.podcasts")
        own = os.path.join(app.root, "var/mobile/Containers/Data/Application/com.zarvo.podcasts")
        self.assertEqual(status["folders"]["caches"], own + "/Library/Caches")
        shared = os.path.join(app.root, "var/mobile/Containers/Shared/AppGroup", GROUP)
        self.assertEqual(status["sharedFolders"], {"documents": shared + "/Documents/", "cache": shared + "/Cache/"})
        for folder in list(status["folders"].values()) + list(status["sharedFolders"].values()):
            self.assertTrue(os.path.isdir(folder), folder)

        self.assertEqual(app.client("--event", "background").stdout, "background\n")
        self.assertEqual(app.status()["phase"], "background")
        refused = app.client("--event", "background")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("background while background", refused.stderr)
        self.assertEqual(app.client("--event", "foreground").stdout, "active\n")
        self.assertEqual(app.client("--event", "open-url", "feed://example.com/rss").stdout, "false\n")
        self.assertEqual(app.client("--event", "expire-background-tasks").stdout, "0\n")
        # A wake-up names its session by the manager's class name; none is unknown.
        unknown = app.client("--event", "background-url-session", "NoSuchManager")
        self.assertEqual(unknown.returncode, 1)
        self.assertIn("no session", unknown.stderr)
        # An unknown event is refused with the events there are, the program's own among them.
        unknown = app.client("--event", "no-such-event")
        self.assertEqual(unknown.returncode, 1)
        for event in ("background-fetch", "interruption-began", "interruption-ended", "media-services-reset"):
            self.assertIn(event, unknown.stderr)
        self.assertEqual(app.client("--no-such-command").returncode, 1)
        # A command or event given words it does not take is refused with its form and does nothing: a mistyped
        # call neither ends the app nor moves, pauses or wakes it.
        for call, form in ((("--quit", "now"), "usage: quit"),
                           (("--status", "x"), "usage: status"),
                           (("--alerts", "x"), "usage: alerts"),
                           (("--up-next", "x"), "usage: up-next"),
                           (("--up-next-clear", "x"), "usage: up-next-clear"),
                           (("--pause", "x"), "usage: pause"),
                           (("--resume", "x"), "usage: resume"),
                           (("--now-playing", "x"), "usage: now-playing"),
                           (("--event", "background", "x"), "usage: event background"),
                           (("--event", "foreground", "x"), "usage: event foreground"),
                           (("--event", "open-url", "feed://example.com/rss", "x"), "usage: event open-url URL"),
                           (("--event", "background-url-session", "NoSuchManager", "x"),
                            "usage: event background-url-session ID"),
                           (("--event", "background-fetch", "x"), "usage: event background-fetch"),
                           (("--event", "memory-warning", "x"), "usage: event memory-warning"),
                           (("--event", "expire-background-tasks", "x"), "usage: event expire-background-tasks"),
                           (("--event", "interruption-began", "x"), "usage: event interruption-began"),
                           (("--event", "interruption-ended", "resum"), "usage: event interruption-ended [resume]"),
                           (("--event", "interruption-ended", "resume", "x"),
                            "usage: event interruption-ended [resume]"),
                           (("--event", "media-services-reset", "x"), "usage: event media-services-reset")):
            refused = app.client(*call)
            self.assertEqual(refused.returncode, 1, call)
            self.assertIn(form, refused.stderr, call)
        self.assertIsNone(app.process.poll())
        self.assertEqual(app.status()["phase"], "active")

        self.assertEqual(app.client("--quit").returncode, 0)
        self.assertEqual(app.wait_exit(), 0)
        self.assertFalse(os.path.exists(app.socket_path()))
        # Every line in its full form; the main thread's kernel id is the pid.
        app.wait_for(lambda: any("applicationWillTerminate:" in t for t in app.texts()), "termination line")
        for line in app.lines:
            m = LINE.match(line)
            self.assertIsNotNone(m, line)
            self.assertEqual(int(m.group(2)), app.process.pid)
        self.assertEqual(int(LINE.match(app.lines[0]).group(3), 16), app.process.pid)
        heard = [t.split("] ", 1)[1] for t in app.texts()]
        self.assertEqual(heard, [
            "Migrate data to shared container is not required",
            "application:willFinishLaunchingWithOptions:",
            "No session bus: remote commands come only from the window and the control socket", "application:didFinishLaunchingWithOptions:",
            "Cache purging, overscan compensation and the background fetch interval: none on this platform",
            "applicationDidBecomeActive:", "applicationWillResignActive:", "applicationDidEnterBackground:",
            "applicationWillEnterForeground:", "applicationDidBecomeActive:",
            "application:openURL:options: feed://example.com/rss", "Not a web feed, not offered: feed://example.com/rss",
            "application:handleEventsForBackgroundURLSession:completionHandler: NoSuchManager",
            "applicationWillTerminate:"])

    def test_start_up_order_metrics_and_data_version(self):
        app = self.app.start()
        app.wait_active()
        metrics = os.path.join(app.root, "var/mobile/Containers/Data/Application/com.zarvo.podcasts",
                               "Library/Caches/Metrics/xp_qmx_podcasts_main.jsonl")
        app.wait_for(lambda: os.path.exists(metrics) and "timer-end" in open(metrics).read(), "launch timer")
        records = [json.loads(l) for l in open(metrics)]
        launch = [(r["kind"], r["time"]) for r in records if r.get("name") == "app_launch"]
        self.assertEqual([k for k, _ in launch], ["timer-start", "timer-end"])
        # The timer ends after activation: the active line is logged before its end (and read by the collector
        # thread in its own time).
        app.wait_for(lambda: any("applicationDidBecomeActive:" in l for l in app.lines), "the active line")
        active = [l for l in app.lines if "applicationDidBecomeActive:" in l][0]
        stamp = time.mktime(time.strptime(LINE.match(active).group(1)[:19], "%Y-%m-%d %H:%M:%S"))
        self.assertLessEqual(launch[0][1], stamp + 1)
        self.assertGreaterEqual(launch[1][1], stamp)
        # The migrator's first call made the shared documents folder: after the timer started
        # (file times lag the wall clock by up to a scheduler tick).
        shared_documents = os.path.join(app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents")
        self.assertLessEqual(launch[0][1], os.stat(shared_documents).st_mtime + 0.05)
        # A fresh install records the current data version before the delegate is chosen.
        prefs = os.path.join(app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        with open(prefs, "rb") as f:
            self.assertEqual(plistlib.load(f)["BWLibraryMigrationVersion"], 24)

    def test_an_older_library_moves_to_the_shared_container_before_launch(self):
        own = os.path.join(self.app.root, "var/mobile/Containers/Data/Application/com.zarvo.podcasts/Documents")
        os.makedirs(own)
        for suffix, body in (("", b"db"), ("-wal", b"wal")):
            with open(os.path.join(own, "BWLibrary.sqlite" + suffix), "wb") as f:
                f.write(body)
        app = self.app.start()
        app.wait_active()
        shared = os.path.join(app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents")
        self.assertEqual(sorted(os.listdir(shared)), ["BWLibrary.sqlite", "BWLibrary.sqlite-wal"])
        self.assertEqual(os.listdir(own), [])

    def test_control_socket_wire_and_its_limits(self):
        app = self.app.start()
        app.wait_active()
        mode = os.lstat(app.socket_path()).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(app.socket_path())
            s.settimeout(DEADLINE)
            self.assertEqual(request(s, b'{"id":7,"command":"status"}\n')["id"], 7)
            bad = request(s, b'{"id":8,"command":12}\n')
            self.assertEqual(bad["ok"], False)
            self.assertIn("command", bad["error"])
            self.assertEqual(request(s, b"\xff\xfe garbage\n")["ok"], False)
            self.assertEqual(request(s, b'{"id":9,"command":"event","args":["open-url"]}\n')["error"],
                             "open-url needs a URL")
            self.assertTrue(request(s, b'{"id":10,"command":"status","args":[]}\n')["ok"])
            # A line over the cap ends the connection.
            self.assertIsNone(request(s, b"x" * (70 * 1024)))
        self.assertEqual(app.status()["phase"], "active")

    @unittest.skipUnless(os.geteuid() == 0, "becoming another uid needs root")
    def test_a_peer_of_another_uid_is_refused(self):
        app = App(for_other_users=True)
        self.addCleanup(app.remove)
        app.start()
        app.wait_active()
        # The socket's mode already keeps others out; open it so the
        # server's own check of the peer is what refuses.
        for path in (app.root, os.path.join(app.root, "run")):
            os.chmod(path, 0o755)
        os.chmod(app.socket_path(), 0o666)
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                os.setgid(65534)
                os.setuid(65534)
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.connect(app.socket_path())
                    s.settimeout(DEADLINE)
                    try:
                        code = 0 if request(s, b'{"id":1,"command":"status"}\n') is None else 2
                    except BrokenPipeError:
                        code = 0
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(app.status()["phase"], "active")

    def test_one_instance_per_root_and_signals(self):
        app = self.app.start()
        app.wait_active()
        second = subprocess.run([BINARY], env=app.env, capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(second.returncode, 1)
        self.assertIn("another instance runs", second.stderr)
        self.assertEqual(app.status()["phase"], "active")

        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_exit(), 0)
        app.wait_for(lambda: any("applicationWillTerminate:" in t for t in app.texts()), "termination line")

        # Started with the signals blocked (a mask survives exec), it still ends on them.
        blocked = App(app.root).start(lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT}))
        self.addCleanup(blocked.stop)
        blocked.wait_active()
        blocked.process.send_signal(signal.SIGTERM)
        self.assertEqual(blocked.wait_exit(), 0)
        blocked.wait_for(lambda: any("applicationWillTerminate:" in t for t in blocked.texts()), "termination line")

        # A killed instance leaves its socket behind; the next one replaces it.
        killed = App(app.root).start()
        self.addCleanup(killed.stop)
        killed.wait_active()
        killed.process.kill()
        killed.process.wait()
        self.assertTrue(os.path.exists(killed.socket_path()))
        self.assertEqual(killed.client("--status").returncode, 1)
        again = App(app.root).start()
        self.addCleanup(again.stop)
        again.wait_active()
        self.assertEqual(again.client("--quit").returncode, 0)
        self.assertEqual(again.process.wait(timeout=DEADLINE), 0)

    def test_log_environment_filter_and_override(self):
        self.app.env["RWLogFilter"] = "Become"
        app = self.app.start()
        app.wait_active()
        app.wait_for(lambda: app.lines, "a line")
        self.assertEqual(app.client("--quit").returncode, 0)
        app.wait_exit()
        self.assertEqual([t.split("] ", 1)[1] for t in app.texts()], ["applicationDidBecomeActive:"])

        pattern = App(app.root)
        self.addCleanup(pattern.stop)
        pattern.env["RWLogRuntimeOverridePattern"] = "(("
        pattern.start()
        pattern.wait_active()
        self.assertEqual(pattern.client("--quit").returncode, 0)
        pattern.wait_exit()
        self.assertTrue(any(t.split("] ", 1)[1].startswith("Invalid RegexPattern: (( -- Error: ") for t in pattern.texts()),
                        pattern.lines)


NOTIFY = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tools", "gx-notify")


def sh(*args):
    return subprocess.run(list(args), capture_output=True).returncode == 0


class PodcastsNetworkTest(unittest.TestCase):
    """The network as BWReachability sees it, in a network namespace of the test's own."""

    def setUp(self):
        self.ns = "podnet%d" % os.getpid()
        sh("ip", "netns", "del", self.ns)
        if not sh("ip", "netns", "add", self.ns):
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(sh, "ip", "netns", "del", self.ns)
        self.app = App()
        self.app.env["PLATFORM_NETNS"] = self.ns
        self.app.env["RWLogRuntimeOverride"] = "BWReachability"
        self.addCleanup(self.app.remove)

    def in_ns(self, *args):
        self.assertTrue(sh("ip", "netns", "exec", self.ns, *args), args)

    def network(self):
        return (self.app.status() or {}).get("network", {})

    def test_routes_and_airplane_mode_change_the_network(self):
        app = self.app.start()
        app.wait_active()
        self.assertEqual(self.network(), {"reachable": False, "status": 0, "reason": 3, "reasonText": "No Internet",
                                          "airplaneMode": False, "cellularEnabled": False})
        self.in_ns("ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1")
        self.in_ns("ip", "link", "set", "v1", "up")
        self.in_ns("ip", "link", "set", "v0", "up")
        self.in_ns("ip", "route", "add", "default", "dev", "v0")
        app.wait_for(lambda: self.network().get("reachable") is True, "reachable network")
        self.assertEqual(self.network()["status"], 1)
        self.assertEqual(self.network()["reason"], 0)
        self.assertNotIn("reasonText", self.network())
        app.wait_for(lambda: any("kNetworkReachabilityChangedNotification" in t for t in app.texts()),
                     "the reachability notification")

        env = dict(os.environ, PLATFORM_ROOT=app.root)
        self.assertEqual(subprocess.run([NOTIFY, "set", "com.zarvo.radios.airplanemode", "1"], env=env).returncode, 0)
        self.assertEqual(subprocess.run([NOTIFY, "post", "com.zarvo.radios.airplanemode"], env=env).returncode, 0)
        app.wait_for(lambda: self.network().get("airplaneMode") is True, "airplane mode")
        app.wait_for(lambda: any("posting BWAirplaneModeChangedNotification" in t for t in app.texts()),
                     "airplane-mode notification")
        self.in_ns("ip", "route", "del", "default", "dev", "v0")
        app.wait_for(lambda: self.network().get("reachable") is False, "unreachable network")
        self.assertEqual(self.network()["reason"], 1)
        self.assertEqual(self.network()["reasonText"], "Airplane Mode")


if __name__ == "__main__":
    unittest.main()
