"""A disk that fills up while matrix2.txt is appended to matrix.txt: a tmpfs of
8 MB holds a map of 60 places and 1,500 documents and the files of an
earlier run but for matrix.txt, and a filler leaves free only half of what
matrix.txt needs. The second run must show the write error naming
matrix.txt and the system's reason, Abort must end it with status 2 before
the progress screen (which would call matrix.txt usable), matrix.txt must
keep its header and the rows written before the disk was full, and no spool
file may be left.

Then a run that fits: over a whole earlier run's files, with free room for
half of the largest of them, a run like it must end with status 0 and the
same bytes, since each file it writes replaces one of the same size (the
blocks of the old files are freed off the run's path, and a write that
finds the disk full must wait for them).

Mounting needs root. Without it the check says "skipped" and ends with
status 77; in CI (CI=true) it fails instead.

    disk_full_check.py <trellmap binary> <mapgen binary>
"""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import break_test  # noqa: E402  (the pseudo-terminal run)

PLACES, DOCUMENTS = 60, 1500
SKIPPED = 77
RUNS = []  # every run started, ended before the disk is unmounted


def skip(reason):
    if os.environ.get("CI") == "true":
        sys.exit("disk full check: cannot run in CI: %s" % reason)
    print("skipped: disk full check: %s" % reason)
    sys.exit(SKIPPED)


def run_map(directory, answer):
    run = break_test.Run(directory)
    RUNS.append(run)
    run.wait_for(break_test.QUESTION_TEXT)
    os.write(run.master, answer)
    return run


def fill_disk(disk, leave_free):
    disk_stat = os.statvfs(disk)
    free = disk_stat.f_bavail * disk_stat.f_frsize
    filler = os.open(os.path.join(disk, "filler"), os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644)
    os.posix_fallocate(filler, 0, free - leave_free)
    os.close(filler)


def check_run_that_fits(disk, directory):
    os.remove(os.path.join(disk, "filler"))
    if run_map(directory, b"n").finish(timeout=120) != 0:
        sys.exit("the run on the emptied disk did not end with status 0")
    before = break_test.snapshot(directory)
    fill_disk(disk, max(len(data) for data in before.values()) // 2)
    run = run_map(directory, b"n")
    try:
        status = run.finish(timeout=120)
    except AssertionError:
        sys.exit("a run over files of the same sizes on a nearly full disk did not end; "
                 "the screen's last output: %r" % run.output[-400:])
    if status != 0:
        sys.exit("a run over files of the same sizes on a nearly full disk ended with status %s"
                 % status)
    after = break_test.snapshot(directory)
    if after != before:
        changed = [n for n in set(before) | set(after) if before.get(n) != after.get(n)]
        sys.exit("the run on the nearly full disk changed %s" % sorted(changed))
    print("nearly full disk: a run over an earlier run's files ended with status 0, "
          "its %d files the same bytes" % len(after))


def check(disk, mapgen):
    directory = os.path.join(disk, "map")
    subprocess.run([mapgen, directory, "--places", str(PLACES), "--documents", str(DOCUMENTS)],
                   check=True)
    earlier = run_map(directory, b"n")
    if earlier.finish(timeout=120) != 0:
        sys.exit("the earlier run did not end with status 0")
    matrix_txt = os.path.join(directory, "matrix.txt")
    with open(matrix_txt, "rb") as f:
        complete = f.read()
    os.remove(matrix_txt)

    # Every other file of the second run replaces one of the same size, so
    # the append is the first write that finds the disk full.
    fill_disk(disk, len(complete) // 2)

    run = run_map(directory, b"y")
    run.wait_for(b"Error 24", timeout=120)
    run.drain(0.5)
    for text in (b"matrix.txt", b"no space left on device"):
        if text not in run.output:
            sys.exit("the alert does not show %r; the screen's last output: %r"
                     % (text, run.output[-400:]))
    os.write(run.master, b"a")
    status = run.finish(timeout=60)
    if status != 2:
        sys.exit("Abort ended the run with status %s, not 2" % status)
    if break_test.PROGRESS_TEXT in run.output:
        sys.exit("the progress screen came after the failed append")
    with open(matrix_txt, "rb") as f:
        kept = f.read()
    if not (0 < len(kept) < len(complete) and complete.startswith(kept)):
        sys.exit("matrix.txt holds %d bytes that do not begin the %d of a whole one"
                 % (len(kept), len(complete)))
    litter = [n for n in os.listdir(directory) if n.startswith("trellmap.")]
    if litter:
        sys.exit("left behind: %s" % litter)
    print("disk full: the append's write error named matrix.txt, Abort ended with status 2, "
          "matrix.txt kept %d of %d bytes" % (len(kept), len(complete)))
    check_run_that_fits(disk, directory)


def main():
    break_test.TRELLMAP = os.path.abspath(sys.argv[1])
    mapgen = os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        skip("mounting a tmpfs needs root")
    disk = tempfile.mkdtemp(prefix="trellmap-disk-full-")
    try:
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk],
                               capture_output=True, text=True)
        if mount.returncode != 0:
            skip("cannot mount a tmpfs: %s" % mount.stderr.strip())
        try:
            check(disk, mapgen)
        finally:
            for run in RUNS:
                run.poll()
                if run.status is None:
                    os.kill(run.pid, signal.SIGKILL)
                    os.waitpid(run.pid, 0)
            if subprocess.run(["umount", disk]).returncode != 0:
                subprocess.run(["umount", "--lazy", disk], check=True)
    finally:
        os.rmdir(disk)


if __name__ == "__main__":
    main()
