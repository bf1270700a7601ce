"""What the real binary leaves in the map folder when a run ends: by the
normal end (status 0), Abort in the error alert (2) and SIGTERM (3) no
spool file trellmap.<pid>; and an occurrence table too large for a table
file, refused with error 104 before its rows are written.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>
(mapgen is not needed: the maps are written here).
"""

import datetime
import os
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import break_test  # noqa: E402  (the pseudo-terminal run)

ADDRESS_FIELDS = [("NR", 11), ("CITY", 20), ("STATE", 3), ("COUNTRY", 3)]
WORDS_FIELDS = [("WORD", 30), ("VARNAME", 10)]
PLACES = [("Delft", "", "NL"), ("Oslo", "", "NO")]


def table_bytes(fields, rows):
    """A dBASE III table of character fields, as a map maker writes it:

    offset  width  meaning
    0       1      version 0x03
    1       3      date of the last write (YY MM DD)
    4       4      record count
    8       2      header length: 32 + 32 per field + the 0x0D terminator
    10      2      record length: the deletion flag + the field widths
    32      32n    one descriptor per field: name (11, NUL-padded), type,
                   4 unused, width, decimals, 14 unused
    then the records, each a blank deletion flag and the fields, and 0x1A.
    """
    today = datetime.date.today()
    record_length = 1 + sum(width for _, width in fields)
    header = bytes([3, today.year % 100, today.month, today.day])
    header += len(rows).to_bytes(4, "little")
    header += (32 + 32 * len(fields) + 1).to_bytes(2, "little")
    header += record_length.to_bytes(2, "little") + bytes(20)
    for name, width in fields:
        header += name.encode().ljust(11, b"\0") + b"C" + bytes(4) + bytes([width, 0]) + bytes(14)
    body = b"".join(
        b" " + b"".join(value.encode().ljust(width) for value, (_, width) in zip(row, fields))
        for row in rows)
    return header + b"\r" + body + b"\x1a"


def make_map(directory, last_nr):
    """Two places, three addresses; the last one carries `last_nr`."""
    addresses = [("P1",) + PLACES[0], ("P1",) + PLACES[1], (last_nr,) + PLACES[0]]
    words = [("%s, %s" % (city, country), "") for city, _, country in PLACES]
    for name, fields, rows in (("inv.dbf", ADDRESS_FIELDS, addresses),
                               ("words.dbf", WORDS_FIELDS, words)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(table_bytes(fields, rows))


class RunEnds(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="trellmap-ends-")
        self.addCleanup(self.tmp.cleanup)

    def start(self, name, last_nr, answer):
        directory = os.path.join(self.tmp.name, name)
        os.mkdir(directory)
        make_map(directory, last_nr)
        run = break_test.Run(directory)
        run.wait_for(break_test.QUESTION_TEXT)
        if answer:
            os.write(run.master, answer)
        return directory, run

    def assertNoSpoolFile(self, directory):
        self.assertEqual([n for n in os.listdir(directory) if n.startswith("trellmap.")], [])

    def test_rows_past_the_size_limit_are_refused_before_any_is_written(self):
        # 1,000,000,000 rows of 13 bytes would pass 2^31 - 1 bytes: the alert
        # comes before the first row, with matrix.dbf its header alone.
        directory, run = self.start("huge", "P1000000000", b"y")
        run.wait_for(b"Error 104", timeout=60)
        self.assertIn(b"2 GB size limit", run.output)
        header_length = 32 + 32 * len(PLACES) + 1
        self.assertEqual(os.path.getsize(os.path.join(directory, "matrix.dbf")), header_length)
        os.write(run.master, b"a")
        self.assertEqual(run.finish(), 2)
        self.assertEqual(os.path.getsize(os.path.join(directory, "matrix.dbf")), header_length)
        self.assertNotIn(break_test.PROGRESS_TEXT, run.output)

    def test_no_spool_file_is_left_by_any_end(self):
        def abort_at_the_alert(run):
            run.wait_for(b"Error 104", timeout=60)
            os.write(run.master, b"a")

        ends = [
            ("normal end", "P3", b"n", lambda run: None, 0),
            ("abort", "P1000000000", b"y", abort_at_the_alert, 2),
            ("SIGTERM", "P3", None, lambda run: os.kill(run.pid, signal.SIGTERM), 3),
        ]
        for name, last_nr, answer, end, status in ends:
            with self.subTest(end=name):
                directory, run = self.start(name.replace(" ", "-"), last_nr, answer)
                end(run)
                self.assertEqual(run.finish(), status)
                self.assertNoSpoolFile(directory)


if __name__ == "__main__":
    break_test.TRELLMAP = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
