"""The whole run of the real trellmap binary in a terminal (tmux), on maps made
by mapgen: the report on the real screen, the exit status, where the shell's
prompt comes, and every file the run leaves, compared byte for byte with two
references:

  - the same map run in a second directory in-process, on the in-memory
    screen, by tests/in_process_run.cpp: the same files, byte for byte, and
    the same last screen;
  - expectations computed on their own in Python from inv.dbf and words.dbf
    (expected_map.py): the text and network files byte for byte, the tables'
    cells through dbfread, the report's figures.

Also the answer "n", the zero-column stop, and the break during the
co-occurrence phase of a large map (2,000 places, 100,000 documents).

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
The in-process run is found through TRELLMAP_IN_PROCESS, else in the build
tree beside the trellmap binary.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from dbfread import DBF

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expected_map import (ENCODING, Map, Network, append_place, matrix_line,  # noqa: E402
                          matrix_txt_header, round_half_away)
from tty import PROMPT, Terminal  # noqa: E402

TRELLMAP = MAPGEN = IN_PROCESS = None

QUESTION = "Do you additionally wish a cosine file ?"
PROGRESS = "The computer is constructing the co-occurrence matrix."
MAP_FILES = {"inv.dbf", "words.dbf", "vsave.mem"}
# Every file of a finished run with the cosine.
RUN_FILES = MAP_FILES | {"words.idx", "nr.idx", "matrix.dbf", "matrix2.txt", "matrix.txt",
                         "coocc.dbf", "cosine.dbf", "matrix2.dbf", "coocc.dat", "cosine.dat"}


def find_in_process(trellmap):
    program = os.environ.get("TRELLMAP_IN_PROCESS")
    if program:
        return os.path.abspath(program)
    build = os.path.dirname(os.path.dirname(os.path.abspath(trellmap)))
    return os.path.join(build, "tests", "trellmap_in_process")


def without_header_date(name, data):
    """A table's header holds the day it was written (bytes 1..3)."""
    if name.endswith(".dbf") and len(data) >= 4:
        return data[:1] + b"???" + data[4:]
    return data


def read(path):
    with open(path, "rb") as f:
        return f.read()


class MapCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="trellmap-run-")
        self.addCleanup(self.tmp.cleanup)

    def path(self, *parts):
        return os.path.join(self.tmp.name, *parts)

    def make_map(self, name, places, documents, seed=1):
        directory = self.path(name)
        subprocess.run([MAPGEN, directory, "--places", str(places), "--documents", str(documents),
                        "--seed", str(seed)], check=True)
        return directory

    def copy_map(self, source, name):
        directory = self.path(name)
        os.mkdir(directory)
        for f in MAP_FILES:
            if os.path.exists(os.path.join(source, f)):
                shutil.copy(os.path.join(source, f), directory)
        return directory

    def start(self, directory):
        term = Terminal([TRELLMAP], cwd=directory)
        self.addCleanup(term.close)
        term.wait_for_text(QUESTION)
        return term

    def run_in_process(self, directory, keys):
        """Runs the map in-process; returns the last screen's rows (trailing
        blanks cut) and the cursor."""
        screen_file = self.path("screen-%s.txt" % os.path.basename(directory))
        result = subprocess.run([IN_PROCESS, directory, keys, screen_file],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        with open(screen_file, "rb") as f:
            lines = f.read().decode(ENCODING).split("\n")
        rows = [r.rstrip() for r in lines[:24]]
        _, row, col = lines[24].split()
        return rows, (int(row), int(col))

    def assertSameFiles(self, real, in_process, names):
        self.assertEqual(set(os.listdir(real)), names)
        self.assertEqual(set(os.listdir(in_process)), names)
        for name in sorted(names):
            with self.subTest(file=name):
                a, b = read(os.path.join(real, name)), read(os.path.join(in_process, name))
                self.assertEqual(len(a), len(b))
                self.assertTrue(without_header_date(name, a) == without_header_date(name, b),
                                "%s differs between the terminal run and the in-process run" % name)

    def assertTablesHold(self, directory, net, cosine):
        """The cells of the tables, read by dbfread, against the expectations."""
        n, d = net.map.places, net.map.documents
        names = ["V%d" % p for p in range(1, n + 1)]

        def rows(table):
            dbf = DBF(os.path.join(directory, table), load=True)
            self.assertEqual(dbf.field_names, names)
            return [[r[f] for f in names] for r in dbf.records]

        matrix = rows("matrix.dbf")
        self.assertEqual(matrix, [net.counts[doc] for doc in range(1, d + 1)])
        matrix2 = rows("matrix2.dbf")
        self.assertEqual(matrix2[:d], matrix)
        self.assertEqual(matrix2[d], [int(s) for s in net.squares])
        coocc = rows("coocc.dbf")
        for i in range(n):
            for j in range(n):
                self.assertEqual(coocc[i][j], None if i == j else net.coocc[i][j], (i, j))
        cosines = rows("cosine.dbf")
        for i in range(n):
            for j in range(n):
                expected = round_half_away(net.cosine[i][j], 6) if cosine else None
                self.assertEqual(cosines[i][j], expected, (i, j))


class CosineRun(MapCase):
    def test_report_files_and_screen(self):
        source = self.make_map("map", 40, 300, seed=3)
        net = Network(Map(source))
        self.assertEqual(net.zero_columns(), [])
        real, in_process = self.copy_map(source, "real"), self.copy_map(source, "in-process")

        term = self.start(real)
        term.send_text("y")
        self.assertEqual(term.wait_exit(timeout=120), 0)
        # The report stays; the prompt comes at the start of the row below
        # row 16, where the report left the cursor.
        rows = term.wait_for_row(17, PROMPT)
        report = net.report_rows()
        for r in range(24):
            with self.subTest(row=r):
                if r in report:
                    self.assertEqual(rows[r], " " * 5 + report[r])
                elif r == 17:
                    self.assertEqual(rows[r], PROMPT)
                else:
                    self.assertEqual(rows[r], "")

        memory_rows, cursor = self.run_in_process(in_process, "y")
        self.assertEqual(cursor, (17, 0))
        self.assertEqual(memory_rows[:17], rows[:17])
        self.assertSameFiles(real, in_process, RUN_FILES)

        self.assertEqual(read(os.path.join(real, "matrix2.txt")), net.matrix2_txt())
        self.assertEqual(read(os.path.join(real, "matrix.txt")), net.matrix_txt())
        self.assertEqual(read(os.path.join(real, "coocc.dat")), net.coocc_dat())
        self.assertEqual(read(os.path.join(real, "cosine.dat")), net.cosine_dat())
        self.assertTablesHold(real, net, cosine=True)


class NoCosine(MapCase):
    def test_answer_n_keeps_an_earlier_cosine_file_and_shows_the_lines(self):
        source = self.make_map("map", 40, 300, seed=4)
        net = Network(Map(source))
        real, in_process = self.copy_map(source, "real"), self.copy_map(source, "in-process")
        earlier = b"\r\n*Vertices 3\r\nleft by an earlier run"
        for directory in (real, in_process):
            with open(os.path.join(directory, "cosine.dat"), "wb") as f:
                f.write(earlier)

        term = self.start(real)
        term.send_text("n")
        self.assertEqual(term.wait_exit(timeout=120), 0)
        rows = term.wait_for_row(23, PROMPT)

        self.assertEqual(read(os.path.join(real, "coocc.dat")), net.coocc_dat())
        self.assertEqual(read(os.path.join(real, "cosine.dat")), earlier)
        self.assertTablesHold(real, net, cosine=False)

        # The last lines of coocc.dat fill the screen, scrolled; the runtime's
        # end of line scrolls once more, and the prompt takes the last row.
        memory_rows, cursor = self.run_in_process(in_process, "n")
        self.assertEqual(cursor, (23, 0))
        self.assertEqual(memory_rows[:23], rows[:23])
        last_line = net.coocc_dat().split(b"\r\n")[-1].decode(ENCODING)
        tail = last_line[(len(last_line) - 1) // 80 * 80:].rstrip()
        self.assertEqual(rows[22], tail)
        self.assertSameFiles(real, in_process, RUN_FILES)


class ZeroColumnStop(MapCase):
    def test_place_that_no_address_names_stops_the_run(self):
        source = self.make_map("map", 40, 300, seed=5)
        append_place(source, "Nowhere, XX")
        net = Network(Map(source))
        self.assertEqual(net.zero_columns(), [41])
        real, in_process = self.copy_map(source, "real"), self.copy_map(source, "in-process")

        term = self.start(real)
        term.send_text("y")
        rows = term.wait_for_row(23, "Press any key to continue ...", timeout=120)
        expected = {
            10: "The sumtotal of one of the variables (columns) adds up to zero.",
            11: "This can generate problems in the analysis;",
            12: "the program execution is therefore interrupted",
            13: "and the results will be incomplete.",
            16: "The problem is generated by the variable named V41",
            17: "Please, return after correction of the problem in the input file.",
        }
        for r in range(23):
            self.assertEqual(rows[r], " " * 5 + expected[r] if r in expected else "", r)
        self.assertEqual(term.cursor(), (23, 30))
        time.sleep(0.2)
        self.assertFalse(term.exited())
        term.send_keys("k")
        self.assertEqual(term.wait_exit(timeout=30), 0)
        after = term.wait_for_row(23, PROMPT)
        self.assertEqual(after[22], "Press any key to continue ...")

        memory_rows, cursor = self.run_in_process(in_process, "yk")
        self.assertEqual(cursor, (23, 0))
        self.assertEqual(memory_rows[:23], after[:23])
        stopped = MAP_FILES | {"words.idx", "nr.idx", "matrix.dbf", "matrix2.txt", "matrix.txt",
                               "coocc.dbf", "cosine.dbf", "matrix2.dbf", "temp.dbf"}
        self.assertSameFiles(real, in_process, stopped)
        self.assertEqual(read(os.path.join(real, "matrix.txt")), net.matrix_txt())


def io_counter(pid, name):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            key, value = line.split(":")
            if key == name:
                return int(value)
    return 0


class BreakDuringCooccurrence(MapCase):
    PLACES, DOCUMENTS = 2000, 100000

    def test_break_leaves_the_two_mode_files_whole_and_no_coocc_dat(self):
        directory = self.make_map("big", self.PLACES, self.DOCUMENTS)
        earlier = b"\r\n*Vertices 1\r\na coocc.dat of an earlier run"
        with open(os.path.join(directory, "coocc.dat"), "wb") as f:
            f.write(earlier)

        term = self.start(directory)
        pid = term.program_pid()
        term.send_text("y")
        term.wait_for_text(PROGRESS, timeout=600)
        # After the progress screen the run copies matrix.dbf to matrix2.dbf;
        # the column statistics then read the copy and write nothing; the
        # co-occurrence phase is the first to write again (coocc.dbf): break
        # as soon as it has.
        matrix_size = os.path.getsize(os.path.join(directory, "matrix.dbf"))
        copy = os.path.join(directory, "matrix2.dbf")
        deadline = time.monotonic() + 600
        while not (os.path.exists(copy) and os.path.getsize(copy) >= matrix_size):
            self.assertLess(time.monotonic(), deadline, "matrix2.dbf was not made")
            time.sleep(0.005)
        written = io_counter(pid, "wchar")
        while io_counter(pid, "wchar") < written + (4 << 20):
            self.assertLess(time.monotonic(), deadline, "the co-occurrence phase did not begin")
            time.sleep(0.002)
        term.send_keys("C-\\")
        self.assertEqual(term.wait_exit(timeout=60), 3)

        # Nothing of the one-mode files of this run.
        self.assertEqual(read(os.path.join(directory, "coocc.dat")), earlier)
        self.assertFalse(os.path.exists(os.path.join(directory, "cosine.dat")))
        self.assertTrue(os.path.exists(os.path.join(directory, "temp.dbf")))
        # No line went to the runtime's spool file, so none was made.
        self.assertFalse(os.path.exists(os.path.join(directory, "trellmap.%05d" % pid)))

        # The two-mode files are complete: their sizes, and a sample of rows
        # against the counts taken from inv.dbf.
        themap = Map(directory)
        n, d = themap.places, themap.documents
        self.assertEqual((n, d), (self.PLACES, self.DOCUMENTS))
        line_length = 6 * n + 2
        header = matrix_txt_header(n, d)
        matrix2_txt = os.path.join(directory, "matrix2.txt")
        matrix_txt = os.path.join(directory, "matrix.txt")
        self.assertEqual(os.path.getsize(matrix2_txt), d * line_length)
        self.assertEqual(os.path.getsize(matrix_txt), len(header) + d * line_length)
        sample = [1, 2, 3, d // 3, d // 2, d - 1, d]
        counts = themap.counts(sample)
        self.assertTrue(any(any(counts[doc]) for doc in sample))
        with open(matrix2_txt, "rb") as copy_text, open(matrix_txt, "rb") as network:
            self.assertEqual(network.read(len(header)), header)
            for doc in sample:
                with self.subTest(document=doc):
                    copy_text.seek((doc - 1) * line_length)
                    network.seek(len(header) + (doc - 1) * line_length)
                    self.assertEqual(copy_text.read(line_length), matrix_line(counts[doc]))
                    self.assertEqual(network.read(line_length), matrix_line(counts[doc]))


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[2] == "none":
        sys.exit("whole_run_test: usage: whole_run_test.py <trellmap> <mapgen>")
    TRELLMAP, MAPGEN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    IN_PROCESS = find_in_process(TRELLMAP)
    if not os.access(IN_PROCESS, os.X_OK):
        sys.exit("whole_run_test: the in-process run is missing: %s" % IN_PROCESS)
    unittest.main(argv=sys.argv[:1], verbosity=2)
