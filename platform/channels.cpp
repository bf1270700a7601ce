#include "platform/channels.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/alert.h"
#include "platform/console.h"
#include "platform/io/deletion.h"
#include "platform/numbers.h"

namespace platform {

namespace {

// Each file channel writes its line ending in front of the line's text.
constexpr std::string_view kAlternateEnding = "\n";
constexpr std::string_view kPrinterEnding = "\r\n";
// The printer channel's left margin: blanks written after its line ending.
constexpr int kPrinterLeftMargin = 0;

// The alert's text for a file that could not be opened or written.
std::string fileText(const File& file) {
  return "file '" + file.path() + "';" + systemReason(file.lastErrno());
}

// The printer device names, which keep their name without an extension.
bool isPrinterDevice(std::string_view name) {
  std::string upperName = upper(name);
  if (upperName == "PRN") return true;
  if (upperName.size() != 4) return false;
  std::string_view port = std::string_view(upperName).substr(0, 3);
  return (port == "LPT" || port == "COM") && upperName[3] >= '1' && upperName[3] <= '9';
}

std::string currentDirectory() {
  std::string dir(4096, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr) return ".";
  dir.resize(dir.find('\0'));
  return dir;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

Channels::Channels(Console& console, ErrorAlert& alert) : console_(console), alert_(alert) {}

void Channels::startSpool(std::string_view moduleName, long processId, bool suppressed) {
  closeFile(printer_);
  printerName_.clear();
  spoolPath_.clear();
  spoolWaiting_ = false;
  if (suppressed) return;
  char number[32];
  std::snprintf(number, sizeof number, "%05ld", processId);
  std::string name = std::string(moduleName.substr(0, 8)) + "." + number;
  // An absolute path, so that the close-down finds the file again whatever
  // the current directory is by then.
  std::string dir = currentDirectory();
  if (const char* output = std::getenv("FSOUTPUT"); output && *output)
    dir = output[0] == '/' ? std::string(output) : joinPath(dir, output);
  spoolPath_ = joinPath(dir, name);
  printerName_ = spoolPath_;
  spoolWaiting_ = true;
}

void Channels::line(const std::vector<Value>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ' ';
    text += displayForm(items[i]);
  }
  line(std::string_view(text));
}

void Channels::line(std::string_view text) {
  if (consoleOn_) console_.lineOut(text);
  if (alternateOn_) writeLine(alternate_, kAlternateEnding, 0, text);
  if (printerOn_ && spoolWaiting_) openSpool();
  if (printerOn_) writeLine(printer_, kPrinterEnding, kPrinterLeftMargin, text);
}

// The spool file is made only when a line is written to it, so that a run
// that never writes there leaves no file behind, however it ends. It is
// opened for appending, as when the channel is directed back to it.
void Channels::openSpool() {
  spoolWaiting_ = false;
  openPrinter(File::Mode::Append);
}

// One write(2) per line, so that every line written is in the file even when
// the process ends abruptly afterwards.
void Channels::writeLine(File& file, std::string_view ending, int margin,
                         std::string_view text) {
  if (!file.isOpen()) return;
  std::string bytes;
  bytes.reserve(ending.size() + margin + text.size());
  bytes.append(ending);
  bytes.append(static_cast<std::size_t>(margin), ' ');
  bytes.append(text);
  if (!file.write(bytes.data(), bytes.size())) alert_.raise(err::kWrite, fileText(file));
}

// Hands the file's data to the disk, which switching a channel off
// promises; a failure is reported like a failed write, since lines may be
// lost.
void Channels::syncFile(File& file) {
  if (file.isOpen() && !file.sync()) alert_.raise(err::kWrite, fileText(file));
}

// Every line is with the operating system already, so an abrupt end loses
// none: closing waits for no disk.
void Channels::closeFile(File& file) { file.close(); }

void Channels::setAlternate(std::string_view name, bool append) {
  closeFile(alternate_);
  std::string trimmed = alltrim(name);
  if (trimmed.empty()) {
    alternateOn_ = false;
    return;
  }
  std::string path = withDefaultExtension(trimmed, ".txt");
  File file = File::open(path, append ? File::Mode::Append : File::Mode::Create);
  if (!file.isOpen()) {
    alert_.raise(err::kOpen, fileText(file));
    return;
  }
  alternate_ = std::move(file);
}

void Channels::setAlternateOn(bool on) {
  if (!alternate_.isOpen()) return;
  alternateOn_ = on;
  if (!on) syncFile(alternate_);
}

void Channels::setPrinter(std::string_view name) {
  closeFile(printer_);
  spoolWaiting_ = false;
  std::string trimmed = alltrim(name);
  if (trimmed.empty()) {
    printerName_ = spoolPath_;
    if (spoolPath_.empty()) printerOn_ = false;
    spoolWaiting_ = !spoolPath_.empty();
    return;
  }
  printerName_ = isPrinterDevice(trimmed) ? trimmed : withDefaultExtension(trimmed, ".prn");
  openPrinter(File::Mode::Create);
}

void Channels::openPrinter(File::Mode mode) {
  printer_ = File::open(printerName_, mode);
  if (!printer_.isOpen()) {
    printerOn_ = false;
    alert_.raise(err::kOpen, fileText(printer_));
  }
}

void Channels::setPrinterOn(bool on) {
  if (!on) {
    printerOn_ = false;
    syncFile(printer_);
    return;
  }
  if (!printer_.isOpen() && !spoolWaiting_) {
    printerOn_ = false;
    alert_.raise(err::kOpen, printerName_.empty() ? std::string("default spool file disabled")
                                                  : "file '" + printerName_ + "'");
    return;
  }
  printerOn_ = true;
}

void Channels::closeDown() {
  alternateOn_ = false;
  closeFile(alternate_);
  printerOn_ = false;
  closeFile(printer_);
  printerName_.clear();
  spoolWaiting_ = false;
  // The spool file is the runtime's own: it leaves nothing behind unless the
  // printer channel wrote to it.
  if (!spoolPath_.empty() && fileSize(spoolPath_) == 0) unlinkName(spoolPath_);
}

}  // namespace platform
