"""podcasts' toolkit commands: the screen's tree, its frame as PNG, waiting for idle and the accessibility elements."""
import glob
import json
import os
import plistlib
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402


def png_pixels(data):
    """Width, height and rows of RGBA tuples of an 8-bit RGBA PNG, unfiltered here."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, rows


class PodcastsToolkitTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        # The TV shell boots the bundle's script: its tab bar takes the window.
        self.app.wait_for(lambda: "TabBarController" in self.app.client("--dump").stdout, "the tab bar")

    def test_the_empty_main_screen_through_the_toolkit_commands(self):
        app = self.app
        idle = app.client("--wait-idle")
        self.assertEqual((idle.returncode, idle.stdout), (0, "idle\n"), idle.stderr)

        dump = json.loads(app.client("--dump").stdout)
        self.assertEqual(dump["screen"]["bounds"], [0, 0, 1920, 1080])
        window = dump["window"]
        self.assertEqual(window["class"], "Window")
        self.assertEqual(window["frame"], [0, 0, 1920, 1080])
        self.assertEqual((window["alpha"], window["hidden"]), (1, False))
        # The shell's window: the markup host's navigation controller, its first screen holding the tab bar.
        [navigation] = window["subviews"]
        self.assertEqual((navigation["controller"], navigation["frame"]), ("NavigationController", [0, 0, 1920, 1080]))
        [screen] = navigation["subviews"]
        self.assertEqual(screen["controller"], "ViewController")
        tabs = {"class": "TabBarController", "children": [
            {"class": "BWTVUnplayedViewController", "title": "Unplayed"},
            {"class": "NavigationController", "title": "Podcasts"},
            {"class": "BWTVStoreComingSoonViewController", "title": "Featured"},
            {"class": "BWTVStoreComingSoonViewController", "title": "Top Charts"},
            {"class": "BWTVStoreComingSoonViewController", "title": "Search"}]}
        self.assertEqual(dump["controllers"], {"class": "NavigationController", "children": [
            {"class": "ViewController", "children": [tabs]}]})

        report = json.loads(app.client("--accessibility").stdout)
        self.assertEqual([e["label"] for e in report["elements"]],
                         ["Unplayed", "Podcasts", "Featured", "Top Charts", "Search"])
        self.assertEqual(report["notices"], [])

    def test_presses_on_the_empty_screen_and_refused_arguments(self):
        app = self.app
        # Focus rests on the Unplayed tab, whose screen has nothing to focus.
        for args, handled in ((["up"], False), (["select"], True), (["playpause", "hold"], False), (["menu"], False)):
            done = app.client("--press", *args)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(json.loads(done.stdout), {"handled": handled, "focusMoved": False, "focused": "Button"},
                             args)
        for args in (["sideways"], ["up", "twice"], []):
            done = app.client("--press", *args)
            self.assertNotEqual(done.returncode, 0, args)
            self.assertIn("usage: press", done.stderr)
        tapped = app.client("--tap", "960", "540")
        self.assertEqual((tapped.returncode, json.loads(tapped.stdout)), (0, {"view": "View"}), tapped.stderr)
        refused = app.client("--tap", "nan", "1")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("usage: tap X Y", refused.stderr)

    def test_the_named_screens(self):
        app = self.app
        listed = app.client("--show")
        self.assertEqual((listed.returncode, json.loads(listed.stdout)),
                         (0, ["add-podcast", "choose-podcasts", "empty-state", "episode-actions", "media-store-folder",
                              "new-station", "now-playing", "podcast", "podcast-settings", "podcasts", "search",
                              "sleep-timer", "station", "station-episodes", "station-grouped", "station-podcast",
                              "station-settings", "stations", "tv-episode", "tv-podcast-settings", "tv-rows",
                              "tv-station-settings"]),
                         listed.stderr)
        unknown = app.client("--show", "podcast-list")
        self.assertNotEqual(unknown.returncode, 0)
        self.assertIn("no screen named podcast-list", unknown.stderr)

    def test_the_screens_state_is_saved_at_quit_and_read_at_launch(self):
        app = self.app
        self.assertEqual(app.client("--quit").returncode, 0)
        self.assertEqual(app.wait_exit(), 0)
        [path] = glob.glob(os.path.join(app.root, "**", "Saved Application State", "restoration.plist"), recursive=True)
        self.assertIn("/Library/", path)
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"bplist00"))
        saved = plistlib.loads(data)
        self.assertEqual((saved["identifier"], saved["class"]), ("BWRootNavigationController", "NavigationController"))
        # The shell's first screen has no restoration name: only the navigation controller is kept.
        self.assertEqual(saved["children"], [])
        again = App(root=app.root)
        again.start()
        again.wait_active()
        self.assertEqual(again.client("--quit").returncode, 0)
        self.assertEqual(again.wait_exit(), 0)
        self.assertFalse([line for line in again.lines if "was not restored" in line], again.lines)

    def test_the_snapshot_is_written_by_the_client(self):
        app = self.app
        target = os.path.join(app.root, "frame.png")
        done = app.client("--snapshot", target)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")
        with open(target, "rb") as f:
            width, height, rows = png_pixels(f.read())
        scale = json.loads(app.client("--dump").stdout)["screen"]["scale"]
        self.assertEqual((width, height), (1920 * scale, 1080 * scale))
        # Away from the tabs' titles the shell's frame is one colour (the Unplayed tab's empty screen); the row
        # through the titles is not.
        def colours(y):
            return set(bytes(rows[int(y * scale)][i:i + 4]) for i in range(0, len(rows[0]), 4))
        self.assertEqual({frozenset(colours(y)) for y in range(0, 1080, 97)}, {frozenset({b"\x00\x00\x00\xff"})})
        self.assertGreater(len(colours(70)), 2)

        # A file the client cannot write fails in the client; the instance goes on.
        refused = app.client("--snapshot", os.path.join(app.root, "no", "such", "folder.png"))
        self.assertEqual(refused.returncode, 1)
        self.assertIn("cannot write", refused.stderr)
        usage = app.client("--snapshot")
        self.assertEqual(usage.returncode, 1)
        self.assertIn("usage: snapshot FILE", usage.stderr)
        self.assertEqual(app.client("--wait-idle").stdout, "idle\n")


if __name__ == "__main__":
    unittest.main()
