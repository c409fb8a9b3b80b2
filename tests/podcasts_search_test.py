"""podcasts' library search in the window: `--show search` opens the search screen with its field taking the keys;
`--type` runs one search a quarter second after the last key, listing the store-search row, the matching podcasts and
episodes; a text matching nothing shows "No Results" below the store-search row and stops the list scrolling; a typed
"%" is that character, not a wildcard; a chosen episode plays from its podcast's all-unplayed queue and expands, and
choosing it again while it plays only toggles the expansion."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_lists_test import find, row_texts, rows  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402

SCREEN = "BWSearchDisplayController"


def label_text(view):
    text = view.get("text")
    return " ".join(line["text"] for line in text["lines"]) if isinstance(text, dict) else text


def texts(view):
    return [label_text(v) for v in find(view, lambda v: v.get("text"))]


class PodcastsSearchTest(SampleMedia):
    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        self.uuids = {}
        for name, title, items in (("news", "Morning 100% news", 2), ("talk", "Evening talk", 3)):
            self.host.control("/feeds/%s.xml" % name, items=items, title=title, enclosure="medium.mp3")
            self.uuids[name] = self.json("--subscribe", self.host.base + "/feeds/%s.xml" % name)["uuid"]

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def screen(self, dump):
        found = find(dump["window"], lambda v: v.get("controller") == SCREEN and not v.get("hidden"))
        return found[-1] if found else None

    def table(self, dump):
        screen = self.screen(dump)
        return screen and find(screen, lambda v: v["class"] == "TableView")[0]

    def cells(self, dump, kind):
        table = self.table(dump)
        return [c for c in rows(table) if c["class"] == kind] if table else []

    def open(self):
        self.assertEqual(self.call("--show", "search").strip(), SCREEN)
        self.app.wait_for(lambda: self.screen(self.dump()), "the search screen")

    def type_and_wait(self, text, predicate, what):
        self.assertEqual(self.call("--type", text).strip(), "true")

        self.app.wait_for(lambda: predicate(self.dump()), what)
        return self.dump()

    def window_point(self, dump, target):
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

    def tap(self, dump, cell):
        x, y = self.window_point(dump, cell)
        self.call("--tap", str(int(x)), str(int(y)))

    def cell_of(self, uuid):
        for cell in self.cells(self.dump(), "BWEpisodeCell"):
            if cell.get("episode") == uuid:
                return cell
        return None

    def test_typing_lists_the_matches_and_a_chosen_episode_plays_and_expands(self):
        self.open()
        dump = self.type_and_wait("Episode", lambda d: len(self.cells(d, "BWEpisodeCell")) == 5, "five episodes")
        store = self.cells(dump, "TableViewCell")
        self.assertEqual(len(store), 1)
        self.assertIn("Search Vendora Store", texts(store[0]))
        self.assertTrue(self.screen(dump)["scrollEnabled"])
        self.assertNotIn("No Results", texts(self.table(dump)))

        # The newest first; choosing one plays it from its podcast's all-unplayed queue and expands it.
        episodes = self.json("--library", self.uuids["talk"])
        chosen = episodes[0]
        self.tap(dump, next(c for c in self.cells(dump, "BWEpisodeCell") if c["episode"] == chosen["uuid"]))

        def playing():
            now = self.json("--now-playing")
            return now.get("state") == "playing" and now.get("title") == chosen["title"] and now
        self.app.wait_for(playing, "the chosen episode playing")
        self.assertEqual(playing().get("queueIndex"), 0)
        self.app.wait_for(lambda: (self.cell_of(chosen["uuid"]) or {}).get("expanded") is True, "the row expanded")

        # Chosen again while it plays: only the expansion toggles.
        dump = self.dump()
        self.tap(dump, next(c for c in self.cells(dump, "BWEpisodeCell") if c["episode"] == chosen["uuid"]))
        self.app.wait_for(lambda: (self.cell_of(chosen["uuid"]) or {}).get("expanded") is False, "the row collapsed")
        self.assertTrue(playing())

    def test_nothing_found_shows_no_results_and_a_percent_sign_is_itself(self):
        self.open()
        dump = self.type_and_wait("zzq", lambda d: "No Results" in texts(self.table(d) or {}), "No Results")
        self.assertFalse(self.screen(dump)["scrollEnabled"])
        self.assertEqual(self.cells(dump, "BWEpisodeCell"), [])
        [store] = self.cells(dump, "TableViewCell")
        [label] = find(self.table(dump), lambda v: label_text(v) == "No Results")
        self.assertEqual(label["frame"][1], store["frame"][1] + 80)

        # A new screen, a new text: "%" finds only the title holding it.
        self.open()
        dump = self.type_and_wait("%", lambda d: len(self.cells(d, "BWPodcastTableViewCell")) >= 1,
                                  "the podcast holding %")
        podcasts = self.cells(dump, "BWPodcastTableViewCell")
        self.assertEqual(len(podcasts), 1)
        self.assertEqual(row_texts(podcasts[0])[0], "Morning 100% news")
        self.assertTrue(self.screen(dump)["scrollEnabled"])


if __name__ == "__main__":
    unittest.main()
