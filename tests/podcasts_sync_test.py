"""Cloud sync between two podcasts instances of one store account: each has its own root, both are signed in to
the same account with bw-account and use one tools/bw-storesim (the bag and the key-value service) on 127.0.0.1;
feeds come from tools/bw-feedhost. Subscriptions, played marks and playback places travel; concurrent additions
converge. Stations: podcasts_station_sync_test; broken exchanges: podcasts_sync_faults_test."""
import json
import os
import plistlib
import subprocess
import sys
import unittest
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, GROUP  # noqa: E402
from podcasts_feeds_test import FeedHost  # noqa: E402
from podcasts_library_test import sqlite  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402
from podcasts_store_test import StoreSim  # noqa: E402

BUILD = os.environ.get("GX_BINARY_DIR", "build")
ACCOUNT = os.path.join(BUILD, "tools", "bw-account")
SUBSCRIPTIONS = "podcastSubscriptions-2012-09-04"
DOMAIN = "com.zarvo.podcasts"


class Device:
    """One instance under its own root, pointed at the simulator and signed in; `before_start(app)` may fill it."""

    def __init__(self, test, sim, before_start=None):
        self.test = test
        self.app = App()
        test.addCleanup(self.app.remove)
        sim.name_bag(self.app)
        self.sign_in("1000001", "tok-a")
        self.filled = before_start(self.app) if before_start else None
        self.app.start()
        self.app.wait_active()

    def sign_in(self, dsid, token):
        done = subprocess.run([ACCOUNT, "signin", "--dsid", dsid, "--name", "Local Listener"], input=token + "\n",
                              capture_output=True, text=True, env=self.app.env, timeout=60)
        self.test.assertEqual(done.returncode, 0, done.stderr)

    def library_path(self):
        return os.path.join(self.app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents",
                            "BWLibrary.sqlite")

    def stations(self):
        return sorted(sqlite(self.library_path(), "SELECT uuid FROM BWPlaylist WHERE title IS NOT NULL"))

    def json(self, *args):
        done = self.app.client(*args)
        self.test.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def foreground(self):
        self.app.client("--event", "background")
        self.test.assertEqual(self.app.client("--event", "foreground").stdout, "active\n")

    def titles(self):
        return sorted(p["title"] for p in self.json("--library") if p.get("subscribed"))

    def saw(self, text):
        return any(text in t for t in self.app.texts())

    def restart(self):
        """A new process on the same root, as after the TV was switched off and on again."""
        self.app.stop()
        self.app = App(root=self.app.root)
        self.test.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()


class SyncFixture(unittest.TestCase):
    FILL_A = None

    def setUp(self):
        self.sim = StoreSim()
        self.addCleanup(self.sim.stop)
        self.host = self.make_host()
        self.addCleanup(self.host.stop)
        self.a = Device(self, self.sim, self.FILL_A)
        self.b = Device(self, self.sim)

    def make_host(self):
        return FeedHost()

    def feed(self, name):
        return self.host.base + "/feeds/%s.xml" % name

    def stored(self, key):
        """The version the simulator holds for the one account under `key`, or None."""
        state = json.loads(self.sim.get("/state"))
        accounts = list(state["kvs"].values())
        return accounts[0].get(DOMAIN, {}).get("keys", {}).get(key) if accounts else None

    def replies(self, path):
        return [r["reply"] for r in self.sim.requests() if r.get("path") == path and "reply" in r]

    def wait_listed(self, device, titles, what):
        def listed():
            device.foreground()
            return device.titles() == titles
        device.app.wait_for(listed, what)


class PodcastsSyncTest(SyncFixture):
    def test_a_subscription_travels_and_its_removal_follows(self):
        self.a.json("--subscribe", self.feed("kitchen"))
        self.a.app.wait_for(lambda: self.stored(SUBSCRIPTIONS) is not None, "the subscriptions on the server")
        self.wait_listed(self.b, ["Sample podcast kitchen"], "the podcast on B")
        self.assertTrue(self.b.saw("Adding Podcast from Sync: Sample podcast kitchen"))
        # The payload: the node's envelope around one dictionary per podcast under the synced names.
        sent = [plistlib.loads(r["body"].encode()) for r in self.sim.requests()
                if r.get("path") == "/kvs/putall" and SUBSCRIPTIONS in r.get("body", "")]
        entry = [k for k in sent[-1]["keys"] if k["key"] == SUBSCRIPTIONS][0]
        node = plistlib.loads(zlib.decompress(entry["value"], -15))
        self.assertEqual(node["DataVersion"], 2)
        [podcast] = node["2"]
        self.assertEqual(podcast["feedURL"], self.feed("kitchen"))
        self.assertEqual(podcast["title"], "Sample podcast kitchen")
        self.assertIs(podcast["subscribed"], True)
        self.assertLessEqual(set(podcast), {"feedURL", "subscribed", "title", "updatedDate", "addedDate", "podcastPID",
                                            "storeCollectionId", "playbackNewestToOldest", "darkCount",
                                            "lastTouchDate", "uuid", "sortAscending"})
        self.assertEqual(podcast["uuid"], self.a.json("--library")[0]["uuid"])
        # Unsubscribing on A travels too.
        uuid = self.a.json("--library")[0]["uuid"]
        version = self.stored(SUBSCRIPTIONS)
        self.assertEqual(self.a.app.client("--delete-podcast", uuid).returncode, 0)

        def sent():
            self.a.foreground()
            return self.stored(SUBSCRIPTIONS) != version
        self.a.app.wait_for(sent, "the removal on the server")
        self.wait_listed(self.b, [], "the removal on B")

    def test_concurrent_additions_converge_after_a_mismatch_and_a_resend(self):
        # Both first syncs (gets of an empty account) are answered before anything is written.
        def first_gets_answered():
            gets = [r for r in self.sim.requests() if r.get("path") == "/kvs/getall"]
            asked = [r for r in gets if SUBSCRIPTIONS in r.get("body", "")]
            return len(asked) >= 2 and len([r for r in gets if "reply" in r]) == len([r for r in gets if "body" in r])
        self.a.app.wait_for(first_gets_answered, "both first syncs")
        self.a.json("--subscribe", self.feed("north"))
        self.a.app.wait_for(lambda: self.stored(SUBSCRIPTIONS) is not None, "A's subscriptions on the server")
        # B never heard of A's version: its set meets a newer one, takes it in and sends both.
        self.b.json("--subscribe", self.feed("south"))
        both = ["Sample podcast north", "Sample podcast south"]
        self.b.app.wait_for(lambda: self.b.titles() == both, "both podcasts on B")
        self.assertIn(1198, [r["status"] for r in self.replies("/kvs/putall")])
        self.wait_listed(self.a, both, "both podcasts on A")

    def test_a_removal_made_while_the_other_was_off_is_not_undone_by_its_own_addition(self):
        self.a.json("--subscribe", self.feed("shared"))
        north = self.a.json("--subscribe", self.feed("north"))["uuid"]
        self.wait_listed(self.b, ["Sample podcast north", "Sample podcast shared"], "both podcasts on B")
        self.b.app.stop()
        version = self.stored(SUBSCRIPTIONS)
        self.assertEqual(self.a.app.client("--delete-podcast", north).returncode, 0)

        def sent():
            self.a.foreground()
            return self.stored(SUBSCRIPTIONS) != version
        self.a.app.wait_for(sent, "the removal on the server")
        # B comes back holding the removed podcast and adds one of its own before it heard of the removal.
        self.b.restart()
        self.b.json("--subscribe", self.feed("south"))
        left = ["Sample podcast shared", "Sample podcast south"]
        self.wait_listed(self.b, left, "the removal and B's addition on B")
        self.wait_listed(self.a, left, "B's addition on A")
        # Switched off and on, both keep what they had, once each.
        for device in (self.a, self.b):
            device.restart()
            device.foreground()
            self.assertEqual(device.titles(), left)

    def test_a_podcast_whose_feed_moved_stays_when_the_account_holds_it_at_its_new_address(self):
        old, new = self.feed("moving"), self.feed("moved")
        self.host.control("/feeds/moving.xml", **{"new-feed-url": new})
        self.host.control("/feeds/moved.xml", title="Sample podcast moving")
        uuid = self.a.json("--subscribe", old)["uuid"]

        def moved():
            return sqlite(self.a.library_path(), "SELECT updatedFeedURL FROM BWPodcast WHERE feedURL = '%s'" % old) \
                == [new]
        self.a.app.wait_for(moved, "the new address on A")
        self.a.app.wait_for(lambda: self.stored(SUBSCRIPTIONS) is not None, "A's subscriptions on the server")
        # Another client of the account took the new address as the feed's and wrote the list with it alone.
        entry = {"feedURL": new, "title": "Sample podcast moving", "subscribed": True,
                 "uuid": "5F0C1D2E-0000-4000-8000-000000000001"}
        node = zlib.compressobj(wbits=-15)
        value = node.compress(plistlib.dumps({"DataVersion": 2, "2": [entry]})) + node.flush()
        ask = {"domain": DOMAIN, "keys": [{"key": SUBSCRIPTIONS, "base-version": self.stored(SUBSCRIPTIONS),
                                           "value": value}]}
        put = urllib.request.Request(self.sim.url("/kvs/putall"), data=plistlib.dumps(ask), method="POST",
                                     headers={"X-BW-Store-Token": "tok-a", "Content-Type": "text/xml"})
        self.assertEqual(plistlib.loads(urllib.request.urlopen(put, timeout=60).read())["status"], 0)

        def exchanges():
            return len([r for r in self.sim.requests() if SUBSCRIPTIONS in r.get("body", "")])

        # A takes that list in: the same podcast, now under the new address. An exchange A starts after that one
        # comes once its merge is over.
        def taken():
            self.a.foreground()
            return sqlite(self.a.library_path(), "SELECT feedURL FROM BWPodcast") == [new]
        self.a.app.wait_for(taken, "the list taken in on A")
        before = exchanges()

        def next_exchange():
            self.a.foreground()
            return exchanges() > before
        self.a.app.wait_for(next_exchange, "A's next exchange")
        # Kept, not removed and added again as a new podcast without what the user did with it.
        self.assertEqual([(p["uuid"], p["title"]) for p in self.a.json("--library") if p.get("subscribed")],
                         [(uuid, "Sample podcast moving")])
        self.assertFalse(self.a.saw("podcasts the account no longer holds"))
        self.wait_listed(self.b, ["Sample podcast moving"], "the podcast on B")

    def test_a_played_mark_travels_with_the_playback_positions(self):
        feed = self.feed("shared")
        a_uuid = self.a.json("--subscribe", feed)["uuid"]
        b_uuid = self.b.json("--subscribe", feed)["uuid"]
        first = [e for e in self.a.json("--library", a_uuid) if e["title"] == "Episode 1"][0]
        self.assertEqual(self.a.app.client("--mark-played", first["uuid"]).returncode, 0)

        def played_on_b():
            self.b.foreground()
            return [e["playState"] for e in self.b.json("--library", b_uuid) if e["title"] == "Episode 1"] == [0]
        self.b.app.wait_for(played_on_b, "the played mark on B")
        # The feed's play states went up under their own key.
        self.a.app.wait_for(lambda: self.stored("playState:" + feed) is not None, "the play states on the server")


class PlaybackPositionSyncTest(SampleMedia, SyncFixture):
    """Places heard on one TV reach the other; the feed host serves the project's sample media."""

    def make_host(self):
        return MediaHost(self.media)

    def playhead(self, device, podcast, episode):
        return [e["playhead"] for e in device.json("--library", podcast) if e["uuid"] == episode][0]

    def positions_on_server(self):
        state = json.loads(self.sim.get("/state"))
        return [k for account in state["kvs"].values() for k in account.get("com.zarvo.upp", {}).get("keys", {})]

    def test_a_place_not_yet_sent_survives_another_tv_subscribing_on_its_own(self):
        self.host.control("/feeds/talk.xml", items=2, enclosure="medium.mp3")
        feed = self.feed("talk")
        a_podcast = self.a.json("--subscribe", feed)["uuid"]
        newest = self.a.json("--library", a_podcast)[0]["uuid"]
        self.a.json("--play", newest)
        stored = "SELECT playhead FROM BWEpisode WHERE uuid = '%s'" % newest
        self.a.app.wait_for(lambda: float(sqlite(self.a.library_path(), stored)[0]) >= 3, "the place in A's library")
        # A is switched off while it plays: the place is kept, and not sent yet (no sync for the playing episode).
        self.a.app.stop()
        place = float(sqlite(self.a.library_path(), stored)[0])
        self.assertEqual(self.positions_on_server(), [])
        # B subscribes on its own and has its first position sync with the podcast, the newest episode unplayed.
        b_podcast = self.b.json("--subscribe", feed)["uuid"]
        b_newest = self.b.json("--library", b_podcast)[0]["uuid"]
        def first_synced():
            self.b.foreground()
            return sqlite(self.b.library_path(),
                          "SELECT metadataFirstSyncEligible FROM BWEpisode WHERE uuid = '%s'" % b_newest) == ["0"]
        self.b.app.wait_for(first_synced, "B's first position sync with the podcast")
        # A comes back and sends its place; B takes it, and A keeps it.
        self.a.restart()

        def heard_on_b():
            self.b.foreground()
            return abs(self.playhead(self.b, b_podcast, b_newest) - place) < 0.5
        self.b.app.wait_for(heard_on_b, "A's place on B")
        self.a.foreground()
        self.assertAlmostEqual(self.playhead(self.a, a_podcast, newest), place, delta=0.5)


if __name__ == "__main__":
    unittest.main()
