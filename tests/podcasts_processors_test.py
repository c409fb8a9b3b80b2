"""podcasts' library processors once the program is active, on a library filled beforehand that they must mend:
the station generator fills an include-all station marked for update, and the derived-property processor puts the
episodes' Unplayed-tab and new flags in line with their podcasts' settings."""
import json
import os
import plistlib
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_library_test import fill_library, sqlite  # noqa: E402

NEEDS_UPDATE = 1 << 5
INCLUDES_ALL = 1 << 4


class PodcastsProcessorsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.library, made = fill_library(self, self.app, "--stale")
        self.made, self.station = made["podcasts"], made["station"]
        # Nothing has mended it yet.
        self.assertEqual(self.station_flags() & NEEDS_UPDATE, NEEDS_UPDATE)
        self.assertEqual(self.station_rows("episodes"), [])
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_active()

    def command(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def station_flags(self):
        return int(sqlite(self.library, "SELECT flags FROM BWPlaylist WHERE uuid='%s'" % self.station)[0])

    def station_rows(self, relation):
        return sqlite(self.library, "SELECT t.uuid FROM Z_BWPlaylist_%s r JOIN BWPlaylist s ON s.Z_PK = r.Z_SOURCE "
                                    "JOIN BWEpisode t ON t.Z_PK = r.Z_TARGET WHERE s.uuid = '%s' ORDER BY r.Z_POSITION"
                                    % (relation, self.station))

    def test_the_station_generator_fills_the_marked_include_all_station(self):
        def generated():
            return not self.station_flags() & NEEDS_UPDATE and self.station_rows("episodes")
        self.app.wait_for(generated, "the generated station")
        self.assertEqual(self.station_flags() & INCLUDES_ALL, INCLUDES_ALL)
        # It holds every podcast, so its episodes come from both, each once.
        episodes = self.station_rows("episodes")
        self.assertEqual(len(episodes), len(set(episodes)))
        for p in self.made:
            self.assertTrue(set(episodes) & set(p["episodes"]), (p["title"], episodes))
        self.assertTrue(set(episodes) <= {uuid for p in self.made for uuid in p["episodes"]}, episodes)

    def test_the_derived_property_processor_mends_the_unplayed_tab_and_new_flags(self):
        morning, night = self.made
        # The first podcast keeps its newest episode only; the second shows all three, the partly played one too.
        expected = {morning["episodes"][0]} | set(night["episodes"])

        def mended():
            shown = {e["uuid"] for s in self.command("--unplayed") for e in s["episodes"]}
            new = {p["uuid"]: p["newEpisodes"] for p in self.command("--library")}
            return shown == expected and new[morning["uuid"]] == 1
        self.app.wait_for(mended, "the mended flags")
        row = "SELECT isNew, unplayedTab FROM BWEpisode WHERE uuid='%s'"
        self.assertEqual(sqlite(self.library, row % morning["episodes"][1]), ["0|0"])
        self.assertEqual(sqlite(self.library, row % night["episodes"][2])[0].split("|")[1], "1")
        self.assertEqual({p["uuid"]: p["newEpisodes"] for p in self.command("--library")}[night["uuid"]], 2)

    def test_a_changed_application_wide_limit_reaches_the_podcasts_that_follow_it_while_running(self):
        morning, night = self.made

        def shown():
            return {e["uuid"] for s in self.command("--unplayed") for e in s["episodes"]}
        self.app.wait_for(lambda: shown() == {morning["episodes"][0]} | set(night["episodes"]), "the mended flags")
        # Another process writes the setting (there is no settings screen): the newest episode only.
        path = os.path.join(self.app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        prefs = {}
        if os.path.exists(path):
            with open(path, "rb") as f:
                prefs = plistlib.load(f)
        prefs["BWPodcastEpisodeLimitDefaultKey"] = 1
        with open(path + ".new", "wb") as f:
            plistlib.dump(prefs, f, fmt=plistlib.FMT_BINARY)
        os.replace(path + ".new", path)
        # The podcast that follows the default keeps its newest; the one with a limit of its own is as it was.
        self.app.wait_for(lambda: shown() == {morning["episodes"][0], night["episodes"][0]}, "the new limit applied")
        new = {p["uuid"]: p["newEpisodes"] for p in self.command("--library")}
        self.assertEqual(new, {morning["uuid"]: 1, night["uuid"]: 1})


if __name__ == "__main__":
    unittest.main()
