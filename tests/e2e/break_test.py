"""A break at any moment of a run: SIGTERM, SIGQUIT or SIGHUP sent to the real
binary in a pseudo-terminal at twenty moments spread over a whole run, half
before its progress screen and half after it, of a mid-size map (600 places,
5,000 documents, cosine asked for). Each time the process ends with exit
status 3; the map's own files keep their bytes; every table file on disk is
still a table that dbfread opens and whose header counts no more records
than the file holds; and every file that the run had finished is complete:
once it is past the progress screen matrix2.txt, matrix.txt and the place
and occurrence tables, later every table and coocc.dat.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
"""

import fcntl
import itertools
import os
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

import dbfread

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tty import sanitizer_options  # noqa: E402

TRELLMAP = None
MAPGEN = None
MOMENTS = 20
PROGRESS_TEXT = b"constructing the co-occurrence matrix"
QUESTION_TEXT = b"cosine file"


class Run:
    """trellmap (or `command`, a list) in a pseudo-terminal of 80 x 24 in
    `cwd`, its output drained."""

    def __init__(self, cwd, command=None):
        command = command or [TRELLMAP]
        self.output = b""
        self.status = None
        # The pty module is out of reach: tests/e2e/tty.py shadows the tty
        # module that it imports.
        self.master, slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        pid = os.fork()
        if pid == 0:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(slave)
            os.close(self.master)
            os.chdir(cwd)
            env = {"TERM": "xterm-256color", "LANG": "C.UTF-8",
                   "PATH": "/usr/bin:/bin", "HOME": cwd, **sanitizer_options()}
            os.execve(command[0], command, env)
        os.close(slave)
        self.pid = pid

    def drain(self, seconds):
        """Reads the output for `seconds`, or until the process has ended."""
        end = time.monotonic() + seconds
        while self.status is None:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                self.output += chunk
            self.poll()

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)

    def wait_for(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text not in self.output:
            if self.status is not None or time.monotonic() > end:
                raise AssertionError("no %r on the screen; status %s" % (text, self.status))
            self.drain(0.02)

    def finish(self, timeout=600):
        end = time.monotonic() + timeout
        while self.status is None and time.monotonic() < end:
            self.drain(0.1)
        os.close(self.master)
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            raise AssertionError("the run did not end")
        return self.status


def table_problem(path):
    """Why the file is no sound table, or None."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        header = f.read(32)
    if len(header) < 32:
        return "%d bytes, no header" % size
    count, header_length, record_length = struct.unpack("<IHH", header[4:12])
    if record_length == 0 or header_length > size:
        return "header length %d, record length %d" % (header_length, record_length)
    held = (size - header_length) // record_length
    if count > held:
        return "the header counts %d records, the file holds %d" % (count, held)
    # dbfread reads on to the end of the file; a break may leave records
    # there that the header does not count yet, the last one cut short.
    try:
        table = dbfread.DBF(path, load=False, char_decode_errors="replace")
        records = sum(1 for _ in itertools.islice(iter(table), count))
    except Exception as error:  # dbfread's own complaint
        return "dbfread: %r" % error
    if records != count:
        return "dbfread read %d records of %d" % (records, count)
    return None


# words.dbf is rewritten in place, so its change counter (byte 31) and the
# copy of it in words.idx (byte 7) move at every run; a table's date of the
# last update (bytes 1 to 3) moves at midnight.
CHANGE_COUNTER = {"words.dbf": 31, "words.idx": 7}


def settled(directory, name):
    """The bytes of a file of the folder, with those blanked that move from
    run to run."""
    with open(os.path.join(directory, name), "rb") as f:
        data = bytearray(f.read())
    if name in CHANGE_COUNTER and len(data) > CHANGE_COUNTER[name]:
        data[CHANGE_COUNTER[name]] = 0
    if name.endswith(".dbf"):
        data[1:4] = b"\0\0\0"
    return bytes(data)


def snapshot(directory):
    return {name: settled(directory, name) for name in sorted(os.listdir(directory))}


class BreakAtAnyMoment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="trellmap-break-")
        cls.map = os.path.join(cls.work, "map")
        if os.spawnv(os.P_WAIT, MAPGEN, [MAPGEN, cls.map, "--places", "600",
                                         "--documents", "5000"]) != 0:
            raise RuntimeError("mapgen failed")
        cls.inputs = {name: cls.read(cls.map, name) for name in os.listdir(cls.map)}
        # The whole run once: its length spreads the moments, its files are
        # what a complete file looks like.
        reference = cls.copy_map("reference")
        run = Run(reference)
        run.wait_for(QUESTION_TEXT)
        start = time.monotonic()
        os.write(run.master, b"y")
        run.wait_for(PROGRESS_TEXT)
        cls.before_progress = time.monotonic() - start
        status = run.finish()
        cls.seconds = time.monotonic() - start
        cls.after_progress = cls.seconds - cls.before_progress
        if status != 0:
            raise RuntimeError("the reference run ended with %s" % status)
        cls.complete = {name: cls.finished(reference, name) for name in os.listdir(reference)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @staticmethod
    def read(directory, name):
        with open(os.path.join(directory, name), "rb") as f:
            return f.read()

    @classmethod
    def finished(cls, directory, name):
        """The file's bytes, a table's date of the last update left out."""
        data = cls.read(directory, name)
        return data[:1] + data[4:] if name.endswith(".dbf") else data

    @classmethod
    def copy_map(cls, name):
        directory = os.path.join(cls.work, name)
        shutil.copytree(cls.map, directory)
        return directory

    def break_at(self, moment, seconds, signum, from_progress):
        """Breaks a run `seconds` after the answer, or after the progress
        screen when `from_progress`; None when it ended first."""
        directory = self.copy_map("moment%02d-%.6f" % (moment, seconds))
        run = Run(directory)
        run.wait_for(QUESTION_TEXT)
        os.write(run.master, b"y")
        if from_progress:
            try:
                run.wait_for(PROGRESS_TEXT)
            except AssertionError:
                if run.status is None:
                    raise
        run.drain(seconds)
        if run.status is not None:
            run.finish()
            return None
        os.kill(run.pid, signum)
        status = run.finish(timeout=30)
        # Near the end of the run the process may finish between the last
        # look and the signal; a signal that never takes effect ends every
        # retry the same way and fails the moment.
        if status == 0:
            return None
        return directory, status, PROGRESS_TEXT in run.output

    def test_every_moment_leaves_whole_files(self):
        signals = [signal.SIGTERM, signal.SIGQUIT]
        progress_seen = 0
        # Half the moments spread over the time before the progress screen,
        # half over the time after it, counted from the screen itself: a
        # fast run or a loaded machine still breaks on both sides of it.
        half = MOMENTS // 2
        for moment in range(MOMENTS):
            signum = signal.SIGHUP if moment % 7 == 6 else signals[moment % 2]
            from_progress = moment >= half
            span = self.after_progress if from_progress else self.before_progress
            seconds = span * (moment % half + 0.5) / half
            with self.subTest(moment=moment, seconds=round(seconds, 3), signal=signum):
                result = None
                # A run that ends before its moment (or before its signal)
                # is tried again sooner, down to the moment itself: a run
                # faster than the reference (which a loaded machine slowed)
                # still meets its break.
                for _ in range(8):
                    result = self.break_at(moment, seconds, signum, from_progress)
                    if result:
                        break
                    seconds *= 0.5
                self.assertIsNotNone(result, "every run ended before its moment")
                directory, status, past_progress = result
                self.assertEqual(status, 3)
                for name, data in self.inputs.items():
                    if name != "words.dbf":  # renumbered in place by design
                        self.assertEqual(self.read(directory, name), data, name)
                # No file of the run's own (a file made ahead under a
                # temporary name, the spool file) outlives the break.
                self.assertEqual([n for n in os.listdir(directory) if n.startswith("trellmap.")], [])
                for name in sorted(os.listdir(directory)):
                    if name.endswith(".dbf"):
                        problem = table_problem(os.path.join(directory, name))
                        self.assertIsNone(problem, name)
                # What a break leaves finished: by the progress screen (the
                # square tables are made only after it) the place and
                # occurrence tables and the two-mode files; once coocc.dat is
                # begun, every table; once cosine.dat is, coocc.dat.
                finished = []
                here = set(os.listdir(directory))
                if past_progress or "coocc.dbf" in here:
                    progress_seen += 1
                    finished += ["words.dbf", "matrix.dbf", "matrix2.txt", "matrix.txt"]
                if "coocc.dat" in here:
                    finished += ["matrix2.dbf", "coocc.dbf", "cosine.dbf"]
                if "cosine.dat" in here:
                    finished += ["coocc.dat"]
                for name in finished:
                    self.assertEqual(self.finished(directory, name), self.complete[name], name)
        print("\nthe whole run took %.2f s; %d of %d breaks came after the progress screen"
              % (self.seconds, progress_seen, MOMENTS), file=sys.stderr)
        self.assertGreater(progress_seen, 0)


def mapgen_or_skip(test):
    """The mapgen binary that the command line names (its second argument).
    A missing one fails the run in CI; elsewhere the test is reported as
    skipped (ctest's skip status), never as passed."""
    mapgen = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "none"
    if mapgen.endswith("none") or not os.path.exists(mapgen):
        if os.environ.get("CI") == "true":
            sys.exit("%s: mapgen is missing: %s" % (test, mapgen))
        print("%s: skipped: mapgen is missing: %s" % (test, mapgen))
        sys.exit(77)
    return mapgen


if __name__ == "__main__":
    TRELLMAP = os.path.abspath(sys.argv[1])
    MAPGEN = mapgen_or_skip("break_test")
    unittest.main(argv=sys.argv[:1], verbosity=2)
