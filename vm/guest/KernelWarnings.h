// Warnings in the guest's kernel log that are the kernel's own answer to a
// fault the fail-nth walk landed in the kernel's code, not a fault of ours.
//
// One is known: request_irq() makes the vector's /proc/irq/<n> entries in
// register_irq_proc(), which lets an entry it could not allocate go without
// a word; when the vector is freed, unregister_irq_proc() removes every
// entry by name and remove_proc_entry() warns for the one that is not there
// ("name 'node'"). The layer requests the board's interrupt during the add
// device, so a walk of its allocations lands there; nothing the layer or
// the driver does (or could check) changes it. The walk lists such a
// warning apart, and only in a round whose fault landed; the host's log
// screen (vm/image/kernelsOwnWarnings.awk) drops exactly the blocks the
// guest listed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlanguest {

struct KernelWarnings {
  static constexpr const char* kBlockStart = "------------[ cut here ]------------";
  static constexpr const char* kBlockEnd = "---[ end trace";
  // What the walk prints for a warning it lists apart; the host's screen
  // looks for the same words.
  static constexpr const char* kListedApart = "==== vorlan-guest: the kernel's own warning: ";

  // Whether a warning block (the messages from its "cut here" line to its
  // "end trace" line) is the /proc/irq entry lost to a fault.
  static bool isLostIrqProcEntry(const std::vector<std::string>& block) {
    static constexpr const char* kEntries[] = {"smp_affinity",       "affinity_hint", "smp_affinity_list", "node",
                                               "effective_affinity", "effective_affinity_list", "spurious"};
    bool named = false;
    bool warned = false;
    bool unregistering = false;
    for (const std::string& message : block) {
      for (const char* entry : kEntries) {
        if (message.rfind(std::string("name '") + entry + "'", 0) == 0) named = true;
      }
      if (message.find("WARNING: ") != std::string::npos &&
          message.find(" at fs/proc/generic.c:") != std::string::npos &&
          message.find(" remove_proc_entry+") != std::string::npos) {
        warned = true;
      }
      if (message.find(" unregister_irq_proc+") != std::string::npos) unregistering = true;
    }
    return named && warned && unregistering;
  }

  // The block's WARNING line: what the walk prints and the host matches.
  static std::string warningLine(const std::vector<std::string>& block) {
    for (const std::string& message : block) {
      if (message.find("WARNING: ") != std::string::npos) return message.substr(message.find("WARNING: "));
    }
    return std::string();
  }
};

}  // namespace vorlanguest
