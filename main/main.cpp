// The program's entry: the runtime takes its options, opens the console and
// starts the network builder's procedure; the exit status comes from there.
#include "netbuild/netbuild.h"

int main(int argc, char** argv) {
  platform::runProcess(netbuild::module(), argc, argv);
}
