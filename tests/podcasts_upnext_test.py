"""podcasts' Up Next from the control socket: adding (duplicates kept), showing, clearing, the list read back after a
restart in its order, removals following the library's deletion of episodes, and "upnext_items.data" read as the keyed archive it is
with Python's plistlib."""
import json
import os
import plistlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_playback_test import MediaHost  # noqa: E402


def archived_uuids(path):
    """The root list of a keyed archive, dereferenced."""
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.startswith(b"bplist00"), raw[:8]
    archive = plistlib.loads(raw)
    assert archive["$archiver"] == "NSKeyedArchiver"
    objects = archive["$objects"]
    root = objects[archive["$top"]["root"].data]
    assert objects[root["$class"].data]["$classname"] in ("NSArray", "NSMutableArray")
    return [objects[uid.data] for uid in root["NS.objects"]]


class PodcastsUpNextTest(unittest.TestCase):
    def setUp(self):
        # Only feeds are served: Up Next plays nothing here.
        folder = tempfile.mkdtemp(prefix="pod_feeds_")
        self.addCleanup(shutil.rmtree, folder, True)
        self.host = MediaHost(folder)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.start()

    def start(self):
        self.app.start()
        self.app.wait_active()

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def up_next(self):
        return [item["uuid"] for item in self.call("--up-next")["items"]]

    def file(self):
        return os.path.join(self.call("--status")["sharedFolders"]["documents"], "upnext_items.data")

    def test_add_show_clear_and_the_file_over_a_restart(self):
        self.host.control("/feeds/talk.xml", items=3, enclosure="medium.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")
        a, b, c = [e["uuid"] for e in self.call("--library", podcast["uuid"])]
        self.assertEqual(self.up_next(), [])
        self.assertFalse(os.path.exists(self.file()))

        for uuid in (b, a, b):
            self.call("--up-next-add", uuid)
        shown = self.call("--up-next")
        self.assertEqual(shown["count"], 3)
        self.assertEqual([i["uuid"] for i in shown["items"]], [b, a, b])
        self.assertTrue(all(i.get("title") for i in shown["items"]), shown)
        self.assertEqual(archived_uuids(self.file()), [b, a, b])
        # Refused: no such episode, no argument, a clear given an argument; nothing changes.
        self.assertNotEqual(self.app.client("--up-next-add", "no-such-episode").returncode, 0)
        self.assertNotEqual(self.app.client("--up-next-add").returncode, 0)
        self.assertNotEqual(self.app.client("--up-next-clear", b).returncode, 0)
        self.assertEqual(archived_uuids(self.file()), [b, a, b])

        # A new process reads the list back in its order.
        self.assertEqual(self.app.client("--quit").returncode, 0)
        self.app.process.wait()
        self.start()
        self.assertEqual(self.up_next(), [b, a, b])

        self.call("--up-next-add", c)
        self.assertEqual(self.call("--up-next-clear")["count"], 0)
        self.assertEqual(self.up_next(), [])
        self.assertEqual(archived_uuids(self.file()), [])

        # Deleting the podcast takes its episodes out of Up Next (once its episodes leave the store, after the next
        # launch).
        self.call("--up-next-add", a)
        self.call("--up-next-add", c)
        self.call("--delete-podcast", podcast["uuid"])
        self.assertEqual(self.app.client("--quit").returncode, 0)
        self.app.process.wait()
        self.start()
        self.app.wait_for(lambda: self.up_next() == [], "Up Next emptied by the deletion")
        self.app.wait_for(lambda: archived_uuids(self.file()) == [], "the emptied list on disk")


if __name__ == "__main__":
    unittest.main()
