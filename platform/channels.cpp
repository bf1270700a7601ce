// Placeholder: the text channels are being written.
#include "platform/channels.h"

#include "platform/console.h"

namespace platform {
Channels::Channels(Console& console, ErrorAlert& alert) : console_(console), alert_(alert) {}
void Channels::startSpool(std::string_view, long, bool) {}
void Channels::line(const std::vector<Value>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ' ';
    text += displayForm(items[i]);
  }
  if (consoleOn_) console_.lineOut(text);
}
void Channels::setAlternate(std::string_view, bool) {}
void Channels::setAlternateOn(bool) {}
void Channels::setPrinter(std::string_view) {}
void Channels::setPrinterOn(bool) {}
void Channels::closeDown() {}
void copyToText(Tables&, Channels&, ErrorAlert&, std::string_view) {}
void appendFile(std::string_view, std::string_view, bool, ErrorAlert&) {}
}  // namespace platform
