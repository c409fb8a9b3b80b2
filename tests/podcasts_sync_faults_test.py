"""Broken key-value exchanges between two podcasts instances of one store account (the two instances and the
simulator as in podcasts_sync_test): a throttling answer and a reply cut in its body lose nothing."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_sync_test import SUBSCRIPTIONS, SyncFixture  # noqa: E402


class PodcastsSyncFaultsTest(SyncFixture):
    def test_a_throttled_exchange_waits_its_retry_seconds_and_then_succeeds(self):
        self.sim.control({"faults": [{"path": "/kvs/putall", "kvs": {"status": 1197, "retry-seconds": 1}}]})
        self.a.json("--subscribe", self.feed("slow"))
        self.a.app.wait_for(lambda: 1197 in [r["status"] for r in self.replies("/kvs/putall")], "the throttled set")

        def written():
            self.a.foreground()
            return self.stored(SUBSCRIPTIONS) is not None
        self.a.app.wait_for(written, "the set after the retry time")
        self.wait_listed(self.b, ["Sample podcast slow"], "the podcast on B")

    def test_a_reply_cut_in_its_body_commits_nothing_and_keeps_the_dirty_flag(self):
        self.sim.control({"faults": [{"path": "/kvs/putall", "cut": True}]})
        self.a.json("--subscribe", self.feed("cut"))
        self.a.app.wait_for(lambda: any(r.get("path") == "/kvs/putall" for r in self.sim.requests()), "the cut set")
        # The flag survived: A's next sync sends the subscriptions again, and B gets them.
        def sent_again():
            self.a.foreground()
            return len([r for r in self.replies("/kvs/putall")]) >= 1 and len(
                [r for r in self.sim.requests() if r.get("path") == "/kvs/putall"]) >= 2
        self.a.app.wait_for(sent_again, "the second set")
        self.wait_listed(self.b, ["Sample podcast cut"], "the podcast on B")


if __name__ == "__main__":
    unittest.main()
