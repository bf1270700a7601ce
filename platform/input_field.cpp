// Placeholder: the input field and its read are being written.
#include "platform/input_field.h"

#include "platform/console.h"

namespace platform {
void GetList::add(Console&, InputField field) { fields_.push_back(std::move(field)); }
void GetList::read(Console&) {}
}  // namespace platform
