"""The binary sensor log, read back by an independent decoder.

gx_binary_log_tool sets up logging as the daemon does and, while the "SENSOR"
category is enabled, writes one record of every type and then numbered Accel
records. This reader knows only the file format: records back to back, each
'@', version, length, type, 0, time, payload, Fletcher-16.
"""
import getpass
import glob
import os
import plistlib
import shutil
import struct
import subprocess
import tempfile
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_binary_log_tool")

# type -> (name, payload layout from offset 13, little-endian, unpadded)
PAYLOADS = {
    1: ("Accel", "dfff"),
    2: ("Gyro", "dfffiBB"),
    3: ("Magnetometer", "dfff"),
    4: ("Compass", "dfffffffffbfff"),
    5: ("DeviceMotion", "ddddd9fbB"),
    6: ("GyroTemperature", "f"),
    7: ("AccelGps", "dfff"),
    8: ("GyroGps", "dfff"),
    9: ("AccelBatch", "dfffi"),
    10: ("AccelQuilletEmu", "dfff"),
    11: ("CompassAlignment", "db"),
    12: ("GyroBiasAndVariance", "6fb"),
    13: ("Pressure", "dff"),
    14: ("PressureQuilletEmu", "dff"),
    15: ("PressureGps", "dff"),
    16: ("PressureFiltered", "dff"),
    17: ("GyroBiasFit", "7fB"),
    18: ("GyroDt", "fB"),
    19: ("Prox", "di"),
    20: ("MotionStateUpdate", "i7BiddQQBfB4f"),
    21: ("GyroCompass", "d4f3f3fb"),
    22: ("CompassCalibration", "d10f"),
}
LENGTHS = {1: 35, 2: 41, 3: 35, 4: 72, 5: 93, 6: 19, 7: 35, 8: 35, 9: 39, 10: 35, 11: 24, 12: 40, 13: 31,
           14: 31, 15: 31, 16: 31, 17: 44, 18: 20, 19: 27, 20: 84, 21: 64, 22: 63}


def fletcher16(data):
    sum1 = sum2 = 0
    for byte in data:
        sum1 = (sum1 + byte) % 255
        sum2 = (sum2 + sum1) % 255
    return sum1 | sum2 << 8


def decode(data):
    """All records of a file as (type, time, fields); raises on any fault."""
    records = []
    offset = 0
    while offset < len(data):
        marker, version, length, kind, zero = struct.unpack_from("<BBBBB", data, offset)
        if marker != 0x40 or version != 0x24 or zero != 0:
            raise ValueError("bad header at %d" % offset)
        if LENGTHS.get(kind) != length or offset + length > len(data):
            raise ValueError("bad length or type at %d" % offset)
        record = data[offset:offset + length]
        (checksum,) = struct.unpack_from("<H", record, length - 2)
        if checksum != fletcher16(record[:-2]):
            raise ValueError("bad checksum at %d" % offset)
        layout = "<" + PAYLOADS[kind][1]
        if 13 + struct.calcsize(layout) != length - 2:
            raise AssertionError("layout of type %d" % kind)
        (time,) = struct.unpack_from("<d", record, 5)
        records.append((kind, time, struct.unpack_from(layout, record, 13)))
        offset += length
    return records


class BinaryLogTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_binary_log_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser())
        self.cache = os.path.join(self.root, "var/mobile/Library/Caches/geofixd")
        self.current = os.path.join(self.cache, "geofixdSensors.bin")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_prefs(self, values):
        folder = os.path.join(self.root, "var/mobile/Library/Preferences")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "com.zarvo.geofixd.plist"), "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)

    def run_tool(self, count):
        done = subprocess.run([TOOL, str(count)], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_every_type_decodes_with_its_values(self):
        self.write_prefs({"LogFileLevel": 2})
        self.run_tool(5)
        records = decode(self.read(self.current))
        self.assertEqual(sorted({kind for kind, _, _ in records}),
                         [k for k in range(1, 23) if k not in (7, 8, 15)])
        by_type = {kind: (time, fields) for kind, time, fields in records if kind != 1}

        self.assertEqual(by_type[2], (10.5, (11.25, 0.5, -0.25, 2.0, -7, 2, 0b10)))
        self.assertEqual(by_type[4][1], (13.0, 90.0, 91.0, 5.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, -3, 7.0, 8.0, 9.0))
        self.assertEqual(by_type[5][1], (15.0, 0.5, 0.5, 0.5, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0,
                                         2, 0b01))
        self.assertEqual(by_type[6], (16.0, (36.5,)))
        self.assertEqual(by_type[9][1], (18.0, 1.0, 2.0, 3.0, 42))
        self.assertEqual(by_type[13][1], (25.0, 101.25, 20.5))
        self.assertEqual(by_type[17][1], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 0))
        self.assertEqual(by_type[18][1][1], 0)
        self.assertEqual(by_type[19][1], (31.0, 5))
        self.assertEqual(by_type[20], (32.0, (4, 2, 1, 3, 4, 5, 0, 1, 77, 33.5, 34.5, 0x0102030405060708,
                                              0xfffffffffffffffe, 6, 1.5, 1, 2.0, 3.0, 4.0, 5.0)))
        self.assertEqual(by_type[21][1], (36.0, 0.0, 0.0, 0.0, 1.0, 180.0, 181.0, 10.0, 1.0, 2.0, 3.0, 1))
        self.assertEqual(by_type[22][1], (38.0,) + tuple(float(v) for v in range(1, 11)))
        self.assertEqual(by_type[3][1], (40.0, -1.0, -2.0, -3.0))

        accels = [(time, fields) for kind, time, fields in records if kind == 1]
        self.assertEqual(accels, [(1000.0 + i, (i * 0.5, float(i), 2.0 * i, -float(i))) for i in range(5)])

    def test_a_flipped_byte_is_caught(self):
        self.write_prefs({"LogFileLevel": 2})
        self.run_tool(1)
        data = bytearray(self.read(self.current))
        decode(bytes(data))
        data[20] ^= 0x04  # inside the first record's payload
        with self.assertRaises(ValueError):
            decode(bytes(data))

    def test_rotates_with_the_log_rotation_size_without_losing_records(self):
        self.write_prefs({"LogFileLevel": 2, "LogFileRotationSize": 5000})
        self.run_tool(600)
        rotated = sorted(glob.glob(os.path.join(self.cache, "logs", "geofixdSensors_*.bin")))
        self.assertGreaterEqual(len(rotated), 3)
        indexes = []
        for path in rotated + [self.current]:
            data = self.read(path)
            if path != self.current:
                self.assertGreater(len(data), 5000)
            self.assertLess(len(data), 5000 + 2048)
            indexes += [int(time) - 1000 for kind, time, _ in decode(data) if kind == 1]
        self.assertEqual(sorted(indexes), list(range(600)))

    def test_nothing_is_written_while_the_level_is_off(self):
        self.run_tool(5)
        self.assertFalse(os.path.exists(self.current))


if __name__ == "__main__":
    unittest.main()
