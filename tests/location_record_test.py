#!/usr/bin/env python3
"""Location records in wire form against an independent decoder (struct).

gx_location_record_tool writes records as bytes; struct must find every field
at its offset, little-endian, with no padding in the 136-byte record and zero
padding in the 128-byte companion record. Bytes packed here are decoded by the
tool field by field; sizes that are not whole records are refused.
"""
import os
import struct
import subprocess
import tempfile
import unittest

BINARY_DIR = os.environ.get("GX_BINARY_DIR", "build")
TOOL = os.path.join(BINARY_DIR, "tests", "tools", "gx_location_record_tool")

# suitability, lat, lon, hacc, alt, vacc, speed, sacc, course, cacc, timestamp,
# confidence, lifespan, type, rawLat, rawLon, rawCourse, floor, integrity, frame
LOCATION = struct.Struct("<i dd ddddddd d i d i dd d i I i")
# odometer, delta, deltaAcc, gpsTime, spare, semiMaj, semiMin, az, fitness,
# pad3, matchQuality, pad4, matchLat, matchLon, matchCourse, formOfWay,
# roadClass, shifted, pad7, pressure, std, spareFloat, pad4
PRIVATE = struct.Struct("<ddddd fff ? 3s i 4s dd d ii ? 7s dd f 4s")

EMPTY = (0xFFFF, 0.0, 0.0, -1.0, 0.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, 0, -1.0, 0, 0.0, 0.0, -1.0,
         0x7FFFFFFF, 0, 0)


def sample(base):
    return (1, 37.25 + base, -122.125 - base, 5.5 + base, 12.75 + base, 3.25, 1.5, 0.5, 270.25, 10.5,
            600000000.125 + base, 70, 30.5, 1, 37.5, -122.5, 269.75, -2, 75, 1)


def run_tool(*args):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=60)


class LocationRecordTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="gx_location_record.")
        os.environ["PLATFORM_ROOT"] = self._tmp.name
        self.path = os.path.join(self._tmp.name, "records.bin")

    def tearDown(self):
        self._tmp.cleanup()

    def test_layout_sizes(self):
        self.assertEqual(LOCATION.size, 136)
        self.assertEqual(PRIVATE.size, 128)

    def test_written_records_decode_at_their_offsets(self):
        r = run_tool("write-locations", self.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        data = open(self.path, "rb").read()
        self.assertEqual(len(data), 3 * 136)
        records = [LOCATION.unpack_from(data, i * 136) for i in range(3)]
        self.assertEqual(records[0], EMPTY)
        self.assertEqual(records[1], sample(0))
        self.assertEqual(records[2], sample(1))
        # A few offsets read directly, as a client would.
        self.assertEqual(struct.unpack_from("<d", data, 136 + 4)[0], 37.25)      # latitude
        self.assertEqual(struct.unpack_from("<d", data, 136 + 76)[0], 600000000.125)  # timestamp
        self.assertEqual(struct.unpack_from("<i", data, 136 + 96)[0], 1)         # type
        self.assertEqual(struct.unpack_from("<i", data, 136 + 124)[0], -2)       # floor
        self.assertEqual(struct.unpack_from("<I", data, 136 + 128)[0], 75)       # integrity

    def test_private_records_have_zero_padding(self):
        r = run_tool("write-private", self.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        data = open(self.path, "rb").read()
        self.assertEqual(len(data), 2 * 128)
        empty = PRIVATE.unpack_from(data, 0)
        self.assertEqual(empty, (-1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, True, b"\0" * 3, 1, b"\0" * 4,
                                 0.0, 0.0, -1.0, 0, 0, False, b"\0" * 7, 0.0, 0.0, 0.0, b"\0" * 4))
        p = PRIVATE.unpack_from(data, 128)
        self.assertEqual(p, (1234.5, 12.25, 1.5, 1300000000.5, 7.5, 8.5, 4.25, 45.5, False, b"\0" * 3, 2,
                             b"\0" * 4, 37.125, -122.0625, 90.5, 3, 4, True, b"\0" * 7, 101.325, 0.25, 2.5,
                             b"\0" * 4))
        self.assertEqual(data[128 + 52], 0)   # isFitnessMatch false
        self.assertEqual(data[128 + 96], 1)   # matchShifted true

    def test_tool_decodes_bytes_packed_here(self):
        with open(self.path, "wb") as f:
            f.write(LOCATION.pack(*sample(2)) + LOCATION.pack(*EMPTY))
        r = run_tool("read-locations", self.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        for line, expected in zip(lines, [sample(2), EMPTY]):
            fields = line.split()
            self.assertEqual(len(fields), 20)
            for text, value in zip(fields, expected):
                self.assertEqual(float(text), float(value))

    def test_partial_records_are_refused(self):
        for size in (1, 135, 137, 271):
            with open(self.path, "wb") as f:
                f.write(b"\x01" * size)
            r = run_tool("read-locations", self.path)
            self.assertEqual(r.returncode, 1, size)
        with open(self.path, "wb") as f:
            pass
        r = run_tool("read-locations", self.path)
        self.assertEqual((r.returncode, r.stdout), (0, b""))


if __name__ == "__main__":
    unittest.main()
