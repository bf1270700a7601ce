"""Drive a program in a real pseudo-terminal through tmux, for the end-to-end tests.

Every Terminal runs one command in a detached tmux session on a private tmux
server of its own (``tmux -L <unique name> -f /dev/null``), so tests can run in
parallel and need no terminal of their own (CI runs with none, and without
stdin). The pane has a fixed size (80 x 24 unless asked otherwise) and a clean
environment: TERM=xterm-256color, LANG=C.UTF-8, PATH and HOME only, the
sanitizers' options when they are set (sanitizer_options()), plus what the
caller adds.

The command runs inside a small ``sh`` wrapper that
  - records the terminal modes (``stty -g``) before and after the command,
  - writes the command's exit status to a file when it ends,
  - then prints the marker PROMPT where a shell's prompt would appear, and
    stays, so the pane keeps the program's last screen; the pane also keeps its
    contents if the wrapper dies (``remain-on-exit on``).
The wrapper survives a hang-up of the terminal and the terminal's signal keys
(it traps SIGHUP, SIGINT and SIGQUIT; the command does not inherit the traps),
so the status is known after ``kill_pane`` or Ctrl-\ too.

Use it as a context manager; leaving the block kills the tmux server:

    with Terminal([binary, "-NOSPOOL"], cwd=workdir) as term:
        term.wait_for_text("ready>")
        term.send_keys("w", "F1")     # tmux key names: Enter, Escape, F1, C-c,
                                      # C-Home, BTab, Left, PPage, DC, IC, ...
        term.send_text("yes")         # literal text, sent as typed
        rows = term.screen()          # `height` strings, trailing blanks cut
        row, col = term.cursor()      # counted from 0
        status = term.wait_exit()     # the command's exit status

Terminal(command, cwd=None, width=80, height=24, env=None)
    Starts `command` (a list: program and arguments) in `cwd`; `env` adds or
    replaces environment variables.
screen() -> list[str]; text() -> str (the rows joined by newlines)
cursor() -> (row, col); alternate_screen() -> bool (the pane shows the
    terminal's alternate screen)
send_keys(*keys); send_text(text)
resize(width, height): gives the window a new size (the program gets SIGWINCH).
wait_for(predicate, timeout=10) -> list[str]: polls the screen until
    predicate(rows) is true; raises TimeoutError with the screen otherwise.
wait_for_text(text, timeout=10) -> list[str]; wait_for_row(row, text, ...)
    waits until the row starts with `text`.
program_pid(timeout=10) -> int: the command's process id.
signal(signum): sends a signal to the command.
kill_pane(): closes the terminal under the command (a hang-up, SIGHUP).
exited() -> bool; wait_exit(timeout=10) -> int: the exit status.
modes_before() / modes_after() -> str: ``stty -g`` before and after the
    command ("" when it could not be read).
close(): kills the tmux server (also done on leaving the with block).
"""

import itertools
import os
import shlex
import shutil
import subprocess
import tempfile
import time

PROMPT = "PROMPT"
_counter = itertools.count()


def sanitizer_options():
    """The options of the sanitizers that the suite runs under, so that a
    program started in a clean environment reports as the suite asks."""
    names = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")
    return {name: os.environ[name] for name in names if name in os.environ}

_WRAPPER = """
trap ':' HUP INT QUIT
stty -g > "$1/modes_before" 2>/dev/null
shift
"$@"
status=$?
stty -g > "$WORKDIR_STATUS/modes_after" 2>/dev/null
echo $status > "$WORKDIR_STATUS/status"
printf '%s' "$PROMPT_TEXT"
# Stay while the terminal is there, so the pane keeps its screen; after a
# hang-up there is nothing to keep.
if stty -g >/dev/null 2>&1; then exec sleep 600; fi
"""


class Terminal:
    def __init__(self, command, cwd=None, width=80, height=24, env=None):
        self.width = width
        self.height = height
        self._scratch = tempfile.mkdtemp(prefix="trellmap-tty-")
        self._socket = "trellmap-e2e-%d-%d" % (os.getpid(), next(_counter))
        self._session = "e2e"
        environment = {
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self._scratch,
            "WORKDIR_STATUS": self._scratch,
            "PROMPT_TEXT": PROMPT,
        }
        environment.update(sanitizer_options())
        environment.update(env or {})
        inner = ["env", "-i"] + ["%s=%s" % kv for kv in environment.items()]
        inner += ["sh", "-c", _WRAPPER, "wrapper", self._scratch] + [str(c) for c in command]
        shell_line = " ".join(shlex.quote(part) for part in inner)
        self._tmux("new-session", "-d", "-s", self._session, "-x", str(width), "-y", str(height),
                   "-c", str(cwd or os.getcwd()), shell_line,
                   ";", "set-option", "-t", self._session, "remain-on-exit", "on")

    # --- tmux -------------------------------------------------------------

    def _tmux(self, *args, check=True):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        result = subprocess.run(["tmux", "-L", self._socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True, env=environment)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def _display(self, fmt):
        return self._tmux("display-message", "-p", "-t", self._session, fmt).strip()

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self._scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- the screen -------------------------------------------------------

    def screen(self):
        rows = self._tmux("capture-pane", "-p", "-t", self._session).split("\n")
        rows = [r.rstrip() for r in rows[: self.height]]
        return rows + [""] * (self.height - len(rows))

    def text(self):
        return "\n".join(self.screen())

    def cursor(self):
        x, y = self._display("#{cursor_x} #{cursor_y}").split()
        return int(y), int(x)

    def alternate_screen(self):
        return self._display("#{alternate_on}") == "1"

    def wait_for(self, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                raise TimeoutError("screen did not match:\n" + "\n".join(rows))
            time.sleep(0.03)

    def wait_for_text(self, text, timeout=10):
        return self.wait_for(lambda rows: any(text in r for r in rows), timeout)

    def wait_for_row(self, row, text, timeout=10):
        return self.wait_for(lambda rows: rows[row].startswith(text), timeout)

    # --- keys -------------------------------------------------------------

    def send_keys(self, *keys):
        for key in keys:
            self._tmux("send-keys", "-t", self._session, key)

    def send_text(self, text):
        self._tmux("send-keys", "-t", self._session, "-l", text)

    def resize(self, width, height):
        self._tmux("resize-window", "-t", self._session, "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # --- the process ------------------------------------------------------

    def program_pid(self, timeout=10):
        wrapper = int(self._display("#{pane_pid}"))
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open("/proc/%d/task/%d/children" % (wrapper, wrapper)) as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                return int(children[0])
            if time.monotonic() > deadline:
                raise TimeoutError("the command did not start")
            time.sleep(0.02)

    def signal(self, signum):
        os.kill(self.program_pid(), signum)

    def kill_pane(self):
        self._tmux("kill-pane", "-t", self._session, check=False)

    def _read(self, name):
        try:
            with open(os.path.join(self._scratch, name)) as f:
                return f.read().strip()
        except OSError:
            return ""

    def exited(self):
        return self._read("status") != ""

    def wait_exit(self, timeout=10):
        deadline = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > deadline:
                raise TimeoutError("the command did not end:\n" + self.text())
            time.sleep(0.02)
        return int(self._read("status"))

    def modes_before(self):
        return self._read("modes_before")

    def modes_after(self):
        return self._read("modes_after")
