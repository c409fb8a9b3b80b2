"""The store simulator's key-value service (tools/bw-storesim): GET-all and PUT-all per account and domain,
versions, stale bases, statuses from /control, binary replies and /state."""
import os
import plistlib
import sys
import unittest
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_store_test import StoreSim  # noqa: E402


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


class KeyValueSimulatorTest(unittest.TestCase):
    def setUp(self):
        self.sim = StoreSim()
        self.addCleanup(self.sim.stop)

    def post(self, path, body, token="tok-a"):
        headers = {"Content-Type": "text/xml; charset=UTF-8"}
        if token:
            headers["X-BW-Store-Token"] = token
        req = urllib.request.Request(self.sim.url(path), data=plistlib.dumps(body), headers=headers, method="POST")
        with urllib.request.urlopen(req, timeout=30) as r:
            return plistlib.loads(r.read())

    def put(self, keys, token="tok-a", domain="com.zarvo.podcasts"):
        return self.post("/kvs/putall", {"domain": domain, "keys": keys}, token)

    def get(self, keys, token="tok-a", domain="com.zarvo.podcasts", since=None):
        body = {"domain": domain, "keys": keys}
        if since is not None:
            body["since-domain-version"] = since
        return self.post("/kvs/getall", body, token)

    def test_writes_are_versioned_per_account_and_domain(self):
        r = self.put([{"key": "a", "base-version": "1", "value": deflate(b"one")},
                      {"key": "b", "base-version": "1", "value": deflate(b"two")}])
        self.assertEqual(r["status"], 0)
        self.assertEqual(r["values"], [{"key": "a", "version": "100"}, {"key": "b", "version": "101"}])
        self.assertEqual(r["domain-version"], "101")
        r = self.get([{"key": "a", "base-version": "0"}, {"key": "zz", "base-version": "0"}])
        self.assertEqual([(v["key"], v["version"]) for v in r["values"]], [("a", "100")])
        self.assertEqual(zlib.decompress(r["values"][0]["value"], -15), b"one")
        # Get-all since a domain version.
        r = self.get([], since="100")
        self.assertEqual([v["key"] for v in r["values"]], ["b"])
        # Another account and another domain see nothing.
        self.assertEqual(self.get([], token="tok-b", since="0")["values"], [])
        self.assertEqual(self.get([], domain="other", since="0")["values"], [])
        # A stale base writes nothing and answers the current entry.
        r = self.put([{"key": "a", "base-version": "99", "value": deflate(b"new")},
                      {"key": "c", "base-version": "1", "value": deflate(b"c")}])
        self.assertEqual(r["status"], 1198)
        self.assertEqual([(v["key"], v["version"]) for v in r["values"]], [("a", "100")])
        self.assertEqual(r["domain-version"], "101")
        # A removal with the right base.
        r = self.put([{"key": "a", "base-version": "100"}])
        self.assertEqual((r["status"], r["values"]), (0, [{"key": "a", "version": "102"}]))
        state = self.sim.get("/state")
        self.assertNotIn(b"tok-a", state)

    def test_refusals_and_faults(self):
        self.assertEqual(self.put([], token=None)["status"], -4)
        bad = self.put([{"key": "a", "base-version": "1", "value": zlib.compress(b"zlib framed")}])
        self.assertEqual(bad["status"], -2)
        self.sim.control({"faults": [
            {"path": "/kvs/", "kvs": {"status": 1197, "retry-seconds": 30}},
            {"path": "/kvs/", "kvs": {"unknown-token": True}},
            {"path": "/kvs/", "format": "binary", "strings": True}]})
        r = self.get([])
        self.assertEqual((r["status"], r["retry-seconds"]), (1197, 30))
        self.assertIn("domain-version", r)
        self.assertEqual(self.get([])["status"], -4)
        req = urllib.request.Request(self.sim.url("/kvs/getall"), method="POST",
                                     data=plistlib.dumps({"domain": "d", "keys": []}),
                                     headers={"X-BW-Store-Token": "t"})
        with urllib.request.urlopen(req, timeout=30) as resp:
            raw = resp.read()
        self.assertTrue(raw.startswith(b"bplist00"))
        self.assertEqual(plistlib.loads(raw)["status"], "0")
        replies = [r for r in self.sim.requests() if "reply" in r]
        self.assertEqual([r["reply"]["status"] for r in replies], [-4, -2, 1197, -4, 0])


if __name__ == "__main__":
    unittest.main()
