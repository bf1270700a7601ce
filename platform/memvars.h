// Memory variables: named values created on first assignment. Names match
// without regard to case on their first 10 characters.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace platform {

class ErrorAlert;

class MemVars {
 public:
  explicit MemVars(ErrorAlert& alert) : alert_(alert) {}

  void assign(std::string_view name, Value value);
  // Makes the variable when there is none, leaving an existing one as it is
  // (a memory file's "no value" record).
  void declare(std::string_view name);
  bool exists(std::string_view name) const;
  // The variable's value; reading a variable that does not exist or has no
  // value shows the error alert, and after Ignore gives NIL.
  Value read(std::string_view name);
  // The value without any report; nullopt when there is none.
  std::optional<Value> peek(std::string_view name) const;
  void releaseAll() { vars_.clear(); }

  // The key under which a name is kept: upper case, cut to 10 characters.
  static std::string keyOf(std::string_view name);

 private:
  ErrorAlert& alert_;
  std::map<std::string, Value> vars_;
};

}  // namespace platform
