// The edges programs' run: each of vm/guest/edges*.cpp registers its groups
// of cases at start-up, and a program runs the groups of the files it is
// made of (vm/guest/guest.cmake), in their order. Each case ends with every
// session closed, and then the layer's counts of what the driver holds must
// be what they were before it and the kernel's log must hold no warning;
// the program fails on any answer its table does not expect.
// vorlan.edges=<text> on the kernel's command line runs only the cases whose
// name holds the text (a debug kernel takes long over all of them).
#pragma once

#include <functional>
#include <string>

#include "tools/run/Verdict.h"
#include "vm/guest/GuestKernel.h"

namespace vorlanguest {

// What a case is handed: the board's main node (a case that removes the
// board and brings it back sets it again) and the kernel's log from the
// program's start.
struct tEdgeContext {
  std::string node;
  KernelLog log;
};

class EdgeRun {
 public:
  using tCase = std::function<bool(tEdgeContext&, std::string&)>;
  using tGroup = void (*)(EdgeRun&);
  // A program run in another mode than the cases' (an exec'd image of one
  // of them): its exit code, or -1 when the arguments are not its.
  using tMode = int (*)(int argc, char** argv);

  // A group's file registers it from a static's initializer, at `order`
  // among the program's groups: true.
  static bool addGroup(int order, tGroup group);
  static bool addMode(tMode mode);
  // The program: finds the board, runs every registered group, and
  // answers the verdict.
  static int main(int argc, char** argv);

  // One case: its answer, then what it left behind.
  void run(const std::string& name, const tCase& body);

 private:
  EdgeRun() = default;

  vorlanrun::Verdict verdict_;
  tEdgeContext context_;
  unsigned casesRun_ = 0;
  unsigned casesPassed_ = 0;
};

}  // namespace vorlanguest
