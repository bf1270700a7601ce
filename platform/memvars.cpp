/*
 * Keeps every variable in one map under keyOf(name), so "Customer_Name" and "CUSTOMER_N" share the
 * key "CUSTOMER_N" and name the same variable.
 */
#include "platform/memvars.h"

#include "platform/alert.h"

namespace platform {

std::string MemVars::keyOf(std::string_view name) {
  return upper(name.substr(0, 10));
}

void MemVars::assign(std::string_view name, Value value) {
  vars_[keyOf(name)] = std::move(value);
}

void MemVars::declare(std::string_view name) { vars_.try_emplace(keyOf(name)); }

bool MemVars::exists(std::string_view name) const {
  return vars_.count(keyOf(name)) != 0;
}

std::optional<Value> MemVars::peek(std::string_view name) const {
  auto it = vars_.find(keyOf(name));
  // A variable whose value is Nil exists, yet peek and read treat it as having no value.
  if (it == vars_.end() || it->second.kind == Kind::Nil) return std::nullopt;
  return it->second;
}

Value MemVars::read(std::string_view name) {
  if (auto value = peek(name)) return *value;
  alert_.raise(err::kNoVariable,
               "variable does not exist or has no value;" + std::string(name));
  return Value::nil();
}

}  // namespace platform
