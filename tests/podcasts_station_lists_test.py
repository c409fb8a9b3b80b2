"""podcasts' station lists in the window: `--show station-episodes STATION-UUID` lists a station's episodes in the
station's own order; choosing a row plays the station from that episode (the queue is the whole station, at the
chosen row); a refresh that brings new episodes regenerates the station, and the table follows with a batch of row
changes (or a reload of its section); an unknown station is refused. `--show station-podcast SETTINGS-UUID` shows
the podcast's header over its "Upcoming Episodes" in the station."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_library_test import fill_library, sqlite  # noqa: E402
from podcasts_lists_test import find, rows, text  # noqa: E402
from podcasts_playback_test import MEDIA, MediaHost, SampleMedia  # noqa: E402

LIST = "BWPlaylistEpisodeListViewController"
NEEDS_UPDATE = 1 << 5


class PodcastsStationListsTest(SampleMedia):
    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        # The first feed has no items until the test adds some.
        self.host.control("/feeds/morning.xml", items=0, enclosure="medium.mp3")
        self.app = App()
        self.addCleanup(self.app.remove)
        self.library, made = fill_library(self, self.app, "--stale")
        self.station = made["station"]
        self.morning = made["podcasts"][0]["uuid"]
        # Playable episodes, and a feed the test serves.
        sqlite(self.library, "UPDATE BWEpisode SET enclosureURL = '%s'" % (self.host.base + MEDIA))
        sqlite(self.library, "UPDATE BWPodcast SET feedURL = '%s/feeds/morning.xml' WHERE uuid = '%s'"
               % (self.host.base, self.morning))
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_active()
        # The station generator fills the include-all station first.
        self.app.wait_for(lambda: not self.flags() & NEEDS_UPDATE and self.station_episodes(), "the generated station")

    def flags(self):
        return int(sqlite(self.library, "SELECT flags FROM BWPlaylist WHERE uuid='%s'" % self.station)[0])

    def station_episodes(self):
        return sqlite(self.library, "SELECT t.uuid FROM Z_BWPlaylist_episodes r JOIN BWPlaylist s ON s.Z_PK = r.Z_SOURCE "
                                    "JOIN BWEpisode t ON t.Z_PK = r.Z_TARGET WHERE s.uuid = '%s' ORDER BY r.Z_POSITION"
                                    % self.station)

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def table(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        dump = json.loads(self.call("--dump"))
        found = find(dump["window"], lambda v: v.get("controller") == LIST and not v.get("hidden"))
        return found[-1] if found else None

    def shown(self):
        table = self.table()
        return [c["episode"] for c in rows(table) if c["class"] == "BWEpisodeCell"] if table else []

    def focused_episode(self):
        table = self.table()
        focused = [c for c in rows(table) if c.get("focused")] if table else []
        return focused[0].get("episode") if focused else None

    def test_a_station_lists_its_order_plays_from_a_row_and_follows_a_regeneration(self):
        refused = self.app.client("--show", "station-episodes", "no-such-station")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("no station with that uuid", refused.stderr)

        shown = self.app.client("--show", "station-episodes", self.station)
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, LIST), shown.stderr)
        order = self.station_episodes()
        self.assertGreaterEqual(len(order), 2)
        # The rows on screen are the station's first episodes, in its order.
        self.app.wait_for(lambda: self.shown() and order[:len(self.shown())] == self.shown(), "the station's rows")
        self.assertEqual(self.table()["playlistUuid"], self.station)

        # The last row chosen: the whole station plays from it.
        self.assertEqual(self.shown(), order)
        for _ in range(len(order) + 2):
            if self.focused_episode() == order[-1]:
                break
            self.json("--press", "down")
        self.assertEqual(self.focused_episode(), order[-1])
        self.assertTrue(self.json("--press", "select")["handled"])

        def queued():
            now = self.json("--now-playing")
            return now.get("queueIndex") == len(order) - 1 and now
        self.app.wait_for(queued, "the station queued at the chosen row")
        self.assertEqual(queued()["queueCount"], len(order))
        self.assertEqual("'%s'" % queued()["title"], " ".join(
            sqlite(self.library, "SELECT quote(title) FROM BWEpisode WHERE uuid='%s'" % order[-1])))

        # New episodes in the feed: the refresh regenerates the station and the table follows.
        self.host.control("/feeds/morning.xml", items=2, enclosure="medium.mp3")
        self.call("--refresh", self.morning)
        self.app.wait_for(lambda: self.station_episodes() != order, "the regenerated station")

        def followed():
            after = self.station_episodes()
            return self.shown() == after[:len(self.shown())] and set(self.shown()) != set(order[:len(self.shown())])
        self.app.wait_for(followed, "the rows in the new order")
        batch = self.table()["lastBatch"]
        self.assertNotIn("invalid", batch)
        changes = {c["change"] for c in batch["changes"]}
        self.assertTrue(changes == {"reloadSection"} or "deleteRow" in changes, batch)

    def test_a_station_podcast_shows_the_header_over_its_upcoming_episodes(self):
        refused = self.app.client("--show", "station-podcast", "no-such-settings")
        self.assertNotEqual(refused.returncode, 0)
        [settings] = sqlite(self.library, "SELECT t.uuid FROM Z_BWPlaylist_settings r JOIN BWPlaylist s "
                                          "ON s.Z_PK = r.Z_SOURCE JOIN BWPodcastPlaylistSettings t ON t.Z_PK = r.Z_TARGET "
                                          "WHERE s.uuid = '%s' AND t.podcast = (SELECT Z_PK FROM BWPodcast WHERE uuid = '%s')"
                                          % (self.station, self.morning))
        shown = self.app.client("--show", "station-podcast", settings)
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, "BWPlaylistSettingsUpcomingViewController"),
                         shown.stderr)

        def screen():
            self.assertEqual(self.call("--wait-idle"), "idle\n")
            dump = json.loads(self.call("--dump"))
            headers = find(dump["window"], lambda v: v.get("class") == "BWPodcastHeaderView")
            lists = find(dump["window"], lambda v: v.get("controller") == "BWPlaylistGroupByPodcastDetailViewController")
            return headers and lists and (headers[-1], lists[-1])
        self.app.wait_for(screen, "the header and the list")
        header, table = screen()
        texts = [text(v) for v in find(header, lambda v: "text" in v)]
        self.assertIn("Morning Notes", texts)
        self.assertEqual(table["settingsUuid"], settings)
        self.assertIn("Upcoming Episodes", json.dumps(table))


if __name__ == "__main__":
    unittest.main()
