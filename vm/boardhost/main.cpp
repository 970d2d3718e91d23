// vorlan_boardhost: the simulated board for a virtual machine. It serves
// QEMU's ivshmem socket protocol at --socket, presents the board of the
// chosen variant in the shared memory, and plays it until QEMU hangs up;
// with --control, it takes the guest's commands for the board's switches,
// a fresh board and how long its DMA engines run on after a stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kal/include/kalStandIn.h"
#include "simboard/BoardSwitches.h"
#include "vm/boardhost/BoardHost.h"
#include "vm/boardhost/BoardVariants.h"
#include "vm/boardhost/ControlLine.h"
#include "vm/boardhost/IvshmemServer.h"
#include "vm/boardhost/SharedMemory.h"

namespace {

void printUsage() {
  std::printf(
      "usage: vorlan_boardhost --socket PATH [--guest-ram FILE] [--variant NAME] [--vectors N] [--control PATH]\n"
      "Plays the simulated board for a virtual machine through QEMU's ivshmem-doorbell device:\n"
      "  qemu-system-x86_64 ... -chardev socket,id=ivs,path=PATH -device ivshmem-doorbell,chardev=ivs,vectors=N\n"
      "and ends when QEMU disconnects, printing \"boardhost: N reads, M writes in T s\".\n"
      "  --socket PATH     where QEMU connects (start the boardhost first)\n"
      "  --guest-ram FILE  the guest's RAM (-object memory-backend-file,mem-path=FILE,share=on): the board's\n"
      "                    DMA reaches it; without it every DMA access is a fault\n"
      "  --variant NAME    the board presented (default: the first):\n");
  uint32_t count = 0;
  const boardhost::BoardVariant* variants = boardhost::boardVariants(&count);
  for (uint32_t i = 0; i < count; ++i) std::printf("                      %-6s %s\n", variants[i].name, variants[i].description);
  std::printf("  --vectors N       the device's MSI-X vectors (default 2; at most the device's own)\n");
  std::printf(
      "  --control PATH    a control line at PATH for a second serial port of QEMU, the guest's /dev/ttyS1:\n"
      "                      -chardev socket,id=ctl,path=PATH -serial chardev:ctl\n"
      "                    one command a line, answered \"ok\" or \"error <why>\":\n"
      "                      switch NAME  flips that switch of the live board:\n");
  uint32_t switches = 0;
  const simboard::BoardSwitches::Switch* all = simboard::BoardSwitches::all(&switches);
  for (uint32_t i = 0; i < switches; ++i) std::printf("                                     %s\n", all[i].name);
  std::printf(
      "                      fresh        a board as after power-on; refused while the guest's driver holds it\n"
      "                      drain STEPS  every DMA engine runs on for STEPS steps after a stop or reset is asked\n"
      "                                   of it (0 to 4294967295; 0, as after power-on, stops at once)\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  std::string guestRam;
  std::string controlPath;
  uint32_t count = 0;
  const boardhost::BoardVariant* variant = boardhost::boardVariants(&count);
  uint32_t vectors = 2;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--socket") == 0 && hasValue) {
      socketPath = argv[++i];
    } else if (std::strcmp(argv[i], "--guest-ram") == 0 && hasValue) {
      guestRam = argv[++i];
    } else if (std::strcmp(argv[i], "--variant") == 0 && hasValue) {
      variant = boardhost::findBoardVariant(argv[++i]);
      if (variant == nullptr) {
        std::fprintf(stderr, "boardhost: no variant named %s (--help lists them)\n", argv[i]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--control") == 0 && hasValue) {
      controlPath = argv[++i];
    } else if (std::strcmp(argv[i], "--vectors") == 0 && hasValue) {
      vectors = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else {
      printUsage();
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  if (socketPath.empty() || vectors < 1 || vectors > 64) {
    printUsage();
    return 2;
  }

  // The board's own timing runs on the machine's clock, as a board does.
  kalsim::useRealClock();
  boardhost::SharedMemory memory;
  boardhost::BoardHost host(*variant, guestRam, memory);
  memory.writeHeader(static_cast<uint32_t>(boardhost::IvshmemServer::kHostPeer));
  boardhost::IvshmemServer server(memory.fd(), vectors);
  // Listening before the ivshmem socket appears: whoever waits for that one
  // to start QEMU finds both.
  boardhost::ControlLine control;
  if (!controlPath.empty() && !control.listen(controlPath)) return 1;
  if (!server.listen(socketPath)) return 1;
  std::printf("boardhost: %s board, waiting for QEMU at %s\n", variant->name, socketPath.c_str());
  std::fflush(stdout);
  if (!server.accept()) return 1;
  host.serve(server, controlPath.empty() ? nullptr : &control);
  return 0;
}
