"""The console in a real terminal and the ends of the process, driven through
the probe module (tests/e2e/probe.cpp): what stays on the screen, where the
prompt appears, the exit status of each end, the keys, and the error alert.

Arguments (as for every end-to-end test): <trellmap binary> <mapgen binary>.
The probe is found through TRELLMAP_PROBE, else in the build tree beside the
trellmap binary.
"""

import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tty import PROMPT, Terminal  # noqa: E402

PROBE = None

# Where the probe leaves the cursor after its first screen: just after "ready>".
READY_ROW, READY_COL = 10, 26


def find_probe(trellmap):
    probe = os.environ.get("TRELLMAP_PROBE")
    if probe:
        return os.path.abspath(probe)
    build = os.path.dirname(os.path.dirname(os.path.abspath(trellmap)))
    return os.path.join(build, "tests", "trellmap_probe")


class ProbeCase(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.TemporaryDirectory(prefix="trellmap-probe-")

    def tearDown(self):
        self.workdir.cleanup()

    def start(self, *args, cwd=None, under=()):
        term = Terminal([*under, PROBE, *args], cwd=cwd or self.workdir.name)
        self.addCleanup(term.close)
        term.wait_for_text("ready>")
        return term

    def assertModesRestored(self, term):
        self.assertNotEqual(term.modes_before(), "")
        self.assertEqual(term.modes_after(), term.modes_before())


class NormalEnd(ProbeCase):
    def test_last_screen_stays_and_prompt_comes_below_the_cursor(self):
        term = self.start()
        self.assertFalse(term.alternate_screen())
        self.assertEqual(term.cursor(), (READY_ROW, READY_COL))
        first = term.screen()
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)
        rows = term.wait_for_row(READY_ROW + 1, PROMPT)
        # Everything above the prompt is the program's last screen, unchanged.
        self.assertEqual(rows[: READY_ROW + 1], first[: READY_ROW + 1])
        self.assertModesRestored(term)

    def test_screen_shows_positions_wrapping_and_latin1(self):
        rows = self.start().screen()
        self.assertEqual(rows[2], "     trellmap probe")
        self.assertEqual(rows[3], "     Zürich, München, São Paulo")
        # A text too long for its row goes on below, at the same column.
        self.assertEqual([r[70:] for r in rows[5:8]], ["wraps at t", "he right e", "dge"])

    def test_extra_arguments_change_nothing(self):
        plain = self.start()
        # A folder of its own: one run at a time holds a folder.
        other = tempfile.TemporaryDirectory(prefix="trellmap-probe-")
        self.addCleanup(other.cleanup)
        with_args = self.start("-nospool", "x", "--help", "-NOSPOOL", cwd=other.name)
        self.assertEqual(with_args.screen(), plain.screen())
        for term in (plain, with_args):
            term.send_keys("q")
            self.assertEqual(term.wait_exit(), 0)

    def test_lines_stay_visible_while_the_program_works_silently(self):
        term = self.start()
        term.send_keys("b")
        # The probe sleeps 3 s after its last line; the line must show long before.
        rows = term.wait_for_row(23, "burst line 300", timeout=2)
        self.assertFalse(rows[0].startswith("burst done"))
        term.wait_for_row(0, "burst done")
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)


class WaitAndKeys(ProbeCase):
    def test_f1_does_not_end_the_wait_and_ctrl_c_is_an_ordinary_key(self):
        term = self.start()
        term.send_keys("w")
        term.wait_for_row(READY_ROW + 1, "Press any key to continue ...")
        term.send_keys("F1")
        time.sleep(0.3)
        self.assertNotIn("wait ended", term.text())
        term.send_keys("C-c")
        term.wait_for_text("wait ended")
        self.assertFalse(term.exited())
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_key_codes(self):
        cases = [
            ("Enter", 0x100), ("Escape", 0x101), ("Up", 0x102), ("Down", 0x103),
            ("Left", 0x104), ("Right", 0x105), ("Home", 0x106), ("End", 0x107),
            ("PPage", 0x108), ("NPage", 0x109), ("Tab", 0x10A), ("BTab", 0x10B),
            ("BSpace", 0x10C), ("DC", 0x10D), ("IC", 0x10E), ("C-w", 0x10F),
            ("C-Home", 0x110), ("F1", 0x111), ("C-c", 0x112), ("F5", 0x1FF),
            ("x", ord("x")), ("ü", 0xFC),
        ]
        term = self.start()
        for name, code in cases:
            with self.subTest(key=name):
                term.send_keys("z", name)  # "z" first, so every case changes the row
                term.wait_for(lambda rows: rows[11].strip() == "key 0x%x" % code)
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)


class BreakEnds(ProbeCase):
    def test_quit_key_and_signals_end_with_status_3(self):
        quit_line = "probe: stopped by Ctrl-\\ (SIGQUIT); exit status 3"
        ends = [
            ("Ctrl-\\", lambda term: term.send_keys("C-\\"), quit_line),
            ("SIGTERM", lambda term: term.signal(signal.SIGTERM),
             "probe: stopped by SIGTERM; exit status 3"),
            ("SIGINT", lambda term: term.signal(signal.SIGINT),
             "probe: stopped by SIGINT; exit status 3"),
            ("SIGHUP", lambda term: term.signal(signal.SIGHUP),
             "probe: the terminal was closed (SIGHUP); exit status 3"),
            ("SIGQUIT", lambda term: term.signal(signal.SIGQUIT), quit_line),
        ]
        for name, end, line in ends:
            with self.subTest(end=name):
                term = self.start()
                first = term.screen()
                end(term)
                self.assertEqual(term.wait_exit(), 3)
                self.assertModesRestored(term)
                # The screen stays; the line that says why comes below the
                # cursor's row, on standard error.
                rows = term.wait_for_row(READY_ROW + 2, PROMPT)
                self.assertEqual(rows[: READY_ROW + 1], first[: READY_ROW + 1])
                self.assertEqual(rows[READY_ROW + 1], line)
                term.close()

    def test_the_cpu_time_limit_ends_with_status_3(self):
        term = self.start(under=["prlimit", "--cpu=1:10", "--"])
        term.send_keys("c")
        self.assertEqual(term.wait_exit(timeout=20), 3)
        self.assertModesRestored(term)
        term.wait_for_text("probe: stopped by the CPU time limit (SIGXCPU); exit status 3")

    def test_closing_the_terminal_ends_with_status_3(self):
        term = self.start("-NOSPOOL")
        term.kill_pane()
        self.assertEqual(term.wait_exit(), 3)


class ErrorAlert(ProbeCase):
    def open_alert(self):
        term = self.start()
        term.send_keys("e")
        term.wait_for_text("Error 1003")
        rows = term.screen()
        self.assertIn("variable does not exist", term.text())
        self.assertIn("at probe, command loop", term.text())
        return term, rows

    def test_abort_ends_with_status_2_and_leaves_the_box(self):
        term, with_box = self.open_alert()
        box_bottom = max(i for i, r in enumerate(with_box) if r.strip().startswith("+"))
        term.send_keys("a")
        self.assertEqual(term.wait_exit(), 2)
        rows = term.wait_for_row(box_bottom + 1, PROMPT)
        self.assertEqual(rows[: box_bottom + 1], with_box[: box_bottom + 1])
        self.assertModesRestored(term)

    def test_ignore_with_yes_goes_on_and_restores_the_screen(self):
        term = self.start()
        before = term.screen()
        term.send_keys("e")
        term.wait_for_text("Error 1003")
        term.send_keys("i")
        term.wait_for_text("Ignore the error and go on? (Y/N)")
        term.send_keys("Y")
        rows = term.wait_for_text("after the alert")
        self.assertEqual(rows[:13], before[:13])
        self.assertNotIn("Error 1003", term.text())
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_no_to_the_confirmation_returns_to_the_choice(self):
        term, _ = self.open_alert()
        term.send_keys("Right", "Enter")
        term.wait_for_text("Ignore the error and go on? (Y/N)")
        term.send_keys("n")
        term.wait_for_text("[ Ignore ]")
        term.send_keys("Left", "Enter")
        self.assertEqual(term.wait_exit(), 2)


class FailureEnds(ProbeCase):
    def test_an_unhandled_exception_gives_the_terminal_back_with_status_2(self):
        ends = [
            ("thrown in the procedure", "X", "std::bad_alloc"),
            ("thrown on a thread", "T", "thrown on a thread"),
        ]
        for name, key, what in ends:
            with self.subTest(end=name):
                term = self.start()
                term.send_keys(key)
                self.assertEqual(term.wait_exit(), 2)
                line = "probe: stopped by an internal failure: " + what
                term.wait_for_text(line)
                self.assertEqual(term.text().count("stopped by an internal failure"), 1)
                self.assertModesRestored(term)
                term.close()


if __name__ == "__main__":
    PROBE = find_probe(sys.argv[1]) if len(sys.argv) > 1 else os.environ.get("TRELLMAP_PROBE")
    if not PROBE or not os.access(PROBE, os.X_OK):
        sys.exit("process_ends_test: the probe program is missing: %s" % PROBE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
