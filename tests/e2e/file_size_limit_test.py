"""Whole runs of the real binary in a terminal (tmux) under a file-size limit
(RLIMIT_FSIZE), at sizes that the writes of a map of 60 places and 1,500
documents pass at different files. A write past the limit fails like any
other write: the process is never killed by SIGXFSZ, the error alert names
the file whose write failed, Abort ends the run with status 2 and the
terminal modes as they were, and Ignore goes on to the normal end. No file
of the run's own (trellmap.<pid>...) is left.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import break_test  # noqa: E402  (mapgen_or_skip)
from tty import Terminal  # noqa: E402

TRELLMAP = MAPGEN = None
PLACES, DOCUMENTS = 60, 1500
QUESTION = "Do you additionally wish a cosine file ?"
REPORT = "Pearson's r = 0 for"

# Each limit and the file whose write passes it first.
LIMITS = [(4096, "words.idx"), (65536, "nr.idx"), (271907, "matrix.dbf"),
          (543813, "matrix2.dbf")]

# Starts the program under a file-size limit as a shell would, with SIGXFSZ
# at its default action: Python ignores SIGXFSZ, and a signal ignored
# before exec stays ignored after it, which would hide the signal.
UNDER_LIMIT = ("import os, resource, signal, sys; "
               "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
               "resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]),) * 2); "
               "os.execv(sys.argv[2], sys.argv[2:])")


def alert_box(rows):
    """The text of the error alert's box, from its top line to its choices;
    None until the screen shows all of it."""
    tops = [i for i, row in enumerate(rows) if "Error 24" in row]
    choices = [i for i, row in enumerate(rows) if "Abort" in row and "Ignore" in row]
    if not tops or not choices or choices[-1] < tops[0]:
        return None
    return "\n".join(rows[tops[0]:choices[-1] + 1])


class FileSizeLimit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="trellmap-fsize-")
        cls.map = os.path.join(cls.work, "map")
        subprocess.run([MAPGEN, cls.map, "--places", str(PLACES), "--documents", str(DOCUMENTS)],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def start(self, name, limit):
        directory = os.path.join(self.work, name)
        shutil.copytree(self.map, directory)
        term = Terminal(["/usr/bin/python3", "-c", UNDER_LIMIT, str(limit), TRELLMAP],
                        cwd=directory)
        self.addCleanup(term.close)
        term.wait_for_text(QUESTION)
        term.send_text("y")
        return directory, term

    def assertEndedByItself(self, status, expected):
        # The wrapper shell reports a death by a signal as 128 + its number.
        self.assertLess(status, 128, "killed by signal %d" % (status - 128))
        self.assertEqual(status, expected)

    def wait_for_alert(self, term):
        """The rows of the alert box, once it shows."""
        rows = term.wait_for(lambda rows: alert_box(rows) or term.exited(), timeout=120)
        if term.exited():
            self.assertEndedByItself(term.wait_exit(), 2)
            self.fail("the run ended without the alert")
        return alert_box(rows)

    def assertNoRunFileLeft(self, directory):
        self.assertEqual([n for n in os.listdir(directory) if n.startswith("trellmap.")], [])

    def test_a_write_past_the_limit_brings_the_alert_and_abort_ends_with_status_2(self):
        for limit, name in LIMITS:
            with self.subTest(limit=limit, file=name):
                directory, term = self.start("abort-%d" % limit, limit)
                box = self.wait_for_alert(term)
                self.assertIn("write error", box)
                self.assertIn(name, box)
                self.assertIn("file too large", box)
                term.send_keys("a")
                self.assertEndedByItself(term.wait_exit(timeout=60), 2)
                self.assertNotEqual(term.modes_before(), "")
                self.assertEqual(term.modes_after(), term.modes_before())
                self.assertNoRunFileLeft(directory)
                term.close()

    def test_ignore_goes_on_to_the_normal_end(self):
        limit, name = LIMITS[-1]
        directory, term = self.start("ignore", limit)
        self.assertIn(name, self.wait_for_alert(term))
        term.send_keys("i")
        term.wait_for_text("Ignore the error and go on? (Y/N)")
        term.send_keys("Y")
        self.assertEndedByItself(term.wait_exit(timeout=120), 0)
        term.wait_for_text(REPORT)
        self.assertEqual(term.modes_after(), term.modes_before())
        self.assertNoRunFileLeft(directory)


if __name__ == "__main__":
    TRELLMAP = os.path.abspath(sys.argv[1])
    MAPGEN = break_test.mapgen_or_skip("file_size_limit_test")
    unittest.main(argv=sys.argv[:1], verbosity=2)
