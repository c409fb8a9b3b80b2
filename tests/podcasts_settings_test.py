"""podcasts' settings screens on the control socket: `--show podcast-settings UUID` (its two groups, a picker pushed
from a row with its check mark, the choice stored at once, the synced settings marking the library for cloud sync and
the local ones not, one store report for a subscription) and `--show station-settings UUID` (its name edited in an
full-screen text entry, the chooser opened from the "add" row and the count shown after it saved, the stations marked for
sync)."""
import json
import os
import plistlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_library_test import fill_library, sqlite  # noqa: E402
from podcasts_store_test import StoreSim  # noqa: E402

DEFAULT_MARKER = "4294967295"


def find(view, predicate):
    found = [view] if predicate(view) else []
    for sub in view.get("subviews", []):
        found += find(sub, predicate)
    return found


def text(label):
    return "".join(line.get("text", "") for line in label.get("text", {}).get("lines", []))


def shown_labels(view):
    """The labels under `view` that show, leaving out hidden views and what they hold."""
    if view.get("hidden"):
        return []
    found = [view] if view["class"] == "Label" else []
    for sub in view.get("subviews", []):
        found += shown_labels(sub)
    return found


def rows(table):
    """The table's cells from top to bottom: (class, texts of its shown labels, accessory, focused)."""
    cells = sorted((v for v in table.get("subviews", []) if v["class"].endswith("Cell")), key=lambda v: v["frame"][1])
    return [(c["class"], [text(label) for label in shown_labels(c)], c.get("accessory"), bool(c.get("focused")))
            for c in cells]


class SettingsScreensTest(unittest.TestCase):
    def setUp(self):
        self.sim = StoreSim()
        self.addCleanup(self.sim.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.library, self.made = fill_library(self, self.app, "--stale")
        self.sim.name_bag(self.app)
        # Nothing marked for sync before the screens change anything.
        self.prefs_path = os.path.join(self.app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        prefs = self.prefs()
        prefs.update(BWLibrarySyncIsDirty=False, BWLibraryPlaylistSyncIsDirty=False)
        with open(self.prefs_path, "wb") as f:
            plistlib.dump(prefs, f)
        self.app.start()
        self.app.wait_active()

    def prefs(self):
        if not os.path.exists(self.prefs_path):
            return {}
        with open(self.prefs_path, "rb") as f:
            return plistlib.load(f)

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def table(self, controller, dump=None):
        dump = dump or self.dump()
        [table] = find(dump["window"], lambda v: v.get("controller") == controller and not v.get("hidden"))
        return table

    def press(self, button):
        return json.loads(self.call("--press", button))

    def focus_row(self, controller, index):
        while self.press("up")["focusMoved"]:
            pass
        for _ in range(index):
            self.assertTrue(self.press("down")["focusMoved"])
        self.assertEqual([i for i, r in enumerate(rows(self.table(controller))) if r[3]], [index])

    def podcast_value(self, uuid, column):
        return sqlite(self.library, "SELECT %s FROM BWPodcast WHERE uuid = '%s'" % (column, uuid))

    def test_the_podcast_settings_show_two_groups_store_choices_at_once_and_mark_only_synced_ones(self):
        morning, night = (p["uuid"] for p in self.made["podcasts"])
        self.assertEqual(self.call("--show", "podcast-settings", morning).strip(), "BWPodcastSettingsViewController")
        screen = "BWPodcastSettingsViewController"
        table = self.table(screen)
        self.assertEqual([r[:3] for r in rows(table)],
                         [("BWTableViewCell", ["Play Order", "Newest First"], "disclosureIndicator"),
                          ("BWTableViewCell", ["Sort Order", "Newest On Top"], "disclosureIndicator"),
                          ("BWOnOffTableViewCell", ["Subscribed", "Yes"], None),
                          ("BWTableViewCell", ["Check for New Episodes", "Every 6 Hours"], "disclosureIndicator"),
                          ("BWTableViewCell", ["Limit Episodes", "1 Most Recent"], "disclosureIndicator"),
                          ("BWTableViewCell", ["Delete Played Episodes", "On"], "disclosureIndicator")])
        headers = sorted(find(table, lambda v: v["class"] == "TableViewHeaderFooterView"), key=lambda v: v["frame"][1])
        self.assertEqual([text(find(h, lambda v: v["class"] == "Label")[0]) for h in headers],
                         ["Settings", "On This Device"])

        # Select on the limit row pushes its options, the check mark on the podcast's own value (1 most recent).
        self.focus_row(screen, 4)
        self.assertTrue(self.press("select")["handled"])
        dump = self.dump()
        self.assertEqual(dump["controllers"]["children"][-1]["class"], "BWTVOptionsTableViewController")
        picker = rows(self.table("BWTVOptionsTableViewController", dump))
        self.assertEqual(picker[0][1], ["Default (Off)"])
        self.assertEqual([r[1][0] for r in picker if r[2] == "checkmark"], ["1 Most Recent"])
        # The default row stores the 32-bit marker at once, and a local setting marks nothing for sync.
        while self.press("up")["focusMoved"]:
            pass
        self.assertTrue(self.press("select")["handled"])
        self.assertEqual(self.podcast_value(morning, "episodeLimit"), [DEFAULT_MARKER])
        self.assertEqual([r[1][0] for r in rows(self.table("BWTVOptionsTableViewController")) if r[2] == "checkmark"],
                         ["Default (Off)"])
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        self.assertFalse(self.prefs().get("BWLibrarySyncIsDirty"))

        # Back on the screen the row shows the default's title; a synced setting marks the library.
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: self.dump()["controllers"]["children"][-1]["class"] == screen, "the settings again")
        self.assertEqual(rows(self.table(screen))[4][1], ["Limit Episodes", "Off"])
        self.focus_row(screen, 0)
        self.assertTrue(self.press("select")["handled"])
        picker = rows(self.table("BWTVOptionsTableViewController"))
        self.assertEqual([(r[1][0], r[2]) for r in picker], [("Newest First", "checkmark"), ("Oldest First", None)])
        self.focus_row("BWTVOptionsTableViewController", 1)
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.prefs().get("BWLibrarySyncIsDirty") is True, "the library marked for sync")
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: rows(self.table(screen))[0][1] == ["Play Order", "Oldest First"], "the new order")

        # Turning "Subscribed" on for the other podcast sends one store report.
        def reports():
            return [r for r in self.sim.requests() if r["path"] == "/report/subscribe"]
        self.app.wait_for(lambda: self.app.status()["storeBag"]["loaded"], "the loaded bag")
        before = len(reports())
        self.assertEqual(self.call("--show", "podcast-settings", night).strip(), screen)
        self.assertEqual(rows(self.table(screen))[2][1], ["Subscribed", "No"])
        self.focus_row(screen, 2)
        self.assertTrue(self.press("select")["handled"])
        self.assertEqual(rows(self.table(screen))[2][1], ["Subscribed", "Yes"])
        self.assertEqual(self.podcast_value(night, "subscribed"), ["1"])
        self.app.wait_for(lambda: len(reports()) > before, "the subscription's report")
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        self.assertEqual(len(reports()), before + 1, reports())

        refused = self.app.client("--show", "podcast-settings", "NO-SUCH-PODCAST")
        self.assertNotEqual(refused.returncode, 0)

    def test_the_station_settings_edit_the_name_choose_podcasts_and_mark_the_stations_for_sync(self):
        station = self.made["station"]
        screen = "BWPlaylistSettingsViewController"
        self.assertEqual(self.call("--show", "station-settings", station).strip(), screen)
        shown = rows(self.table(screen))
        self.assertEqual([r[:3] for r in shown],
                         [("BWTVTextCell", ["Station Name", "Everything"], None),
                          ("BWTableViewCell", ["Play Order", "My Podcasts"], "disclosureIndicator"),
                          ("BWTableViewCell", ["Episodes", "Most Recent"], "disclosureIndicator"),
                          ("BWTableViewCell", ["Media Type", "All Media"], "disclosureIndicator"),
                          ("BWOnOffTableViewCell", ["Hide Played Episodes", "Yes"], None),
                          ("BWTableViewCell", ["Add Podcasts", "All Podcasts"], "disclosureIndicator"),
                          ("BWPlaylistSettingsPodcastGroupCell", ["Morning Notes"], "disclosureIndicator"),
                          ("BWPlaylistSettingsPodcastGroupCell", ["Night Notes"], "disclosureIndicator")])
        self.assertEqual(shown[5][2], "disclosureIndicator")

        # Select on the name opens the full-screen text entry with the name; the typed name is stored and the
        # stations marked for sync.
        self.focus_row(screen, 0)
        self.assertTrue(self.press("select")["handled"])

        def entry():
            found = find(self.dump()["window"], lambda v: v["class"] == "TextField" and v.get("editing")
                         and not v.get("hidden"))
            return found[0] if found else None
        self.app.wait_for(lambda: entry() is not None, "the text entry")
        self.assertEqual((entry()["text"], entry()["placeholder"]), ("Everything", "Title"))
        self.assertEqual(self.call("--type", " Evening").strip(), "true")
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: subprocess.run(["sqlite3", self.library, "SELECT title FROM BWPlaylist WHERE uuid = '%s'"
                                                  % station], capture_output=True, text=True).stdout.strip()
                          == "Everything Evening", "the new name")
        self.app.wait_for(lambda: self.prefs().get("BWLibraryPlaylistSyncIsDirty") is True, "the stations marked")
        self.app.wait_for(lambda: rows(self.table(screen))[0][1][1] != "Everything", "the name shown")

        # The play order's picker stores the choice at once.
        self.focus_row(screen, 1)
        self.assertTrue(self.press("select")["handled"])
        picker = "BWTVOptionsTableViewController"
        self.assertEqual([(r[1][0], r[2]) for r in rows(self.table(picker))][0], ("My Podcasts Order", "checkmark"))
        self.focus_row(picker, 1)
        self.assertTrue(self.press("select")["handled"])
        self.assertEqual(sqlite(self.library, "SELECT containerOrder FROM BWPlaylist WHERE uuid = '%s'" % station), ["1"])
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: self.dump()["controllers"]["children"][-1]["class"] == screen, "the settings again")

        # The "add" row opens the chooser; one podcast chosen, the row counts it among the library's two.
        self.focus_row(screen, 5)
        self.assertTrue(self.press("select")["handled"])
        dump = self.dump()
        self.assertEqual(dump["controllers"]["children"][-1]["class"], "BWTVStationSelectPodcastsListViewController")
        chooser = self.table("BWTVStationSelectPodcastsListViewController", dump)
        # All podcasts on: the podcast rows follow it and take no focus. Off, then the second podcast chosen.
        def states(table):
            """Each row's title, then its on/off text."""
            return [sorted(r[1], key=lambda t: t in ("On", "Off")) for r in rows(table)]
        self.assertEqual(states(chooser), [["All Podcasts", "On"], ["Morning Notes", "On"],
                                                        ["Night Notes", "On"]])
        self.assertFalse(self.press("down")["focusMoved"])
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: states(self.table("BWTVStationSelectPodcastsListViewController"))[0]
                          == ["All Podcasts", "Off"], "all podcasts off")
        # The earlier choice shows again (the processors may have filled the station by now): Night Notes alone.
        chooser = "BWTVStationSelectPodcastsListViewController"
        for index, wanted in ((1, "Off"), (2, "On")):
            if states(self.table(chooser))[index][1] == wanted:
                continue
            while not rows(self.table(chooser))[index][3]:
                self.assertTrue(self.press("down")["focusMoved"])
            self.assertTrue(self.press("select")["handled"])
        self.assertEqual([r[1] for r in states(self.table("BWTVStationSelectPodcastsListViewController"))],
                         ["Off", "Off", "On"])
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: rows(self.table(screen))[5][1] == ["Add Podcasts", "1 of 2"], "the new count")
        # The podcasts group lists the chosen podcast alone, with its artwork or the default image.
        table = self.table(screen)
        self.assertEqual([r[1] for r in rows(table)[6:]], [["Night Notes"]])
        cells = sorted((v for v in table["subviews"] if v.get("reuseIdentifier")), key=lambda v: v["frame"][1])
        [art] = find(cells[6], lambda v: v["class"] == "ImageView")
        self.assertIn(art["image"]["name"], (self.made["podcasts"][1]["uuid"], "BWLibraryDefaultImageKey"))
        self.assertEqual(sqlite(self.library, "SELECT flags & 16 FROM BWPlaylist WHERE uuid = '%s'" % station), ["0"])

        refused = self.app.client("--show", "station-settings", "NO-SUCH-STATION")
        self.assertNotEqual(refused.returncode, 0)


if __name__ == "__main__":
    unittest.main()
