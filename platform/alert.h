// The error alert: the one way a run-time failure reaches the user. Every
// failure that the runtime shows goes through ErrorAlert::raise, which asks
// the installed AlertHandler; "Abort" ends the process with exit status 2,
// "Ignore" returns to the caller, which goes on after the failed operation.
// Silent warnings are kept in a list (tests read it) and never shown.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

// Error numbers used by the runtime.
namespace err {
inline constexpr int kNoVariable = 1003;   // variable does not exist / no value
inline constexpr int kRead = 23;           // a read from a file failed
inline constexpr int kWrite = 24;          // a write to a file failed
inline constexpr int kOpen = 101;          // a file cannot be opened
inline constexpr int kAppendLimit = 104;   // the table would pass its size limit
inline constexpr int kCreate = 105;        // a file cannot be created
inline constexpr int kTypeMismatch = 201;
inline constexpr int kOverflow = 205;      // a value too wide for its field
inline constexpr int kNoField = 306;
inline constexpr int kNotNumber = 312;
inline constexpr int kStructure = 313;
inline constexpr int kUnknownType = 317;
inline constexpr int kFieldSize = 320;
inline constexpr int kNoTable = 322;
inline constexpr int kVersion = 326;
inline constexpr int kEofReplace = 334;
inline constexpr int kInUse = 901;
inline constexpr int kIndex = 1201;        // index creation and seek failures
inline constexpr int kRestore = 2005;      // a memory file cannot be restored
}  // namespace err

struct RuntimeError {
  int code = 0;
  std::string description;  // ';' separates the lines of the alert box
  std::string where;        // the statement of the procedure that failed
  bool warning = false;     // shown as "Warning" rather than "Error"
};

enum class AlertChoice { Abort, Ignore };

class AlertHandler {
 public:
  virtual ~AlertHandler() = default;
  virtual AlertChoice ask(const RuntimeError& error) = 0;
};

class ErrorAlert {
 public:
  void setHandler(AlertHandler* handler) { handler_ = handler; }
  AlertHandler* handler() const { return handler_; }

  // Names the statement now running; alerts quote it.
  void setWhere(std::string where) { where_ = std::move(where); }
  const std::string& where() const { return where_; }

  // Shows the alert. Returns when the user chose Ignore; Abort ends the
  // process with exit status 2 and does not return. A warning is shown as
  // "Warning" rather than "Error".
  void raise(int code, std::string description, bool warning = false);
  // A silent warning: recorded, not shown.
  void warn(std::string text) { warnings_.push_back(std::move(text)); }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  AlertHandler* handler_ = nullptr;
  std::string where_;
  std::vector<std::string> warnings_;
};

}  // namespace platform
