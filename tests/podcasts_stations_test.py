"""podcasts' stations in the window: `--show stations` lists the stations under the new-station row; the row asks
for a name (an empty one makes nothing) and, with no podcast in the library, makes an automatic station at once,
selects it (its screen is pushed) and stores its uuid under "PlaylistListSelectedUuid"; `--show station UUID` shows a station in its layout
container with the list its layout asks for; `--show media-store-folder UUID` refuses a station that is neither the
media-store station nor a folder. `--debug-data DIR` makes DIR (mode 0700) and writes the library's files and
"MediaLibrary.json" ("[]") into it; an existing folder is refused."""
import json
import os
import plistlib
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_app_test import GROUP  # noqa: E402
from podcasts_library_test import fill_library, sqlite  # noqa: E402
from podcasts_lists_test import find, rows  # noqa: E402

STATIONS = "BWStationsViewController"
CONTAINER = "BWPlaylistLayoutViewController"
AUTOMATIC = 1 << 2
UNGROUPED = 1 << 8


class PodcastsStationsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)

    def start(self):
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_active()

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return self.json("--dump")

    def shown(self, controller):
        found = find(self.dump()["window"], lambda v: v.get("controller") == controller and not v.get("hidden"))
        return found[-1] if found else None

    def prefs(self):
        path = os.path.join(self.app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        if not os.path.exists(path):
            return {}
        with open(path, "rb") as f:
            return plistlib.load(f)

    def only_alert(self):
        alerts = []

        def one():
            alerts[:] = self.json("--alerts")
            return len(alerts) == 1
        self.app.wait_for(one, "the naming alert")
        return alerts[0]

    def library(self):
        return os.path.join(self.app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents",
                            "BWLibrary.sqlite")

    def test_the_new_station_row_names_and_makes_an_automatic_station(self):
        self.start()
        shown = self.app.client("--show", "stations")
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, STATIONS), shown.stderr)
        self.app.wait_for(lambda: self.shown(STATIONS), "the stations list")
        cells = rows(self.shown(STATIONS))
        self.assertEqual(cells[0]["reuseIdentifier"], "NewStation")
        before = sqlite(self.library(), "SELECT count(*) FROM BWPlaylist")

        # An empty name makes nothing.
        self.assertTrue(self.json("--press", "select")["handled"])
        alert = self.only_alert()
        self.assertEqual([a["title"] for a in alert["actions"]][1:], ["Save Station"])
        self.call("--answer-alert", str(alert["id"]), "1", "")
        self.app.wait_for(lambda: self.json("--alerts") == [], "the alert answered")
        self.assertEqual(sqlite(self.library(), "SELECT count(*) FROM BWPlaylist"), before)

        # No podcast in the library: the named station at once.
        self.assertTrue(self.json("--press", "select")["handled"])
        alert = self.only_alert()
        self.call("--answer-alert", str(alert["id"]), "1", "Commute")

        def made():
            return sqlite(self.library(), "SELECT uuid, flags FROM BWPlaylist WHERE title = 'Commute'")
        self.app.wait_for(made, "the new station in the library")
        uuid, flags = made()[0].split("|")
        self.assertTrue(int(flags) & AUTOMATIC)
        self.app.wait_for(lambda: self.prefs().get("PlaylistListSelectedUuid") == uuid, "the selection stored")
        self.app.wait_for(lambda: self.prefs().get("BWLibraryPlaylistSyncIsDirty") is True, "the sync flag")
        # Selected, the station's own screen is pushed over the list.
        self.app.wait_for(lambda: self.shown(CONTAINER), "the new station's screen")

    def test_a_station_shows_in_its_layout_and_a_folder_screen_needs_a_folder(self):
        fill_library(self, self.app, "--stale")
        library = self.library()
        [station] = sqlite(library, "SELECT uuid FROM BWPlaylist WHERE title = 'Everything'")
        self.start()
        refused = self.app.client("--show", "station", "no-such-station")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("no station with that uuid", refused.stderr)
        not_folder = self.app.client("--show", "media-store-folder", station)
        self.assertNotEqual(not_folder.returncode, 0)
        self.assertIn("neither the media-store station nor a folder", not_folder.stderr)

        shown = self.app.client("--show", "station", station)
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, CONTAINER), shown.stderr)
        flags = int(sqlite(library, "SELECT flags FROM BWPlaylist WHERE uuid = '%s'" % station)[0])
        child = "BWPlaylistEpisodeListViewController" if flags & UNGROUPED else \
            "BWPlaylistGroupByPodcastListViewController"
        self.app.wait_for(lambda: self.shown(CONTAINER) and self.shown(child), "the station's list in its container")

    def test_debug_data_is_written_into_a_folder_the_client_makes(self):
        fill_library(self, self.app)
        self.start()
        out = os.path.join(self.app.root, "debug")
        done = self.app.client("--debug-data", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        written = json.loads(done.stdout)
        self.assertEqual(written[:2], ["BWLibrary.sqlite", "MediaLibrary.json"])
        self.assertIn("BWLibrary.sqlite-wal", written)
        self.assertIn("BWLibrary.sqlite-shm", written)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o700)
        with open(os.path.join(out, "MediaLibrary.json")) as f:
            self.assertEqual(json.load(f), [])
        # What sqlite3 opens: the podcasts the tool made.
        self.assertEqual(sqlite(os.path.join(out, "BWLibrary.sqlite"), "SELECT count(*) FROM BWPodcast"),
                         sqlite(self.library(), "SELECT count(*) FROM BWPodcast"))
        # The folder is the client's to make: an existing one is refused, untouched.
        again = self.app.client("--debug-data", out)
        self.assertNotEqual(again.returncode, 0)
        self.assertIn("cannot make", again.stderr)
        usage = self.app.client("--debug-data")
        self.assertNotEqual(usage.returncode, 0)
        self.assertIn("usage: debug-data DIR", usage.stderr)


if __name__ == "__main__":
    unittest.main()
