"""The table size limit in a whole run: a map of 2,000 places whose last
document number is 179,000, so that the occurrence table (12,001 bytes a row)
would pass 2^31 - 1 bytes after row 178,936. Error 104 must come before a
row is written; after Ignore the rows that fit are made, and the run goes on
until the counting meets a document past the last row (error 334); Abort
there must end it with status 2, and matrix.dbf must be a table that dbfread
opens, no larger than the limit.

It writes about 2 GB, so it is not part of the default suite: tools/test.sh
runs it as a step of its own when the disk has room.

    size_limit_check.py <trellmap binary> <mapgen binary>
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import break_test  # noqa: E402  (the pseudo-terminal run and the table check)

LIMIT = 2**31 - 1
PLACES = 2000
DOCUMENTS = 179000


def main():
    break_test.TRELLMAP = os.path.abspath(sys.argv[1])
    mapgen = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="trellmap-size-limit-")
    try:
        if os.spawnv(os.P_WAIT, mapgen, [mapgen, work, "--places", str(PLACES),
                                         "--documents", str(DOCUMENTS)]) != 0:
            sys.exit("mapgen failed")
        run = break_test.Run(work)
        run.wait_for(break_test.QUESTION_TEXT)
        os.write(run.master, b"y")
        run.wait_for(b"Error 104", timeout=120)
        matrix = os.path.join(work, "matrix.dbf")
        header_length = 32 + 32 * PLACES + 1
        if os.path.getsize(matrix) != header_length:
            sys.exit("matrix.dbf holds %d bytes at the alert, more than its header"
                     % os.path.getsize(matrix))
        os.write(run.master, b"i")
        run.wait_for(b"Ignore the error and go on?")
        os.write(run.master, b"y")
        run.wait_for(b"Error 334", timeout=1800)
        # The rows that fit were made; the last of them may still be in the
        # table's write-back cache (32 MiB).
        if os.path.getsize(matrix) < LIMIT - (64 << 20):
            sys.exit("after Ignore matrix.dbf holds only %d bytes" % os.path.getsize(matrix))
        os.write(run.master, b"a")
        status = run.finish()
        if status != 2:
            sys.exit("the run ended with status %s, not 2" % status)
        if b"2 GB size limit" not in run.output:
            sys.exit("the alert does not name the size limit")
        size = os.path.getsize(matrix)
        problem = break_test.table_problem(matrix)
        if problem or size > LIMIT:
            sys.exit("matrix.dbf (%d bytes): %s" % (size, problem or "past the limit"))
        print("size limit: error 104 before the rows, after Ignore the rows that fit, status 2, "
              "matrix.dbf a table of %d bytes" % size)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
