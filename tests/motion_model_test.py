#!/usr/bin/env python3
"""tools/gx-motion-model's tier mode: labelled 30-value feature vectors into
the two tier files of the accelerometer motion classifier, in the Bayesian
filter's model format, the same bytes for the same input; bad input refused."""

import os
import random
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("GX_BINARY_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
TOOL = os.path.join(BINARY, "tools", "gx-motion-model", "gx-motion-model")
TIER1 = ["Running", "Walking", "DrivingMounted", "Tier2"]
TIER2 = ["WalkingSlow", "VehicularInHand", "DrivingOther", "SemiStationary"]


def features(path, rng, per_class=40):
    """Seven clusters in 30 dimensions, one per leaf class."""
    with open(path, "w") as f:
        f.write("# labelled vectors\n")
        for k, name in enumerate(TIER1[:3] + TIER2):
            centre = [3.0 * ((k + j) % 7 == 0) + 0.5 * k * (j % 3 == 0) for j in range(30)]
            for _ in range(per_class):
                f.write(name + "," + ",".join("%.6f" % (c + rng.gauss(0, 0.3)) for c in centre) + "\n")


def run(*args):
    return subprocess.run([TOOL] + list(args), capture_output=True, text=True)


class MotionModelTierTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.input = os.path.join(self.dir, "features.txt")
        features(self.input, random.Random(7))

    def tearDown(self):
        self.tmp.cleanup()

    def test_tier_files_have_the_model_format_and_repeat_byte_for_byte(self):
        out = []
        for n in range(2):
            d = os.path.join(self.dir, "out%d" % n)
            os.makedirs(d)
            r = run("--tier-features", self.input, "--tier-out", d)
            self.assertEqual(r.returncode, 0, r.stderr)
            out.append([open(os.path.join(d, "FilterTier%d.csv" % t), "rb").read() for t in (1, 2)])
        self.assertEqual(out[0], out[1])
        for text, names in zip(out[0], (TIER1, TIER2)):
            lines = text.decode().split("\n")
            self.assertEqual(lines[-1], "")
            head = lines[0].split(",")
            self.assertEqual(head[:3], ["4", "3", "30"])
            self.assertTrue(head[3].startswith("gx-motion-model --tier-features"), head)
            self.assertEqual(lines[1].split(","), names)
            counts = [len(l.split(",")) for l in lines[2:-1]]
            self.assertEqual(counts, [3] * 4 + [9] * 4 + [4, 90])
            for l in lines[2:-1]:
                [float(v) for v in l.split(",")]

    def test_prefix_and_bad_input(self):
        d = os.path.join(self.dir, "kv2")
        os.makedirs(d)
        self.assertEqual(run("--tier-features", self.input, "--tier-out", d, "--tier-prefix", "Kv2FilterTier").returncode, 0)
        self.assertTrue(os.path.exists(os.path.join(d, "Kv2FilterTier2.csv")))
        self.assertNotEqual(run("--tier-features", self.input, "--tier-out", d, "--tier-prefix", "../x").returncode, 0)
        bad = os.path.join(self.dir, "bad.txt")
        with open(bad, "w") as f:
            f.write("Walking," + ",".join(["1"] * 29) + ",nan\n")
        r = run("--tier-features", bad, "--tier-out", d)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("not 30 finite numbers", r.stderr)
        with open(bad, "w") as f:
            f.write("Walking,1,2\n")
        self.assertNotEqual(run("--tier-features", bad, "--tier-out", d).returncode, 0)


if __name__ == "__main__":
    unittest.main()
