"""podcasts' TV settings split screens: `--show tv-podcast-settings UUID` (the info pane's 640-point artwork centred in
the 1060-point left column with four lines of description 50 points under it, Select on the description presenting the
whole of it under the plain title; the settings table 95 points down with 66-point rows, a picker row pushing the TV
options list, Select anywhere on "Subscribed" flipping the stored flag once) and `--show tv-station-settings UUID` (the
table 150 points down; the name typed into the full-screen text entry and stored, Menu leaving it as it was; the
chooser's choice stored as it is left, in the library's podcast order, with the all-podcasts flag; "Delete Station"
asking first, then deleting the station, marking the stations for sync and going back to the stack's root)."""
import json
import os
import plistlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_library_test import fill_library  # noqa: E402
from podcasts_settings_test import find, text  # noqa: E402

INCLUDES_ALL = 16


def sqlite(path, sql):
    """The query's rows, one a line (titles hold spaces)."""
    return subprocess.run(["sqlite3", path, sql], capture_output=True, text=True, check=True).stdout.splitlines()


def shown(view, predicate):
    """The views under `view` (itself too) that the predicate takes, leaving out hidden ones and what they hold."""
    if view.get("hidden"):
        return []
    found = [view] if predicate(view) else []
    for sub in view.get("subviews", []):
        found += shown(sub, predicate)
    return found


def cells(table):
    """The table's rows from top to bottom: (class, texts of its shown labels, focused, the whole dump of the row)."""
    found = sorted((v for v in table.get("subviews", []) if v["class"].endswith("Cell")), key=lambda v: v["frame"][1])
    def labels(c):
        return sorted(shown(c, lambda v: v["class"] == "Label"), key=lambda v: v["frame"][0])
    return [(c["class"], [text(label) for label in labels(c)], bool(c.get("focused")), c) for c in found]


def dimmed(row):
    """Whether the podcast row shows its veil: a view over the whole row, the artwork's height."""
    return any(v["class"] == "View" and v["frame"][2] == row["frame"][2] and v["frame"][3] == row["frame"][3] + 1
               for v in row.get("subviews", [])[0].get("subviews", []))


def titled(shown_title, title):
    """A row title as shown, which a narrow row may end early with an ellipsis."""
    return title.startswith(shown_title.rstrip("\u2026"))


class TVSettingsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.library, self.made = fill_library(self, self.app, "--stale")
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

    def view(self, controller, dump=None):
        found = find((dump or self.dump())["window"], lambda v: v.get("controller") == controller and not v.get("hidden"))
        return found[0] if found else None

    def press(self, button):
        return json.loads(self.call("--press", button))

    def focus_row(self, controller, index):
        """Moves the focus onto the row `index` of the controller's table."""
        while self.press("up")["focusMoved"]:
            pass
        for _ in range(index):
            self.assertTrue(self.press("down")["focusMoved"])
        self.assertEqual([i for i, r in enumerate(cells(self.view(controller))) if r[2]], [index])

    def controllers(self, dump=None):
        """The root stack's controllers, and the settings screen's own stack's, by class."""
        root = (dump or self.dump())["controllers"]
        split = root["children"][-1]
        inner = [c for c in split.get("children", []) if c["class"] == "NavigationController"]
        return ([c["class"] for c in root["children"]],
                [c["class"] for c in inner[0].get("children", [])] if inner else [])

    def station_value(self, column):
        return sqlite(self.library, "SELECT %s FROM BWPlaylist WHERE uuid = '%s'" % (column, self.made["station"]))

    def station_podcasts(self):
        """The station's podcasts in its order: one settings record per podcast."""
        return sqlite(self.library, "SELECT p.title FROM Z_BWPlaylist_settings j "
                                    "JOIN BWPodcastPlaylistSettings s ON s.Z_PK = j.Z_TARGET "
                                    "JOIN BWPodcast p ON p.Z_PK = s.podcast JOIN BWPlaylist t ON t.Z_PK = j.Z_SOURCE "
                                    "WHERE t.uuid = '%s' ORDER BY j.Z_POSITION" % self.made["station"])

    def test_the_podcast_settings_show_the_info_pane_beside_the_table(self):
        morning, night = (p["uuid"] for p in self.made["podcasts"])
        refused = self.app.client("--show", "tv-podcast-settings", "NO-SUCH-PODCAST")
        self.assertNotEqual(refused.returncode, 0)
        self.assertEqual(self.call("--show", "tv-podcast-settings", night).strip(),
                         "BWVIRazevivEettingsSplitViewController")
        dump = self.dump()
        self.assertEqual(dump["controllers"]["children"][-1]["title"], "Night Notes Settings")
        pane = self.view("BWTVPodcastInfoViewController", dump)
        self.assertEqual(pane["frame"], [0, 0, 1060, 1080])
        [art] = find(pane, lambda v: v["class"] == "ImageView")
        self.assertEqual(art["frame"], [210, 220, 640, 640])
        [about] = find(pane, lambda v: v["class"] == "ExpandingTextView")
        self.assertEqual((about["frame"][1], about["lines"]), (220 + 640 + 50, 4))
        self.assertEqual([line["text"] for line in about["text"]["lines"]], ["About Night Notes"])
        # The table's column starts 95 points down; its rows are 66 points high, 90 points in.
        [column] = find(dump["window"], lambda v: v.get("controller") == "NavigationController"
                        and v["frame"][0] == 1060)
        self.assertEqual(column["frame"], [1060, 95, 860, 985])
        table = self.view("BWVIRazevivEettingsListViewController", dump)
        self.assertEqual(table["frame"][0], 90)
        rows = cells(table)
        titles = ["Play Order", "Sort Order", "Subscribed", "Check for New Episodes", "Limit Episodes",
                  "Delete Played Episodes"]
        self.assertEqual(len(rows), len(titles))
        self.assertTrue(all(titled(r[1][0], t) for r, t in zip(rows, titles)), [r[1] for r in rows])
        self.assertEqual({r[3]["frame"][3] for r in rows}, {66})
        self.assertEqual(rows[2][1], ["Subscribed", "No"])

        # Select anywhere on "Subscribed" flips it once; the footer follows the subscription.
        self.focus_row("BWVIRazevivEettingsListViewController", 2)
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: sqlite(self.library, "SELECT subscribed FROM BWPodcast WHERE uuid = '%s'" % night)
                          == ["1"], "the stored subscription")
        self.app.wait_for(lambda: cells(self.view("BWVIRazevivEettingsListViewController"))[2][1]
                          == ["Subscribed", "Yes"], "the row on")
        footers = [text(v) for v in find(self.view("BWVIRazevivEettingsListViewController"),
                                         lambda v: v["class"] == "Label")]
        self.assertIn("New episodes of this podcast arrive as they are published.", footers)

        # A picker row pushes the TV options list on the column's own stack; Menu returns.
        self.focus_row("BWVIRazevivEettingsListViewController", 0)
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.controllers()[1][-1] == "BWTVOptionsTableViewController", "the options list")
        self.assertEqual([r[1][0] for r in cells(self.view("BWTVOptionsTableViewController"))],
                         ["Newest First", "Oldest First"])
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: self.controllers()[1] == ["BWVIRazevivEettingsListViewController"], "the table again")

        # Left to the description; Select presents it whole under the plain title, Menu returns.
        while self.press("left")["focusMoved"]:
            pass
        self.app.wait_for(lambda: find(self.dump()["window"], lambda v: v["class"] == "ExpandingTextView"
                                       and v.get("highlighted")), "the description focused")
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: find(self.dump()["window"], lambda v: v.get("controller")
                                       == "BWTVPodcastDescriptionViewController"), "the description screen")
        [screen] = find(self.dump()["window"], lambda v: v.get("controller") == "BWTVPodcastDescriptionViewController")
        labels = [text(v) for v in find(screen, lambda v: v["class"] == "Label")]
        self.assertEqual(labels[0], "Night Notes")
        self.assertIn("About Night Notes", labels)
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: not find(self.dump()["window"], lambda v: v.get("controller")
                                           == "BWTVPodcastDescriptionViewController"), "the description screen gone")
        self.assertEqual(sqlite(self.library, "SELECT subscribed FROM BWPodcast WHERE uuid = '%s'" % morning), ["1"])

    def entry_field(self):
        found = find(self.dump()["window"], lambda v: v["class"] == "TextField" and v.get("editing")
                     and not v.get("hidden"))
        return found[0] if found else None

    def test_the_station_settings_name_choose_podcasts_and_delete(self):
        screen = "BWTVStationSettingsListViewController"
        self.assertEqual(self.call("--show", "tv-station-settings", self.made["station"]).strip(),
                         "BWTVStationSettingsViewController")
        dump = self.dump()
        self.assertEqual(dump["controllers"]["children"][-1]["title"], "Station Settings")
        [column] = find(dump["window"], lambda v: v.get("controller") == "NavigationController"
                        and v["frame"][0] == 1060)
        self.assertEqual(column["frame"], [1060, 150, 860, 930])
        rows = cells(self.view(screen, dump))
        self.assertEqual(rows[0][:2], ("BWTVTextCell", ["Station Name", "Everything"]))
        self.assertEqual(rows[-1][:2], ("BWTVDeleteTableViewCell", ["Delete Station"]))
        self.assertEqual([r[3]["frame"][3] for r in rows if r[0] == "BWPlaylistSettingsPodcastGroupCell"], [91, 91])

        # The name row opens the full-screen entry with the name; Menu leaves it, Select stores what was typed.
        self.focus_row(screen, 0)
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.entry_field() is not None, "the text entry")
        self.assertEqual(self.entry_field()["text"], "Everything")
        self.assertEqual(self.call("--type", " Late").strip(), "true")
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: self.entry_field() is None, "the entry closed")
        self.assertEqual(self.station_value("title"), ["Everything"])
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.entry_field() is not None, "the text entry again")
        self.assertEqual(self.call("--type", " Late").strip(), "true")
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.station_value("title") == ["Everything Late"], "the typed name stored")
        self.app.wait_for(lambda: cells(self.view(screen))[0][1][1] != "Everything"
                          and titled(cells(self.view(screen))[0][1][1], "Everything Late"), "the name shown")
        self.app.wait_for(lambda: self.prefs().get("BWLibraryPlaylistSyncIsDirty") is True, "the stations marked")

        # "Add Podcasts" opens the chooser: all podcasts on, every podcast row dimmed and out of the focus' way.
        add = [i for i, r in enumerate(cells(self.view(screen))) if r[1][:1] == ["Add Podcasts"]][0]
        self.focus_row(screen, add)
        self.assertTrue(self.press("select")["handled"])
        chooser = "BWTVStationSelectPodcastsListViewController"
        self.app.wait_for(lambda: self.controllers()[1][-1] == chooser, "the chooser")
        rows = cells(self.view(chooser))
        self.assertEqual([r[1] for r in rows], [["All Podcasts", "On"], ["Morning Notes", "On"],
                                               ["Night Notes", "On"]])
        self.assertEqual([dimmed(r[3]) for r in rows[1:]], [True, True])
        self.assertFalse(self.press("down")["focusMoved"])
        # Off: the rows take the focus again; Night Notes alone chosen, and left.
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: cells(self.view(chooser))[0][1] == ["All Podcasts", "Off"], "all podcasts off")
        # The earlier choice shows again (the processors may have filled the station by now).
        for index, wanted in ((1, "Off"), (2, "On")):
            if cells(self.view(chooser))[index][1][1] == wanted:
                continue
            while not cells(self.view(chooser))[index][2]:
                self.assertTrue(self.press("down")["focusMoved"])
            self.assertTrue(self.press("select")["handled"])
        self.assertEqual([r[1][1] for r in cells(self.view(chooser))], ["Off", "Off", "On"])
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: self.station_podcasts() == ["Night Notes"], "the chosen podcast stored")
        self.assertEqual(self.station_value("flags & %d" % INCLUDES_ALL), ["0"])
        # All podcasts on again: leaving stores every podcast of the library in its order, and the flag.
        self.app.wait_for(lambda: self.controllers()[1] == [screen], "the table again")
        self.focus_row(screen, add)
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.controllers()[1][-1] == chooser, "the chooser again")
        self.assertEqual([r[1][1] for r in cells(self.view(chooser))], ["Off", "Off", "On"])
        while self.press("up")["focusMoved"]:
            pass
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: [r[1][1] for r in cells(self.view(chooser))] == ["On", "On", "On"], "all on")
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: self.station_podcasts() == ["Morning Notes", "Night Notes"], "every podcast stored")
        self.assertEqual(self.station_value("flags & %d" % INCLUDES_ALL), [str(INCLUDES_ALL)])

        # "Delete Station" asks first; confirmed, the user's station goes and the stack is back at its root.
        self.app.wait_for(lambda: self.controllers()[1] == [screen], "the table once more")
        self.focus_row(screen, len(cells(self.view(screen))) - 1)
        self.assertTrue(self.press("select")["handled"])
        [alert] = json.loads(self.call("--alerts"))
        self.assertEqual(alert["title"], "Delete the \u201cEverything Late\u201d station?")
        self.assertEqual([a["title"] for a in alert["actions"]], ["Cancel", "Delete Station"])
        prefs = self.prefs()
        prefs.update(BWLibraryPlaylistSyncIsDirty=False)
        with open(self.prefs_path, "wb") as f:
            plistlib.dump(prefs, f)
        self.call("--answer-alert", str(alert["id"]), "1")
        self.app.wait_for(lambda: self.station_value("uuid") == [], "the station deleted")
        self.app.wait_for(lambda: self.prefs().get("BWLibraryPlaylistSyncIsDirty") is True, "the stations marked")
        self.app.wait_for(lambda: len(self.dump()["controllers"]["children"]) == 1, "the stack at its root")
        refused = self.app.client("--show", "tv-station-settings", "NO-SUCH-STATION")
        self.assertNotEqual(refused.returncode, 0)


if __name__ == "__main__":
    unittest.main()
