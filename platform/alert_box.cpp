#include "platform/alert_box.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"

namespace platform {

namespace {

constexpr int kMinInnerWidth = 40;
constexpr int kPadding = 2;  // blanks between the frame and the text
constexpr std::string_view kConfirmation = "Ignore the error and go on? (Y/N)";

// The text lines of the box: the description's lines, then where the error
// happened. Lines wider than the box are wrapped.
std::vector<std::string> bodyLines(const RuntimeError& error, std::size_t width) {
  std::vector<std::string> lines;
  auto add = [&](std::string_view line) {
    do {
      lines.emplace_back(line.substr(0, width));
      line.remove_prefix(std::min(width, line.size()));
    } while (!line.empty());
  };
  std::string_view description = error.description;
  for (;;) {
    std::size_t semicolon = description.find(';');
    add(description.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    description.remove_prefix(semicolon + 1);
  }
  if (!error.where.empty()) {
    lines.emplace_back();
    add("at " + error.where);
  }
  return lines;
}

class Box {
 public:
  Box(Screen& screen, const RuntimeError& error) : screen_(screen) {
    title_ = std::string(" ") + (error.warning ? "Warning" : "Error") + " " +
             std::to_string(error.code) + " ";
    const int maxInner = std::max(1, screen.cols() - 2 - 2 * kPadding);
    // Wrapped at the widest inner width: the box then takes the width of its
    // longest line, and no line wraps differently within it.
    lines_ = bodyLines(error, maxInner);
    std::size_t longest = std::max(kConfirmation.size(), title_.size());
    for (const auto& line : lines_) longest = std::max(longest, line.size());
    inner_ = std::clamp(static_cast<int>(longest), std::min(kMinInnerWidth, maxInner), maxInner);
    // Frame, blank, body, blank, choices, frame; the row below stays free.
    const int maxBody = std::max(0, screen.rows() - 6 - 1);
    if (static_cast<int>(lines_.size()) > maxBody) lines_.resize(maxBody);
    width_ = inner_ + 2 + 2 * kPadding;
    height_ = static_cast<int>(lines_.size()) + 5;
    top_ = std::max(0, (screen.rows() - height_) / 2);
    left_ = std::max(0, (screen.cols() - width_) / 2);
  }

  int bottom() const { return top_ + height_ - 1; }
  int top() const { return top_; }

  void draw() {
    std::string frame = border();
    if (static_cast<int>(title_.size()) <= width_ - 4)
      frame.replace((width_ - title_.size()) / 2, title_.size(), title_);
    screen_.put(top_, left_, frame);
    for (int r = 1; r < height_ - 1; ++r) row(r, "");
    for (std::size_t i = 0; i < lines_.size(); ++i) row(2 + static_cast<int>(i), lines_[i]);
    screen_.put(bottom(), left_, border());
  }

  // The choices, the selected one in brackets, the cursor on it.
  void showChoices(AlertChoice selected) {
    const bool abort = selected == AlertChoice::Abort;
    std::string text = std::string(abort ? "[ Abort ]" : "  Abort  ") + "      " +
                       (abort ? "  Ignore  " : "[ Ignore ]");
    int col = centre(text);
    int cursorCol = col + (abort ? 2 : 15 + 2);
    screen_.moveCursor(choicesRow(), cursorCol);
    screen_.flush();
  }

  void showConfirmation() {
    int col = centre(std::string(kConfirmation));
    screen_.moveCursor(choicesRow(), col + static_cast<int>(kConfirmation.size()) - 1);
    screen_.flush();
  }

 private:
  int choicesRow() const { return bottom() - 1; }

  // Writes the text centred on the choices row; returns its first column.
  int centre(const std::string& text) {
    row(height_ - 2, "");
    int col = left_ + 1 + std::max(0, (width_ - 2 - static_cast<int>(text.size())) / 2);
    screen_.put(choicesRow(), col, text);
    return col;
  }

  // The top and bottom edge of the frame.
  std::string border() const {
    std::string line(width_, '-');
    line.front() = '+';
    line.back() = '+';
    return line;
  }

  // One inner row of the box: the frame's sides and the text, blank-padded.
  // Built in place: GCC 12 mistakes a literal joined to a temporary string
  // for an overlapping copy (-Wrestrict).
  void row(int r, std::string_view text) {
    std::string line(width_, ' ');
    line.front() = '|';
    line.back() = '|';
    const std::size_t room = width_ - 2 - kPadding;
    line.replace(1 + kPadding, std::min(text.size(), room), text.substr(0, room));
    screen_.put(top_ + r, left_, line);
  }

  Screen& screen_;
  std::string title_;
  std::vector<std::string> lines_;
  int inner_ = 0;
  int width_ = 0;
  int height_ = 0;
  int top_ = 0;
  int left_ = 0;
};

// Waits for the confirmation of "Ignore": true for Y.
bool confirmed(Screen& screen, Box& box) {
  box.showConfirmation();
  int k = readKeyOrEnd(screen);
  return k == 'Y' || k == 'y';
}

}  // namespace

AlertChoice AlertBox::ask(const RuntimeError& error) {
  Box box(screen_, error);
  std::vector<std::string> under;
  for (int r = box.top(); r <= box.bottom(); ++r) under.push_back(screen_.rowText(r));
  const int cursorRow = screen_.cursorRow();
  const int cursorCol = screen_.cursorCol();

  box.draw();
  AlertChoice selected = AlertChoice::Abort;
  for (;;) {
    box.showChoices(selected);
    int k = readKeyOrEnd(screen_);
    std::optional<AlertChoice> chosen;
    if (k == 'A' || k == 'a') chosen = AlertChoice::Abort;
    if (k == 'I' || k == 'i') chosen = AlertChoice::Ignore;
    if (k == key::kEnter) chosen = selected;
    if (k == key::kLeft || k == key::kRight || k == key::kTab || k == key::kShiftTab)
      selected = selected == AlertChoice::Abort ? AlertChoice::Ignore : AlertChoice::Abort;
    if (chosen == AlertChoice::Abort) {
      const int below = box.bottom() + 1;
      screen_.clearToEnd(below, 0);
      screen_.moveCursor(below, 0);
      screen_.flush();
      return AlertChoice::Abort;
    }
    if (chosen == AlertChoice::Ignore) {
      selected = AlertChoice::Ignore;
      if (confirmed(screen_, box)) break;
    }
  }
  for (int r = box.top(); r <= box.bottom(); ++r) screen_.put(r, 0, under[r - box.top()]);
  screen_.moveCursor(cursorRow, cursorCol);
  screen_.flush();
  return AlertChoice::Ignore;
}

}  // namespace platform
