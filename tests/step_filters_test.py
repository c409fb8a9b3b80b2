"""scripts/make-step-filters reproduces the step counter's checked-in low-pass designs.

The designs need Debian's python3-scipy under /usr/bin/python3; the script is
run by hand, so without scipy there is nothing to compare and the test skips.
"""

import os
import subprocess
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "make-step-filters")


def have_scipy():
    try:
        return subprocess.run(["/usr/bin/python3", "-c", "import scipy.signal"], capture_output=True).returncode == 0
    except OSError:
        return False


@unittest.skipUnless(have_scipy(), "python3-scipy is not installed")
class StepFiltersTest(unittest.TestCase):
    def test_rerunning_the_design_reproduces_the_checked_in_taps(self):
        run = subprocess.run(["/usr/bin/python3", SCRIPT, "--check"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
