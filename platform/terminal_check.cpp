// Whether the terminal on standard output can show the screen, asked of
// terminfo before curses starts, so that a terminal that cannot is told so
// without a byte written to it. Apart from curses_screen.cpp because term.h
// defines capability names (lines, columns, ...) as macros.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/curses_screen.h"

namespace platform {

std::string terminalProblem() {
  if (!::isatty(STDOUT_FILENO)) return "needs a terminal; standard output is not one";
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return "needs TERM to name the terminal's type; TERM is not set";
  const std::string named = std::string("TERM=") + type;
  int found = 0;
  if (setupterm(type, STDOUT_FILENO, &found) != OK)
    return "needs a terminal type that terminfo knows; " + named + " is unknown";
  std::string problem;
  const char* cursorAddress = tigetstr("cup");
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<char*>(-1) ||
      *cursorAddress == '\0') {
    problem = "needs a terminal that can move the cursor; " + named + " cannot";
  } else if (LINES < kScreenRows || COLS < kScreenCols) {
    // setupterm has taken the window's size, as curses will.
    problem = "needs a terminal of at least " + std::to_string(kScreenCols) + " x " +
              std::to_string(kScreenRows) + "; this one is " + std::to_string(COLS) + " x " +
              std::to_string(LINES);
  }
  del_curterm(cur_term);
  return problem;
}

}  // namespace platform
