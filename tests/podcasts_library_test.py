"""podcasts' library as a person meets it: the store a first start makes, its status, and a damaged library set aside
after the alert is answered."""
import os
import plistlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, GROUP  # noqa: E402

ENTITIES = ["BWCategory", "BWEpisode", "BWPlaylist", "BWPodcast", "BWPodcastCategory", "BWPodcastPlaylistSettings",
            "BWTheme", "BWUPPMetadata"]


def sqlite(path, sql):
    return subprocess.run(["sqlite3", path, sql], capture_output=True, text=True, check=True).stdout.split()


class PodcastsLibraryTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.documents = os.path.join(self.app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents")
        self.library = os.path.join(self.documents, "BWLibrary.sqlite")

    def prefs(self):
        path = os.path.join(self.app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        with open(path, "rb") as f:
            return plistlib.load(f)

    def test_a_first_start_makes_a_write_ahead_logged_store_with_a_table_per_entity(self):
        app = self.app.start()
        app.wait_active()
        self.assertEqual(sqlite(self.library, "PRAGMA journal_mode"), ["wal"])
        tables = sqlite(self.library, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'Z%' "
                                      "AND name NOT LIKE 'sqlite%' ORDER BY name")
        self.assertEqual(tables, ENTITIES)
        library = app.status()["library"]
        self.assertEqual(library["dataVersion"], 24)
        self.assertEqual(len(library["storeUuid"]), 36)
        self.assertEqual(sqlite(self.library, "SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY='uuid'"), [library["storeUuid"]])
        self.assertIn("Migrate data to shared container is not required", " ".join(app.texts()))
        self.assertEqual(app.client("--alerts").stdout.strip(), "[]")

    def test_a_damaged_library_is_set_aside_once_the_alert_is_answered(self):
        os.makedirs(self.documents)
        damaged = os.urandom(16384)
        for suffix, body in (("", damaged), ("-wal", b"wal bytes"), ("-shm", b"shm bytes")):
            with open(self.library + suffix, "wb") as f:
                f.write(body)
        app = self.app.start()
        app.wait_active()
        self.assertEqual(app.status()["delegateClass"], "BWMigrationAppDelegate_QTV")
        alerts = []

        def listed():
            done = app.client("--alerts")
            alerts[:] = __import__("json").loads(done.stdout) if done.returncode == 0 else []
            return len(alerts) == 1
        app.wait_for(listed, "the incompatible-library alert")
        self.assertEqual(len(alerts[0]["actions"]), 1)
        # Nothing is touched before the person answers.
        with open(self.library, "rb") as f:
            self.assertEqual(f.read(), damaged)
        answered = app.client("--answer-alert", str(alerts[0]["id"]), "0")
        self.assertEqual(answered.returncode, 0, answered.stderr)
        app.wait_for(lambda: app.status()["delegateClass"] == "BWAppDelegate_QTV", "the normal delegate")
        backups = [d for d in os.listdir(self.documents) if d.startswith("backup_")]
        self.assertEqual(len(backups), 1)
        self.assertRegex(backups[0], r"^backup_\d{4}-\d\d-\d\d-\d\d:\d\d:\d\d$")
        folder = os.path.join(self.documents, backups[0])
        self.assertEqual(sorted(os.listdir(folder)), ["BWLibrary.sqlite", "BWLibrary.sqlite-shm", "BWLibrary.sqlite-wal"])
        with open(os.path.join(folder, "BWLibrary.sqlite"), "rb") as f:
            self.assertEqual(f.read(), damaged)
        # The replayed launch opened a new, empty library.
        app.wait_for(lambda: os.path.exists(self.library), "the new library")
        self.assertEqual(sqlite(self.library, "SELECT count(*) FROM BWPodcast"), ["0"])
        self.assertEqual(app.status()["library"]["dataVersion"], 24)
        self.assertIs(self.prefs()["BWDetectedCorruptDB"], False)
        self.assertIn("application:willFinishLaunchingWithOptions:", " ".join(app.texts()))


if __name__ == "__main__":
    unittest.main()
