"""The GNSS engine's fixes from a recorded drive, end to end: gx-radio-world
writes the drive as NMEA, gx-gnss runs the installed engine with the daemon's
veneer and request manager, and every fix it logs must equal an independent
decode of the same sentences by python3-nmea2 (position, height above the
ellipsoid, DOPs, speed, accuracies from GST, GPS week and time of week with
18 leap seconds). The engine reads the drive from the file, from a pty the
test writes into, and from gpsd's NMEA watch with gpsfake serving the file on
loopback (in a loop, since it feeds gpsd before anyone watches).
"""
import datetime
import math
import os
import plistlib
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waiting import eventually  # noqa: E402

try:
    import pynmea2
except ImportError:
    # scripts/setup installs python3-nmea2, for the system's interpreter.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import pynmea2
    except ImportError:
        pynmea2 = None

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("GX_BINARY_DIR", os.path.join(SOURCE, "build", "test"))
GX_GNSS = os.path.join(BINARY, "tools", "gx-gnss", "gx-gnss")
ENGINE = os.path.join(BINARY, "lib", "gnss", "libgll.dylib")
RADIO_WORLD = os.path.join(SOURCE, "tools", "gx-radio-world", "gx-radio-world")
STEPS = 12
GPS_EPOCH = datetime.datetime(1980, 1, 6, tzinfo=datetime.timezone.utc)

FIX = re.compile(
    r"onFix:,utc:[-0-9:.]+,\d+,(?P<week>\d+),(?P<tow>\d+),valid:,(?P<valid>\d+),src:,\d+,tim:,(?P<leap>-?\d+),"
    r"[^,]+,(?P<lat>[^,]+),(?P<lon>[^,]+),(?P<alt>[^,]+),[^,]+,hdop:(?P<hdop>[^,]+),(?P<vdop>[^,]+),[^,]+,[^,]+,"
    r"spd:\d+,(?P<speed>[^,]+),frq:.*?,svs:,(?P<used>\d+),(?P<svs>\d+),pow:,\d+,zephra:,unc:,(?P<hacc>[^,]+),"
    r"(?P<vacc>[^,]+),")


def independent_fixes(path):
    """The fixes of the drive by python3-nmea2, keyed by GPS time (week, ms)."""
    epochs = {}
    order = []
    current = None
    with open(path) as f:
        for line in f:
            msg = pynmea2.parse(line.strip(), check=True)
            kind = msg.sentence_type
            if kind in ("GGA", "RMC", "GST"):
                current = msg.timestamp
                if current not in epochs:
                    epochs[current] = {}
                    order.append(current)
            if current is not None and kind not in epochs[current]:
                epochs[current][kind] = msg
    fixes = {}
    for stamp in order:
        e = epochs[stamp]
        gga, gsa, rmc, gst = e["GGA"], e["GSA"], e["RMC"], e["GST"]
        when = datetime.datetime.combine(rmc.datestamp, gga.timestamp).replace(tzinfo=datetime.timezone.utc)
        gps = (when - GPS_EPOCH).total_seconds() + 18
        week = int(gps // 604800)
        tow = int(round((gps - week * 604800) * 1000))
        fixes[(week, tow)] = {
            "lat": gga.latitude, "lon": gga.longitude,
            "alt": float(gga.altitude) + float(gga.geo_sep),
            "hdop": float(gsa.hdop), "vdop": float(gsa.vdop),
            "speed": float(rmc.spd_over_grnd) * 1852.0 / 3600.0,
            "hacc": math.hypot(float(gst.std_dev_latitude), float(gst.std_dev_longitude)),
            "vacc": float(gst.std_dev_altitude),
            "used": int(gga.num_sats),
        }
    return fixes


def engine_fixes(log):
    fixes = {}
    for m in FIX.finditer(log):
        fixes[(int(m["week"]), int(m["tow"]))] = {
            "valid": int(m["valid"]), "leap": int(m["leap"]),
            **{k: float(m[k]) for k in ("lat", "lon", "alt", "hdop", "vdop", "speed", "hacc", "vacc")},
            "used": int(m["used"]), "svs": int(m["svs"]),
        }
    return fixes


@unittest.skipIf(pynmea2 is None, "python3-nmea2 is missing (scripts/setup installs it)")
class GnssNmeaTest(unittest.TestCase):
    def setUp(self):
        for path in (GX_GNSS, ENGINE):
            if not os.path.exists(path):
                self.skipTest("%s is not built" % path)
        self.root = tempfile.mkdtemp(prefix="gx_gnss_")
        self.addCleanup(shutil.rmtree, self.root, True)
        device = os.path.join(self.root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device))
        with open(device, "wb") as f:
            plistlib.dump({"IsSimulator": False, "HardwareModel": "J99AP", "DeviceTypes": ["GnssReceiver1,1"]}, f)
        engine = os.path.join(self.root, "usr/lib/gnss/libgll.dylib")
        os.makedirs(os.path.dirname(engine), mode=0o755)
        os.chmod(os.path.dirname(engine), 0o755)
        shutil.copy(ENGINE, engine)
        os.chmod(engine, 0o755)
        self.drive = os.path.join(self.root, "drive.nmea")
        subprocess.run([sys.executable, RADIO_WORLD, "--seed", "7", "--lat", "47.3769", "--lon", "8.5417",
                        "--steps", str(STEPS), "--interval", "1", "--speed", "12", "--heading", "30",
                        "--nmea", self.drive], check=True)
        self.journal = os.path.join(self.root, "journal.jsonl")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root)

    def configure(self, source):
        conf = os.path.join(self.root, "etc/gnss/gll.conf")
        os.makedirs(os.path.dirname(conf), mode=0o755, exist_ok=True)
        os.chmod(os.path.dirname(conf), 0o755)
        with open(conf, "w") as f:
            f.write("%s\njournal %s\nGX-fix-periodic 1\n" % (source, self.journal))
        os.chmod(conf, 0o644)

    def gx_gnss(self, seconds):
        return subprocess.Popen([GX_GNSS, "run", "--seconds", str(seconds)], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def journal_has(self, text):
        try:
            with open(self.journal) as f:
                return text in f.read()
        except FileNotFoundError:
            return False

    def check(self, got, want, at_least):
        self.assertGreaterEqual(len(got), at_least, "fixes: %s" % sorted(got))
        for key, fix in got.items():
            self.assertIn(key, want)
            w = want[key]
            self.assertEqual(fix["valid"], 1)
            self.assertEqual(fix["leap"], 18)
            self.assertEqual(fix["used"], w["used"])
            self.assertEqual(fix["svs"], 10)
            for name, tolerance in (("lat", 2e-6), ("lon", 2e-6), ("alt", 2e-6), ("hdop", 2e-6), ("vdop", 2e-6),
                                    ("speed", 2e-6), ("hacc", 0.006), ("vacc", 0.006)):
                self.assertAlmostEqual(fix[name], w[name], delta=tolerance, msg="%s at %s" % (name, key))

    def test_file_source(self):
        self.configure("source file %s 20" % self.drive)
        out, _ = self.gx_gnss(2).communicate(timeout=120)
        self.assertIn("GLL VER_API: 2 CHANGELIST: 104550", out)
        self.assertIn("Started 1 of 1 request objects in engine start CB", out)
        # The last epoch closes at the end of the recording.
        self.check(engine_fixes(out), independent_fixes(self.drive), STEPS)
        self.assertIn("callback destroy", out)

    def test_pty_source(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        name = os.ttyname(slave)
        os.close(slave)
        self.configure("source serial %s 115200" % name)
        proc = self.gx_gnss(4)
        self.assertTrue(eventually(lambda: self.journal_has("serial opened"), 60))
        with open(self.drive, "rb") as f:
            os.write(master, f.read())
        out, _ = proc.communicate(timeout=120)
        # The last epoch stays open: no later time came.
        self.check(engine_fixes(out), independent_fixes(self.drive), STEPS - 1)

    def test_gpsd_source(self):
        gpsfake = shutil.which("gpsfake")
        gpsd = shutil.which("gpsd", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if not gpsfake or not gpsd:
            self.skipTest("gpsfake or gpsd is missing (scripts/setup installs gpsd and gpsd-clients)")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        env = dict(os.environ, PATH=os.path.dirname(gpsd) + ":" + os.environ.get("PATH", ""))
        # gpsfake feeds gpsd at once, whoever watches: played in a loop, every epoch comes round again.
        fake = subprocess.Popen([gpsfake, "-q", "-c", "0.02", "-P", str(port), self.drive], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.root,
                                start_new_session=True)

        def stop_fake():
            os.killpg(fake.pid, signal.SIGKILL)
            fake.wait(30)
        self.addCleanup(stop_fake)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                return True
            except OSError:
                return False
        if not eventually(listening, 60):
            self.skipTest("gpsfake did not start a gpsd here")
        self.configure("source gpsd 127.0.0.1:%d" % port)
        out, _ = self.gx_gnss(8).communicate(timeout=120)
        # The watch may begin inside an epoch whose RMC, the only sentence
        # with the date, had already gone by: that epoch has no GPS time (week
        # 0, time of week 0) and is none of the recording's.
        fixes = {key: fix for key, fix in engine_fixes(out).items() if key != (0, 0)}
        self.check(fixes, independent_fixes(self.drive), STEPS)


if __name__ == "__main__":
    unittest.main()
