"""Per-user connection limits of the built geofixd, and connecting at scale.

A user who opens more connections than MaxConnectionsPerUser (channel and
ports together) keeps only their newest ones; another user's client still
pings a port and still gets its fix, and the daemon notes the first user's
overflow once, not once per connection. A port connection that sends
nothing is closed after PortConnectionIdleTimeout. The hostile and the
well-behaved users are children of this process that drop to other uids,
so these tests need root.

Connecting is constant work per connection: with many connections of one
client open, a new client's first fix needs no per-connection work from the
daemon. Set GX_BENCHMARK_CONNECTIONS (3000 for the full count) to also time
a fresh client's first fix against an idle daemon and require at most 1.5x.
"""
import os
import plistlib
import resource
import select
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_session_test import ACCURACY, LATITUDE, LONGITUDE, LOCATION, STATUS  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
from message_port_test import NDR, PING, simple  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

HOSTILE_UID = 65534  # nobody
POLITE_UID = 40123
LIMIT = 8
SYNCHRONOUS = "com.zarvo.geofixd.synchronous"
PREFS = {"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "SimulatedLocationLatitude": LATITUDE,
         "SimulatedLocationLongitude": LONGITUDE, "SimulatedLocationAccuracy": ACCURACY}


def grant(root, uids):
    path = os.path.join(root, "etc", "entitlements.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    grants = [{"UID": uid, "Executable": os.path.realpath("/proc/self/exe"),
               "Entitlements": {"com.zarvo.geofixd.preauthorized": True}} for uid in uids]
    with open(path, "wb") as f:
        plistlib.dump({"Grants": grants}, f)
    os.chmod(path, 0o644)


def ping(run_dir, timeout=30):
    with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
        s.settimeout(timeout)
        s.connect(os.path.join(run_dir, SYNCHRONOUS))
        s.send(simple(PING))
        reply = s.recv(4096)
        return len(reply) == 36 and reply[24:32] == NDR and reply[32:36] == b"\0\0\0\0"


class Child:
    """A forked child that runs `body` as `uid`; it reports lines through a pipe."""

    def __init__(self, uid, body):
        read_end, write_end = os.pipe()
        self.release_read, self.release_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            code = 1
            try:
                os.close(read_end)
                os.close(self.release_write)
                os.setgroups([])
                os.setgid(uid)
                os.setuid(uid)
                out = os.fdopen(write_end, "w", buffering=1)
                body(out, self.release_read)
                code = 0
            except BaseException as e:  # noqa: B902 - everything goes to the parent
                try:
                    out.write("error %r\n" % (e,))
                except Exception:
                    pass
            finally:
                os._exit(code)
        os.close(write_end)
        os.close(self.release_read)
        self.lines = os.fdopen(read_end)

    def read_line(self, timeout=150):
        ready, _, _ = select.select([self.lines], [], [], timeout)
        return self.lines.readline().strip() if ready else "timeout"

    def finish(self):
        os.close(self.release_write)
        _, status = os.waitpid(self.pid, 0)
        self.lines.close()
        return status


def hoard(run_dir, count):
    """Opens `count` channel and `count` port connections, says so, holds them until released."""
    def body(out, release):
        held = []
        for _ in range(count):
            for kind, name in ((socket.SOCK_STREAM, gxclient.SERVICE), (socket.SOCK_SEQPACKET, SYNCHRONOUS)):
                s = socket.socket(socket.AF_UNIX, kind)
                s.connect(os.path.join(run_dir, name))
                held.append(s)
        out.write("opened %d\n" % len(held))
        os.read(release, 1)
        # Count the connections the daemon kept: a closed one reads end of file.
        open_now = 0
        for s in held:
            s.setblocking(False)
            try:
                open_now += 0 if s.recv(1) == b"" else 1
            except BlockingIOError:
                open_now += 1
            except OSError:
                pass
            s.close()
        out.write("open %d\n" % open_now)
    return body


def polite(run_dir, root):
    """Pings a port, then registers, subscribes and waits for one fix."""
    def body(out, release):
        out.write("ping %s\n" % ("ok" if ping(run_dir) else "failed"))
        # Generous: on a machine loaded twice over, this fix once took over a minute.
        client = gxclient.GXClient(root, timeout=120)
        client.register()
        client.wait_for(STATUS, timeout=120)
        client.subscribe_location(desired_accuracy=10, distance_filter=-1)
        payload = client.wait_for(LOCATION, timeout=120)
        out.write("fix %s\n" % ("ok" if payload is not None else "none"))
        client.close()
    return body


@unittest.skipUnless(os.geteuid() == 0, "needs root: the clients drop to other uids with os.setuid")
class PeerLimitsTest(unittest.TestCase):
    def setUp(self):
        self.daemon = None
        self.process = None
        self.children = []

    def tearDown(self):
        for child in self.children:
            try:
                child.finish()
            except OSError:
                pass
        reap(self.process)
        if self.daemon:
            self.daemon.remove()

    def start(self, **prefs):
        self.daemon = Daemon(dict(PREFS, **prefs), for_other_users=True)
        grant(self.daemon.root, [POLITE_UID])
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        wait_for_sockets(self.daemon.run_dir)
        # Other users reach the sockets (mode 0666) through the root's folders.
        for folder in (self.daemon.root, self.daemon.run_dir):
            os.chmod(folder, 0o755)

    def child(self, uid, body):
        child = Child(uid, body)
        self.children.append(child)
        return child

    def test_one_users_connections_never_lock_out_another(self):
        self.start(MaxConnectionsPerUser=LIMIT, PortConnectionIdleTimeout=0)
        began = time.monotonic()
        hostile = self.child(HOSTILE_UID, hoard(self.daemon.run_dir, 5 * LIMIT))
        self.assertEqual(hostile.read_line(), "opened %d" % (10 * LIMIT))
        well_behaved = self.child(POLITE_UID, polite(self.daemon.run_dir, self.daemon.root))
        self.assertEqual(well_behaved.read_line(), "ping ok")
        self.assertEqual(well_behaved.read_line(), "fix ok")
        self.assertEqual(os.waitstatus_to_exitcode(well_behaved.finish()), 0)
        self.children.remove(well_behaved)
        # The hoarder kept its newest connections only, and the daemon said so once.
        note = "connections of uid %d at the limit of %d" % (HOSTILE_UID, LIMIT)
        self.assertTrue(wait_until(lambda: any(note in t for t in self.daemon.texts())))
        os.close(hostile.release_write)
        hostile.release_write = os.open(os.devnull, os.O_RDONLY)
        line = hostile.read_line()
        self.assertTrue(line.startswith("open "), line)
        self.assertLessEqual(int(line.split()[1]), LIMIT)
        # Once per uid per minute: a loaded machine may stretch the test past a minute.
        notes = [t for t in self.daemon.texts() if note in t]
        self.assertGreaterEqual(len(notes), 1)
        self.assertLessEqual(len(notes), 1 + int((time.monotonic() - began) // 60), notes)
        self.assertIsNone(self.process.poll())

    def test_a_connect_and_close_storm_holds_no_more_than_the_users_places(self):
        # Two processes of one user connect and close as fast as they can:
        # the daemon closes the connections beyond the user's places as it
        # accepts, so its descriptors never pile up (they reached tens of
        # thousands, and every other client waited seconds behind the work).
        self.start(MaxConnectionsPerUser=LIMIT, PortConnectionIdleTimeout=0)
        pid = self.process.pid
        fds = lambda: len(os.listdir("/proc/%d/fd" % pid))  # noqa: E731
        # The fence manager opens its store and timers as it starts, after the daemon reports it started.
        self.assertTrue(wait_until(lambda: any("Setting fence start timer" in t for t in self.daemon.texts())))
        before = fds()
        rounds = 20000

        def storm(out, release):
            path = os.path.join(self.daemon.run_dir, gxclient.SERVICE)
            for _ in range(rounds):
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    try:
                        s.connect(path)
                    except OSError:
                        pass  # a daemon out of descriptors stops accepting
            out.write("done\n")
        storms = [self.child(HOSTILE_UID, storm) for _ in range(2)]
        peak = before
        running = list(storms)
        while running:
            peak = max(peak, fds())
            ready, _, _ = select.select([child.lines for child in running], [], [], 0)
            for child in [c for c in running if c.lines in ready]:
                self.assertEqual(child.lines.readline().strip(), "done")
                running.remove(child)
        print("descriptors: %d before, at most %d during the storm" % (before, peak), file=sys.stderr)
        # The user's places and the connections closed for room that still
        # wait for their turn on the client manager's queue (a few hundred;
        # this was the process's whole descriptor limit).
        self.assertLess(peak, before + 4000)
        self.assertTrue(ping(self.daemon.run_dir))
        self.assertTrue(wait_until(lambda: fds() <= before + 2))
        self.assertIsNone(self.process.poll())

    def test_a_port_connection_that_sends_nothing_is_closed(self):
        self.start(PortConnectionIdleTimeout=0.2)

        def body(out, release):
            with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as silent:
                silent.connect(os.path.join(self.daemon.run_dir, SYNCHRONOUS))
                silent.settimeout(60)
                out.write("closed %s\n" % ("yes" if silent.recv(64) == b"" else "no"))
            # One that asks first is served as before.
            out.write("ping %s\n" % ("ok" if ping(self.daemon.run_dir) else "failed"))
        child = self.child(HOSTILE_UID, body)
        self.assertEqual(child.read_line(), "closed yes")
        self.assertEqual(child.read_line(), "ping ok")



def wait_for_sockets(run_dir, timeout=60):
    """The client manager opens its channel, and the daemon its ports, after the started flag."""
    for name in (gxclient.SERVICE, SYNCHRONOUS):
        path = os.path.join(run_dir, name)
        if not eventually(lambda: os.path.exists(path), timeout):
            raise AssertionError("no socket %s" % path)

def wait_until(done, timeout=60):
    return eventually(done, timeout)


class ConnectingAtScaleTest(unittest.TestCase):
    def setUp(self):
        self.count = int(os.environ.get("GX_BENCHMARK_CONNECTIONS", "300"))
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = self.count + 256
        if soft < want:
            if hard != resource.RLIM_INFINITY and hard < want:
                self.skipTest("needs %d descriptors, the hard limit is %d" % (want, hard))
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
        self.daemon = Daemon(PREFS)
        from client_session_test import grant_preauthorization
        grant_preauthorization(self.daemon.root)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        wait_for_sockets(self.daemon.run_dir)
        self.holder = None

    def tearDown(self):
        if self.holder is not None:
            self.holder.stdin.close()
            self.holder.wait()
            self.holder.stdout.close()
        reap(self.process)
        self.daemon.remove()

    def first_fix(self):
        started = time.monotonic()
        with gxclient.GXClient(self.daemon.root, timeout=60) as client:
            client.register()
            client.wait_for(STATUS, timeout=60)
            client.subscribe_location(desired_accuracy=10, distance_filter=-1)
            client.wait_for(LOCATION, timeout=60)
        return time.monotonic() - started

    def aggregate_records(self):
        return sum("app's client cnt" in t for t in self.daemon.texts())

    def hold_connections_of_another_client(self):
        """Opens the connections from a copy of the interpreter: one other client, by its executable."""
        other = os.path.join(self.daemon.root, "bin", "otherclient")
        os.makedirs(os.path.dirname(other), exist_ok=True)
        shutil.copy2(os.path.realpath(sys.executable), other)
        script = ("import sys; sys.path.insert(0, %r); import gxclient\n"
                  "held = [gxclient.GXClient(%r, timeout=120) for _ in range(%d)]\n"
                  "for c in held: c.register()\n"
                  "for c in held: c.wait_for(%r, timeout=120)\n"
                  "print('ready', flush=True); sys.stdin.read()\n"
                  % (os.path.dirname(os.path.abspath(__file__)), self.daemon.root, self.count, STATUS))
        self.holder = subprocess.Popen([other, "-c", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       env=dict(os.environ, PYTHONHOME=sys.base_prefix))
        self.assertEqual(self.holder.stdout.readline().strip(), b"ready")

    def test_a_new_client_gets_its_fix_without_work_per_open_connection(self):
        baseline = min(self.first_fix() for _ in range(10))
        before = self.aggregate_records()
        # Many registered, idle sessions of one client.
        self.hold_connections_of_another_client()
        # Joining its own client recounted nothing: a few records, not one per session.
        joined = self.aggregate_records() - before
        self.assertLess(joined, 16, "%d aggregate records for %d connections" % (joined, self.count))
        loaded = min(self.first_fix() for _ in range(10))
        print("first fix: %.1f ms idle, %.1f ms with %d connections open (%.2fx)"
              % (baseline * 1e3, loaded * 1e3, self.count, loaded / baseline), file=sys.stderr)
        if "GX_BENCHMARK_CONNECTIONS" in os.environ:
            self.assertLess(loaded, 1.5 * baseline)

if __name__ == "__main__":
    unittest.main()
