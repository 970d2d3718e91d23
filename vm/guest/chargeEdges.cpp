// The edges of what pinned buffers charge their user: against the pinning
// process's RLIMIT_MEMLOCK, shown as its VmPin, for as long as they are
// pinned, shared by the children a fork makes and the image an exec loads,
// and which way they are pinned; and what a user's opens make, charged to
// its memory cgroup.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vm/guest/ChildProcess.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"

namespace {

using namespace vorlanguest;

const size_t kPage = pageSize();

constexpr int32_t kOutOfMemory = -52000;
constexpr size_t kChargedPages = 16;

// The calling process's /proc status, open from before it gave up root
// (whereupon its own /proc files are no longer its to open).
int gOwnStatus = -1;

// The calling process's VmPin in kB, -1 without the line.
long pinnedKb() {
  if (gOwnStatus < 0) gOwnStatus = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  char text[4096];
  const ssize_t got = gOwnStatus < 0 ? -1 : ::pread(gOwnStatus, text, sizeof text - 1, 0);
  if (got <= 0) return -1;
  text[got] = 0;
  const char* at = std::strstr(text, "VmPin:");
  return at == nullptr ? -1 : std::strtol(at + 6, nullptr, 10);
}

long kbOf(size_t pages) { return static_cast<long>(pages * kPage / 1024); }

// Private pages the process wrote, so that each is its own; null on failure.
uint8_t* ownPages(size_t pages, uint8_t fill) {
  void* at = ::mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  std::memset(at, fill, pages * kPage);
  return static_cast<uint8_t*>(at);
}

// Appends "what VmPin n kB (want m)" to the detail; whether n is m.
bool pinnedIs(long wantKb, const char* what, std::string& detail) {
  const long now = pinnedKb();
  detail += std::string(what) + " VmPin " + std::to_string(now) + " kB" +
            (now == wantKb ? "" : " (want " + std::to_string(wantKb) + ")") + "; ";
  return now == wantKb;
}

// The pages are charged while pinned, whatever became of the buffer: one
// unmapped after its add stays charged until the clear that unpins it, and
// one unmapped before a close another thread makes until that close.
bool chargeFollowsThePin(tEdgeContext& context, std::string& detail) {
  GuestSession session(context.node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return false;
  }
  const long base = pinnedKb();
  bool ok = pinnedIs(0, "before", detail);
  uint8_t* toDevice = ownPages(kChargedPages, 0x5a);
  uint8_t* fromDevice = ownPages(kChargedPages, 0);
  if (toDevice == nullptr || fromDevice == nullptr) return false;
  const tSent added = addTransfer(session, kToDevice, toDevice, kChargedPages * kPage);
  detail += "to the device " + added.describe() + "; ";
  ok = added.served() && pinnedIs(base + kbOf(kChargedPages), "pinned", detail) && ok;
  ::munmap(toDevice, kChargedPages * kPage);
  ok = pinnedIs(base + kbOf(kChargedPages), "unmapped", detail) && ok;
  onChannel(session, "tarnTools_clearTransfers", kToDevice);
  ok = pinnedIs(base, "cleared", detail) && ok;

  const tSent read = addTransfer(session, kFromDevice, fromDevice, kChargedPages * kPage);
  detail += "from the device " + read.describe() + "; ";
  ok = read.served() && pinnedIs(base + kbOf(kChargedPages), "pinned", detail) && ok;
  ::munmap(fromDevice, kChargedPages * kPage);
  int closed = -1;
  std::thread closer([&] { closed = session.close(); });
  closer.join();
  ok = pinnedIs(base, "closed by another thread", detail) && ok;
  detail += "close " + std::to_string(closed);
  return ok && closed == 0;
}

// A caller past its RLIMIT_MEMLOCK is refused with the driver's out-of-memory
// answer and holds nothing pinned; one with CAP_IPC_LOCK is not bounded by
// it. Each row runs in a child, which opens the node as the root it starts
// as and then, as a row says, gives up root for an unprivileged user, which
// cannot raise the limit again.
struct tMemlockRow {
  const char* name;
  size_t limitPages;
  bool dropRoot;
  // The adds of kChargedPages pages each, to the device: their statuses.
  std::vector<int32_t> statuses;
  // VmPin after them, in pages.
  size_t pinnedPages;
};

const tMemlockRow kMemlockRows[] = {
    {"limit 0, unprivileged", 0, true, {kOutOfMemory}, 0},
    {"a page short, unprivileged", kChargedPages - 1, true, {kOutOfMemory}, 0},
    {"room for one buffer, unprivileged", kChargedPages, true, {0, kOutOfMemory}, kChargedPages},
    {"limit 0, root with CAP_IPC_LOCK", 0, false, {0}, kChargedPages},
};

// The child's run of a row: 0 when every answer was the row's.
int memlockChild(const std::string& node, const tMemlockRow& row, int report) {
  std::string detail;
  const auto done = [&](bool ok) {
    const ssize_t written = ::write(report, detail.data(), detail.size());
    (void)written;
    return ok ? 0 : 1;
  };
  GuestSession session(node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return done(false);
  }
  const rlimit limit{row.limitPages * kPage, row.limitPages * kPage};
  if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
    detail = std::string("setrlimit: ") + strerror(errno);
    return done(false);
  }
  // The child's own status file, opened by the forked copy of the parent's
  // (whose descriptor would read the parent's), while it may.
  if (gOwnStatus >= 0) ::close(gOwnStatus);
  gOwnStatus = -1;
  pinnedKb();
  if (row.dropRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    detail = std::string("dropping root: ") + strerror(errno);
    return done(false);
  }
  bool ok = true;
  std::vector<uint8_t*> buffers;
  for (const int32_t want : row.statuses) {
    uint8_t* buffer = ownPages(kChargedPages, 0x3c);
    if (buffer == nullptr) return done(false);
    buffers.push_back(buffer);
    const tSent sent = addTransfer(session, kToDevice, buffer, kChargedPages * kPage);
    const bool expected = sent.result == 0 && sent.status == want;
    ok = ok && expected;
    detail += std::string(expected ? "" : "UNEXPECTED ") + "add " + sent.describe() + "; ";
  }
  ok = pinnedIs(kbOf(row.pinnedPages), "after", detail) && ok;
  onChannel(session, "tarnTools_clearTransfers", kToDevice);
  ok = pinnedIs(0, "cleared", detail) && ok;
  const int closed = session.close();
  detail += "close " + std::to_string(closed);
  return done(ok && closed == 0);
}


bool memlockRow(tEdgeContext& context, const tMemlockRow& row, std::string& detail) {
  return inReportingChild([&](int report) { return memlockChild(context.node, row, report); }, detail);
}

// The allowance is the user's, whatever process pins: children a fork makes
// on one session, or the image an exec loads with the session's descriptor
// still open, each with a mm of its own under the same RLIMIT_MEMLOCK of
// one buffer, together pin one buffer; every later add is refused, and the
// session's close gives it all back, so that a process of that user pins a
// buffer again. Each case runs in a child that opens the session as root and
// then gives up root (and with it CAP_IPC_LOCK) for an unprivileged user.
constexpr size_t kForkedAdders = 3;
constexpr const char* kExecAddMode = "charge-exec-add";

// Opens a session with the stream channels as root, limits the process to
// one buffer and gives up root; empty, or what failed.
std::string limitedSession(GuestSession& session) {
  if (!session.valid() || !reserve(session)) return "no session with the stream channels";
  const rlimit limit{kChargedPages * kPage, kChargedPages * kPage};
  if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) return std::string("setrlimit: ") + strerror(errno);
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
    return std::string("dropping root: ") + strerror(errno);
  }
  return "";
}

// One add of a buffer as large as the limit; whether it answered `want`.
bool addOneBuffer(const GuestSession& on, int32_t want, const std::string& who, std::string& detail) {
  uint8_t* buffer = ownPages(kChargedPages, 0x6b);
  if (buffer == nullptr) {
    detail += who + ": no buffer; ";
    return false;
  }
  const tSent sent = addTransfer(on, kToDevice, buffer, kChargedPages * kPage);
  const bool expected = sent.result == 0 && sent.status == want;
  detail += (expected ? "" : "UNEXPECTED ") + who + " add " + sent.describe() + "; ";
  return expected;
}
// After a case: the user's whole allowance is back (its first row's proof:
// one buffer served, the next refused).
bool allowanceBack(tEdgeContext& context, std::string& detail) {
  detail += "; then ";
  return memlockRow(context, kMemlockRows[2], detail);
}

bool forkedChildrenShareTheAllowance(tEdgeContext& context, std::string& detail) {
  const bool ran = inReportingChild(
      [&](int report) {
        GuestSession session(context.node);
        std::string text = limitedSession(session);
        if (!text.empty()) return reportAndEnd(report, text, false);
        bool ok = true;
        for (size_t i = 0; i < kForkedAdders; ++i) {
          const std::string who = "child " + std::to_string(i + 1);
          // Each child exits with its buffer on the session's list.
          const pid_t pid = spawn([&] {
            std::string said;
            const bool answered = addOneBuffer(session, i == 0 ? 0 : kOutOfMemory, who, said);
            return reportAndEnd(report, said, answered);
          });
          ok = reap(pid).exited(0) && ok;
        }
        ok = addOneBuffer(session, kOutOfMemory, "parent", text) && ok;
        const int closed = session.close();
        text += "close " + std::to_string(closed) + "; ";
        return reportAndEnd(report, text, ok && closed == 0);
      },
      detail);
  return ran && allowanceBack(context, detail);
}

bool execedImageSharesTheAllowance(tEdgeContext& context, std::string& detail) {
  char self[256];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    detail = std::string("readlink /proc/self/exe: ") + strerror(errno);
    return false;
  }
  self[length] = 0;
  const bool ran = inReportingChild(
      [&](int report) {
        // Opened as root: the image's root folder is not the unprivileged
        // user's to walk, its program file is its to execute.
        const int image = ::open(self, O_RDONLY | O_CLOEXEC);
        GuestSession session(context.node);
        std::string text = limitedSession(session);
        if (!text.empty()) return reportAndEnd(report, text, false);
        if (!addOneBuffer(session, 0, "before the exec", text)) return reportAndEnd(report, text, false);
        // The session's descriptor and the report's stay open across the exec.
        if (fcntl(session.fd(), F_SETFD, 0) != 0) return reportAndEnd(report, "F_SETFD failed", false);
        reportAndEnd(report, text, true);
        const std::string fd = std::to_string(session.fd()), to = std::to_string(report);
        char* const argv[] = {self, const_cast<char*>(kExecAddMode), const_cast<char*>(fd.c_str()),
                              const_cast<char*>(to.c_str()), nullptr};
        ::fexecve(image, argv, environ);
        return reportAndEnd(report, std::string("fexecve: ") + strerror(errno), false);
      },
      detail);
  return ran && allowanceBack(context, detail);
}

// The exec'd image of execedImageSharesTheAllowance: its add on the session
// it was handed is refused, and its exit closes the session.
int execedAdd(int fd, int report) {
  GuestSession session(GuestSession::tInherited{fd});
  std::string detail;
  const bool ok = addOneBuffer(session, kOutOfMemory, "after the exec", detail);
  const int closed = session.close();
  detail += "close " + std::to_string(closed) + "; ";
  return reportAndEnd(report, detail, ok && closed == 0);
}

// Which pages of [at, at + pages) have their soft-dirty bit set, as a string
// of 0 and 1; empty when the page map cannot be read.
std::string softDirtyBits(const uint8_t* at, size_t pages) {
  const int map = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (map < 0) return "";
  std::string bits;
  for (size_t i = 0; i < pages; ++i) {
    uint64_t entry = 0;
    const off_t where = static_cast<off_t>((address(at) / kPage + i) * sizeof entry);
    if (::pread(map, &entry, sizeof entry, where) != static_cast<ssize_t>(sizeof entry)) {
      bits.clear();
      break;
    }
    bits += (entry >> 55) & 1 ? '1' : '0';
  }
  ::close(map);
  return bits;
}

// Clears the process's soft-dirty bits, which write-protects its pages.
bool clearSoftDirty() {
  const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (clear < 0) return false;
  const bool cleared = ::write(clear, "4", 1) == 1;
  return ::close(clear) == 0 && cleared;
}

// Whether this kernel keeps soft-dirty bits: a page written after the bits
// were cleared shows its bit. A kernel built without them
// (CONFIG_MEM_SOFT_DIRTY) reads every page clean, whichever way it was
// pinned.
bool kernelKeepsSoftDirty() {
  uint8_t* page = ownPages(1, 0);
  bool keeps = false;
  if (page != nullptr && clearSoftDirty()) {
    *static_cast<volatile uint8_t*>(page) = 1;
    keeps = softDirtyBits(page, 1) == "1";
  }
  if (page != nullptr) ::munmap(page, kPage);
  return keeps;
}

// A buffer only the device reads is pinned read-only, one it writes into
// writable: with the process's soft-dirty bits cleared (which write-protects
// its pages), a writable pin write-faults every page and so marks it dirty
// again, a read-only pin marks none.
bool pinnedWhichWay(tEdgeContext& context, std::string& detail) {
  constexpr size_t kPages = 4;
  if (!kernelKeepsSoftDirty()) {
    detail = "not shown: this kernel keeps no soft-dirty bits (CONFIG_MEM_SOFT_DIRTY off)";
    return true;
  }
  GuestSession session(context.node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return false;
  }
  uint8_t* toDevice = ownPages(kPages, 0x77);
  uint8_t* fromDevice = ownPages(kPages, 0);
  if (toDevice == nullptr || fromDevice == nullptr || !clearSoftDirty()) {
    detail = "no buffers or no clear_refs";
    return false;
  }
  const std::string before = softDirtyBits(toDevice, kPages) + softDirtyBits(fromDevice, kPages);
  const tSent written = addTransfer(session, kToDevice, toDevice, kPages * kPage);
  const tSent read = addTransfer(session, kFromDevice, fromDevice, kPages * kPage);
  const std::string readOnly = softDirtyBits(toDevice, kPages);
  const std::string writable = softDirtyBits(fromDevice, kPages);
  detail = "soft-dirty before " + before + "; to the device " + written.describe() + ", " + readOnly +
           "; from the device " + read.describe() + ", " + writable + "; ";
  const bool ok = before == std::string(2 * kPages, '0') && written.served() && read.served() &&
                  readOnly == std::string(kPages, '0') && writable == std::string(kPages, '1');
  const int closed = session.close();
  ::munmap(toDevice, kPages * kPage);
  ::munmap(fromDevice, kPages * kPage);
  detail += "close " + std::to_string(closed);
  return ok && closed == 0;
}

// ---- kernel memory a user's opens make

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kOpenerGroup = "/sys/fs/cgroup/vorlan-opener";
constexpr size_t kChargedOpens = 1000;


long long memoryCurrent() {
  bool ok = false;
  const std::string text = readFile(std::string(kOpenerGroup) + "/memory.current", &ok);
  return ok ? std::atoll(text.c_str()) : -1;
}

// A memory cgroup of its own for the opener: cgroup2 mounted (the guest's
// init does not), its memory controller on for the root's children.
bool openerGroup(std::string& detail) {
  struct stat seen;
  if (::stat((std::string(kCgroupRoot) + "/cgroup.controllers").c_str(), &seen) != 0 &&
      ::mount("cgroup2", kCgroupRoot, "cgroup2", 0, nullptr) != 0) {
    detail = std::string("mounting cgroup2: ") + strerror(errno);
    return false;
  }
  if (!writeText(std::string(kCgroupRoot) + "/cgroup.subtree_control", "+memory")) {
    detail = "no memory controller";
    return false;
  }
  if (::mkdir(kOpenerGroup, 0755) != 0 && errno != EEXIST) {
    detail = std::string("mkdir: ") + strerror(errno);
    return false;
  }
  return true;
}

// What an open makes in the opener's task (its file's record, the driver's
// session, its locks) is charged to the opener's memory cgroup, and given
// back at the close: a child in a group of its own opens a thousand
// sessions, and the group's memory.current grows by at least a page an open
// (a session costs about 10 KB) and falls back when they close. Uncharged,
// an open grew it by its struct file alone.
bool opensAreCharged(tEdgeContext& context, std::string& detail) {
  // A kernel built without control groups cannot show it; every kernel
  // that has the memory controller must.
  if (readFile("/proc/filesystems").find("\tcgroup2\n") == std::string::npos) {
    detail = "not shown: this kernel has no control groups (CONFIG_CGROUPS off)";
    return true;
  }
  if (!openerGroup(detail)) return false;
  int report[2];
  if (pipe(report) != 0) return false;
  const pid_t pid = spawn([&] {
    ::close(report[0]);
    const rlimit files{kChargedOpens + 64, kChargedOpens + 64};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0 ||
        !writeText(std::string(kOpenerGroup) + "/cgroup.procs", std::to_string(getpid()))) {
      return 2;
    }
    // The first open makes what every later one shares.
    GuestSession first(context.node);
    std::vector<GuestSession*> sessions;
    const long long before = memoryCurrent();
    for (size_t i = 0; i < kChargedOpens; ++i) {
      sessions.push_back(new GuestSession(context.node));
      if (!sessions.back()->valid()) break;
    }
    const long long open = memoryCurrent();
    const size_t opened = sessions.size() - (sessions.back()->valid() ? 0 : 1);
    for (GuestSession* session : sessions) delete session;
    const long long closed = memoryCurrent();
    const long long figures[4] = {before, open, closed, static_cast<long long>(opened)};
    return ::write(report[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) ? 0 : 3;
  });
  ::close(report[1]);
  long long figures[4] = {-1, -1, -1, 0};
  const bool read = ::read(report[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  ::close(report[0]);
  const tEnded ended = reap(pid);
  ::rmdir(kOpenerGroup);
  const long long before = figures[0], open = figures[1], closed = figures[2];
  const long long opened = figures[3];
  const long long perOpen = opened > 0 ? (open - before) / opened : 0;
  detail = std::to_string(opened) + " opens: memory.current " + std::to_string(before) + " -> " +
           std::to_string(open) + " (" + std::to_string(perOpen) + " bytes an open), " + std::to_string(closed) +
           " after the closes; child " + ended.describe();
  return read && ended.exited(0) && opened == static_cast<long long>(kChargedOpens) && before > 0 &&
         perOpen >= static_cast<long long>(kPage) && closed - before < (open - before) / 4;
}

// The program started again as the exec'd image of
// execedImageSharesTheAllowance; -1 otherwise.
int execedMode(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], kExecAddMode) != 0) return -1;
  return execedAdd(std::atoi(argv[2]), std::atoi(argv[3]));
}

void chargeCases(EdgeRun& run) {
  run.run("charge: pins while pinned, unmapped or not, until the clear or close", chargeFollowsThePin);
  for (const tMemlockRow& row : kMemlockRows) {
    run.run(std::string("charge: pins, ") + row.name,
            [&](tEdgeContext& on, std::string& detail) { return memlockRow(on, row, detail); });
  }
  run.run("charge: pins, forked children on one session share their user's allowance",
          forkedChildrenShareTheAllowance);
  run.run("charge: pins, an exec'd image on the same session shares its user's allowance",
          execedImageSharesTheAllowance);
  run.run("charge: pins read-only to the device, writable from it", pinnedWhichWay);
  run.run("charge: a user's opens to its memory cgroup", opensAreCharged);
}

[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(60, chargeCases);
[[maybe_unused]] const bool kModeRegistered = EdgeRun::addMode(execedMode);

}  // namespace
