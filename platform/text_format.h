// printf-style formatting into a std::string, for the texts of the error
// alert, whose figures can be of any length.
#pragma once

#include <string>

namespace platform {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
