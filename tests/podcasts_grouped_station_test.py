"""podcasts' grouped station list in the window: `--show station-grouped STATION-UUID` lists one row per podcast of
the station; with the network gone (a network namespace of the test's own losing its route) the rows whose shown
episode is not downloaded are disabled, and they come back with the route; choosing a row plays the whole station
from that podcast's first episode; a pointer held still on a row (`--drag X Y X Y 500`) previews the podcast's
episodes and a tap opens them, titled "Episodes"; an unknown station is refused."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_library_test import fill_library, sqlite  # noqa: E402
from podcasts_lists_test import find, rows  # noqa: E402
from podcasts_playback_test import MEDIA, MediaHost, SampleMedia  # noqa: E402

LIST = "BWPlaylistGroupByPodcastListViewController"
CELL = "BWStationGroupByTableViewCell"
NEEDS_UPDATE = 1 << 5


def sh(*args):
    return subprocess.run(list(args), capture_output=True).returncode == 0


def top(tree):
    """The controller a navigation tree shows last, depth first through its children."""
    kids = tree.get("children") or []
    return top(kids[-1]) if kids else tree


def window_point(dump, target):
    """The window point at the centre of `target`, a view of the dump."""
    def walk(view, x, y):
        fx, fy, fw, fh = view["frame"]
        x, y = x + fx, y + fy
        if view is target:
            return x + fw / 2, y + fh / 2
        ox, oy = view.get("contentOffset", [0, 0])
        for sub in view.get("subviews", []):
            found = walk(sub, x - ox, y - oy)
            if found:
                return found
        return None
    return walk(dump["window"], 0, 0)


class PodcastsGroupedStationTest(SampleMedia):
    def setUp(self):
        self.ns = "podgroup%d" % os.getpid()
        sh("ip", "netns", "del", self.ns)
        if not sh("ip", "netns", "add", self.ns):
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(sh, "ip", "netns", "del", self.ns)
        # Only the reachability monitor looks into the namespace: a route at first.
        for args in (("ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"), ("ip", "link", "set", "v1", "up"),
                     ("ip", "link", "set", "v0", "up"), ("ip", "route", "add", "default", "dev", "v0")):
            self.assertTrue(self.inside(*args), args)
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.app.env["PLATFORM_NETNS"] = self.ns
        self.addCleanup(self.app.remove)
        self.library, made = fill_library(self, self.app, "--stale")
        self.station = made["station"]
        sqlite(self.library, "UPDATE BWEpisode SET enclosureURL = '%s'" % (self.host.base + MEDIA))
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_active()
        self.app.wait_for(lambda: self.json("--status").get("network", {}).get("reachable") is True, "the network")
        # The station generator fills the include-all station first.
        self.app.wait_for(lambda: not self.flags() & NEEDS_UPDATE and self.station_episodes(), "the generated station")

    def inside(self, *args):
        return sh("ip", "netns", "exec", self.ns, *args)

    def flags(self):
        return int(sqlite(self.library, "SELECT flags FROM BWPlaylist WHERE uuid='%s'" % self.station)[0])

    def station_episodes(self):
        return sqlite(self.library, "SELECT t.uuid FROM Z_BWPlaylist_episodes r JOIN BWPlaylist s ON s.Z_PK = r.Z_SOURCE "
                                    "JOIN BWEpisode t ON t.Z_PK = r.Z_TARGET WHERE s.uuid = '%s' ORDER BY r.Z_POSITION"
                                    % self.station)

    def podcast_rows(self):
        """The station's settings objects the list shows, in their order: [(settings uuid, podcast uuid)]."""
        found = sqlite(self.library, "SELECT t.uuid || ' ' || p.uuid FROM BWPodcastPlaylistSettings t "
                                     "JOIN BWPlaylist s ON s.Z_PK = t.playlist JOIN BWPodcast p ON p.Z_PK = t.podcast "
                                     "WHERE s.uuid = '%s' AND t.visible = 1 ORDER BY t.sortOrder" % self.station)
        return [tuple(line.split()) for line in found]

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return self.json("--dump")

    def table(self, dump=None):
        dump = dump or self.dump()
        found = find(dump["window"], lambda v: v.get("controller") == LIST and v.get("playlistUuid") and not v.get("hidden"))
        return found[-1] if found else None

    def cells(self, dump=None):
        table = self.table(dump)
        return [c for c in rows(table) if c["class"] == CELL] if table else []

    def test_rows_follow_the_network_play_the_station_and_preview_the_podcasts_episodes(self):
        refused = self.app.client("--show", "station-grouped", "no-such-station")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("no station with that uuid", refused.stderr)

        shown = self.app.client("--show", "station-grouped", self.station)
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, LIST), shown.stderr)
        podcasts = self.podcast_rows()
        self.assertEqual(len(podcasts), 2)
        self.app.wait_for(lambda: len(self.cells()) == 2, "a row per podcast")
        self.assertEqual(self.table()["playlistUuid"], self.station)
        self.assertEqual([c["enabled"] for c in self.cells()], [True, True])

        # No route: nothing is downloaded, so every row is disabled; the route back enables them again.
        self.assertTrue(self.inside("ip", "route", "del", "default", "dev", "v0"))
        self.app.wait_for(lambda: self.json("--status").get("network", {}).get("reachable") is False, "no network")
        self.app.wait_for(lambda: [c["enabled"] for c in self.cells()] == [False, False], "the rows disabled")
        self.assertTrue(self.inside("ip", "route", "add", "default", "dev", "v0"))
        self.app.wait_for(lambda: [c["enabled"] for c in self.cells()] == [True, True], "the rows enabled again")

        # The second row chosen: the whole station plays from that podcast's first episode in it.
        order = self.station_episodes()
        podcast = podcasts[1][1]
        first = [e for e in order
                 if sqlite(self.library, "SELECT p.uuid FROM BWEpisode e JOIN BWPodcast p ON p.Z_PK = e.podcast "
                                         "WHERE e.uuid = '%s'" % e) == [podcast]][0]
        for _ in range(4):
            if self.cells()[1].get("focused"):
                break
            self.json("--press", "down")
        self.assertTrue(self.cells()[1].get("focused"))
        self.assertTrue(self.json("--press", "select")["handled"])

        def queued():
            now = self.json("--now-playing")
            return now.get("queueIndex") == order.index(first) and now
        self.app.wait_for(queued, "the station queued at the podcast's first episode")
        self.assertEqual(queued()["queueCount"], len(order))
        self.assertEqual("'%s'" % queued()["title"], " ".join(
            sqlite(self.library, "SELECT quote(title) FROM BWEpisode WHERE uuid='%s'" % first)))

        # A pointer held still on the first row previews its podcast; a tap opens it.
        dump = self.dump()
        x, y = (int(v) for v in window_point(dump, self.cells(dump)[0]))
        self.call("--drag", str(x), str(y), str(x), str(y), "500")
        self.app.wait_for(lambda: self.table().get("previewRow") == 0, "the preview of the first row")
        self.call("--tap", str(x), str(y))

        def opened():
            shown = top(self.dump()["controllers"])
            return shown.get("class") == "BWPlaylistSettingsUpcomingViewController" and shown
        self.app.wait_for(opened, "the podcast's episodes within the station")
        self.assertEqual(opened().get("title"), "Episodes")
        self.assertNotIn("previewRow", self.table() or {})


if __name__ == "__main__":
    unittest.main()
