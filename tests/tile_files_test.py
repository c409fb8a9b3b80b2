"""Tile files of every kind written by the world generator's independent
`struct` writer (tools/gx-radio-world/gx_tile_files.py) and read by the
daemon's tile classes through gx_tile_query: the stream and mapped routes
must agree, and lying files must be refused or marked corrupt.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files as g  # noqa: E402

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_tile_query")


def parse(line):
    words = line.split()
    return words[0], dict(word.split("=", 1) for word in words[1:])


def mac(i):
    return "02:00:00:%02x:%02x:%02x" % ((i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff)


class TileFilesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gx_tile_files_")
        self.env = dict(os.environ, PLATFORM_ROOT=os.path.join(self.dir, "root"))
        os.makedirs(self.env["PLATFORM_ROOT"])

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def query(self, *args, name="tile", data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        args = [a.replace("@", path) for a in args]
        out = subprocess.run([TOOL] + args, env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr[-2000:])
        return [parse(line) for line in out.stdout.splitlines() if "=" in line]

    # ---- Wi-Fi ----

    APS = [(mac(i * 3), (i, i + 1, i % 16, (i * 7) % 16)) for i in range(40)]

    def test_wifi_routes_agree(self):
        data = g.wifi_tile(self.APS, index_step=5)
        probes = [mac(0), mac(39 * 3), mac(15), mac(16), mac(200), "00:00:00:00:00:01", mac(20 * 3), mac(35 * 3)]
        rows = self.query("wifi", "@", *probes, data=data)
        by_mac = {r["mac"]: r for _, r in rows}
        for i in (0, 39, 5, 20, 35):
            r = by_mac[mac(i * 3)]
            self.assertEqual((r["stream"], r["mapped"], r["agree"]), ("1", "1", "1"), r)
            self.assertEqual((int(r["y"]), int(r["x"])), (i, i + 1))
            self.assertEqual((int(r["unc"]), int(r["reach"])), (i % 16, (i * 7) % 16))
        for missing in (mac(16), mac(200), "00:00:00:00:00:01"):
            self.assertEqual((by_mac[missing]["stream"], by_mac[missing]["mapped"]), ("0", "0"))
        self.assertTrue(all(r["corrupt"] == "0,0" for _, r in rows))

    def test_wifi_traversals(self):
        data = g.wifi_tile(self.APS, index_step=5)
        (_, headers), = self.query("wifi-headers", "@", data=data)
        self.assertEqual((headers["ok"], headers["version"], headers["altitude"], headers["aps"]),
                         ("1", "381", "12.0", "0"))
        (_, full), = self.query("wifi-full", "@", "0", data=data)
        self.assertEqual((full["ok"], full["aps"]), ("1", "40"))
        third = sorted(self.APS)[2][0].replace(":", "")
        (_, stop), = self.query("wifi-full", "@", third, data=data)
        self.assertEqual(stop["aps"], "3")

    def test_wifi_packed_word(self):
        # The word 0A F0 00 2A: y 10, x 15, uncertainty 10, reach 2.
        mac_bytes = bytes.fromhex("001a2b3c4d5e")
        last = bytes.fromhex("ffffffffffff")
        body = g.table(g.AP_TABLE, [mac_bytes + bytes.fromhex("0af0002a"), last + bytes(4)], 10)
        index = g.table(g.INDEX_MAC, [mac_bytes + bytes(4), last + bytes.fromhex("00000001")], 10)
        rows = self.query("wifi", "@", "00:1a:2B:3c:4D:5e", "001a2b3c4d5e", "0:1a:2b:3c:4d:5e",
                          data=g.tile_header() + index + body)
        for _, r in rows:
            self.assertEqual((r["stream"], r["mapped"], r["y"], r["x"], r["unc"], r["reach"]),
                             ("1", "1", "10", "15", "10", "2"), r)

    def test_wifi_malformed(self):
        aps = self.APS[:10]
        header = g.tile_header()
        cases = [
            # name, bytes, stream found, mapped found, stream corrupt, mapped corrupt
            ("bad signature", g.section(1, 192, 0, signature=0xBAAB) + bytes(192), "0", "0", "1", "1"),
            ("oversized", header + g.section(3, 8, 104857612 - 1036 - 8), "0", "0", "1", "1"),
            ("cut in a section header", g.wifi_tile(aps)[:-1] [:204 + 5], "0", "0", "0", "1"),
            ("count past the section", g.wifi_tile(aps, count=1000), "0", "0", "1", "1"),
            ("entry size below 10", g.wifi_tile(aps, stated_entry_size=4), "0", "0", "1", "1"),
            ("index positions past the table", g.wifi_tile(aps, positions=[0, 9999]), "0", "0", "1", "1"),
            ("index positions backwards", g.wifi_tile(aps, positions=[(0, 9), (9, 0)]), "0", "0", "1", "1"),
            ("huge entry size", g.wifi_tile(aps, stated_entry_size=0x7FFFFFFF), "0", "0", "1", "1"),
        ]
        for name, data, stream, mapped, stream_corrupt, mapped_corrupt in cases:
            with self.subTest(name):
                (_, r), = self.query("wifi", "@", mac(3), data=data)
                self.assertEqual((r["stream"], r["mapped"]), (stream, mapped), r)
                self.assertEqual(r["corrupt"], "%s,%s" % (stream_corrupt, mapped_corrupt), r)

    def test_wifi_without_index(self):
        data = g.wifi_tile(self.APS[:10], index=False)
        (_, r), = self.query("wifi", "@", mac(9), data=data)
        # The mapped route searches the whole table; the stream route reads
        # nothing it has not checked through an index.
        self.assertEqual((r["stream"], r["mapped"], r["corrupt"]), ("0", "1", "0,0"))

    # ---- cells ----

    def cells(self, kind):
        if kind.startswith("coarse"):
            return [((310, 26, 100 + i * 7), i, 2 * i, 4) for i in range(30)]
        return [((1000 + i // 10, i * 5), i, 2 * i, 3) for i in range(30)]

    def key(self, c):
        return ",".join(str(k) for k in c[0])

    def test_cell_kinds(self):
        for kind in ("gsm", "lte", "cdma", "coarse-gsm", "coarse-cdma", "coarse-lte"):
            with self.subTest(kind):
                cells = self.cells(kind)
                data = g.cell_tile("coarse" if kind.startswith("coarse") else kind, cells, index_step=7)
                probes = [self.key(cells[0]), self.key(cells[-1]), self.key(cells[13]), "0,0,0" if "coarse" in kind
                          else "0,0", "9999,9999,9999" if "coarse" in kind else "9999,9999"]
                rows = self.query("cell", kind, "@", *probes, data=data)
                found = [(r["mmap"], r["again"], r["traverse"]) for _, r in rows]
                self.assertEqual(found, [("1", "1", "1")] * 3 + [("0", "0", "0")] * 2)
                self.assertEqual((rows[2][1]["subY"], rows[2][1]["subX"]), ("13", "26"))
                (_, check), = self.query("cell-check", kind, "@")
                self.assertEqual(check["ok"], "1")

    def test_cell_versions(self):
        cases = [("gsm", 350, "1"), ("gsm", 349, "0"), ("gsm", 0, "1"), ("coarse-lte", 310, "1"),
                 ("coarse-lte", 309, "0"), ("lte", 310, "0")]
        for kind, version, ok in cases:
            with self.subTest(kind=kind, version=version):
                cells = self.cells(kind)
                data = g.cell_tile("coarse" if "coarse" in kind else kind, cells, header={"version": version})
                (_, r), = self.query("cell-load", kind, "@", data=data)
                self.assertEqual(r["ok"], ok, r)

    def test_cell_malformed(self):
        cells = self.cells("gsm")
        cases = [
            ("offset past the table", g.cell_tile("gsm", cells, offsets=[0, 500])),
            ("offsets backwards", g.cell_tile("gsm", cells, offsets=[(0, 29), (29, 3)])),
            ("count past the section", g.cell_tile("gsm", cells, count=4000)),
            ("entry size below 14", g.cell_tile("gsm", cells, stated_entry_size=12)),
        ]
        for name, data in cases:
            with self.subTest(name):
                (_, r), = self.query("cell", "gsm", "@", self.key(cells[20]), data=data)
                self.assertEqual((r["mmap"], r["traverse"], r["corrupt"]), ("0", "0", "1,1"), r)
        # 16-byte fine entries are stepped over by their stated size.
        (_, r), = self.query("cell", "gsm", "@", self.key(cells[20]), data=g.cell_tile("gsm", cells, entry_size=16))
        self.assertEqual((r["mmap"], r["traverse"], r["corrupt"]), ("1", "1", "0,0"), r)

    def test_cell_without_index(self):
        cells = self.cells("lte")
        (_, r), = self.query("cell", "lte", "@", self.key(cells[17]), data=g.cell_tile("lte", cells, index=False))
        self.assertEqual((r["mmap"], r["traverse"]), ("1", "0"))

    # ---- apps ----

    def app_entries(self):
        return [(y, (y * 37) % 250, 1000 + y) for y in range(0, 250, 2)] + [(100, 100, 5000), (101, 99, 5001)]

    def test_app_index_equals_linear(self):
        data = g.app_tile(self.app_entries(), regional=[(0, 0, 9999)])
        (_, check), = self.query("app-check", "@", data=data)
        self.assertEqual(check["ok"], "1")
        # Tile: 33.4..33.5, 165.6..165.7, 256 sub-grid cells of 0.1/256 degree.
        cell = 0.1 / 256
        (_, r), = self.query("app", "@", str(33.4 + 100.5 * cell), str(165.6 + 100.5 * cell), str(cell / 4),
                             str(cell / 4), "1", data=data)
        self.assertEqual(r["linear"], r["indexed"])
        ids = {e.split("@")[0] for e in r["linear"].split(",")}
        self.assertTrue({"5000", "5001", "9999"} <= ids, r)
        self.assertEqual(r["linear"].split(",")[-1], "9999@100.100")  # regional at the search centre

    def test_app_edges_and_faults(self):
        data = g.app_tile(self.app_entries())
        # Touching the tile's north-east corner only: the closed intervals meet.
        (_, r), = self.query("app", "@", "33.5", "165.7", "0.01", "0.01", "0", data=data)
        self.assertEqual((r["corrupt"], r["linear"] == r["indexed"]), ("0", True))
        (_, r), = self.query("app", "@", "40", "10", "0.01", "0.01", "1", data=data)
        self.assertEqual((r["linear"], r["indexed"]), ("-", "-"))
        # Index offsets past the entries find nothing through the index; a
        # count past its section leaves the section unused and the tile corrupt.
        (_, r), = self.query("app", "@", "33.4", "165.6", "0.1", "0.1", "0",
                             data=g.app_tile(self.app_entries(), index_offsets=[10 ** 6] * 256))
        self.assertEqual((r["indexed"], r["linear"] != "-"), ("-", True))
        (_, r), = self.query("app", "@", "33.4", "165.6", "0.1", "0.1", "0",
                             data=g.app_tile(self.app_entries(), entries_count=10 ** 6))
        self.assertEqual((r["linear"], r["indexed"], r["corrupt"]), ("-", "-", "1"))

    # ---- elevation ----

    def test_dem_payloads(self):
        grid = bytes((i * 7) % 200 for i in range(100))
        good = g.dem_payload(10, 10, grid)
        runs = g.dem_runs([(300, 1), (100, 2)])
        cases = [
            # name, file bytes, ok, deleteOnFailure, sum of cell codes
            ("raw", g.dem_tile(good), "1", "1", sum(grid)),
            ("magic at byte 255", bytes(255) + good, "1", "1", sum(grid)),
            ("magic at byte 256", bytes(256) + good, "0", "0", 0),
            ("raw even if it looks like runs", g.dem_payload(2, 2, bytes([4, 1, 0, 0])), "1", "1", 5),
            ("run-length, long form 300", g.dem_payload(20, 20, runs), "1", "1", 500),
            ("long form of 255", g.dem_payload(16, 16, g.dem_runs([(255, 3)]) + bytes([1, 3])), "1", "1", 768),
            ("long form of 254", g.dem_payload(16, 16, b"\0\xfe\x00\x03" + bytes([2, 3])), "0", "1", 0),
            ("run past the grid", g.dem_payload(3, 3, bytes([10, 1])), "0", "1", 0),
            ("bytes after the last run", g.dem_payload(3, 3, bytes([9, 1, 1])), "0", "1", 0),
            ("flat", g.dem_payload(10, 10, b""), "1", "1", 0),
            ("version 3", g.dem_payload(10, 10, grid, version=3), "0", "0", 0),
            ("bad crc", g.dem_payload(10, 10, grid, crc=1), "0", "1", 0),
            ("byte 26 set", g.dem_payload(10, 10, grid, byte26=1), "0", "0", 0),
            ("data size above the grid", g.dem_payload(2, 2, bytes(5)), "0", "0", 0),
            ("file size lies", g.dem_payload(10, 10, grid, data_size=90), "0", "1", 0),
            ("grid of 65535 x 65535 from a small file", g.dem_payload(65535, 65535, g.dem_runs([(300, 1)])), "0",
             "1", 0),
            ("header length 99", g.dem_payload(10, 10, grid, header_length=99), "0", "0", 0),
        ]
        for name, data, ok, delete, total in cases:
            with self.subTest(name):
                (_, r), = self.query("dem", "@", data=data)
                self.assertEqual((r["ok"], r["delete"]), (ok, delete), r)
                self.assertEqual(int(r["sum"]), total)
                if ok == "1":
                    self.assertEqual((r["minLat"], r["minLon"]), ("37.100000", "-122.100000"))


if __name__ == "__main__":
    unittest.main()
