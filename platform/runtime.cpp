#include "platform/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "platform/alert_box.h"
#include "platform/curses_screen.h"
#include "platform/io/file.h"
#include "platform/io/leftovers.h"
#include "platform/io/written_marks.h"
#include "platform/process.h"

namespace platform {

std::string moduleNameOf(const std::string& startProcedure, const std::string& mainName) {
  return (startProcedure.empty() ? mainName : startProcedure).substr(0, 10);
}

std::string chooseStartProcedure(const Module& module) {
  if (!module.record.startProcedure.empty()) return module.record.startProcedure;
  if (module.procedures.count("main")) return "main";
  if (module.procedures.count("start")) return "start";
  return module.record.mainName;
}

Options parseOptions(int argc, const char* const* argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (upper(arg) == "-NOSPOOL") {
      options.noSpool = true;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  return options;
}

Runtime::Runtime(Screen& screen, AlertHandler* alertHandler)
    : console(screen), vars(alert), tables(alert), channels(console, alert) {
  alert.setHandler(alertHandler);
}

void Runtime::clearAll() {
  tables.closeAll();
  vars.releaseAll();
  getList.clear();
  channels.setAlternateOn(false);
  channels.setAlternate("");
}

int runModule(const Module& module, Screen& screen, AlertHandler* alertHandler,
              const Options& options, long processId) {
  forgetMadeOutputs();
  Runtime rt(screen, alertHandler);
  rt.channels.startSpool(module.record.moduleName, processId, options.noSpool);
  auto it = module.procedures.find(chooseStartProcedure(module));
  if (it != module.procedures.end()) it->second(rt, options.arguments);

  // The orderly close-down. There are no exit procedures; every file other
  // than the tables writes through at once, so closing the tables (with their
  // indexes) leaves nothing buffered.
  rt.tables.closeAll();
  rt.console.lineOut("");
  rt.channels.closeDown();
  screen.flush();
  return 0;
}

namespace {

std::unique_ptr<CursesScreen>& textScreen() {
  static std::unique_ptr<CursesScreen> screen;
  return screen;
}

std::string& textScreenFailure() {
  static std::string why;
  return why;
}

const std::function<int(const std::vector<std::string>&)>& screenInitialiser(const Module& module) {
  switch (module.record.screenMode) {
    case ScreenMode::Graphical: return module.initGraphical;
    case ScreenMode::TextScreen: return module.initText;
    case ScreenMode::Basic: return module.initBasic;
    case ScreenMode::All: break;
  }
  return module.initAll;
}

// One run per folder: a second run there would read and write the same
// tables. The lock is taken on the directory itself, so that it makes no
// file, and is held until the process ends (the descriptor stays open).
enum class FolderLock {
  Held,
  Busy,      // another process holds it
  NotTaken,  // the folder cannot be opened or locked: the run itself fails there
};

FolderLock lockFolder() {
  static auto* folder = new File(File::open(".", File::Mode::Folder, {.exclusive = true}));
  if (folder->isOpen()) return FolderLock::Held;
  return folder->lastErrno() == EWOULDBLOCK ? FolderLock::Busy : FolderLock::NotTaken;
}

}  // namespace

int initTextScreen(const std::vector<std::string>&) {
  if (textScreen()) return 0;
  textScreen() = CursesScreen::open(textScreenFailure());
  if (!textScreen()) return -1;
  setScreenLeave([] { textScreen()->leave(); });
  return 0;
}

void runProcess(const Module& module, int argc, const char* const* argv) try {
  setProcessName(module.record.moduleName);
  endFailuresCleanly();
  Options options = parseOptions(argc, argv);
  const FolderLock lock = lockFolder();
  if (lock == FolderLock::Busy) {
    std::fprintf(stderr, "%s: another %s is running in this folder\n",
                 module.record.moduleName.c_str(), module.record.moduleName.c_str());
    endProcess(1);
  }
  if (lock == FolderLock::Held) removeLeftovers(module.record.moduleName, module.temporaryFiles);
  installBreakHandling();
  ignoreFileSizeSignal();
  const auto& initialise = screenInitialiser(module);
  if (!initialise || initialise(options.arguments) != 0 || !textScreen()) {
    std::string why = textScreenFailure().empty()
                          ? "cannot open the console: no screen mode could be started"
                          : textScreenFailure();
    std::fprintf(stderr, "%s: %s\n", module.record.moduleName.c_str(), why.c_str());
    endProcess(1);
  }
  AlertBox alertBox(*textScreen());
  endProcess(runModule(module, *textScreen(), &alertBox, options, static_cast<long>(::getpid())));
} catch (const std::exception& failure) {
  endByFailure(failure.what(), /*leaveScreen=*/true);
} catch (...) {
  endByFailure("an unknown exception", /*leaveScreen=*/true);
}

}  // namespace platform
