"""Sensor network packets as another program reads and writes them (Python's struct)."""
import os
import struct
import subprocess
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_sensor_packet_tool")


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class SensorPacketTest(unittest.TestCase):
    def test_gyro_packet_decodes_with_struct(self):
        cases = [(0.01, -0.02, 0.0, 820739342.125, 7), (-1.5, 2.25, 1e-30, -0.5, 65535), (0.0, 0.0, 0.0, 0.0, 0)]
        for x, y, z, t, n in cases:
            out = subprocess.run([TOOL, "gyro", repr(x), repr(y), repr(z), repr(t), str(n)],
                                 capture_output=True, check=True).stdout
            self.assertEqual(len(out), 23)
            self.assertEqual(struct.unpack("<cfffdH", out), (b"+", f32(x), f32(y), f32(z), t, n))

    def test_packets_written_by_struct_read_back(self):
        gyro = struct.pack("<cfffdH", b"+", 0.5, -0.25, 8.0, 1234.5, 300)
        accel = struct.pack("<cfffd", b"*", 0.0, 0.125, -1.0, 99.75)
        self.assertEqual(len(accel), 21)
        for packet, expected in (
                (gyro, "gyro %s %s %s %s 300" % ((0.5).hex(), (-0.25).hex(), (8.0).hex(), (1234.5).hex())),
                (accel, "accelerometer %s %s %s %s" % ((0.0).hex(), (0.125).hex(), (-1.0).hex(), (99.75).hex()))):
            out = subprocess.run([TOOL, "read"], input=packet, capture_output=True, check=True, text=False)
            self.assertEqual([float.fromhex(v) if i and i < 5 else v
                              for i, v in enumerate(out.stdout.decode().split())],
                             [float.fromhex(v) if i and i < 5 else v for i, v in enumerate(expected.split())])
        # Cut short: refused, not read past its end.
        short = subprocess.run([TOOL, "read"], input=gyro[:22], capture_output=True)
        self.assertEqual(short.returncode, 1)


if __name__ == "__main__":
    unittest.main()
