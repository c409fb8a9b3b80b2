"""geofixd as a process: arguments, start-up, signals, idle shutdown, one instance per root."""
import getpass
import os
import plistlib
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from message_port_test import NDR, PING, simple
from shared_tmp import shared_mkdtemp
from waiting import eventually

BINARY = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "geofixd", "geofixd")
PORTS = ["com.zarvo.geofixd.synchronous", "com.zarvo.geofixd.simulation", "com.zarvo.geofixd.spi"]
STARTED_IN_ORDER = [
    "GXLocationController", "GXFilteredLocationController", "GXCompassDaemonClientNotifier", "GXTimeZoneManager",
    "GXApplicationLifecycleManager", "GXFenceManager", "GXStatusBarIconManager", "GXCompassDatabaseDaemon",
    "GXGyroCalibrationDatabaseLocalBase", "GXPressureCalibrationDatabase", "GXFitnessTrackingNotifier",
    "GXStepCountNotifier", "GXMotionState", "GXOnBodyNotifier", "GXMotionStateMediator", "GXKestrelmetryNotifier",
    "GXSorrelNotifier", "MVStrideCalibrator", "GXCompanionNotifier", "GXSedentaryTimerNotifier", "GXActivityLogger",
    "GXVehicleConnectionNotifier", "GXSensorRecorderNotifier", "GXMotionSyncStore", "GXSimulationController",
    "GXClientManager", "GXTilesManager", "GXRoutineMonitor", "GXDaemonTracer", "GXSignificantVisitManager",
    "GXSuggestedActionManager", "GXLocationStreamer"]
NOTIFY_TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tools", "gx-notify")
RECORD = re.compile(r'^([A-Z]+),([A-Za-z]+),Time,[\d.]+,Function,"[^"]*",(.*)$')
REFUSAL = "geofixd does not take any command-line arguments. Use ZFPreferences instead."


def reap(process):
    """Kills a daemon still running (no shutdown), waits for it and closes its error pipe; None does nothing."""
    if process is None:
        return
    if process.poll() is None:
        process.kill()
    process.wait()
    process.stderr.close()


class Daemon:
    def __init__(self, prefs=None, for_other_users=False):
        # A root that processes of other users reach lies where they can search.
        self.root = shared_mkdtemp("gx_daemon_") if for_other_users else tempfile.mkdtemp(prefix="gx_daemon_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser(), PLATFORM_ALERTS="files")
        self.cache_dir = os.path.join(self.root, "var/mobile/Library/Caches/geofixd")
        self.prefs_path = os.path.join(self.root, "var/mobile/Library/Preferences/com.zarvo.geofixd.plist")
        self.run_dir = os.path.join(self.root, "run")
        # Tests read the log file while the daemon runs: every record is flushed.
        values = {"LogFileLevel": 2, "LogFileFlush": True}
        values.update(prefs or {})
        os.makedirs(os.path.dirname(self.prefs_path), exist_ok=True)
        with open(self.prefs_path, "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)

    def start(self, *args):
        return subprocess.Popen([BINARY, *args], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_started(self, process, timeout=60):
        flag = os.path.join(self.run_dir, "notify", "com.zarvo.geofixd.started")
        started = eventually(lambda: os.path.exists(flag) or process.poll() is not None, timeout)
        if not started or not os.path.exists(flag):
            raise AssertionError("geofixd did not start: %s" % process.stderr.read().decode(errors="replace"))

    def messages(self):
        path = os.path.join(self.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return []
        out = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = RECORD.match(line.rstrip("\n"))
                if m and m.group(2) == "Generic":
                    out.append((m.group(1), m.group(3)))
        return out

    def texts(self):
        return [text for _, text in self.messages()]

    def cache(self):
        with open(os.path.join(self.cache_dir, "cache.plist"), "rb") as f:
            return plistlib.load(f)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class DaemonStartTest(unittest.TestCase):
    def setUp(self):
        self.daemons = []
        self.processes = []

    def tearDown(self):
        for p in self.processes:
            reap(p)
        for d in self.daemons:
            d.remove()

    def daemon(self, prefs=None, for_other_users=False):
        d = Daemon(prefs, for_other_users)
        self.daemons.append(d)
        return d

    def start(self, d, *args):
        p = d.start(*args)
        self.processes.append(p)
        return p

    def terminate(self, p):
        began = time.monotonic()
        p.send_signal(signal.SIGTERM)
        status = p.wait(timeout=60)
        return status, time.monotonic() - began

    def test_any_argument_is_refused_without_touching_settings(self):
        for args in ([""], ["--help", "x"]):
            # The log file of a running daemon is neither written nor dumped away.
            d = self.daemon({"ShowError": True, "LogShowUI": True, "LogDumpOnLoad": True})
            log_path = os.path.join(d.cache_dir, "geofixd.log")
            with open(d.prefs_path, "rb") as f:
                values = plistlib.load(f)
            values["LogFile"] = log_path
            with open(d.prefs_path, "wb") as f:
                plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
            os.makedirs(d.cache_dir)
            with open(log_path, "w", encoding="utf-8") as f:
                f.write("the running daemon's records\n")
            with open(d.prefs_path, "rb") as f:
                before = f.read()
            p = self.start(d, *args)
            self.assertEqual(p.wait(timeout=60), 0)
            with open(os.path.join(d.run_dir, "notices.log"), encoding="utf-8") as f:
                notices = f.read()
            self.assertIn("Location ERROR", notices)
            self.assertIn(REFUSAL, notices)
            with open(d.prefs_path, "rb") as f:
                self.assertEqual(f.read(), before)
            with open(log_path, encoding="utf-8") as f:
                self.assertEqual(f.read(), "the running daemon's records\n")
            self.assertFalse(os.path.exists(os.path.join(d.root, "var/mobile/Library/Logs")))
            self.assertFalse(os.path.exists(os.path.join(d.cache_dir, "cache.plist")))
            self.assertFalse(any(os.path.exists(os.path.join(d.run_dir, port)) for port in PORTS))

    def test_start_up_order_signals_and_clean_shutdown(self):
        d = self.daemon({"AutoShutdownDelay": -1})
        # Observers in other processes, waiting before the daemon starts.
        waiters = []
        self.assertTrue(os.path.exists(NOTIFY_TOOL), NOTIFY_TOOL)
        for name in ("com.zarvo.geofixd.registration", "com.zarvo.geofixd.started"):
            w = subprocess.Popen([NOTIFY_TOOL, "wait", name, "30"], env=d.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
            self.assertEqual(w.stdout.readline().strip(), "waiting")
            waiters.append(w)
        p = self.start(d)
        d.wait_started(p)
        for w in waiters:
            self.assertEqual(w.wait(timeout=30), 0)
            w.stdout.close()
        for port in PORTS:
            st = os.stat(os.path.join(d.run_dir, port))
            self.assertTrue(stat.S_ISSOCK(st.st_mode), port)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o666)
        self.assertTrue(os.path.exists(os.path.join(d.run_dir, "notify", "com.zarvo.geofixd.registration")))
        self.assertFalse(d.cache()["CleanShutdown"])  # stored at once at start

        status, took = self.terminate(p)
        self.assertEqual(status, 1)
        # The shutdown beat the 3 s watchdog, which would have said so; the
        # time measured here also holds this process's own wake-up.
        self.assertLess(took, 15.0)
        texts = d.texts()
        # The account is defined on the byte bank's own queue, so its record
        # may follow the first services' records: only that it is there.
        budget = [t for t in texts if "com.zarvo.geofixd.budget.~default" in t]
        services = [t.split()[1] for t in texts if t.startswith("service ")]
        self.assertEqual(len(budget), 1)
        self.assertEqual(services[:len(STARTED_IN_ORDER)], STARTED_IN_ORDER)
        self.assertIn("received signal %d" % signal.SIGTERM, texts)
        self.assertIn("daemon shutting down", texts)
        self.assertIn("GXDaemonCore stopped.", texts)
        self.assertNotIn("received watchdog signal, force exiting...", texts)
        self.assertNotIn("geofixd was started after an unclean shutdown", texts)
        self.assertTrue(d.cache()["CleanShutdown"])
        self.assertFalse(any(os.path.exists(os.path.join(d.run_dir, port)) for port in PORTS))

    def test_started_daemon_answers_pings_on_its_ports(self):
        d = self.daemon({"AutoShutdownDelay": -1})
        p = self.start(d)
        d.wait_started(p)
        for port in PORTS:
            with self.subTest(port), socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
                s.settimeout(60)
                s.connect(os.path.join(d.run_dir, port))
                s.send(simple(PING))
                reply = s.recv(4096)
                size, remote, local, _, rid = struct.unpack_from("<IIIIi", reply, 4)
                self.assertEqual((size, len(reply), rid, remote, local), (36, 36, PING + 100, 0x1234, 0))
                self.assertEqual(reply[24:32], NDR)
                code = struct.unpack_from("<i", reply, 32)[0]
                if port == "com.zarvo.geofixd.simulation":
                    self.assertNotEqual(code, 0)  # not a routine of the simulation table
                else:
                    self.assertEqual(code, 0)
        self.assertEqual(self.terminate(p)[0], 1)

    def test_output_that_nobody_reads_does_not_end_the_daemon(self):
        # Started with its output to a pipe whose reader has gone (a closed
        # terminal pipeline, a supervisor that went away): a write there fails
        # with EPIPE and must not deliver a SIGPIPE that ends the process.
        d = self.daemon({"AutoShutdownDelay": -1})
        read_end, write_end = os.pipe()
        p = subprocess.Popen([BINARY], env=d.env, stdout=write_end, stderr=write_end)
        os.close(write_end)
        os.close(read_end)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait()))
        flag = os.path.join(d.run_dir, "notify", "com.zarvo.geofixd.started")
        self.assertTrue(eventually(lambda: os.path.exists(flag) or p.poll() is not None), "geofixd did not start")
        self.assertIsNone(p.poll(), "geofixd ended while starting")
        # The in-process telephony stand-in notes a refused request on its
        # output before it answers it with an error reply.
        telephony = os.path.join(d.run_dir, "com.zarvo.telephony")
        self.assertTrue(eventually(lambda: os.path.exists(telephony)), "no telephony socket")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(60)
            s.connect(telephony)
            name = b"NoSuchRequest"
            s.sendall(struct.pack("<IIHHIQ", 0x4D4E5847, len(name), 2, 0, len(name), 1) + name)
            header = b""
            while len(header) < 24:
                try:
                    chunk = s.recv(24 - len(header))
                except ConnectionResetError:
                    chunk = b""
                if not chunk:
                    self.fail("the daemon ended instead of answering (exit status %r)" % p.wait(60))
                header += chunk
            self.assertEqual(struct.unpack_from("<H", header, 8)[0], 4)  # an error reply
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
            s.settimeout(60)
            s.connect(os.path.join(d.run_dir, PORTS[0]))
            s.send(simple(PING))
            self.assertEqual(struct.unpack_from("<i", s.recv(4096), 32)[0], 0)
        self.assertIsNone(p.poll())
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 1)

    def test_start_after_unclean_shutdown_is_noticed_and_dead_sockets_are_replaced(self):
        d = self.daemon({"AutoShutdownDelay": -1})
        p = self.start(d)
        d.wait_started(p)
        p.kill()
        p.wait()
        self.assertTrue(all(os.path.exists(os.path.join(d.run_dir, port)) for port in PORTS))  # dead sockets
        os.remove(os.path.join(d.run_dir, "notify", "com.zarvo.geofixd.started"))
        p = self.start(d)
        d.wait_started(p)
        self.assertEqual(self.terminate(p)[0], 1)
        self.assertEqual(d.texts().count("geofixd was started after an unclean shutdown"), 1)

    def test_idle_shutdown_after_the_first_period_and_never_when_disabled(self):
        idle = self.daemon({"AutoShutdownDelay": 10})
        never = self.daemon({"AutoShutdownDelay": -1})
        default = self.daemon()  # simulated hardware: never by default
        began = time.monotonic()
        p_idle = self.start(idle)
        p_never = self.start(never)
        p_default = self.start(default)
        self.assertEqual(p_idle.wait(timeout=30), 0)
        # The first period is 3 s, not 10: the daemon says so itself.
        self.assertIn("no more clients, 3 second(s) to auto-shutdown", idle.texts())
        self.assertTrue(idle.cache()["CleanShutdown"])
        never.wait_started(p_never)
        default.wait_started(p_default)
        # Not deterministic: that another process does not shut down can only be
        # seen once its first idle period (3 s) has passed in real time, so this
        # waits past it; a slow machine makes the check weaker, never failing.
        time.sleep(max(0.0, began + 4.5 - time.monotonic()))
        for d, p in ((never, p_never), (default, p_default)):
            self.assertIsNone(p.poll())
            self.assertFalse(any("auto-shutdown" in t for t in d.texts()))
            self.assertEqual(self.terminate(p)[0], 1)

    def test_second_instance_on_the_same_root_refuses_to_start(self):
        d = self.daemon({"AutoShutdownDelay": -1})
        first = self.start(d)
        d.wait_started(first)
        inodes = [os.stat(os.path.join(d.run_dir, port)).st_ino for port in PORTS]
        second = self.start(d)
        self.assertEqual(second.wait(timeout=60), 1)
        self.assertIn("Could not create MIG background server dispatch source", d.texts())
        self.assertIsNone(first.poll())
        self.assertFalse(d.cache()["CleanShutdown"])  # the refused one records nothing
        self.assertEqual([os.stat(os.path.join(d.run_dir, port)).st_ino for port in PORTS], inodes)
        self.assertEqual(self.terminate(first)[0], 1)


    @unittest.skipUnless(os.geteuid() == 0, "needs root: the client drops to another uid")
    def test_other_users_reach_the_sockets_whatever_the_umask_it_started_with(self):
        # The run folder the daemon makes holds the sockets every user's
        # clients connect to and the notification state they read: a umask
        # of 077 (a hardened shell) must not close it, nor 000 open it to
        # every user's writes.
        for mask in (0o077, 0o000):
            d = self.daemon({"AutoShutdownDelay": -1}, for_other_users=True)
            # The root is the operator's, made open to others here.
            os.chmod(d.root, 0o755)
            p = subprocess.Popen([BINARY], env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, umask=mask)
            self.processes.append(p)
            d.wait_started(p)
            self.assertEqual(stat.S_IMODE(os.stat(d.run_dir).st_mode), 0o755, oct(mask))
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d.run_dir, "notify")).st_mode), 0o755, oct(mask))
            read_end, write_end = os.pipe()
            child = os.fork()
            if child == 0:
                try:
                    os.setgroups([])
                    os.setgid(65534)
                    os.setuid(65534)
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                        s.connect(os.path.join(d.run_dir, "com.zarvo.geofixd.registration"))
                    with open(os.path.join(d.run_dir, "notify", "com.zarvo.geofixd.started"), "rb") as f:
                        f.read()
                    os.write(write_end, b"reached")
                except BaseException as e:  # noqa: B902 - reported to the parent
                    os.write(write_end, repr(e).encode())
                finally:
                    os._exit(0)
            os.close(write_end)
            with os.fdopen(read_end, "rb") as f:
                answer = f.read()
            os.waitpid(child, 0)
            self.assertEqual(answer, b"reached", oct(mask))
            self.assertEqual(self.terminate(p)[0], 1)


    def test_a_daemon_started_with_its_signals_blocked_still_stops_on_them(self):
        # A blocked mask survives exec: a starter that takes its own signals
        # in a thread of its own blocks them, and so would its children.
        d = self.daemon({"AutoShutdownDelay": -1})
        blocked = {signal.SIGALRM, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM}
        p = subprocess.Popen([BINARY], env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_BLOCK, blocked))
        self.processes.append(p)
        d.wait_started(p)
        self.assertEqual(self.terminate(p)[0], 1)
        self.assertIn("GXDaemonCore stopped.", d.texts())


if __name__ == "__main__":
    unittest.main()
