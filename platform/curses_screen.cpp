#include "platform/curses_screen.h"

// Function-like macros such as clear() and refresh() would rewrite the member
// functions of the same names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/keys.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int kEscapeDelayMs = 25;
// A read interrupted this many times in a row counts as a lost terminal.
constexpr int kMaxInterruptedReads = 100;

bool isCapability(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1); }

// ncurses switches xterm-like terminals to the alternate screen when it
// starts and back when it ends, which would take the program's last screen
// away. It has already queued the switch by now: let it out, switch back at
// once, and empty both capabilities in place so that no later ncurses call
// (the Ctrl-Z suspend and resume) switches again.
void stayOnNormalScreen() {
  char* enter = tigetstr("smcup");
  char* exit = tigetstr("rmcup");
  wrefresh(stdscr);
  if (isCapability(exit)) {
    std::size_t n = std::strlen(exit);
    if (::write(STDOUT_FILENO, exit, n) < 0) {
      // The terminal went away; the first read will notice.
    }
    exit[0] = '\0';
  }
  if (isCapability(enter)) enter[0] = '\0';
  // The first clear happened on the alternate screen: clear again.
  clearok(curscr, TRUE);
}

// Ctrl-C reaches the program as a character while the screen is up; the
// quit, suspend and other signal keys stay on.
void interruptKeyOff(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;
  modes.c_cc[VINTR] = _POSIX_VDISABLE;
  ::tcsetattr(fd, TCSANOW, &modes);
  def_prog_mode();  // ncurses restores these modes after a suspend
}

// The key code ncurses gives Ctrl-Home, from the terminfo extended key name.
int ctrlHomeCode() {
  const char* sequence = tigetstr("kHOM5");
  if (!isCapability(sequence) || sequence[0] == '\0') return 0;
  int code = key_defined(sequence);
  return code > 0 ? code : 0;
}

// Home and End have several sequences among the terminals that call
// themselves xterm (tmux and screen send the VT220 ones): each that the
// terminal description leaves unbound is taught to ncurses.
void bindHomeAndEnd() {
  static const struct {
    const char* sequence;
    int code;
  } kSequences[] = {
      {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME}, {"\033[H", KEY_HOME}, {"\033OH", KEY_HOME},
      {"\033[4~", KEY_END},  {"\033[8~", KEY_END},  {"\033[F", KEY_END},  {"\033OF", KEY_END},
  };
  for (const auto& s : kSequences)
    if (key_defined(s.sequence) == 0) define_key(s.sequence, s.code);
}

}  // namespace

unsigned displayCodePoint(unsigned char byte) {
  if (byte < 32 || (byte >= 127 && byte < 160)) return '?';
  return byte;
}

int keyFromCurses(bool functionKey, unsigned code, int ctrlHomeCode) {
  if (!functionKey) {
    switch (code) {
      case 10: case 13: return key::kEnter;
      case 27: return key::kEsc;
      case 9: return key::kTab;
      case 8: case 127: return key::kBackspace;
      case 3: return key::kCtrlC;
      case 23: return key::kCtrlW;
      default: return code >= 32 && code <= 255 ? static_cast<int>(code) : key::kOther;
    }
  }
  if (ctrlHomeCode > 0 && code == static_cast<unsigned>(ctrlHomeCode)) return key::kCtrlHome;
  switch (code) {
    case KEY_ENTER: return key::kEnter;
    case KEY_UP: return key::kUp;
    case KEY_DOWN: return key::kDown;
    case KEY_LEFT: return key::kLeft;
    case KEY_RIGHT: return key::kRight;
    case KEY_HOME: case KEY_A1: return key::kHome;
    case KEY_END: case KEY_C1: return key::kEnd;
    case KEY_PPAGE: case KEY_A3: return key::kPgUp;
    case KEY_NPAGE: case KEY_C3: return key::kPgDn;
    case KEY_BTAB: return key::kShiftTab;
    case KEY_BACKSPACE: return key::kBackspace;
    case KEY_DC: return key::kDel;
    case KEY_IC: return key::kIns;
    case KEY_F(1): return key::kF1;
    default: return key::kOther;
  }
}

std::unique_ptr<CursesScreen> CursesScreen::open(std::string& whyNot) {
  // Only the character type: numbers keep the "C" forms of their text.
  std::setlocale(LC_CTYPE, "");
  const int ttyFd = STDOUT_FILENO;
  std::string problem = terminalProblem();
  if (problem.empty()) {
    keepTerminalModes(ttyFd);
    // terminalProblem() has seen TERM set.
    if (newterm(nullptr, stdout, stdin) == nullptr)
      problem = std::string("needs a terminal that curses can drive; TERM=") + std::getenv("TERM") +
                " is not one";
  }
  if (!problem.empty()) {
    whyNot = problem;
    return nullptr;
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  bindHomeAndEnd();
  set_escdelay(kEscapeDelayMs);
  interruptKeyOff(ttyFd);
  stayOnNormalScreen();
  return std::unique_ptr<CursesScreen>(new CursesScreen(ctrlHomeCode()));
}

CursesScreen::CursesScreen(int ctrlHomeCode)
    : text_(kScreenRows, kScreenCols),
      ctrlHomeCode_(ctrlHomeCode),
      keysFromTerminal_(::isatty(STDIN_FILENO) != 0),
      dirtyRows_(static_cast<std::size_t>(kScreenRows), false) {
  showWindow();
  refresher_ = std::thread([this] { refresherLoop(); });
}

CursesScreen::~CursesScreen() { leave(); }

// Shows columns [fromCol, toCol) of a row as the text holds them. Each byte
// goes to curses as the character of its Latin-1 code point: with a UTF-8
// locale the terminal gets that character's UTF-8 form, with a single-byte
// locale (or none) the byte as it is.
void CursesScreen::draw(int row, int fromCol, int toCol) {
  if (tooSmall_) return;
  std::wstring wide;
  for (char c : text_.rowText(row).substr(fromCol, toCol - fromCol))
    wide.push_back(static_cast<wchar_t>(displayCodePoint(static_cast<unsigned char>(c))));
  mvwaddnwstr(stdscr, row, fromCol, wide.c_str(), static_cast<int>(wide.size()));
}

// The writes change the text alone and mark their rows; curses gets the
// rows that changed when the terminal is next updated. A stream of lines
// (a network file echoed on the console) thus costs curses one screenful
// per update, not every row that scrolls past in between.
void CursesScreen::markRow(int row) {
  if (row >= 0 && row < rows()) dirtyRows_[static_cast<std::size_t>(row)] = true;
}

void CursesScreen::markAllRows() { std::fill(dirtyRows_.begin(), dirtyRows_.end(), true); }

void CursesScreen::put(int row, int col, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  text_.put(row, col, bytes);
  if (col < cols() && !bytes.empty()) markRow(row);
}

void CursesScreen::clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
  markAllRows();
}

void CursesScreen::clearToEnd(int row, int col) {
  std::lock_guard lock(mutex_);
  text_.clearToEnd(row, col);
  markRow(row);
}

// Every row moves; curses finds the scroll when it compares the rows with
// what the terminal shows.
void CursesScreen::scrollUp() {
  std::lock_guard lock(mutex_);
  text_.scrollUp();
  markAllRows();
}

void CursesScreen::moveCursor(int row, int col) {
  std::lock_guard lock(mutex_);
  text_.moveCursor(row, col);
}

// ncurses notices a new window size only inside a key read or a refresh, and
// then keeps what fits of the old picture; the screen is laid out anew from
// text_ instead. The refresher asks between writes too, so that the screen
// of a long silent phase comes back as soon as the window is large enough.
bool CursesScreen::followWindow() {
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0 &&
      is_term_resized(window.ws_row, window.ws_col))
    resize_term(window.ws_row, window.ws_col);
  if (LINES == shownRows_ && COLS == shownCols_) return false;
  showWindow();
  return true;
}

void CursesScreen::showWindow() {
  shownRows_ = LINES;
  shownCols_ = COLS;
  tooSmall_ = LINES < rows() || COLS < cols();
  werase(stdscr);
  if (tooSmall_) {
    const std::string size = std::to_string(cols()) + " x " + std::to_string(rows());
    const std::string notice[] = {"The window is smaller than " + size + ".",
                                  "The screen comes back when it is " + size,
                                  "again; the run goes on meanwhile."};
    for (int r = 0; r < 3 && r < LINES; ++r) mvwaddnstr(stdscr, r, 0, notice[r].c_str(), COLS);
  } else {
    for (int r = 0; r < rows(); ++r) draw(r, 0, cols());
    std::fill(dirtyRows_.begin(), dirtyRows_.end(), false);
  }
  // What the terminal shows after a resize is not known: all of it anew.
  clearok(curscr, TRUE);
}

void CursesScreen::refreshLocked() {
  followWindow();
  if (tooSmall_) {
    // The changed rows wait, marked, until the window is large enough.
    wmove(stdscr, std::min(3, LINES - 1), 0);
  } else {
    for (int row = 0; row < rows(); ++row) {
      if (!dirtyRows_[static_cast<std::size_t>(row)]) continue;
      draw(row, 0, cols());
      dirtyRows_[static_cast<std::size_t>(row)] = false;
    }
    wmove(stdscr, std::clamp(cursorRow(), 0, rows() - 1), std::clamp(cursorCol(), 0, cols() - 1));
  }
  wrefresh(stdscr);
  lastRefresh_ = Clock::now();
  pending_ = false;
}

void CursesScreen::flush() {
  std::lock_guard lock(mutex_);
  if (left_) return;
  if (Clock::now() - lastRefresh_ >= kRefreshGap) {
    refreshLocked();
  } else if (!pending_) {
    pending_ = true;
    wake_.notify_one();
  }
}

void CursesScreen::refresherLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!pending_) {
      if (wake_.wait_for(lock, kWindowPoll) == std::cv_status::timeout && !stopping_ &&
          followWindow())
        refreshLocked();
      continue;
    }
    const Clock::time_point due = lastRefresh_ + kRefreshGap;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    refreshLocked();
  }
}

void CursesScreen::stopRefresher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (refresher_.joinable()) refresher_.join();
}

int CursesScreen::readKey() {
  std::lock_guard lock(mutex_);
  if (left_) return key::kEndOfInput;
  refreshLocked();
  int interrupted = 0;
  for (;;) {
    wint_t code = 0;
    errno = 0;  // an end of file leaves errno alone
    int status = wget_wch(stdscr, &code);
    if (status == ERR) {
      if (errno == EINTR && ++interrupted < kMaxInterruptedReads) continue;
      setEndReason(keysFromTerminal_ ? "the terminal was closed"
                                     : "standard input ended while waiting for a key");
      return key::kEndOfInput;
    }
    interrupted = 0;
    if (status == KEY_CODE_YES && code == KEY_RESIZE) {
      refreshLocked();
      continue;
    }
    return keyFromCurses(status == KEY_CODE_YES, static_cast<unsigned>(code), ctrlHomeCode_);
  }
}

void CursesScreen::leave() {
  stopRefresher();
  std::lock_guard lock(mutex_);
  if (left_) return;
  left_ = true;
  refreshLocked();
  if (tooSmall_) {
    // The last screen stays in the terminal: what fits of it, not the notice.
    tooSmall_ = false;
    werase(stdscr);
    for (int r = 0; r < std::min(rows(), LINES); ++r) draw(r, 0, std::min(cols(), COLS));
    wmove(stdscr, std::min(cursorRow(), LINES - 1), std::min(cursorCol(), COLS - 1));
    wrefresh(stdscr);
  }
  keypad(stdscr, FALSE);
  restoreTerminal();
}

}  // namespace platform
