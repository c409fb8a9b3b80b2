"""The WGS-84 conversions against GeographicLib's CartConvert.

gx_geodesy_tool answers geodetic <-> ECEF and geodetic <-> local east-north-up
conversions; CartConvert (Debian package geographiclib-tools) answers the same
questions with its own exact algorithms. A few hundred random points, from
the poles' neighbourhood to the equator and from -1000 m to 10000 m, must
agree within a millimetre (1e-9 degrees for latitude and longitude).
"""
import os
import random
import shutil
import subprocess
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_geodesy_tool")
CARTCONVERT = shutil.which("CartConvert")
POINTS = 300
METRES = 1e-3
DEGREES = 1e-9


def run(args, lines):
    out = subprocess.run(args, input="".join(line + "\n" for line in lines), capture_output=True, text=True,
                         timeout=120, check=True).stdout
    return [() if row == "error" else tuple(float(v) for v in row.split()) for row in out.splitlines() if row.strip()]


@unittest.skipIf(CARTCONVERT is None, "CartConvert (geographiclib-tools) not installed")
class GeodesyCartConvertTest(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(20261227)

    def geodetic(self):
        return (self.rng.uniform(-89.0, 89.0), self.rng.uniform(-180.0, 180.0), self.rng.uniform(-1000.0, 10000.0))

    def assertClose(self, ours, theirs, tolerances, what):
        self.assertEqual(len(ours), len(theirs), what)
        for i, (a, b) in enumerate(zip(ours, theirs)):
            for k, tolerance in enumerate(tolerances):
                self.assertLessEqual(abs(a[k] - b[k]), tolerance, f"{what} #{i}: {a} vs {b}")

    def test_geodetic_to_ecef_and_back(self):
        points = [self.geodetic() for _ in range(POINTS)]
        text = [f"{lat!r} {lon!r} {h!r}" for lat, lon, h in points]
        ecef = run([TOOL], ["ecef " + t for t in text])
        self.assertClose(ecef, run([CARTCONVERT, "-p", "9"], text), [METRES] * 3, "ecef")

        ecef_text = [f"{x!r} {y!r} {z!r}" for x, y, z in ecef]
        ours = run([TOOL], ["lla " + t for t in ecef_text])
        theirs = run([CARTCONVERT, "-r", "-p", "9"], ecef_text)
        self.assertClose(ours, theirs, [DEGREES, DEGREES, METRES], "lla")

    def test_local_east_north_up_both_ways(self):
        for _ in range(5):
            lat0, lon0, h0 = self.rng.uniform(-80, 80), self.rng.uniform(-180, 180), self.rng.uniform(-100, 3000)
            origin = f"{lat0!r} {lon0!r} {h0!r}"
            local = ["-l", f"{lat0!r}", f"{lon0!r}", f"{h0!r}", "-p", "9"]
            points = [(lat0 + self.rng.uniform(-0.5, 0.5), lon0 + self.rng.uniform(-0.5, 0.5),
                       self.rng.uniform(-1000, 10000)) for _ in range(POINTS // 5)]
            text = [f"{lat!r} {lon!r} {h!r}" for lat, lon, h in points]
            enu = run([TOOL], [f"enu {t} {origin}" for t in text])
            self.assertClose(enu, run([CARTCONVERT] + local, text), [METRES] * 3, "enu")

            enu_text = [f"{e!r} {n!r} {u!r}" for e, n, u in enu]
            ours = run([TOOL], [f"enulla {t} {origin}" for t in enu_text])
            theirs = run([CARTCONVERT, "-r"] + local, enu_text)
            self.assertClose(ours, theirs, [DEGREES, DEGREES, METRES], "enulla")

    def test_unreadable_lines_are_answered_and_skipped(self):
        out = run([TOOL], ["ecef north 1 2", "ecef 0 0 0"])
        self.assertEqual(out[0], ())
        self.assertEqual(out[1], (6378137.0, 0.0, 0.0))


if __name__ == "__main__":
    unittest.main()
