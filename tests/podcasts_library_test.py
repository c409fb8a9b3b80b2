"""podcasts' library as a person meets it: the store a first start makes, its status, and a damaged library set aside
after the alert is answered."""
import os
import plistlib
import json
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, BINARY, GROUP  # noqa: E402
from podcasts_feeds_test import FeedHost  # noqa: E402

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "bw_library_tool")

ENTITIES = ["BWCategory", "BWEpisode", "BWPlaylist", "BWPodcast", "BWPodcastCategory", "BWPodcastPlaylistSettings",
            "BWTheme", "BWUPPMetadata"]


def sqlite(path, sql):
    return subprocess.run(["sqlite3", path, sql], capture_output=True, text=True, check=True).stdout.split()


def fill_library(test, app, *args):
    """Fills app's library with bw_library_tool fill ARGS; answers the library's path and what the tool made."""
    documents = os.path.join(app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents")
    env = dict(app.env, PLATFORM_MAIN_BUNDLE=os.path.dirname(BINARY))
    filled = subprocess.run([TOOL, "fill", *args], env=env, capture_output=True, text=True, timeout=60)
    test.assertEqual(filled.returncode, 0, filled.stderr)
    return os.path.join(documents, "BWLibrary.sqlite"), json.loads(filled.stdout.strip().splitlines()[-1])


def stop_normally(test, app, stop):
    """Ends app with "--quit" or SIGTERM (`stop`), both a normal end with status 0."""
    if stop == "quit":
        test.assertEqual(app.client("--quit").returncode, 0)
    else:
        app.process.send_signal(signal.SIGTERM)
    test.assertEqual(app.wait_exit(), 0)
    app.stop()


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

    def incompatible_library_alert(self, app):
        """The one alert a start on a library it cannot open shows, with the migration delegate in charge."""
        self.assertEqual(app.status()["delegateClass"], "BWMigrationAppDelegate_QTV")
        alerts = []

        def listed():
            done = app.client("--alerts")
            alerts[:] = json.loads(done.stdout) if done.returncode == 0 else []
            return len(alerts) == 1
        app.wait_for(listed, "the incompatible-library alert")
        self.assertEqual(len(alerts[0]["actions"]), 1)
        return alerts[0]

    def stopped_with_a_subscription(self, host, stop):
        """A first start under a root of its own that subscribes to one feed of `host` and stops with `stop`; answers
        the app, its store's uuid and the podcast's."""
        app = App().start()
        self.addCleanup(app.remove)
        app.wait_active()
        store = app.status()["library"]["storeUuid"]
        done = app.client("--subscribe", host.base + "/feeds/kept.xml")
        self.assertEqual(done.returncode, 0, done.stderr)
        subscribed = json.loads(done.stdout)["uuid"]
        stop_normally(self, app, stop)
        return app, store, subscribed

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
        # The app's output is read by a thread of this test: the line may still be on its way.
        app.wait_for(lambda: "Migrate data to shared container is not required" in " ".join(app.texts()),
                     "the migration line")
        self.assertEqual(app.client("--alerts").stdout.strip(), "[]")

    def test_a_damaged_library_is_set_aside_once_the_alert_is_answered(self):
        os.makedirs(self.documents)
        damaged = os.urandom(16384)
        for suffix, body in (("", damaged), ("-wal", b"wal bytes"), ("-shm", b"shm bytes")):
            with open(self.library + suffix, "wb") as f:
                f.write(body)
        app = self.app.start()
        app.wait_active()
        alert = self.incompatible_library_alert(app)
        # Until then commands that would open the store say so, and the app stays up with the store's log and
        # index beside it.
        for command in (("--library",), ("--search", "x"), ("--unplayed",), ("--mark-played", "x"), ("--up-next",),
                        ("--now-playing",), ("--refresh",), ("--subscribe", "http://127.0.0.1:9/feed.xml")):
            done = app.client(*command)
            self.assertNotEqual(done.returncode, 0, command)
            self.assertIn("the library is being migrated", done.stderr, command)
        self.assertIsNone(app.process.poll())
        for suffix, body in (("-wal", b"wal bytes"), ("-shm", b"shm bytes")):
            with open(self.library + suffix, "rb") as f:
                self.assertEqual(f.read(), body)
        # Nothing is touched before the person answers.
        with open(self.library, "rb") as f:
            self.assertEqual(f.read(), damaged)
        # It is drawn over the screen, and Select on its one button answers it.
        app.wait_for(lambda: "AlertController" in [v.get("controller") for v in
                                                   json.loads(app.client("--dump").stdout)["window"]["subviews"]],
                     "the alert on screen")
        answered = app.client("--press", "select")
        self.assertEqual(answered.returncode, 0, answered.stderr)
        self.assertTrue(json.loads(answered.stdout)["handled"])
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
        app.wait_for(lambda: "application:willFinishLaunchingWithOptions:" in " ".join(app.texts()),
                     "the replayed launch's line")

    def test_a_library_whose_log_or_index_cannot_be_opened_is_set_aside_once_the_alert_is_answered(self):
        # The start-up check reads the store file alone; the store's own opening also needs its write-ahead log and
        # its index, and without them it either cannot open (the log) or opens unable to save anything (the index).
        host = FeedHost()
        self.addCleanup(host.stop)
        for companion in ("-wal", "-shm"):
            with self.subTest(companion=companion):
                app, _, _ = self.stopped_with_a_subscription(host, "quit")
                documents = os.path.join(app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents")
                library = os.path.join(documents, "BWLibrary.sqlite")
                # A folder in the file's place: what no process can open for writing, whoever it runs as.
                os.remove(library + companion)
                os.mkdir(library + companion)

                app.start()
                app.wait_active()
                alert = self.incompatible_library_alert(app)
                self.assertTrue(any("cannot be opened for writing" in t and companion in t for t in app.texts()),
                                "\n".join(app.lines))
                answered = app.client("--answer-alert", str(alert["id"]), "0")
                self.assertEqual(answered.returncode, 0, answered.stderr)
                app.wait_for(lambda: app.status()["delegateClass"] == "BWAppDelegate_QTV", "the normal delegate")
                [backup] = [d for d in os.listdir(documents) if d.startswith("backup_")]
                self.assertTrue(os.path.isdir(os.path.join(documents, backup, "BWLibrary.sqlite" + companion)))
                # The new library takes changes and keeps them.
                done = app.client("--subscribe", host.base + "/feeds/new.xml")
                self.assertEqual(done.returncode, 0, done.stderr)
                stop_normally(self, app, "quit")
                self.assertEqual(sqlite(library, "SELECT feedURL FROM BWPodcast"), [host.base + "/feeds/new.xml"])

    def test_after_a_normal_stop_the_next_start_opens_the_library_as_it_was_left(self):
        # A first start makes the library, a subscription writes to it. The start-up check reads the store file
        # alone: what the write-ahead log still held at the stop would send the next start down the migration path.
        host = FeedHost()
        self.addCleanup(host.stop)
        for stop in ("quit", "SIGTERM"):
            with self.subTest(stop=stop):
                app, store, subscribed = self.stopped_with_a_subscription(host, stop)

                restarted = len(app.lines)
                app.start()
                app.wait_active()
                status = app.status()
                self.assertEqual(status["delegateClass"], "BWAppDelegate_QTV")
                self.assertEqual(status["library"]["storeUuid"], store)
                listed = app.client("--library")
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertEqual([p["uuid"] for p in json.loads(listed.stdout)], [subscribed])
                self.assertEqual(app.client("--quit").returncode, 0)
                self.assertEqual(app.wait_exit(), 0)
                log = "\n".join(app.lines[restarted:])
                self.assertNotIn("does not open", log)
                self.assertNotIn("Migrating the library", log)

    def test_a_start_after_a_kill_replays_what_the_write_ahead_log_held(self):
        # Killed, the process leaves its changes in the store's log, not in the file the start-up check reads: the
        # check fails, and the migration's own opening must take the log in rather than call the library damaged.
        host = FeedHost()
        self.addCleanup(host.stop)
        app = self.app.start()
        app.wait_active()
        store = app.status()["library"]["storeUuid"]
        done = app.client("--subscribe", host.base + "/feeds/kept.xml")
        self.assertEqual(done.returncode, 0, done.stderr)
        subscribed = json.loads(done.stdout)["uuid"]
        app.process.kill()
        app.process.wait()
        app.stop()
        self.assertGreater(os.path.getsize(self.library + "-wal"), 0)

        app.start()
        app.wait_for(lambda: (app.status() or {}).get("delegateClass") == "BWAppDelegate_QTV", "the normal delegate")
        self.assertEqual(app.status()["library"]["storeUuid"], store)
        listed = app.client("--library")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual([p["uuid"] for p in json.loads(listed.stdout)], [subscribed])
        self.assertEqual(app.client("--alerts").stdout.strip(), "[]")
        self.assertEqual([d for d in os.listdir(self.documents) if d.startswith("backup_")], [])


class PodcastsLibraryViewTest(unittest.TestCase):
    """The library as the control socket shows it, filled through the library's entities beforehand."""

    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.library, made = fill_library(self, self.app)
        self.made = made["podcasts"]

    def command(self, app, *args):
        done = app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_the_library_lists_what_the_store_holds_and_changes_go_through_the_facade(self):
        app = self.app.start()
        app.wait_active()
        podcasts = self.command(app, "--library")
        # Subscribed first, as the library sorts them.
        self.assertEqual([p["title"] for p in podcasts], ["Morning Notes", "Night Notes"])
        self.assertEqual([p["subscribed"] for p in podcasts], [True, False])
        self.assertEqual(sorted(p["uuid"] for p in podcasts),
                         sorted(sqlite(self.library, "SELECT uuid FROM BWPodcast")))
        self.assertEqual(podcasts[0]["unplayedEpisodes"], 3)
        self.assertEqual(podcasts[0]["newEpisodes"], 2)  # the partly played one is no longer new
        first = self.made[0]
        episodes = self.command(app, "--library", first["uuid"])
        self.assertEqual([e["uuid"] for e in episodes], first["episodes"])  # newest first
        self.assertEqual([e["playState"] for e in episodes], [2, 2, 1])
        self.assertEqual(episodes[2]["playhead"], 300)

        newest = first["episodes"][0]
        self.command(app, "--mark-played", newest)
        self.command(app, "--mark-saved", first["episodes"][1])
        row = "SELECT playState, playStateManuallySet, playStateSource FROM BWEpisode WHERE uuid='%s'" % newest
        self.assertEqual(sqlite(self.library, row), ["0|1|1"])
        self.assertEqual(sqlite(self.library, "SELECT saved FROM BWEpisode WHERE uuid='%s'" % first["episodes"][1]),
                         ["1"])
        episodes = self.command(app, "--library", first["uuid"])
        self.assertEqual([e["playState"] for e in episodes], [0, 2, 1])
        self.assertEqual([e["saved"] for e in episodes], [False, True, False])
        self.assertEqual(self.command(app, "--library")[0]["unplayedEpisodes"], 2)

        self.assertNotEqual(app.client("--mark-played", "no-such-episode").returncode, 0)
        self.command(app, "--delete-podcast", self.made[1]["uuid"])
        self.assertEqual([p["title"] for p in self.command(app, "--library")], ["Morning Notes"])
        self.assertNotEqual(app.client("--library", self.made[1]["uuid"]).returncode, 0)
        # Hidden at once; gone with its episodes when the hidden podcasts are deleted, two seconds after a start's
        # activation, which then writes the feed metadata file. The store is read once the program has ended.
        self.assertEqual(app.client("--quit").returncode, 0)
        app.process.wait(timeout=60)
        for meta in self.metadata_files():
            os.remove(meta)
        app = self.app.start()
        app.wait_active()
        app.wait_for(lambda: self.metadata_files(), "the feed metadata written after the hidden podcasts went")
        self.assertEqual(app.client("--quit").returncode, 0)
        app.process.wait(timeout=60)
        deleted = self.made[1]["uuid"]
        self.assertEqual(sqlite(self.library, "SELECT count(*) FROM BWPodcast WHERE uuid='%s'" % deleted), ["0"])
        self.assertEqual(sqlite(self.library, "SELECT count(*) FROM BWEpisode WHERE podcastUuid='%s'" % deleted), ["0"])
        self.assertEqual(sqlite(self.library, "SELECT count(*) FROM BWEpisode"), ["3"])

    def test_a_deletion_just_before_a_stop_is_still_due_for_the_account_after_it(self):
        # The sync's dirty flags are user defaults: lost at the stop, the next start would get the account's list
        # instead of setting it, and the deleted podcast would come back from the account.
        path = os.path.join(self.app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        flags = ("BWLibrarySyncIsDirty", "BWLibraryPlaylistSyncIsDirty")
        for stop, podcast in (("quit", self.made[0]), ("SIGTERM", self.made[1])):
            with self.subTest(stop=stop):
                prefs = {}
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        prefs = plistlib.load(f)
                for flag in flags:
                    prefs.pop(flag, None)
                with open(path, "wb") as f:
                    plistlib.dump(prefs, f, fmt=plistlib.FMT_BINARY)
                app = self.app.start()
                app.wait_active()
                self.command(app, "--delete-podcast", podcast["uuid"])
                stop_normally(self, app, stop)
                with open(path, "rb") as f:
                    prefs = plistlib.load(f)
                self.assertEqual([prefs.get(flag) for flag in flags], [True, True])

    def test_a_change_the_store_refuses_is_answered_as_a_failure_and_not_shown(self):
        app = self.app.start()
        app.wait_active()
        first = self.made[0]
        newest = first["episodes"][0]
        # From here on the store refuses every update, at once.
        for table in ("BWEpisode", "BWPodcast"):
            sqlite(self.library, "CREATE TRIGGER refuse_%s BEFORE UPDATE ON %s BEGIN SELECT RAISE(ABORT, 'refused'); END"
                   % (table, table))
        for command in (("--mark-played", newest), ("--mark-saved", newest), ("--delete-podcast", first["uuid"])):
            done = app.client(*command)
            self.assertNotEqual(done.returncode, 0, command)
            self.assertIn("the library did not store the change", done.stderr, command)
        # What the app shows is what the store holds.
        episodes = self.command(app, "--library", first["uuid"])
        self.assertEqual([e["playState"] for e in episodes], [2, 2, 1])
        self.assertEqual([e["saved"] for e in episodes], [False, False, False])
        self.assertEqual([p["title"] for p in self.command(app, "--library")], ["Morning Notes", "Night Notes"])

    def test_a_change_whose_read_fails_before_it_changes_anything_is_a_failure(self):
        app = self.app.start()
        app.wait_active()
        first = self.made[0]
        # The podcast is found, but the count of its saved episodes cannot be read.
        sqlite(self.library, "ALTER TABLE BWEpisode RENAME TO BWEpisodeGone")
        done = app.client("--delete-podcast", first["uuid"])
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("the library did not store the change", done.stderr)
        self.assertEqual(sqlite(self.library, "SELECT hidden FROM BWPodcast WHERE uuid='%s'" % first["uuid"]), ["0"])
        self.assertIsNone(app.process.poll())

    def test_a_read_the_store_cannot_answer_is_a_failure_never_an_empty_or_missing_result(self):
        app = self.app.start()
        app.wait_active()
        first = self.made[0]
        found = self.command(app, "--search", "Notes")["podcasts"]
        self.assertEqual(sorted(p["title"] for p in found), ["Morning Notes", "Night Notes"])
        # From here on every read of the podcasts and their episodes fails. (The window's podcasts list holds the
        # podcasts themselves in memory, so a podcast is found; its episodes are read from the store.)
        sqlite(self.library, "ALTER TABLE BWPodcast RENAME TO BWPodcastGone")
        sqlite(self.library, "ALTER TABLE BWEpisode RENAME TO BWEpisodeGone")
        for command in (("--library",), ("--library", first["uuid"]), ("--search", "Notes"),
                        ("--delete-podcast", first["uuid"])):
            done = app.client(*command)
            self.assertEqual(done.returncode, 1, command)
            self.assertEqual(done.stdout, "", command)
            self.assertNotIn("no podcast", done.stderr, command)
        self.assertIsNone(app.process.poll())
        self.assertEqual(app.status()["phase"], "active")

    def metadata_files(self):
        found = []
        for folder, _, files in os.walk(os.path.join(self.app.root, "var/mobile/Containers/Data")):
            found += [os.path.join(folder, f) for f in files if f == "BWSubscriptionMeta.plist"]
        return found


if __name__ == "__main__":
    unittest.main()
