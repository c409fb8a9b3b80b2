"""podcasts' action sheets and its splash, as a person meets them: `--show episode-actions UUID` opens an episode's
sheet as its more button does (listed by `--alerts`, each choice doing what it says, the offered choices following the
episode), and a start over an older model's library shows the splash, its indicator and text while the migration
waits, before the root screen."""
import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, BINARY, GROUP  # noqa: E402
from podcasts_library_test import fill_library  # noqa: E402


class PodcastsEpisodeActionsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        _, made = fill_library(self, self.app)
        self.podcast = made["podcasts"][0]
        self.app.start()
        self.app.wait_active()

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def sheet(self):
        """The one sheet shown, once it is listed."""
        found = []

        def shown():
            found[:] = [a for a in self.json("--alerts") if a["style"] == "actionSheet"]
            return len(found) == 1
        self.app.wait_for(shown, "the action sheet")
        return found[0]

    def choose(self, sheet, title):
        titles = [a["title"] for a in sheet["actions"]]
        self.assertIn(title, titles)
        self.call("--answer-alert", str(sheet["id"]), str(titles.index(title)))
        self.app.wait_for(lambda: not [a for a in self.json("--alerts") if a["id"] == sheet["id"]], "the sheet closed")

    def episode(self, uuid):
        return [e for e in self.json("--library", self.podcast["uuid"]) if e["uuid"] == uuid][0]

    def test_the_sheet_offers_what_the_episode_allows_and_each_choice_does_it(self):
        newest = self.podcast["episodes"][0]
        self.assertEqual(self.call("--show", "episode-actions", newest).strip(), "episode-actions")
        sheet = self.sheet()
        # Titled after the episode and its podcast; no saving on the TV.
        self.assertEqual(sheet["title"], "\u201cMorning Notes 1\u201d\nMorning Notes")
        self.assertEqual([a["title"] for a in sheet["actions"]],
                         ["Play Next", "Add to Up Next", "Mark Episode as Played", "Cancel"])
        self.choose(sheet, "Mark Episode as Played")
        self.app.wait_for(lambda: self.episode(newest)["playState"] == 0, "the episode played")

        # Shown again, it offers the other mark.
        self.call("--show", "episode-actions", newest)
        sheet = self.sheet()
        self.assertEqual([a["title"] for a in sheet["actions"]],
                         ["Play Next", "Add to Up Next", "Mark Episode as Unplayed", "Cancel"])
        self.choose(sheet, "Add to Up Next")
        self.app.wait_for(lambda: newest in [i["uuid"] for i in self.json("--up-next")["items"]], "the episode up next")

        # Cancel changes nothing; a uuid of no episode shows nothing.
        self.call("--show", "episode-actions", newest)
        self.choose(self.sheet(), "Cancel")
        self.assertEqual(self.episode(newest)["playState"], 0)
        done = self.app.client("--show", "episode-actions", "no-such-episode")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no episode", done.stderr)
        self.assertNotEqual(self.app.client("--show", "episode-actions").returncode, 0)
        self.assertEqual([a for a in self.json("--alerts") if a["style"] == "actionSheet"], [])


class PodcastsSplashTest(unittest.TestCase):
    def test_an_older_library_shows_the_splash_before_the_root_screen(self):
        app = App()
        self.addCleanup(app.remove)
        library, _ = fill_library(self, app, "--model-19")
        # The migration writes the store: while this connection holds it, the migration waits and the splash stays.
        holder = sqlite3.connect(library, timeout=60, isolation_level=None)
        self.addCleanup(holder.close)
        holder.execute("BEGIN EXCLUSIVE")
        app.start()

        def root():
            done = app.client("--dump")
            return json.loads(done.stdout)["controllers"] if done.returncode == 0 else None

        # The migration waits for the store at most ten seconds, so each look before the commit is one dump: the
        # splash, then (a second and a half later) its indicator and text.
        shown = {}

        def splash(with_text):
            done = app.client("--dump")
            if done.returncode != 0:
                return False
            dump = json.loads(done.stdout)
            if dump["controllers"].get("class") != "BWSplashViewController":
                return False
            shown.update(dump)
            return not with_text or "Updating Library\u2026" in json.dumps(dump["window"], ensure_ascii=False)

        app.wait_for(lambda: splash(False), "the splash")
        # Asked while the indicator's second and a half runs.
        self.assertEqual(app.status()["delegateClass"], "BWMigrationAppDelegate_QTV")
        app.wait_for(lambda: splash(True), "the updating text")
        holder.execute("COMMIT")
        # The empty shell: a tab bar holding one navigation stack.
        self.assertEqual([c["class"] for c in shown["controllers"]["children"]], ["TabBarController"])
        self.assertIn("ActivityIndicatorView", json.dumps(shown["window"]))

        app.wait_for(lambda: (app.status() or {}).get("delegateClass") == "BWAppDelegate_QTV", "the normal delegate")
        app.wait_for(lambda: (root() or {}).get("class") not in (None, "BWSplashViewController"), "the root screen")
        # The migrated library keeps what it held.
        listed = app.client("--library")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual([p["uuid"] for p in json.loads(listed.stdout)], ["p19"])


if __name__ == "__main__":
    unittest.main()
