// What the guest programs ask of the guest's kernel besides the driver's
// nodes: loading and unloading the modules, files of sysfs and debugfs, and
// the kernel's log from a mark on.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vorlanguest {

// Where the image puts the modules (vm/image/init).
constexpr const char* kModuleFolder = "/lib/modules/vorlan";
// In load order; unloaded in the reverse order.
constexpr const char* kLayerModule = "vorlan_kal";
constexpr const char* kDriverModule = "vorlan_driver";
constexpr const char* kCarrierModule = "vorlan_vmboard";
// The layer's class: a folder board<N> for each board, one for each
// interface beside them.
constexpr const char* kClassFolder = "/sys/class/vorlan";
constexpr const char* kBoardFolder = "/sys/class/vorlan/board0";

// finit_module of <kModuleFolder>/<name>.ko: 0 or the errno.
int loadModule(const std::string& name);
// delete_module, retried for a while as long as the module is busy: 0 or
// the errno.
int unloadModule(const std::string& name);
bool moduleLoaded(const std::string& name);

bool exists(const std::string& path);
// Writes the text to the file (a sysfs or debugfs attribute) in one write:
// 0 or the errno of the open or the write.
int writeFile(const std::string& path, const std::string& text);
// Polls for the path (or, with `present` false, for its absence) for up to
// `milliseconds`; whether it came.
bool waitFor(const std::string& path, int milliseconds, bool present = true);
// A board (board0 unless another folder of the layer's class is named) as
// the layer tells it: gone (no such board), its add device still running,
// added (the driver took it, its interfaces are there) or failed (the add
// device answered an error; the board stays until it is removed, with no
// interface).
enum class BoardState { kGone, kAdding, kAdded, kFailed };
BoardState boardState(const std::string& folder = kBoardFolder);
const char* boardStateName(BoardState state);
// The layer runs a board's add device (its start-up) after the bind, load
// or rescan that offered it has returned: waits up to `milliseconds` for it
// to end (or for the board to go); the state it ended in (kAdding when the
// wait ran out).
BoardState waitForBoardAdd(int milliseconds, const std::string& folder = kBoardFolder);
// Whether the board is added within `milliseconds`.
bool waitForBoard(int milliseconds, const std::string& folder = kBoardFolder);
// How long the programs wait for a board's add: a start-up to level 20
// takes seconds on the stock kernel, minutes in a debug kernel on a loaded
// machine (vm/image/init waits as long).
constexpr int kBoardAddMilliseconds = 600000;

// The whole file; empty when it cannot be read (ok, if given, says which).
std::string readFile(const std::string& path, bool* ok = nullptr);
// Entries of a folder but . and .., sorted.
std::vector<std::string> listFolder(const std::string& path);
// writeFile's text went whole.
bool writeText(const std::string& path, const std::string& text);

// What the layer counts as held by the driver (debugfs vorlan_kal/held), by
// name; empty when the file cannot be read.
std::map<std::string, long> heldCounts();
// Whatever the layer counts now differently from `before`, as
// "<what> <was>-><now>, ...", or empty.
std::string heldChange(const std::map<std::string, long>& before);
// The counts that are not 0 as "<what>: <n>, ...", "nothing", or "(no
// counts)" when the file cannot be read.
std::string heldInWords();

// The value of the last word <name>=<value> of the kernel's command line,
// or empty when the line has no such word.
std::string kernelWord(const std::string& name);

// The boards' folders in kClassFolder (board0, board1, ...), sorted.
std::vector<std::string> boardFolders();

// What follows a path's last '/': a PCI function's address from its folder.
std::string lastPart(const std::string& path);

// The layer's board folder (kClassFolder/board<N>) whose device hangs off
// the PCI function's folder, or empty.
std::string boardOf(const std::string& function);
// boardOf once the bus has the function again after a rescan: empty when
// it has not come in an add's time.
std::string boardBack(const std::string& function);

// The folders of the attachment's PCI functions (QEMU's ivshmem-doorbell
// devices) in /sys/bus/pci/devices, in bus order; the first, or empty.
std::vector<std::string> carrierFunctions();
std::string carrierFunction();

// kmemleak's listing after two scans, the pause vm/image/init makes before
// them included (a block is reported once it is old enough and stayed the
// same from one scan to the next). `available` is false where the kernel
// has no kmemleak (Debian's stock kernel): nothing was scanned.
struct LeakScan {
  bool available;
  std::string listing;
};
// After `pause` milliseconds (a block is reported once it is older than
// 5 s: vm/image/init waits 6 s after the unload), `scans` scans (one: the
// listing has only blocks an earlier scan saw already).
LeakScan scanForLeaks(int pause = 6000, int scans = 2);

// The kernel's log from the moment it was made on.
class KernelLog {
 public:
  KernelLog();
  ~KernelLog();
  KernelLog(const KernelLog&) = delete;
  KernelLog& operator=(const KernelLog&) = delete;
  // The messages written since the mark (or since the last call).
  std::vector<std::string> take();

 private:
  int fd_;
};

// The layer's line about what the driver still holds, from messages:
// "nothing held", the "held after unload" line, or empty when neither came.
std::string heldVerdict(const std::vector<std::string>& messages);
// Whether a message is one the kernel writes for a defect (a warning, a
// bug, an oops, a call trace), a data-race report aside.
bool isKernelComplaint(const std::string& message);

}  // namespace vorlanguest
