"""What the real trellmap binary does with the terminal it is given, in a real
pseudo-terminal (tmux), on the sample map (samples/map, in a scratch copy):

  - a terminal it cannot use (smaller than 80 x 24, TERM=dumb, TERM unset,
    standard output not a terminal): exit status 1, one line on standard error
    that says what it needs, nothing on the screen, and the folder untouched;
  - standard input that ends at the question: exit status 3, the line on
    standard error saying why, and the folder untouched; an answer that comes
    from a pipe runs to the normal end;
  - a window made smaller and larger again at the question, and during a long
    silent stretch of work (the probe module): a notice while it is too small,
    then the screen as it was.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
The probe is found as in process_ends_test.py.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_ends_test import find_probe  # noqa: E402
from tty import PROMPT, Terminal  # noqa: E402

TRELLMAP = PROBE = None
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "map")
QUESTION = "Do you additionally wish a cosine file ?"
NOTICE = ["The window is smaller than 80 x 24.",
          "The screen comes back when it is 80 x 24",
          "again; the run goes on meanwhile."]


def snapshot(directory):
    """Every file of the folder with its bytes and its modification time."""
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            files[name] = (f.read(), os.stat(path).st_mtime_ns)
    return files


def redirected(program, args, stdin=None, stdout=None, stderr=None):
    """The command line that runs `program` with the given files on its
    standard input, output and error (None: the terminal)."""
    redirections = ""
    for fd, path in ((0, stdin), (1, stdout), (2, stderr)):
        if path:
            redirections += ' %d%s"%s"' % (fd, "<" if fd == 0 else ">", path)
    return ["sh", "-c", 'exec "$0" "$@"' + redirections, program, *args]


class MapFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="trellmap-terminal-")
        self.addCleanup(self.tmp.cleanup)
        self.dir = os.path.join(self.tmp.name, "map")
        shutil.copytree(SAMPLE, self.dir)
        self.stderr = os.path.join(self.tmp.name, "stderr")
        # The copy's times are older than anything a run could write.
        old = time.time_ns() - 10 ** 10
        for name in os.listdir(self.dir):
            os.utime(os.path.join(self.dir, name), ns=(old, old))
        self.before = snapshot(self.dir)

    def start(self, command, **options):
        term = Terminal(command, cwd=self.dir, **options)
        self.addCleanup(term.close)
        return term

    def stderr_lines(self):
        with open(self.stderr, "rb") as f:
            return f.read().decode().splitlines()

    def assertFolderUntouched(self):
        self.assertEqual(snapshot(self.dir), self.before)


class UnusableTerminal(MapFolder):
    def test_refused_before_anything_is_touched(self):
        outfile = os.path.join(self.tmp.name, "stdout")
        cases = [
            # name, prefix, window size, environment, stdout, the line on stderr
            ("60 x 20", [], (60, 20), {}, None,
             "trellmap: needs a terminal of at least 80 x 24; this one is 60 x 20"),
            ("79 x 24", [], (79, 24), {}, None,
             "trellmap: needs a terminal of at least 80 x 24; this one is 79 x 24"),
            ("80 x 23", [], (80, 23), {}, None,
             "trellmap: needs a terminal of at least 80 x 24; this one is 80 x 23"),
            ("TERM=dumb", [], (80, 24), {"TERM": "dumb"}, None,
             "trellmap: needs a terminal that can move the cursor; TERM=dumb cannot"),
            ("TERM unset", ["env", "-u", "TERM"], (80, 24), {}, None,
             "trellmap: needs TERM to name the terminal's type; TERM is not set"),
            ("TERM unknown", [], (80, 24), {"TERM": "no-such-terminal"}, None,
             "trellmap: needs a terminal type that terminfo knows; "
             "TERM=no-such-terminal is unknown"),
            ("stdout a file", [], (80, 24), {}, outfile,
             "trellmap: needs a terminal; standard output is not one"),
        ]
        for name, prefix, (width, height), env, stdout, line in cases:
            with self.subTest(case=name):
                command = prefix + redirected(TRELLMAP, [], stdout=stdout, stderr=self.stderr)
                term = self.start(command, width=width, height=height, env=env)
                self.assertEqual(term.wait_exit(), 1)
                self.assertEqual(self.stderr_lines(), [line])
                # Nothing reached the screen: the prompt stands at the top.
                rows = term.wait_for_row(0, PROMPT)
                self.assertEqual([r for r in rows if r], [PROMPT])
                self.assertEqual(term.modes_after(), term.modes_before())
                if stdout:
                    self.assertEqual(os.path.getsize(stdout), 0)
                self.assertFolderUntouched()
                term.close()

    def test_the_line_shows_in_the_terminal(self):
        term = self.start([TRELLMAP], width=60, height=20)
        self.assertEqual(term.wait_exit(), 1)
        rows = term.wait_for_text(PROMPT)
        # 66 characters: the line wraps in the 60 columns.
        self.assertEqual(rows[0].ljust(60) + rows[1],
                         "trellmap: needs a terminal of at least 80 x 24; this one is 60 x 20")
        self.assertEqual(rows[2], PROMPT)
        self.assertFolderUntouched()


class InputEnds(MapFolder):
    def test_at_the_question(self):
        term = self.start(redirected(TRELLMAP, [], stdin="/dev/null"))
        self.assertEqual(term.wait_exit(), 3)
        rows = term.wait_for_text(PROMPT)
        # The question stays; the line comes below the row it was asked on.
        self.assertEqual(rows[14], "   " + QUESTION)
        self.assertEqual(rows[16], "trellmap: standard input ended while waiting for a key; "
                                   "exit status 3")
        self.assertEqual(rows[17], PROMPT)
        self.assertEqual(term.modes_after(), term.modes_before())
        self.assertFolderUntouched()

    def test_the_line_goes_to_stderr(self):
        term = self.start(redirected(TRELLMAP, [], stdin="/dev/null",
                                     stderr=self.stderr))
        self.assertEqual(term.wait_exit(), 3)
        self.assertEqual(self.stderr_lines(),
                         ["", "trellmap: standard input ended while waiting for a key; "
                              "exit status 3"])
        self.assertNotIn("standard input ended", term.text())


    def test_an_answer_from_a_pipe_runs_to_the_normal_end(self):
        term = self.start(["sh", "-c", 'printf y | exec "$0"', TRELLMAP])
        self.assertEqual(term.wait_exit(timeout=60), 0)
        rows = term.wait_for_text(PROMPT)
        self.assertTrue(rows[10].startswith("     The mean of the cosine"), rows)
        self.assertIn("cosine.dat", os.listdir(self.dir))


class WindowResized(MapFolder):
    def test_at_the_question(self):
        term = self.start([TRELLMAP])
        question = term.wait_for_text(QUESTION)
        cursor = term.cursor()
        term.resize(60, 20)
        rows = term.wait_for_row(0, NOTICE[0])
        self.assertEqual(rows[:3], NOTICE)
        # Larger than the screen: the screen in the top left corner.
        term.resize(100, 30)
        # The whole screen, not its first rows: the terminal may be caught
        # between two writes of one update.
        rows = term.wait_for(lambda rows: rows[:24] == question)
        self.assertEqual(rows[:24], question)
        self.assertEqual(rows[24:], [""] * 6)
        self.assertEqual(term.cursor(), cursor)
        term.resize(60, 20)
        term.wait_for_row(0, NOTICE[0])
        term.resize(80, 24)
        self.assertEqual(term.wait_for(lambda rows: rows == question), question)
        self.assertEqual(term.cursor(), cursor)
        # The keys go on reaching the question.
        term.send_keys("Escape")
        self.assertEqual(term.wait_exit(timeout=60), 0)
        self.assertNotIn("cosine.dat", os.listdir(self.dir))

    def test_while_the_program_works_without_output(self):
        term = self.start([PROBE])
        term.wait_for_text("ready>")
        term.send_keys("b")
        # The probe works 3 s after its last line, without a key read.
        full = term.wait_for_row(23, "burst line 300", timeout=2)
        term.resize(70, 20)
        term.wait_for_row(0, NOTICE[0], timeout=1)
        term.resize(80, 24)
        self.assertEqual(term.wait_for_row(23, "burst line 300", timeout=1), full)
        term.wait_for_row(0, "burst done")
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("terminal_test: usage: terminal_test.py <trellmap> [<mapgen>]")
    TRELLMAP = os.path.abspath(sys.argv[1])
    PROBE = find_probe(TRELLMAP)
    if not os.access(PROBE, os.X_OK):
        sys.exit("terminal_test: the probe program is missing: %s" % PROBE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
