// Which kernel warnings the fail-nth walk lists apart as the kernel's own:
// the /proc/irq entry register_irq_proc() lost to a landed fault, missed
// again at the vector's teardown, and nothing that merely looks like it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/guest/KernelWarnings.h"

namespace vmtest {
namespace {

using vorlanguest::KernelWarnings;

// The block as the debug kernel wrote it when a walk's fault landed in the
// "node" entry of the board's interrupt (trimmed to the frames that tell).
std::vector<std::string> lostNodeEntry() {
  return {"------------[ cut here ]------------",
          "name 'node'",
          "WARNING: CPU: 0 PID: 164 at fs/proc/generic.c:737 remove_proc_entry+0x13b/0x270",
          "Modules linked in: vorlan_vmboard(O) vorlan_driver(O) vorlan_kal(O)",
          "Call Trace:",
          " <TASK>",
          " ? proc_readdir+0xee/0xee",
          " unregister_irq_proc+0x13b/0x20f",
          " free_desc+0x16/0x78",
          " pci_free_irq_vectors+0xe/0x18",
          " vmboard_remove+0x42/0x9e [vorlan_vmboard]",
          " </TASK>",
          "---[ end trace 0000000000000000 ]---"};
}

std::vector<std::string> replaced(std::vector<std::string> block, size_t at, const std::string& line) {
  block.at(at) = line;
  return block;
}

TEST(KernelWarningsTest, OnlyALostIrqProcEntryMissedAtTeardownIsTheKernelsOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> block;
    bool kernelsOwn;
  };
  const Case cases[] = {
      {"the node entry, lost and missed", lostNodeEntry(), true},
      {"the spurious entry", replaced(lostNodeEntry(), 1, "name 'spurious'"), true},
      {"an entry missed when MSI-X is turned off",
       replaced(replaced(lostNodeEntry(), 1, "name 'smp_affinity'"), 9, " pci_disable_msix+0x250/0x26e"), true},
      {"an entry of ours under /proc", replaced(lostNodeEntry(), 1, "name 'vorlan'"), false},
      {"removed by something other than the interrupt's teardown",
       replaced(lostNodeEntry(), 7, " vorlan_kal_remove_proc+0x10/0x20 [vorlan_kal]"), false},
      {"another warning under the same teardown",
       replaced(lostNodeEntry(), 2, "WARNING: CPU: 0 PID: 164 at kernel/irq/manage.c:1890 free_irq+0x1/0x2"), false},
      {"no warning line", replaced(lostNodeEntry(), 2, "RIP: 0010:remove_proc_entry+0x13b/0x270"), false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KernelWarnings::isLostIrqProcEntry(c.block), c.kernelsOwn);
  }
}

TEST(KernelWarningsTest, TheLinePrintedIsTheBlocksWarningAsTheHostFindsIt) {
  EXPECT_EQ(KernelWarnings::warningLine(lostNodeEntry()),
            "WARNING: CPU: 0 PID: 164 at fs/proc/generic.c:737 remove_proc_entry+0x13b/0x270");
  EXPECT_EQ(KernelWarnings::warningLine({"name 'node'"}), "");
}

}  // namespace
}  // namespace vmtest
