"""The include check over the library graph: the tree passes, and a planted
include across layers, an include of an unowned header and a test support
header that reaches past its test's links each fail."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("GX_BINARY_DIR", "")
SCRIPT = os.path.join(SOURCE, "scripts", "check_layers.py")

spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class SmallTree(unittest.TestCase):
    """geofixd/Low below geofixd/High, a test of High, header-only types."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        write(self.root, "geofixd/Types/Point.h", "#pragma once\nstruct Point {};\n")
        write(self.root, "geofixd/Low/Low.h", '#pragma once\n#include "geofixd/Types/Point.h"\n')
        write(self.root, "geofixd/Low/Low.cpp", '#include "geofixd/Low/Low.h"\n#include <vector>\n')
        write(self.root, "geofixd/Low/Moved.cpp", '#include "geofixd/Low/Moved.h"\n')
        write(self.root, "geofixd/Low/Moved.h", "#pragma once\n")
        write(self.root, "geofixd/High/High.h", '#pragma once\n#include "geofixd/Low/Low.h"\n')
        write(self.root, "geofixd/High/High.cpp", '#include "geofixd/High/High.h"\n#include "geofixd/Low/Moved.h"\n')
        write(self.root, "geofixd/High/testing/Helper.h", '#pragma once\n#include "geofixd/High/High.h"\n')
        write(self.root, "geofixd/High/High_test.cpp", '#include "geofixd/High/testing/Helper.h"\n')
        src = lambda rel: os.path.join(self.root, rel)
        self.graph = {
            "source_dir": self.root,
            "targets": {
                "types": {"type": "INTERFACE_LIBRARY", "sources": [], "links": [], "header_dirs": [],
                          "headers": [src("geofixd/Types/Point.h")]},
                "low": {"type": "STATIC_LIBRARY", "sources": [src("geofixd/Low/Low.cpp")], "links": ["types"],
                        "header_dirs": [src("geofixd/Low")], "headers": []},
                # Moved.cpp lives in Low's folder but is built into High.
                "high": {"type": "STATIC_LIBRARY",
                         "sources": [src("geofixd/High/High.cpp"), src("geofixd/Low/Moved.cpp")],
                         "links": ["low"], "header_dirs": [src("geofixd/High")], "headers": []},
                "high_test": {"type": "EXECUTABLE", "sources": [src("geofixd/High/High_test.cpp")],
                              "links": ["high"], "header_dirs": [], "headers": []},
            },
        }

    def tearDown(self):
        self.tmp.cleanup()

    def faults(self):
        return check_layers.Layers(self.graph).faults()

    def test_a_clean_tree_passes(self):
        self.assertEqual(self.faults(), [])

    def test_includes_that_break_the_layers_fail(self):
        cases = [
            # (file, text, what the fault names)
            ("geofixd/Low/Low.cpp", '#include "geofixd/High/High.h"\n', "low includes geofixd/High/High.h of high"),
            ("geofixd/Low/Low.h", '#pragma once\n#include "geofixd/High/High.h"\n',
             "low includes geofixd/High/High.h of high"),
            # The header beside a moved .cpp belongs to the library that builds it.
            ("geofixd/Low/Low.cpp", '#include "geofixd/Low/Moved.h"\n', "low includes geofixd/Low/Moved.h of high"),
            ("geofixd/Types/Point.h", '#pragma once\n#include "geofixd/Low/Low.h"\n',
             "types includes geofixd/Low/Low.h of low"),
            ("geofixd/Low/Low.cpp", '#include "geofixd/Stray/Stray.h"\n', "geofixd/Stray/Stray.h belongs to no library"),
        ]
        write(self.root, "geofixd/Stray/Stray.h", "#pragma once\n")
        for rel, text, expected in cases:
            with self.subTest(rel=rel, text=text):
                path = os.path.join(self.root, rel)
                with open(path, encoding="utf-8") as f:
                    before = f.read()
                write(self.root, rel, text)
                try:
                    found = self.faults()
                finally:
                    write(self.root, rel, before)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])
                self.assertTrue(found[0].startswith(rel + ":"), found[0])

    def test_test_support_headers_are_checked_against_the_test_that_includes_them(self):
        write(self.root, "geofixd/Other/Other.h", "#pragma once\n")
        write(self.root, "geofixd/Other/Other.cpp", '#include "geofixd/Other/Other.h"\n')
        self.graph["targets"]["other"] = {"type": "STATIC_LIBRARY",
                                          "sources": [os.path.join(self.root, "geofixd/Other/Other.cpp")],
                                          "links": [], "header_dirs": [os.path.join(self.root, "geofixd/Other")],
                                          "headers": []}
        write(self.root, "geofixd/High/testing/Helper.h", '#pragma once\n#include "geofixd/Other/Other.h"\n')
        found = self.faults()
        self.assertEqual(len(found), 1, found)
        self.assertIn("geofixd/High/testing/Helper.h:2: high_test includes geofixd/Other/Other.h of other", found[0])
        # Linking the library the helper needs mends it.
        self.graph["targets"]["high_test"]["links"].append("other")
        self.assertEqual(self.faults(), [])

    def test_the_command_line_reports_and_fails(self):
        write(self.root, "geofixd/Low/Low.cpp", '#include "geofixd/High/High.h"\n')
        path = os.path.join(self.root, "layers.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(self.graph, f)
        run = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("geofixd/Low/Low.cpp:1: low includes geofixd/High/High.h of high", run.stdout)


@unittest.skipUnless(BINARY and os.path.exists(os.path.join(BINARY, "layers.json")), "no configured build")
class ProjectTree(unittest.TestCase):
    def test_the_tree_keeps_its_layers(self):
        run = subprocess.run([sys.executable, SCRIPT, BINARY], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_the_foundation_reaches_no_subsystem_above_it(self):
        layers = check_layers.Layers(check_layers.load(BINARY))
        for low in ("gx_location_types", "gx_framework", "gx_foundation"):
            with self.subTest(library=low):
                above = {"gx_core", "gx_location", "gx_motion", "gx_tiles", "gx_network", "gx_positioning", "gx_cell"}
                self.assertEqual(layers.reach(low) & above, set())
        self.assertNotIn("gx_foundation", layers.reach("gx_framework"))
        self.assertNotIn("gx_core", layers.reach("gx_location"))
        for grouped in ("gx_tiles", "gx_network", "gx_positioning"):
            with self.subTest(library=grouped):
                self.assertEqual(layers.reach(grouped) & {"gx_cell", "gx_core"}, set())

    def test_the_tile_values_network_positioning_and_tiles_stack_in_that_order(self):
        layers = check_layers.Layers(check_layers.load(BINARY))
        chain = ["gx_tile_types", "gx_network", "gx_positioning", "gx_tiles"]
        for i, low in enumerate(chain):
            with self.subTest(library=low):
                self.assertEqual(layers.reach(low) & set(chain[i + 1:]), set())
                self.assertLessEqual(set(chain[:i + 1]), layers.reach(low))
        # The headers each side names across the cut belong to the library below.
        tiles = "geofixd/Daemon/Providers/Location/Tiles/"
        for header, owner in [(tiles + "TileId.h", "gx_tile_types"),
                              (tiles + "GXTilesManagerProtocol.h", "gx_tile_types"),
                              (tiles + "GXTileFileDownloadDetails.h", "gx_tile_types"),
                              ("geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h", "gx_tile_types"),
                              (tiles + "GXWifiTileParser.h", "gx_network"),
                              ("geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h",
                               "gx_positioning"),
                              (tiles + "GXTilesManagerService.h", "gx_tiles")]:
            with self.subTest(header=header):
                self.assertEqual(layers.owner(header), owner)

    def test_an_include_back_up_the_stack_fails(self):
        layers = check_layers.Layers(check_layers.load(BINARY))
        location = "geofixd/Daemon/Providers/Location/"
        cases = [
            ("gx_tile_types", location + "Network/GXWifiTileHeaderDatabase.h", "gx_network"),
            ("gx_network", location + "WiFi/GXWifiAccessPointLocationService.h", "gx_positioning"),
            ("gx_network", location + "Tiles/GXWifiTileFile.h", "gx_tiles"),
            ("gx_positioning", location + "Tiles/GXTilesManagerService.h", "gx_tiles"),
            ("gx_positioning", location + "Cell/GXUnifiedCellLocationProvider.h", "gx_cell"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for target, header, owner in cases:
                with self.subTest(target=target, header=header):
                    planted = os.path.join(tmp, "Planted.cpp")
                    write(tmp, "Planted.cpp", f'#include "{header}"\n')
                    out = []
                    layers._check(planted, target, out, set())
                    self.assertEqual(out, [f"{planted}:1: {target} includes {header} of {owner}, which it does not link"])


if __name__ == "__main__":
    unittest.main()
