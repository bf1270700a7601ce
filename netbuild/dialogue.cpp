// The opening dialogue: the cosine question, the memory file of the map
// maker, and the address table that the map was made from.
#include "netbuild/dialogue.h"

#include "netbuild/netbuild.h"
#include "platform/memfile.h"

namespace netbuild {

namespace {

// The one input field, for the answer `vcos`.
platform::InputField answerField(platform::Runtime& rt, int row, int col) {
  platform::InputField field;
  field.row = row;
  field.col = col;
  field.name = "vcos";
  field.get = [&rt] { return rt.vars.read("vcos"); };
  field.set = [&rt](const platform::Value& value) { rt.vars.assign("vcos", value); };
  field.valid = [] { return true; };
  return field;
}

}  // namespace

std::string addressTableFor(const platform::Value& v4) {
  return platform::beginsWith(platform::lowerOf(v4), "inv") ? "inv" : "ass";
}

void openingDialogue(platform::Runtime& rt) {
  rt.console.clear();
  rt.vars.assign("vcos", platform::Value::character("N"));
  rt.console.writeAt(10, 2, " This routine can adds network information to the patent ");
  rt.console.writeAt(11, 2, " maps made with grenmap2.exe. ");
  rt.console.writeAt(14, 2, " Do you additionally wish a cosine file ? ");
  // The trailing blanks leave the cursor at column 44; the field stands one
  // column beyond it.
  rt.console.writeAt(15, 2, " This option is time-consuming!           ");
  rt.getList.add(rt.console, answerField(rt, rt.console.row(), rt.console.col() + 1));
  rt.getList.read(rt.console);
  rt.getList.clear();
  rt.vars.assign("vcos", platform::Value::character(platform::lowerOf(rt.vars.read("vcos"))));

  // The map maker leaves its choice of address table in vsave.mem; the
  // restore adds to the variables, so a `vcos` of the file wins. `v4` is read
  // once: when it has no value the alert shows, and after Ignore it is NIL.
  platform::Value v4;
  if (platform::fileExists("vsave.mem")) {
    platform::restoreMemFile("vsave", rt.vars, rt.alert);
    v4 = rt.vars.read("v4");
    rt.channels.line({v4});
  } else {
    v4 = platform::Value::character("inv");
    rt.vars.assign("v4", v4);
  }
  rt.tables.select(1);
  rt.tables.use(addressTableFor(v4));
}

}  // namespace netbuild
