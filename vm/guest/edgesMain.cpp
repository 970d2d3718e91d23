// An edges program: the groups of cases of the files it is made of
// (vm/guest/guest.cmake), run by vm/guest/EdgeRun.
#include "vm/guest/EdgeRun.h"

int main(int argc, char** argv) { return vorlanguest::EdgeRun::main(argc, argv); }
