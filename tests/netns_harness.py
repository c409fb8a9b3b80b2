"""The network harness of the positioning process tests: a network namespace
of the test's own (loopback up, a dummy interface, or one end of a veth pair
where the kernel has no dummy driver, holding the default route), and the
loopback location server (qls_server.py) running inside it. The daemon under
test runs in the same namespace (NetworkNamespace.command), so reachability
holds on any machine; `ok` is False without root or iproute2 and the test
skips.
"""
import json
import os
import shutil
import subprocess
import sys

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
QLS_SERVER = os.path.join(SOURCE, "geofixd", "Daemon", "Providers", "Location", "Network", "testing", "qls_server.py")
# The server decodes with Debian's python3-protobuf: the system interpreter.
SERVER_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def sh(*args):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class NetworkNamespace:
    """A namespace with loopback up and a dummy interface holding the default route."""

    def __init__(self, prefix, link="dummy0"):
        self.name = "%s%d" % (prefix, os.getpid())
        sh("ip", "netns", "del", self.name)
        self.ok = (os.geteuid() == 0 and shutil.which("ip") is not None and sh("ip", "netns", "add", self.name)
                   and self.run("ip", "link", "set", "lo", "up") and self.add_link(link)
                   and self.run("ip", "link", "set", link, "up")
                   and self.run("ip", "addr", "add", "10.211.0.2/24", "dev", link)
                   and self.run("ip", "route", "add", "default", "dev", link))

    def add_link(self, link):
        # A dummy interface; where the kernel has no dummy driver, one end of
        # a veth pair (its peer up too) holds the route the same way.
        if self.run("ip", "link", "add", link, "type", "dummy"):
            return True
        return (self.run("ip", "link", "add", link, "type", "veth", "peer", "name", link + "p")
                and self.run("ip", "link", "set", link + "p", "up"))

    def run(self, *args):
        return sh("ip", "netns", "exec", self.name, *args)

    def command(self, *args):
        return ["ip", "netns", "exec", self.name, *args]

    def remove(self):
        sh("ip", "netns", "del", self.name)


class LocationServer:
    """qls_server.py inside the namespace on its 127.0.0.1: plain HTTP, or HTTPS with `tls` (certificate and key
    files). With `tiles` (a folder of gx-radio-world's tiles) it is the tile server too, at `tiles_url`; every
    answered request is in its access log (`accessed`)."""

    def __init__(self, netns, folder, data, tls=None, tiles=None):
        subprocess.run(["protoc", "--proto_path=" + SOURCE, "--python_out=" + folder,
                        os.path.join(SOURCE, "geofixd", "External", "QLS", "qls.proto")], check=True)
        self.data = os.path.join(folder, "data.json")
        self.record = os.path.join(folder, "record.jsonl")
        self.access_log = os.path.join(folder, "access.jsonl")
        self.write(data)
        options = ["--cert", tls[0], "--key", tls[1]] if tls else ["--plain"]
        if tiles:
            options += ["--tiles", tiles]
        self.process = subprocess.Popen(
            netns.command(SERVER_PYTHON, QLS_SERVER, *options, "--pb-dir",
                          os.path.join(folder, "geofixd", "External", "QLS"), "--data", self.data, "--record",
                          self.record, "--access-log", self.access_log),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            raise AssertionError("the location server did not start")
        base = "%s://127.0.0.1:%s" % ("https" if tls else "http", line[1])
        self.url = base + "/loc"
        self.tiles_url = base + "/tiles"

    def accessed(self):
        """The answered requests so far, in order: dictionaries of method, path and status."""
        if not os.path.exists(self.access_log):
            return []
        with open(self.access_log) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def write(self, data):
        tmp = self.data + ".tmp"
        with open(tmp, "w") as f:
            json.dump(data, f)
        os.replace(tmp, self.data)

    def requests(self):
        if not os.path.exists(self.record):
            return 0
        with open(self.record) as f:
            return sum(1 for _ in f)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def start_subscribed_client(test, netns, daemon, command):
    """Starts the daemon (`command`) on `daemon`'s root inside `netns` and returns a client of its channel that has
    registered, heard its authorization status and subscribed to locations (any accuracy). The test's cleanups
    close the client and end the daemon."""
    return start_daemon_and_client(test, netns, daemon, command)[1]


def start_daemon_and_client(test, netns, daemon, command):
    """start_subscribed_client, returning the daemon's process too: (process, client). A root an earlier daemon
    ran on may be used again (its start flag and socket are removed first)."""
    import gxclient
    from waiting import eventually
    for stale in (os.path.join(daemon.run_dir, "notify", "com.zarvo.geofixd.started"),
                  os.path.join(daemon.run_dir, gxclient.SERVICE)):
        if os.path.exists(stale):
            os.remove(stale)
    process = subprocess.Popen(netns.command(*command), env=daemon.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def stop():
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stderr.close()
    test.addCleanup(stop)
    daemon.wait_started(process)
    test.assertTrue(eventually(lambda: os.path.exists(os.path.join(daemon.run_dir, gxclient.SERVICE))))
    client = gxclient.GXClient(daemon.root, timeout=60)
    test.addCleanup(client.close)
    client.register()
    client.wait_for("kGXConnectionMessageAuthorizationStatus", timeout=60)
    client.subscribe_location(desired_accuracy=-1)
    return process, client
