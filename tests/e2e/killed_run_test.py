"""A run killed where no handler runs (SIGKILL, as the OOM killer or a power
cut would end it) while matrix.txt and matrix2.dbf are written ahead leaves
them under its temporary names, trellmap.<pid>.matrix.txt and
trellmap.<pid>.matrix2.dbf. The next run in the folder removes them and ends
with status 0, leaving the same bytes as a run on a fresh copy of the map;
a user's files whose names merely begin with "trellmap." stay.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import break_test  # noqa: E402  (the pseudo-terminal run, the settled bytes)

MAPGEN = None
# Large enough that the files made ahead exist for a good while.
PLACES, DOCUMENTS = 600, 20000
USERS_FILES = ["trellmap.notes.matrix.txt", "trellmap.12a.matrix.txt", "trellmap.123.other"]


def run_files(directory, pid):
    """The temporary files of the run `pid` in the folder."""
    return sorted(n for n in os.listdir(directory) if n.startswith("trellmap.%d." % pid))


class KilledRun(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="trellmap-killed-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.map = os.path.join(self.work, "map")
        subprocess.run([MAPGEN, self.map, "--places", str(PLACES), "--documents",
                        str(DOCUMENTS)], check=True)
        for name in USERS_FILES:
            with open(os.path.join(self.map, name), "w") as f:
                f.write("the user's\n")

    def copy_map(self, name):
        directory = os.path.join(self.work, name)
        shutil.copytree(self.map, directory)
        return directory

    def start(self, directory):
        run = break_test.Run(directory)
        self.addCleanup(self.end, run)
        run.wait_for(break_test.QUESTION_TEXT)
        os.write(run.master, b"n")
        return run

    @staticmethod
    def end(run):
        run.poll()
        if run.status is None:
            os.kill(run.pid, signal.SIGKILL)
            run.finish()

    def kill_while_written_ahead(self, directory):
        """Kills a run on the map in `directory` while both of its files made
        ahead exist; the run's process id, or None when it was past them
        before they were seen."""
        run = self.start(directory)
        ahead = sorted(["trellmap.%d.matrix.txt" % run.pid, "trellmap.%d.matrix2.dbf" % run.pid])
        deadline = time.monotonic() + 300
        while run_files(directory, run.pid) != ahead:
            self.assertLess(time.monotonic(), deadline, "no file was made ahead")
            run.drain(0.001)
            if run.status is not None:
                return None
        os.kill(run.pid, signal.SIGKILL)
        self.assertEqual(run.finish(timeout=60), -signal.SIGKILL)
        # The kill left them: what the next run must clear.
        self.assertEqual(run_files(directory, run.pid), ahead)
        return run.pid

    def test_the_next_run_removes_what_a_killed_run_left(self):
        # A run that passes its files made ahead between two looks at the
        # folder is tried again on a fresh copy.
        for attempt in range(5):
            killed = self.copy_map("killed-%d" % attempt)
            if self.kill_while_written_ahead(killed):
                break
        else:
            self.fail("every run passed its files made ahead unseen")

        self.assertEqual(self.start(killed).finish(timeout=600), 0)
        fresh = self.copy_map("fresh")
        self.assertEqual(self.start(fresh).finish(timeout=600), 0)

        names = sorted(os.listdir(fresh))
        self.assertEqual(sorted(os.listdir(killed)), names)
        self.assertEqual([n for n in names if n.startswith("trellmap.")], sorted(USERS_FILES))
        for name in names:
            with self.subTest(file=name):
                self.assertTrue(break_test.settled(killed, name) == break_test.settled(fresh, name),
                                "%s differs from a run on a fresh copy" % name)


if __name__ == "__main__":
    break_test.TRELLMAP = os.path.abspath(sys.argv[1])
    MAPGEN = break_test.mapgen_or_skip("killed_run_test")
    unittest.main(argv=sys.argv[:1], verbosity=2)
