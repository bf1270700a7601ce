// The ends of the process. Three ways lead out: the normal end (status 0),
// Abort in the error alert (2), and the break signals, the CPU time limit or
// a lost terminal (3).
// All of them give the terminal back through restoreTerminal(), the one place
// that knows the modes the shell had.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// The name that starts every line the process writes on standard error
// ("trellmap: ...").
void setProcessName(std::string_view name);

// Why the next endProcess() ends the run, when the screen will not say so
// (standard input ended, the terminal was closed): written on standard error
// as "<name>: <why>; exit status <status>" once the screen has been left.
void setEndReason(std::string_view why);

// Ends the process: runs the exit hook (tests install one that unwinds), then
// the screen's leave action, then writes the end reason if one was set, then
// _exit(status): no file is closed or written any more.
using ExitHook = std::function<void(int status)>;
void setExitHook(ExitHook hook);
[[noreturn]] void endProcess(int status);

// What an orderly end (endProcess) does to the screen before the process
// ends: show its last state and give the terminal back.
void setScreenLeave(std::function<void()> leave);

// Keeps the terminal modes of `fd` as they are now, before a screen changes
// them; restoreTerminal() puts them back. Only async-signal-safe calls are
// used there, so the break handlers may call it.
void keepTerminalModes(int fd);
void restoreTerminal();

// A failure that nothing handled: an exception that reached the process
// entry, or std::terminate (an exception that left a thread or a noexcept
// function). The terminal is given back first, then one line naming the
// failure goes to stderr, and the process ends with status 2, as after Abort
// in the error alert: the run stopped on a failure and wrote nothing more.
// `leaveScreen`: the stack was unwound, so the screen may show its last
// state as at an orderly end; after std::terminate it is not touched, since
// a lock of the screen may still be held.
[[noreturn]] void endByFailure(const char* what, bool leaveScreen);
// Makes std::terminate end the process as endByFailure does, naming the
// process (setProcessName) in the line on stderr.
void endFailuresCleanly();

// SIGINT (from outside: the interrupt key is off while the screen is up),
// SIGQUIT, SIGTERM, SIGHUP and SIGXCPU (the CPU time limit was reached) end
// the process at once with exit status 3: the terminal modes are restored,
// one line on standard error names the signal, and nothing more is written
// anywhere.
void installBreakHandling();

// A write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG like any
// other failed write, so that the error alert names the file, instead of
// SIGXFSZ ending the process without a word.
void ignoreFileSizeSignal();

// Files of the run's own that no end of the process may leave behind (a
// file made ahead under a temporary name): every end removes them, the
// break handlers too, before anything else. A place is taken for the name
// before the file is made, so that no file is made that no end would
// remove: reserveEndRemoval returns it, or -1 when every place is taken
// (the caller then does without the file); once the file is made,
// removeAtEveryEnd(place). keepAtEnd(place) gives the place up: the file
// was not made, or is no longer the run's to remove.
int reserveEndRemoval(std::string_view path);
void removeAtEveryEnd(int place);
void keepAtEnd(int place);

// While one lives, the break signals wait, and end the process as soon as
// it goes. For the few steps whose files must never be seen half made (a
// new table file and its header): made whole first, then the break.
class DeferBreaks {
 public:
  DeferBreaks();
  ~DeferBreaks();
  DeferBreaks(const DeferBreaks&) = delete;
  DeferBreaks& operator=(const DeferBreaks&) = delete;
};

}  // namespace platform
