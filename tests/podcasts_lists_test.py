"""podcasts' podcast lists over subscribed feeds: the Podcasts tab's list of podcasts (and `--show podcasts`), focus moving
row by row, a chosen podcast reported to the host, rows inserted as podcasts arrive, and the choose-podcasts sheet."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_feeds_test import FeedHost  # noqa: E402
from podcasts_toolkit_test import png_pixels  # noqa: E402


def find(view, predicate):
    """The views of the tree under `view` (itself included) that the predicate takes, in tree order."""
    found = [view] if predicate(view) else []
    for sub in view.get("subviews", []):
        found += find(sub, predicate)
    return found


def text(label):
    return "".join(line.get("text", "") for line in label.get("text", {}).get("lines", []))


def rows(table):
    """The table's cells from top to bottom."""
    return sorted((v for v in table.get("subviews", []) if v.get("reuseIdentifier")), key=lambda v: v["frame"][1])


# The tab bar's height: a tab's screen starts below it.
TAB_BAR = 140


def podcasts_tab(dump):
    """The Podcasts tab's navigation stack, as the dump lists controllers (the tab bar's screen is the window's
    first)."""
    [tabs] = dump["controllers"]["children"][0]["children"]
    [tab] = [c for c in tabs["children"] if c.get("title") == "Podcasts"]
    return tab["children"]


def row_texts(cell):
    [detail] = find(cell, lambda v: v["class"] == "BWPodcastTableViewCellDetailView")
    return [text(label) for label in detail["subviews"]]


class PodcastsListsTest(unittest.TestCase):
    def setUp(self):
        self.host = FeedHost()
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        self.uuids = {name: self.subscribe(name) for name in ("kitchen", "garden")}

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def subscribe(self, name):
        self.host.control("/feeds/%s.xml" % name, items=3)
        return json.loads(self.call("--subscribe", self.host.base + "/feeds/%s.xml" % name))["uuid"]

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def table(self, dump, controller):
        [table] = find(dump["window"], lambda v: v.get("controller") == controller and not v.get("hidden"))
        return table

    def press(self, button):
        return json.loads(self.call("--press", button))

    def focused_row(self, table):
        return [i for i, cell in enumerate(rows(table)) if cell.get("focused")]

    def test_the_podcasts_tab_lists_the_podcasts_focus_moves_row_by_row_and_select_reports_the_podcast(self):
        # Right on the tab bar moves from the Unplayed tab to the Podcasts tab, which shows the list.
        self.assertTrue(self.press("right")["focusMoved"])
        # The counts are the library's derived values, worked out after the subscription's save.
        def counted():
            dump = self.dump()
            cells = rows(self.table(dump, "BWOTGAddPodcastViewController"))
            return len(cells) == 2 and all(row_texts(c)[1] == "1 unplayed episode" for c in cells) and dump
        self.app.wait_for(counted, "both rows with their counts")
        dump = counted()
        self.assertEqual(podcasts_tab(dump), [{"class": "BWOTGAddPodcastViewController"}])
        table = self.table(dump, "BWOTGAddPodcastViewController")
        cells = rows(table)
        self.assertEqual([c["class"] for c in cells], ["BWPodcastTableViewCell"] * 2)
        # The library's order (by title here), each row with its artwork, title, detail line and new-episode badge.
        self.assertEqual([row_texts(c) for c in cells],
                         [["Sample podcast garden", "1 unplayed episode"],
                          ["Sample podcast kitchen", "1 unplayed episode"]])
        for cell, name in zip(cells, ("garden", "kitchen")):
            [art] = find(cell, lambda v: v["class"] == "ImageView")
            self.assertEqual(art["image"]["name"], self.uuids[name])
            self.assertEqual(art["frame"][2:], [83, 83])
            [badge] = find(cell, lambda v: v["class"] == "BWBadgeView")
            self.assertFalse(badge["hidden"])
            self.assertEqual([text(v) for v in badge["subviews"]], ["1"])
        # The snapshot draws them: the artwork and the title's text are not the table's white.
        snapshot = os.path.join(self.app.root, "list.png")
        self.call("--snapshot", snapshot)
        with open(snapshot, "rb") as f:
            width, height, pixels = png_pixels(f.read())
        scale = width / 1920

        def colours(x0, y0, x1, y1):
            return {bytes(pixels[int(y * scale)][int(x * scale) * 4:int(x * scale) * 4 + 4])
                    for y in range(y0, y1, 3) for x in range(x0, x1, 3)}
        for top in (TAB_BAR, TAB_BAR + 91):
            self.assertNotEqual(colours(16, top + 5, 97, top + 86), {b"\xff\xff\xff\xff"}, top)
            self.assertGreater(len(colours(110, top + 23, 400, top + 50)), 1, top)

        # Down from the tab bar reaches the first row; down and up move the focus one row at a time, and down stops
        # at the last row.
        self.assertTrue(self.press("down")["focusMoved"])
        self.assertEqual(self.focused_row(self.table(self.dump(), "BWOTGAddPodcastViewController")), [0])
        self.assertTrue(self.press("down")["focusMoved"])
        self.assertEqual(self.focused_row(self.table(self.dump(), "BWOTGAddPodcastViewController")), [1])
        self.assertFalse(self.press("down")["focusMoved"])
        self.assertTrue(self.press("up")["focusMoved"])
        self.assertEqual(self.focused_row(self.table(self.dump(), "BWOTGAddPodcastViewController")), [0])

        # Select tells the host the podcast (its prompt in the dump), leaves no row selected and opens the
        # podcast's episodes over the list; Menu comes back.
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: any("Podcast chosen: " + self.uuids["garden"] in line for line in self.app.lines),
                          "the chosen podcast's log line")
        dump = self.dump()
        # The episodes open over the tab bar's screen.
        [screen] = podcasts_tab(dump)
        _, episodes = dump["controllers"]["children"]
        self.assertEqual(screen["navigationItem"]["prompt"], self.uuids["garden"])
        self.assertEqual(episodes["class"], "BWPodcastSectionedDetailListController")
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: len(self.dump()["controllers"]["children"]) == 1, "the list again")
        self.assertFalse([c for c in rows(self.table(self.dump(), "BWOTGAddPodcastViewController")) if c.get("selected")])

        # A podcast subscribed meanwhile is an inserted row, in its place.
        self.uuids["attic"] = self.subscribe("attic")

        def inserted():
            table = self.table(self.dump(), "BWOTGAddPodcastViewController")
            return len(rows(table)) == 3 and table
        self.app.wait_for(inserted, "the inserted row")
        table = inserted()
        # Row by row, not reloaded: the last batch is the insert or, when the podcast changed after it (its
        # artwork, its counts), that change's empty batch.
        self.assertIn([c["change"] for c in table["lastBatch"]["changes"]], (["insertRow"], []))
        self.assertEqual([row_texts(c)[0] for c in rows(table)],
                         ["Sample podcast attic", "Sample podcast garden", "Sample podcast kitchen"])

        # --show podcasts pushes another list of them all.
        self.assertEqual(self.call("--show", "podcasts").strip(), "BWOTGAddPodcastViewController")
        dump = self.dump()
        self.assertEqual(len(dump["controllers"]["children"]), 2)
        self.assertEqual(len(rows(self.table(dump, "BWOTGAddPodcastViewController"))), 3)
        refused = self.app.client("--show", "podcasts", "extra")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("usage: show podcasts", refused.stderr)

    def test_the_choose_podcasts_sheet_toggles_rows_disables_them_all_and_tells_its_save_delegate_once(self):
        self.assertEqual(self.call("--show", "choose-podcasts").strip(), "choose-podcasts")
        dump = self.dump()
        self.assertEqual(dump["controllers"]["presented"]["class"], "BWPlaylistSelectPodcastListViewController")
        table = self.table(dump, "BWPlaylistSelectPodcastListViewController")
        self.assertEqual(table["frame"], [90, 0, 1740, 1080])
        # The all-podcasts switch heads the list, off, over the two rows.
        [header] = find(table, lambda v: v["class"] == "BWPodcastPlaylistSheetHeaderView")
        self.assertEqual(header["frame"][:2], [0, 0])
        self.assertEqual([text(v) for v in find(header, lambda v: v["class"] == "Label")], ["All Podcasts"])
        [switch] = find(header, lambda v: v["class"] == "BWSwitch")
        cells = rows(table)
        self.assertEqual([c["class"] for c in cells], ["BWPodcastPlaylistCell"] * 2)
        self.assertGreaterEqual(cells[0]["frame"][1], header["frame"][3])
        self.assertFalse([c for c in cells if c.get("accessory")])

        def marks():
            return [c.get("accessory") for c in rows(self.table(self.dump(), "BWPlaylistSelectPodcastListViewController"))]
        # Select toggles the focused row's check mark, and only its own; focus starts on the first row.
        self.assertTrue(rows(table)[0].get("focused"))
        self.assertTrue(self.press("select")["handled"])
        self.assertEqual(marks(), ["checkmark", None])
        self.assertTrue(self.press("down")["focusMoved"])
        self.press("select")
        self.assertEqual(marks(), ["checkmark", "checkmark"])
        self.press("select")
        self.assertEqual(marks(), ["checkmark", None])

        # The switch on: every podcast chosen and every row under a disabling overlay.
        x = 90 + switch["frame"][0] + switch["frame"][2] / 2
        y = header["frame"][1] + switch["frame"][1] + switch["frame"][3] / 2
        self.call("--tap", str(x), str(y))
        table = self.table(self.dump(), "BWPlaylistSelectPodcastListViewController")
        for cell in rows(table):
            self.assertEqual(cell.get("accessory"), "checkmark")
            overlay = cell["subviews"][-1]
            self.assertEqual((overlay["class"], overlay["frame"], overlay["hidden"]),
                             ("View", [0, 0] + cell["frame"][2:], False))

        # Menu closes the sheet; its save delegate hears of it once.
        self.assertTrue(self.press("menu")["handled"])
        self.app.wait_for(lambda: "presented" not in self.dump()["controllers"], "the sheet dismissed")
        saved = lambda: [line for line in self.app.lines if "Chosen podcasts saved: " in line]  # noqa: E731
        self.app.wait_for(saved, "the save delegate told")
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        self.assertEqual(len(saved()), 1, saved())
        self.assertIn("Chosen podcasts saved: 2 (all podcasts: yes)", saved()[0])
        refused = self.app.client("--show", "choose-podcasts", "NO-SUCH-STATION")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("no station with that uuid", refused.stderr)


if __name__ == "__main__":
    unittest.main()
