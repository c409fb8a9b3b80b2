"""podcasts --status shows the key-value store as the signed-in account sees it: the account, the account the
last exchange accepted, and a block in force with its end; bw-account signin and signout change it. The exchanges
run through the key-value-store client (tests/tools/bw_kvs_tool) against tools/bw-storesim on 127.0.0.1."""
import datetime
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_store_test import StoreSim  # noqa: E402

BUILD = os.environ.get("GX_BINARY_DIR", "build")
ACCOUNT = os.path.join(BUILD, "tools", "bw-account")
KVS = os.path.join(BUILD, "tests", "tools", "bw_kvs_tool")


class KeyValueStoreStatusTest(unittest.TestCase):
    def setUp(self):
        self.sim = StoreSim()
        self.addCleanup(self.sim.stop)
        self.app = App()
        self.addCleanup(self.app.remove)

    def account(self, *args, token=""):
        done = subprocess.run([ACCOUNT, *args], input=token, capture_output=True, text=True, env=self.app.env,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def exchange(self, *keys):
        done = subprocess.run([KVS, "get", self.sim.url("/kvs/getall"), self.sim.url("/kvs/putall"), *keys],
                              capture_output=True, text=True, env=self.app.env, timeout=180)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)["events"]

    def kvs(self):
        return (self.app.status() or {}).get("keyValueStore")

    def test_accepted_account_block_and_sign_out(self):
        self.account("signin", "--dsid", "1000001", "--name", "Local Listener", token="tok-a\n")
        # The first exchange: no account accepted yet, retried as accepted; then the account is the last one.
        began = time.monotonic()
        self.assertEqual(self.exchange(), ["fail -1001", "finish"])
        # The clamps outlive the process: the same kind again within 5 s is refused with nothing sent. Those 5 s
        # run in real time from the first exchange: only when both runs fit in them must the second be refused;
        # a slower machine makes the check weaker, never failing.
        again = self.exchange()
        if time.monotonic() - began < 5:
            self.assertEqual(again, ["fail -2002"])
        else:
            self.assertIn(again, (["fail -2002"], ["finish"]))
        # The store declares the client unsupported: networking is blocked for a year, and that is kept.
        self.sim.control({"faults": [{"path": "/kvs/", "kvs": {"status": 1101}}]})
        self.assertEqual(self.exchange("a"), ["fail -2005"])
        self.app.start()
        self.app.wait_active()
        kvs = self.kvs()
        self.assertEqual(kvs["account"], {"dsid": "1000001", "name": "Local Listener"})
        self.assertEqual(kvs["lastAccount"], {"dsid": "1000001", "name": "Local Listener"})
        until = datetime.datetime.strptime(kvs["networkingBlockedUntil"], "%Y-%m-%d %H:%M:%S %z")
        left = until - datetime.datetime.now(datetime.timezone.utc)
        self.assertGreater(left, datetime.timedelta(days=364))
        self.assertLess(left, datetime.timedelta(days=366))
        self.assertNotIn("backOffUntil", kvs)
        self.assertNotIn("tok-a", json.dumps(self.app.status()))
        # Signed out: no account; the accepted one stays.
        self.account("signout")
        self.app.wait_for(lambda: "account" not in (self.kvs() or {"account": 1}), "the signed-out status")
        self.assertEqual(self.kvs()["lastAccount"]["dsid"], "1000001")
        # The simulator's log shows both exchanges, without the token.
        replies = [r["reply"]["status"] for r in self.sim.requests() if "reply" in r]
        self.assertEqual(replies, [0] + ([0] if again == ["finish"] else []) + [1101])
        self.assertNotIn("tok-a", json.dumps(self.sim.requests()))


if __name__ == "__main__":
    unittest.main()
