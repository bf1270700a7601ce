// The error alert as a modal box drawn over the current screen: the kind and
// number of the error in its frame, the description (';' separates its
// lines), where it happened, and the choices "Abort" and "Ignore". The screen
// under the box comes back when the run goes on.
#pragma once

#include "platform/alert.h"
#include "platform/screen.h"

namespace platform {

class AlertBox final : public AlertHandler {
 public:
  explicit AlertBox(Screen& screen) : screen_(screen) {}

  // A choice is made by its first letter (A or I, either case) or by moving
  // between the choices (Left, Right, Tab, Shift-Tab) and Enter. "Ignore"
  // asks for a confirmation, which "Y" gives; any other key goes back to the
  // choices. On "Abort" the box stays on the screen, so the reason for the
  // end is still readable, and the cursor waits on a blank row below it.
  AlertChoice ask(const RuntimeError& error) override;

 private:
  Screen& screen_;
};

}  // namespace platform
