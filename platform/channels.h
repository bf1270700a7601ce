// The text channels of the line command: the console, the alternate file
// channel and the printer file channel with its default spool file; and the
// two file operations built beside them, the fixed-width text copy of a table
// and the file append.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/file.h"
#include "platform/value.h"

namespace platform {

class Console;
class ErrorAlert;
class MadeAhead;
class Tables;

class Channels {
 public:
  Channels(Console& console, ErrorAlert& alert);

  // Names the default spool file as the printer channel's file: the first
  // eight characters of the module name, ".", the process number with at
  // least five digits, in the directory that FSOUTPUT names, else the current
  // one. The file is made (for appending) only when a line is written to it.
  // `suppressed` (the -NOSPOOL option) leaves the printer channel without a
  // file.
  void startSpool(std::string_view moduleName, long processId, bool suppressed);

  // The line command: for each destination that is on, its line ending, then
  // the items' display forms with one blank between two items. Every write to
  // a file reaches the operating system at once.
  void line(const std::vector<Value>& items);
  void line(std::string_view text);  // one text item

  // Closes the channel's file and directs the channel to `name` (blanks
  // trimmed, ".txt" added without an extension), made anew unless `append`.
  // An empty name switches the channel off and leaves it without a file; a
  // file that cannot be opened brings the alert and leaves it without one.
  // Naming a file never changes the switch.
  void setAlternate(std::string_view name, bool append = false);
  // Does nothing while the channel has no file; switching off hands the
  // file's data to the disk.
  void setAlternateOn(bool on);
  // Closes the channel's file and makes `name` anew (blanks trimmed, ".prn"
  // added without an extension except for the device names PRN, LPT1-9 and
  // COM1-9). An empty name directs the channel to the default spool file
  // again, for appending, or, without one, switches the channel off. A file
  // that cannot be opened brings the alert and switches the channel off. The
  // switch is otherwise unchanged, so the channel can be switched on before
  // its file is named.
  void setPrinter(std::string_view name);
  // Switching on without a file (neither a named one nor the spool file)
  // brings the alert and leaves the channel off; switching off hands the
  // file's data to the disk and keeps it open.
  void setPrinterOn(bool on);
  void setConsoleOn(bool on) { consoleOn_ = on; }

  bool alternateOn() const { return alternateOn_; }
  bool printerOn() const { return printerOn_; }
  bool consoleOn() const { return consoleOn_; }
  // The default spool file's path; empty when it was suppressed. The file
  // exists only once a line was written to it.
  const std::string& spoolPath() const { return spoolPath_; }

  // The orderly end: both channel files are closed and the default spool
  // file is deleted when it is empty.
  void closeDown();

 private:
  void writeLine(File& file, std::string_view ending, int margin, std::string_view text);
  void syncFile(File& file);
  void closeFile(File& file);
  void openPrinter(File::Mode mode);
  void openSpool();

  Console& console_;
  ErrorAlert& alert_;
  bool consoleOn_ = true;
  bool alternateOn_ = false;
  bool printerOn_ = false;
  File alternate_;
  File printer_;
  std::string spoolPath_;    // empty when suppressed
  std::string printerName_;  // the printer channel's file, opened or tried
  bool spoolWaiting_ = false;  // the channel's file is the spool file, not made yet
};

// The records of a table of numeric fields, as the caller knows them to
// be: record r (from 0) holds cellValue[i] in field cellField[i] (from 1,
// ascending) for i from rowStart[r] to rowStart[r + 1], and 0 in every other
// field.
struct NumberRows {
  std::span<const std::uint32_t> rowStart;  // one more than the records
  std::span<const std::uint16_t> cellField;
  std::span<const double> cellValue;
};

// Writes every record of the current area's table to the text file `target`
// (".txt" added when it has no extension): fields side by side at their full
// widths, memo fields left out, each record ending with CR LF. The console
// and the printer channel are off meanwhile. The file is written whole and
// closed when this returns; the table ends at its end position. With `known`
// rows that fit the table, the lines are made from them and the table is not
// read. With `beside`, every byte also goes after what that file holds.
// True when every line reached the file.
bool copyToText(Tables& tables, Channels& channels, ErrorAlert& alert,
                std::string_view target, const NumberRows* known = nullptr,
                MadeAhead* beside = nullptr);

// Copies the bytes of `source` onto the end of `target` (onto an emptied
// target without `append`). Does nothing when both
// name the same file. A file that cannot be opened, a failed read or a block
// not written whole stops the copy and brings the alert with the file's name
// and the system's reason; after Ignore the target keeps what was written.
void appendFile(std::string_view source, std::string_view target, bool append,
                ErrorAlert& alert);

}  // namespace platform
