"""The count and date lines podcasts shows for each podcast of the library, as its header and cells show them."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_feeds_test import FeedHost  # noqa: E402


class PodcastsLinesTest(unittest.TestCase):
    def setUp(self):
        self.host = FeedHost()
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()

    def library(self):
        done = self.app.client("--library")
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_each_podcast_shows_its_unplayed_and_saved_line_and_when_its_feed_last_changed(self):
        self.host.control("/feeds/kitchen.xml", items=4)
        done = self.app.client("--subscribe", self.host.base + "/feeds/kitchen.xml")
        self.assertEqual(done.returncode, 0, done.stderr)
        uuid = json.loads(done.stdout)["uuid"]
        # Only the newest episode arrives unplayed; the feed's newest item is of 1 January 2026, noon UTC.
        self.app.wait_for(lambda: self.library()[0].get("unplayedAndSaved") == "1 unplayed episode", "the count line")
        self.assertEqual(self.library()[0]["updated"], "Updated Jan 1, 2026")
        episodes = json.loads(self.app.client("--library", uuid).stdout)
        older = [e["uuid"] for e in episodes if e["title"] in ("Episode 1", "Episode 2")]
        for episode in older:
            self.assertEqual(self.app.client("--mark-saved", episode).returncode, 0)
        self.app.wait_for(lambda: self.library()[0]["unplayedAndSaved"] == "1 unplayed, 2 saved episodes",
                          "the saved episodes in the line")


if __name__ == "__main__":
    unittest.main()
