"""An independent reader of the network files: trellmap runs on the sample map
(samples/map, in a scratch copy) in a terminal, answered "y"; then igraph
(Debian's python3-igraph) reads matrix.txt, coocc.dat and cosine.dat, and
what it finds must be what the tables hold, read with dbfread: the vertex
counts, the labels, the vertex sizes (ln of each place's total count) and
every weight.

igraph refuses a Pajek file whose first line is empty, which Pajek itself
accepts; it gets a copy without the leading line ending, and the files
themselves keep it. The one line that the README gives for loading coocc.dat
in python-igraph is run as it stands, on the run's file and on one whose
first place name holds a Latin-1 byte.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import igraph
from dbfread import DBF

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tty import Terminal  # noqa: E402

TRELLMAP = None
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SAMPLE = os.path.join(ROOT, "samples", "map")


def readme_igraph_line():
    with open(os.path.join(ROOT, "README.md")) as f:
        for line in f:
            if line.strip().startswith('python3 -c "import igraph'):
                return line.strip()
    raise AssertionError("the README shows no python-igraph line")


def columns(directory, table):
    """The table's records as lists of its field values, in field order."""
    dbf = DBF(os.path.join(directory, table), encoding="latin-1", load=True)
    return dbf.field_names, [[r[f] for f in dbf.field_names] for r in dbf.records]


class SampleMapThroughIgraph(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="trellmap-igraph-")
        cls.dir = os.path.join(cls.tmp.name, "map")
        shutil.copytree(SAMPLE, cls.dir)
        with Terminal([TRELLMAP], cwd=cls.dir) as term:
            term.wait_for_text("Do you additionally wish a cosine file ?")
            term.send_text("y")
            status = term.wait_exit(timeout=120)
        if status != 0:
            raise AssertionError("trellmap ended with status %d" % status)
        cls.words = [r["WORD"] for r in DBF(os.path.join(cls.dir, "words.dbf"), encoding="latin-1")]
        _, cls.matrix = columns(cls.dir, "matrix.dbf")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read_pajek(self, name, leading):
        with open(os.path.join(self.dir, name), "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(leading), name)
        copy = os.path.join(self.tmp.name, name + ".net")
        with open(copy, "wb") as f:
            f.write(data[len(leading):])
        return igraph.Graph.Read_Pajek(copy)

    def weights(self, graph):
        return {e.tuple: e["weight"] for e in graph.es}

    def test_two_mode_file(self):
        graph = self.read_pajek("matrix.txt", b"\n")
        documents, places = len(self.matrix), len(self.words)
        self.assertEqual(graph.vcount(), documents + places)
        self.assertEqual(graph.vs["type"], [False] * documents + [True] * places)
        expected = {(d, documents + p): float(count)
                    for d, row in enumerate(self.matrix) for p, count in enumerate(row) if count}
        self.assertEqual(self.weights(graph), expected)

    def check_one_mode(self, name, table):
        graph = self.read_pajek(name, b"\r\n")
        names, rows = columns(self.dir, table)
        places = len(self.words)
        self.assertEqual(graph.vcount(), places)
        self.assertEqual(len(rows), places)
        self.assertEqual(graph.vs["id"], self.words)
        for p in range(places):
            total = sum(row[p] for row in self.matrix)
            size = float("%.6f" % math.log(total))
            self.assertEqual(graph.vs[p]["xfact"], size, self.words[p])
            self.assertEqual(graph.vs[p]["yfact"], size, self.words[p])
        for coordinate in ("x", "y", "z"):
            self.assertEqual(set(graph.vs[coordinate]), {0.0})
        # Every cell that is not 0 is an arc of that weight (a blank reads 0).
        expected = {(i, j): float(value) for i, row in enumerate(rows)
                    for j, value in enumerate(row) if value}
        self.assertTrue(expected)
        self.assertEqual(self.weights(graph), expected)
        return rows

    def test_cooccurrence_file(self):
        rows = self.check_one_mode("coocc.dat", "coocc.dbf")
        self.assertEqual([rows[i][i] for i in range(len(rows))], [None] * len(rows))

    def test_the_readme_line_loads_coocc_dat(self):
        line = readme_igraph_line()
        with open(os.path.join(self.dir, "coocc.dat"), "rb") as f:
            written = f.read()
        first = self.words[0]
        quoted = b'"' + first.encode("latin-1") + b'"'
        self.assertIn(quoted, written)
        cases = [("as written", written, first),
                 ("a Latin-1 name", written.replace(quoted, b'"Z\xfcrich"', 1), "Z\u00fcrich")]
        expected = self.read_pajek("coocc.dat", b"\r\n")
        for name, data, label in cases:
            with self.subTest(case=name):
                folder = tempfile.mkdtemp(dir=self.tmp.name)
                with open(os.path.join(folder, "coocc.dat"), "wb") as f:
                    f.write(data)
                result = subprocess.run(["sh", "-c", line], cwd=folder, capture_output=True,
                                        text=True, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines()[0],
                                 "IGRAPH DNW- %d %d -- " % (expected.vcount(), expected.ecount()))
                graph = igraph.Graph.Read_Pajek(os.path.join(folder, "coocc.net"))
                self.assertEqual(graph.vs[0]["id"], label)
                self.assertEqual(self.weights(graph), self.weights(expected))

    def test_cosine_file(self):
        rows = self.check_one_mode("cosine.dat", "cosine.dbf")
        self.assertEqual([rows[i][i] for i in range(len(rows))], [0.0] * len(rows))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("igraph_reader_test: usage: igraph_reader_test.py <trellmap> [<mapgen>]")
    TRELLMAP = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
