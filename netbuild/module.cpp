// The module's start-up record: text-screen mode, no start procedure named,
// so the runtime starts the procedure that bears the main name, trellmap.
#include <iterator>

#include "netbuild/netbuild.h"

#ifndef TRELLMAP_HOME
#define TRELLMAP_HOME "/usr/local/lib/trellmap"
#endif

namespace netbuild {

namespace {
// Only the text-screen initialiser does work in this build: it opens the
// console through the runtime. The others report failure and are never called.
int initText(const std::vector<std::string>& args) {
  platform::initTextScreen(args);
  return 0;
}
int initOther(const std::vector<std::string>&) { return -1; }
}  // namespace

platform::Module module() {
  platform::Module m;
  m.record.startProcedure = "";
  m.record.mainName = kProgramName;
  m.record.screenMode = platform::ScreenMode::TextScreen;
  m.record.homeDirectory = std::string(TRELLMAP_HOME).substr(0, 255);
  m.record.moduleName = platform::moduleNameOf(m.record.startProcedure, m.record.mainName);
  m.record.textInitialiser = "_tInitIo";
  m.temporaryFiles.assign(std::begin(kAheadFiles), std::end(kAheadFiles));
  m.initAll = initOther;
  m.initGraphical = initOther;
  m.initText = initText;
  m.initBasic = initOther;
  m.procedures["trellmap"] = [](platform::Runtime& rt, const std::vector<std::string>&) {
    trellmap(rt);
  };
  return m;
}

}  // namespace netbuild
