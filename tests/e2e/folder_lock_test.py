"""Two runs in one folder, and a table that another process holds, with the
real trellmap binary:

  - a run started in the folder of a running one is refused at its start:
    one line on standard error, exit status 1, before the screen opens and
    before it touches any file; once the first run has ended, a run starts
    there again;
  - words.dbf locked by another process (flock, as `flock -x words.dbf`
    does) after the progress screen, when the run reopens it for the vertex
    lines: the error alert names the file and the reason, and Abort ends the
    run with status 2.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
"""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tty import Terminal  # noqa: E402

TRELLMAP = MAPGEN = None
SAMPLE_MAP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "map")

QUESTION = "Do you additionally wish a cosine file ?"
PROGRESS = "The computer is constructing the co-occurrence matrix."
REFUSAL = b"trellmap: another trellmap is running in this folder\n"


def folder_state(directory):
    """Every name in the folder with its bytes."""
    state = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            state[name] = f.read()
    return state


class FolderCase(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="trellmap-lock-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def start(self, directory):
        term = Terminal([TRELLMAP], cwd=directory)
        self.addCleanup(term.close)
        term.wait_for_text(QUESTION)
        return term


class SecondRun(FolderCase):
    def test_second_run_is_refused_before_it_touches_a_file(self):
        directory = os.path.join(self.tmp, "map")
        shutil.copytree(SAMPLE_MAP, directory)
        first = self.start(directory)
        before = folder_state(directory)

        # No terminal: the refusal comes before the console is opened.
        second = subprocess.run([TRELLMAP], cwd=directory, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr, REFUSAL)
        self.assertEqual(second.stdout, b"")
        self.assertEqual(folder_state(directory), before)

        first.send_keys("n")
        self.assertEqual(first.wait_exit(timeout=120), 0)
        # The lock went with the first run: a run starts here again.
        third = self.start(directory)
        third.send_keys("n")
        self.assertEqual(third.wait_exit(timeout=120), 0)


class LockedPlaceTable(FolderCase):
    def test_place_table_locked_during_the_run_brings_the_alert(self):
        if not MAPGEN:
            if os.environ.get("CI") == "true":
                self.fail("mapgen is missing")
            self.skipTest("no mapgen: the locked place table is not tried")
        # A map whose co-occurrence phase takes seconds: the lock is taken
        # while it runs, after the progress screen and before the vertex lines.
        source = os.path.join(self.tmp, "source")
        subprocess.run([MAPGEN, source, "--places", "2000", "--documents", "100000", "--seed", "5"],
                       check=True)
        for attempt in range(3):
            directory = os.path.join(self.tmp, "run%d" % attempt)
            shutil.copytree(source, directory)
            term = self.start(directory)
            term.send_keys("n")
            term.wait_for_text(PROGRESS, timeout=300)
            with open(os.path.join(directory, "words.dbf"), "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
                if os.path.exists(os.path.join(directory, "coocc.dat")):
                    # The run was past the co-occurrences already: try again.
                    term.close()
                    continue
                term.wait_for_text("words.dbf: locked by another process", timeout=300)
                self.assertIn("open error", term.text())
                term.send_keys("a")
                self.assertEqual(term.wait_exit(), 2)
            return
        self.fail("the lock never came before the vertex lines")


if __name__ == "__main__":
    TRELLMAP = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2 and not sys.argv[2].endswith("none") and os.path.exists(sys.argv[2]):
        MAPGEN = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
