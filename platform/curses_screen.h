// The face of the screen that people see: the terminal, through ncurses. The
// program stays on the terminal's normal screen (never the alternate one), so
// its last screen is still there after the process has ended, with the
// cursor where the console left it.
//
// The screen is 24 x 80 in the window's top left corner, whatever the
// window's size. It is kept in memory: when the window is made smaller, a
// short notice takes its place, and when the window holds 24 x 80 again the
// kept screen is drawn anew, as it stands by then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_screen.h"
#include "platform/screen.h"

namespace platform {

// What the screen needs of the terminal on standard output and it lacks (a
// terminal at all, TERM naming a known type, cursor addressing, 24 x 80),
// said in one line: "needs ...; ..."; empty when nothing is missing. Writes
// nothing to the terminal.
std::string terminalProblem();

class CursesScreen final : public Screen {
 public:
  // Opens the terminal on standard output, keys from standard input; nullptr
  // (and what is needed and missing in `whyNot`) when terminalProblem()
  // finds something missing or curses cannot drive the terminal.
  static std::unique_ptr<CursesScreen> open(std::string& whyNot);
  ~CursesScreen() override;
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  int rows() const override { return text_.rows(); }
  int cols() const override { return text_.cols(); }
  void put(int row, int col, std::string_view bytes) override;
  void clear() override;
  void clearToEnd(int row, int col) override;
  void scrollUp() override;
  void moveCursor(int row, int col) override;
  int cursorRow() const override { return text_.cursorRow(); }
  int cursorCol() const override { return text_.cursorCol(); }
  std::string rowText(int row) const override { return text_.rowText(row); }
  int readKey() override;
  // Updates the terminal at most every kRefreshGap; a write that comes
  // sooner is shown by the refresher thread when the gap has passed, so the
  // last lines before a long silent stretch do not stay hidden.
  void flush() override;

  // The last state made visible, the keypad put back in its normal mode and
  // the terminal modes restored; the screen stays as it is. Used once, at the
  // end of the process.
  void leave();

  static constexpr std::chrono::milliseconds kRefreshGap{30};
  // How often the refresher looks at the window's size between writes.
  static constexpr std::chrono::milliseconds kWindowPoll{200};

 private:
  using Clock = std::chrono::steady_clock;

  explicit CursesScreen(int ctrlHomeCode);
  void draw(int row, int fromCol, int toCol);
  void markRow(int row);
  void markAllRows();
  // Takes the window's current size; true when the screen was laid out anew.
  bool followWindow();
  // Draws the kept screen, or the notice when the window is too small.
  void showWindow();
  void refreshLocked();
  void refresherLoop();
  void stopRefresher();

  // The bytes as written (Latin-1 and all), for rowText and the cursor; the
  // terminal shows them through draw().
  MemoryScreen text_;
  int ctrlHomeCode_;
  bool keysFromTerminal_;
  bool left_ = false;
  // The window's size that the terminal shows now, and whether it is too
  // small for the screen (then only text_ takes the writes).
  int shownRows_ = 0;
  int shownCols_ = 0;
  bool tooSmall_ = false;

  std::mutex mutex_;  // every ncurses call happens under it
  std::condition_variable wake_;
  Clock::time_point lastRefresh_{};
  bool pending_ = false;
  bool stopping_ = false;
  std::vector<bool> dirtyRows_;  // changed in the text since curses last got them
  std::thread refresher_;
};

// The key code (platform/keys.h) of what ncurses' wget_wch delivered: a
// function key (KEY_...) when `functionKey`, else a character's code point.
// `ctrlHomeCode` is the code ncurses gives Ctrl-Home on this terminal (0 if
// none).
int keyFromCurses(bool functionKey, unsigned code, int ctrlHomeCode);

// How a byte is shown: Latin-1 code points for the printable bytes, '?' for
// control bytes (C0, DEL and C1), which would move the cursor or start a
// terminal control sequence.
unsigned displayCodePoint(unsigned char byte);

}  // namespace platform
