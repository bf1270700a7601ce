"""The whole run of a map under valgrind's memcheck: the real binary in a
pseudo-terminal, the cosine asked for, must end with status 0 and without a
single memory error or leak (definite, indirect or possible).

Too slow for the default suite: tools/test.sh runs it as a step of its own on
a mid-size map; the large benchmark map takes about half an hour.

    memcheck_check.py <trellmap binary> <mapgen binary> [PLACES DOCUMENTS]
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import break_test  # noqa: E402  (the pseudo-terminal run)

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ncurses.supp")


def main():
    trellmap = os.path.abspath(sys.argv[1])
    mapgen = os.path.abspath(sys.argv[2])
    places, documents = (sys.argv[3:5] + ["300", "5000"][len(sys.argv[3:5]):])
    work = tempfile.mkdtemp(prefix="trellmap-memcheck-")
    try:
        if os.spawnv(os.P_WAIT, mapgen, [mapgen, work, "--places", places,
                                         "--documents", documents]) != 0:
            sys.exit("mapgen failed")
        log = os.path.join(work, "memcheck.log")
        valgrind = shutil.which("valgrind") or "/usr/bin/valgrind"
        run = break_test.Run(work, [valgrind, "--tool=memcheck", "--leak-check=full",
                                    "--errors-for-leak-kinds=definite,indirect,possible",
                                    "--error-exitcode=99", "--log-file=" + log,
                                    "--suppressions=" + SUPPRESSIONS, trellmap])
        run.wait_for(break_test.QUESTION_TEXT, timeout=300)
        os.write(run.master, b"y")
        status = run.finish(timeout=6 * 3600)
        with open(log) as f:
            report = f.read()
        summary = [line for line in report.splitlines() if "ERROR SUMMARY" in line]
        if status != 0:
            sys.exit("status %s under memcheck:\n%s" % (status, report[-4000:]))
        print("memcheck, %s places and %s documents: status 0; %s"
              % (places, documents, summary[-1].split("== ")[-1] if summary else "no summary"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
