// The runtime that a module runs on: its start-up record, the choice of the
// start procedure, the leading options, and the state of one process (work
// areas, memory variables, console, text channels, decimals setting). A
// module's procedures reach everything through a Runtime.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/channels.h"
#include "platform/console.h"
#include "platform/input_field.h"
#include "platform/memvars.h"
#include "platform/table.h"

namespace platform {

class Runtime;

using Procedure = std::function<void(Runtime& rt, const std::vector<std::string>& args)>;

enum class ScreenMode { Graphical = 1, TextScreen = 2, Basic = 4, All = 7 };

// The record that a module hands over before anything runs.
struct StartupRecord {
  std::string startProcedure;   // empty: none named
  std::string mainName;
  ScreenMode screenMode = ScreenMode::TextScreen;
  std::string homeDirectory;    // at most 255 characters
  std::string moduleName;       // start name, else main name, cut to 10
  std::string textInitialiser;  // "_tInitIo"
};

struct Module {
  StartupRecord record;
  std::map<std::string, Procedure> procedures;
  // The files that the module writes under temporary names of the
  // process's own (temporaryName in io/leftovers.h, with the module name)
  // before giving them their real names: a run removes what a killed run
  // left in the folder under those names.
  std::vector<std::string> temporaryFiles;
  // The screen initialisers, one per mode combination; 0 is success.
  std::function<int(const std::vector<std::string>&)> initAll, initGraphical,
      initText, initBasic;
};

// The start procedure's name: the record's start procedure when it is not
// empty, else "main" when the module has it, else "start", else the main name.
std::string chooseStartProcedure(const Module& module);

// The module name of a start-up record: the start procedure name when it is
// not empty, else the main name, cut to 10 characters.
std::string moduleNameOf(const std::string& startProcedure, const std::string& mainName);

// The runtime's text-screen initialisation, which a module's text-screen
// initialiser calls: opens the terminal as the console's screen. 0 on
// success, -1 when there is no terminal that curses can drive.
int initTextScreen(const std::vector<std::string>& args);

struct Options {
  bool noSpool = false;                // -NOSPOOL
  std::vector<std::string> arguments;  // what the procedure receives
};
// Takes the runtime's own leading options off the command line.
Options parseOptions(int argc, const char* const* argv);

class Runtime {
 public:
  Runtime(Screen& screen, AlertHandler* alertHandler);

  ErrorAlert alert;
  Console console;
  MemVars vars;
  Tables tables;
  Channels channels;
  GetList getList;
  int decimals = 2;

  // Clear all: close every table, release every variable, drop the input
  // fields, switch the alternate channel off and close its file.
  void clearAll();
};

// Runs a module on a screen: the start-up steps, the start procedure and the
// orderly close-down. Returns the exit status (0). Abort and the break end
// the process through endProcess().
int runModule(const Module& module, Screen& screen, AlertHandler* alertHandler,
              const Options& options, long processId);

// The process entry: takes the options, takes the folder's lock and removes
// what a killed run left there, installs the break handling, has the
// module's screen initialiser open the terminal, runs the module on it with
// the alert box as the error alert, and ends the process with the status.
// Never returns.
[[noreturn]] void runProcess(const Module& module, int argc, const char* const* argv);

}  // namespace platform
