#include "platform/runtime.h"

#include <unistd.h>

#include <cstdio>

#include "platform/memory_screen.h"

namespace platform {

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
  Runtime rt(screen, alertHandler);
  rt.channels.startSpool(module.record.moduleName, processId, options.noSpool);
  auto it = module.procedures.find(chooseStartProcedure(module));
  if (it != module.procedures.end()) it->second(rt, options.arguments);
  rt.tables.closeAll();
  rt.console.lineOut("");
  rt.channels.closeDown();
  return 0;
}

void runProcess(const Module& module, int argc, const char* const* argv) {
  // Placeholder until the curses face exists.
  MemoryScreen screen;
  Options options = parseOptions(argc, argv);
  int status = runModule(module, screen, nullptr, options, static_cast<long>(::getpid()));
  std::fputs(screen.dump().c_str(), stdout);
  std::fputc('\n', stdout);
  endProcess(status);
}

}  // namespace platform
