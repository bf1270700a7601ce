// The text channels of the line command: the console, the alternate file
// channel and the printer file channel with its default spool file; and the
// two file operations built beside them, the fixed-width text copy of a table
// and the file append.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/value.h"

namespace platform {

class Console;
class ErrorAlert;
class Tables;

class Channels {
 public:
  Channels(Console& console, ErrorAlert& alert);

  // Opens the default spool file for appending: the first eight characters of
  // the module name, ".", the process number with at least five digits, in
  // the directory that FSOUTPUT names, else the current one. `suppressed`
  // (the -NOSPOOL option) leaves the printer channel without a file.
  void startSpool(std::string_view moduleName, long processId, bool suppressed);

  // The line command: for each destination that is on, its line ending, then
  // the items' display forms with one blank between two items. Every write to
  // a file reaches the operating system at once.
  void line(const std::vector<Value>& items);
  void line(std::string_view text) { line({Value::character(std::string(text))}); }

  void setAlternate(std::string_view name, bool append = false);
  void setAlternateOn(bool on);
  void setPrinter(std::string_view name);
  void setPrinterOn(bool on);
  void setConsoleOn(bool on) { consoleOn_ = on; }

  bool alternateOn() const { return alternateOn_; }
  bool printerOn() const { return printerOn_; }
  bool consoleOn() const { return consoleOn_; }

  // The orderly end: the printer file is closed, the default spool file is
  // opened again and deleted when it is empty.
  void closeDown();

 private:
  Console& console_;
  ErrorAlert& alert_;
  bool consoleOn_ = true;
  bool alternateOn_ = false;
  bool printerOn_ = false;
  File alternate_;
  File printer_;
  std::string spoolPath_;  // empty when suppressed
};

// Writes every record of the current area's table to the text file `target`
// (".txt" added when it has no extension): fields side by side at their full
// widths, each record ending with CR LF. The table ends at its end position.
void copyToText(Tables& tables, Channels& channels, ErrorAlert& alert,
                std::string_view target);

// Copies the bytes of `source` onto the end of `target` in blocks of 4096
// bytes. Fails silently.
void appendFile(std::string_view source, std::string_view target, bool append,
                ErrorAlert& alert);

}  // namespace platform
