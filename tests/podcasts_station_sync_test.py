"""Stations travel between two podcasts instances of one store account, and another account on the TV resets it to
the new account (the two instances and the simulator as in podcasts_sync_test)."""
import os
import plistlib
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_library_test import fill_library  # noqa: E402
from podcasts_sync_test import SUBSCRIPTIONS, SyncFixture  # noqa: E402


def fill_with_station(app):
    """Podcasts and an include-all station, with the stations marked as changed (as an edit marks them)."""
    made = fill_library(unittest.TestCase(), app, "--stale")[1]
    path = os.path.join(app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
    prefs = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            prefs = plistlib.load(f)
    prefs["BWLibraryPlaylistSyncIsDirty"] = True
    with open(path, "wb") as f:
        plistlib.dump(prefs, f)
    return made


class PodcastsStationSyncTest(SyncFixture):
    """A's library starts with podcasts and an include-all station."""

    FILL_A = staticmethod(fill_with_station)

    def test_a_station_travels_by_its_uuid(self):
        station = self.a.filled["station"]

        def written():
            self.a.foreground()
            return self.stored("playlists-10") is not None
        self.a.app.wait_for(written, "the stations on the server")

        def listed():
            self.b.foreground()
            return station in self.b.stations()
        self.b.app.wait_for(listed, "the station on B")

    def test_another_account_resets_the_tv_to_the_new_account(self):
        def written():
            self.a.foreground()
            return self.stored(SUBSCRIPTIONS) is not None
        self.a.app.wait_for(written, "A's subscriptions on the server")
        self.assertTrue(self.a.json("--library"))
        # Another account on A: the TV mirrors it, so what A held goes.
        self.a.sign_in("1000002", "tok-b")

        def reset():
            self.a.foreground()
            return self.a.saw("Cloud Sync: Reset to Initial State - Completed")
        self.a.app.wait_for(reset, "the reset")
        self.assertTrue(self.a.saw("Cloud Sync: Reset to Initial State - Started"))
        self.assertTrue(any("podcasts of the previous account" in t for t in self.a.app.texts()))
        self.a.app.wait_for(lambda: self.a.json("--library") == [], "the emptied library")


if __name__ == "__main__":
    unittest.main()
