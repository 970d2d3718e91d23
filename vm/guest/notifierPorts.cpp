// Where a notifier's messages go, in the virtual machine. The request that
// creates a notifier names a netlink port id; its messages must reach only a
// socket of the process that made the request, in that process's network
// namespace, and carry netlink types at or above NLMSG_MIN_TYPE. One table
// of cases, each with the caller's own listener or another's: the caller's
// own socket (a reset's notification and the closing message come, with the
// driver's identifier); a socket of another user, of another process of the
// same user, one in the caller's file table but of another namespace, one
// whose own bind to another's port failed, and port 0, each refused at
// creation with nothing sent to anyone; a caller in a network namespace of
// its own, beside a socket of the first namespace bound to the same port id;
// a listener that closed its socket, whose port id another user's process
// then asks for; and another user's socket, whose holder /proc/net/netlink
// and the /proc/<pid>/fd links name (the README's way to find who keeps the
// layer loaded). Each case ends with every session closed, the
// layer's counts as before it and no complaint in the kernel's log.
#include <dirent.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/driver/tNotifierCreationRecord.h"
#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestNetlink.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlan_driver::nKIVAPAL000::kIOControlCreateNotifier;
using vorlan_driver::nKIVAPAL000::kIOControlDestroyNotifier;
using vorlan_driver::nKIVAPAL000::tNotifierCreationRecord;
using vorlanrun::Verdict;

constexpr uint32_t kRoutingNotifier = 0x80000000u;
// Another user: one that cannot open the driver's nodes.
constexpr uid_t kOtherUser = 65534;
// How long a listener waits for what a case sent it.
constexpr int kListenMs = 1500;

std::string node;

int createNotifier(const GuestSession& on, uint64_t identifier, uint32_t port) {
  tNotifierCreationRecord record{identifier, port, kRoutingNotifier};
  return on.control(kIOControlCreateNotifier, address(&record));
}

int destroyNotifier(const GuestSession& on) { return on.control(kIOControlDestroyNotifier, kRoutingNotifier); }

std::string errorName(int code) { return code == 0 ? "0" : std::string("-") + std::strerror(-code); }

// The messages a listener got, in words; whether all were the driver's, of
// types at or above NLMSG_MIN_TYPE and with the identifier.
std::string described(const std::vector<tNetlinkMessage>& messages, uint64_t identifier, bool* ours) {
  std::string text = std::to_string(messages.size()) + " message(s)";
  bool all = true;
  for (const tNetlinkMessage& m : messages) {
    char line[64];
    std::snprintf(line, sizeof line, " [type 0x%x id 0x%llx]", m.type, static_cast<unsigned long long>(m.identifier));
    text += line;
    all = all && m.type >= NLMSG_MIN_TYPE && m.isNotification() && m.identifier == identifier;
  }
  if (ours != nullptr) *ours = all;
  return text;
}

// ---- another process that listens (or acts) and answers over pipes

struct tChild {
  pid_t pid = -1;
  int up = -1;    // child -> parent
  int down = -1;  // parent -> child
};

bool writeAll(int fd, const void* data, size_t size) {
  return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

bool readAll(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Runs body(up, down) in a child process; the parent keeps the other ends.
tChild spawn(const std::function<int(int, int)>& body) {
  int up[2];
  int down[2];
  tChild child;
  if (::pipe(up) != 0) return child;
  if (::pipe(down) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return child;
  }
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    ::_exit(body(up[1], down[0]));
  }
  ::close(up[1]);
  ::close(down[0]);
  child.up = up[0];
  child.down = down[1];
  return child;
}

// The child's exit code, or -1.
int finish(tChild& child) {
  if (child.up >= 0) ::close(child.up);
  if (child.down >= 0) ::close(child.down);
  int status = 0;
  if (child.pid <= 0 || ::waitpid(child.pid, &status, 0) != child.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a listening child tells: its port (0 when it has none) and the
// errno of its bind, then, after the parent's go, the messages it got.
struct tHeard {
  uint32_t count;
  uint16_t types[4];
  uint64_t identifiers[4];
};

// A listener child: another user's (uid) or the caller's own; it binds the
// port asked for (0: the kernel's choice), says its port and the bind's
// errno, waits for a byte, listens and says what came.
tChild listener(uid_t uid, uint32_t port = 0) {
  return spawn([uid, port](int up, int down) {
    if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) return 2;
    GuestNetlink socket(kLayerNetlinkProtocol, port);
    const uint32_t said[2] = {socket.port(), static_cast<uint32_t>(socket.error())};
    if (!writeAll(up, said, sizeof said)) return 3;
    char go;
    if (!readAll(down, &go, 1)) return 4;
    if (socket.valid()) socket.receive(kListenMs);
    tHeard heard{};
    heard.count = static_cast<uint32_t>(socket.messages().size());
    for (size_t i = 0; i < socket.messages().size() && i < 4; ++i) {
      heard.types[i] = socket.messages()[i].type;
      heard.identifiers[i] = socket.messages()[i].identifier;
    }
    return writeAll(up, &heard, sizeof heard) ? 0 : 5;
  });
}

struct tListening {
  tChild child;
  uint32_t port = 0;
  int bindError = 0;
};

tListening listen(uid_t uid, uint32_t port = 0) {
  tListening on;
  on.child = listener(uid, port);
  uint32_t said[2] = {0, 0};
  if (on.child.pid > 0 && readAll(on.child.up, said, sizeof said)) {
    on.port = said[0];
    on.bindError = static_cast<int>(said[1]);
  }
  return on;
}

// Lets the listener listen and end: what it heard ("" and false when it
// did not answer).
bool heard(tListening& on, tHeard& what) {
  const char go = 'g';
  const bool answered = writeAll(on.child.down, &go, 1) && readAll(on.child.up, &what, sizeof what);
  return finish(on.child) == 0 && answered;
}

std::string heardInWords(const tHeard& what) {
  std::string text = std::to_string(what.count) + " message(s)";
  for (uint32_t i = 0; i < what.count && i < 4; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, " [type 0x%x id 0x%llx]", what.types[i],
                  static_cast<unsigned long long>(what.identifiers[i]));
    text += line;
  }
  return text;
}

// ---- the cases

// The caller's own socket: created, a reset of the device by another
// session tells it (a notification), the destroy closes it (the closing
// message); both with the caller's identifier and the driver's types above
// netlink's control messages.
bool ownSocket(uint64_t identifier, std::string& detail) {
  GuestNetlink socket;
  GuestSession on(node);
  const int created = createNotifier(on, identifier, socket.port());
  bool reset = false;
  {
    GuestSession resetting(node);
    reset = resetTo(resetting, 20).served();
  }
  destroyNotifier(on);
  const int notifications = socket.receive(kListenMs);
  bool ours = false;
  detail = "create " + errorName(created) + ", reset " + (reset ? "ok" : "FAILED") + ", heard " +
           described(socket.messages(), identifier, &ours);
  const auto& got = socket.messages();
  return created == 0 && reset && ours && notifications == 2 && got.size() == 2 && got[0].type == kWireNotification &&
         got[1].type == kWireClosing;
}

// A socket of another process (of another user, or of the caller's own)
// is refused at creation, and that socket hears nothing.
bool othersSocket(uid_t uid, uint64_t identifier, std::string& detail) {
  tListening other = listen(uid);
  int created = 1;
  {
    GuestSession on(node);
    created = createNotifier(on, identifier, other.port);
    destroyNotifier(on);
  }
  tHeard what{};
  const bool answered = heard(other, what);
  detail = "listener port " + std::to_string(other.port) + "; create " + errorName(created) + "; it heard " +
           (answered ? heardInWords(what) : "(no answer)");
  return other.port != 0 && created == -EINVAL && answered && what.count == 0;
}

// A socket of the caller's file table in the first namespace, named from
// a namespace of the caller's own: refused.
bool ownSocketOtherNamespace(uint64_t identifier, std::string& detail) {
  tChild child = spawn([identifier](int up, int) {
    GuestNetlink socket;
    int answer[2] = {0, 0};
    if (!socket.valid() || ::unshare(CLONE_NEWNET) != 0) {
      answer[0] = -errno;
    } else {
      GuestSession on(node);
      answer[1] = createNotifier(on, identifier, socket.port());
      destroyNotifier(on);
      socket.receive(kListenMs);
      answer[0] = static_cast<int>(socket.messages().size());
    }
    return writeAll(up, answer, sizeof answer) ? 0 : 5;
  });
  int answer[2] = {-1, 1};
  const bool answered = readAll(child.up, answer, sizeof answer);
  const bool ended = finish(child) == 0;
  detail = "create " + errorName(answer[1]) + ", the socket heard " + std::to_string(answer[0]) + " message(s)";
  return answered && ended && answer[1] == -EINVAL && answer[0] == 0;
}

// The caller's socket tried to bind another user's port and was refused;
// netlink leaves that port id in it. Naming it is refused, and the other
// user hears nothing.
bool failedBindToOthersPort(uint64_t identifier, std::string& detail) {
  tListening other = listen(kOtherUser);
  int created = 1;
  int bindError = 0;
  {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kLayerNetlinkProtocol);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = other.port;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) bindError = errno;
    GuestSession on(node);
    created = createNotifier(on, identifier, other.port);
    destroyNotifier(on);
    ::close(fd);
  }
  tHeard what{};
  const bool answered = heard(other, what);
  detail = std::string("own bind to the other's port ") + (bindError ? std::strerror(bindError) : "succeeded") +
           "; create " + errorName(created) + "; it heard " + (answered ? heardInWords(what) : "(no answer)");
  return bindError == EADDRINUSE && created == -EINVAL && answered && what.count == 0;
}

// Port id 0 is the kernel's own.
bool kernelsPort(uint64_t identifier, std::string& detail) {
  GuestSession on(node);
  const int created = createNotifier(on, identifier, 0);
  destroyNotifier(on);
  detail = "create " + errorName(created);
  return created == -EINVAL;
}

// A caller in a network namespace of its own hears its notifier there; a
// socket of the first namespace bound to the same port id hears nothing.
bool ownNamespace(uint64_t identifier, std::string& detail) {
  tChild child = spawn([identifier](int up, int down) {
    int answer[2] = {0, 1};
    uint32_t port = 0;
    if (::unshare(CLONE_NEWNET) != 0) {
      answer[0] = -errno;
      writeAll(up, &port, sizeof port);
      return writeAll(up, answer, sizeof answer) ? 0 : 5;
    }
    GuestNetlink socket;
    port = socket.port();
    char go;
    if (!writeAll(up, &port, sizeof port) || !readAll(down, &go, 1)) return 4;
    {
      GuestSession on(node);
      answer[1] = createNotifier(on, identifier, port);
      destroyNotifier(on);
    }
    socket.receive(kListenMs);
    bool ours = false;
    described(socket.messages(), identifier, &ours);
    answer[0] = ours && socket.messages().size() == 1 && socket.messages()[0].type == kWireClosing ? 1 : -1000;
    return writeAll(up, answer, sizeof answer) ? 0 : 5;
  });
  uint32_t port = 0;
  readAll(child.up, &port, sizeof port);
  // The first namespace's socket on the same port id, made before the
  // child creates its notifier.
  GuestNetlink first(kLayerNetlinkProtocol, port);
  const char go = 'g';
  writeAll(child.down, &go, 1);
  int answer[2] = {-1, 1};
  const bool answered = readAll(child.up, answer, sizeof answer);
  const bool ended = finish(child) == 0;
  first.receive(kListenMs / 3);
  detail = "port " + std::to_string(port) + ", the first namespace's socket on it " +
           (first.valid() ? "bound" : std::string("not bound: ") + std::strerror(first.error())) + "; create " +
           errorName(answer[1]) + "; the caller's socket " +
           (answer[0] == 1 ? "heard its closing message" : "heard " + std::to_string(answer[0])) +
           "; the first namespace's heard " + described(first.messages(), identifier, nullptr);
  return answered && ended && port != 0 && first.valid() && answer[1] == 0 && answer[0] == 1 &&
         first.messages().empty();
}

// The caller closes its socket with the notifier open; another user's
// process then asks for that port id. It must hear nothing of the notifier
// (the port stays the caller's socket's until the notifier closes), and
// the port id is free again once the notifier is gone.
bool closedListenersPort(uint64_t identifier, std::string& detail) {
  auto* socket = new GuestNetlink();
  const uint32_t port = socket->port();
  GuestSession on(node);
  const int created = createNotifier(on, identifier, port);
  delete socket;
  tListening other = listen(kOtherUser, port);
  destroyNotifier(on);
  tHeard what{};
  const bool answered = heard(other, what);
  GuestNetlink again(kLayerNetlinkProtocol, port);
  detail = "create " + errorName(created) + "; another user asking for port " + std::to_string(port) + ": " +
           (other.bindError ? std::strerror(other.bindError) : "bound") + ", heard " +
           (answered ? heardInWords(what) : "(no answer)") + "; after the destroy the port " +
           (again.valid() ? "is free" : std::string("is not free: ") + std::strerror(again.error()));
  return created == 0 && answered && what.count == 0 && again.valid();
}

// The process with a descriptor on socket inode `inode`, found as the
// README tells a user to (the /proc/<pid>/fd links), or 0.
pid_t socketHolder(unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  pid_t holder = 0;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return 0;
  while (const dirent* process = ::readdir(processes)) {
    if (!std::isdigit(static_cast<unsigned char>(process->d_name[0]))) continue;
    const std::string folder = std::string("/proc/") + process->d_name + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd = ::readdir(fds)) {
      char target[64];
      const ssize_t length = ::readlink((folder + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == wanted) {
        holder = static_cast<pid_t>(std::strtol(process->d_name, nullptr, 10));
      }
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return holder;
}

// Who keeps the layer loaded, found as the README tells: another user's
// socket of the unit is a row of /proc/net/netlink (sk Eth Pid Groups Rmem
// Wmem Dump Locks Drops Inode) whose Eth is the unit and whose Pid is the
// socket's port, its inode names the holding process; the unit's row with
// Pid 0 is the layer's own kernel socket.
bool socketHolderFound(uint64_t, std::string& detail) {
  tListening other = listen(kOtherUser);
  unsigned long inode = 0;
  bool kernels = false;
  std::ifstream table("/proc/net/netlink");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string sk, groups, rmem, wmem, dump, locks, drops;
    int unit = -1;
    unsigned long long port = 0;
    unsigned long rowInode = 0;
    if (!(row >> sk >> unit >> port >> groups >> rmem >> wmem >> dump >> locks >> drops >> rowInode)) continue;
    if (unit != kLayerNetlinkProtocol) continue;
    if (port == 0) kernels = true;
    if (other.port != 0 && port == other.port) inode = rowInode;
  }
  const pid_t holder = inode != 0 ? socketHolder(inode) : 0;
  tHeard what{};
  const bool ended = heard(other, what);
  detail = "another user's socket at port " + std::to_string(other.port) + ": inode " + std::to_string(inode) +
           ", held by pid " + std::to_string(holder) + " (the listener is " + std::to_string(other.child.pid) +
           "); the layer's row with Pid 0 " + (kernels ? "listed" : "MISSING");
  return ended && kernels && inode != 0 && holder == other.child.pid;
}

// Whether this kernel makes network namespaces: unshare() answers EINVAL
// for CLONE_NEWNET in one built without them (a tinyconfig kernel, as the
// debug kernel was before its fragment asked for them), where the cases
// that need a second namespace cannot be shown. Asked in a child, whose
// namespace goes with it.
bool kernelMakesNetworkNamespaces() {
  const pid_t child = ::fork();
  if (child == 0) _exit(::unshare(CLONE_NEWNET) == 0 ? 0 : errno == EINVAL ? 1 : 2);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return true;
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

struct tCase {
  const char* name;
  std::function<bool(uint64_t, std::string&)> body;
  bool needsNamespaces = false;
};

const tCase kCases[] = {
    {"own socket: a notification and the closing message", ownSocket},
    {"another user's socket: refused",
     [](uint64_t id, std::string& detail) { return othersSocket(kOtherUser, id, detail); }},
    {"another process's socket, same user: refused",
     [](uint64_t id, std::string& detail) { return othersSocket(0, id, detail); }},
    {"own socket of another namespace: refused", ownSocketOtherNamespace, true},
    {"own socket whose bind to another's port failed: refused", failedBindToOthersPort},
    {"port 0: refused", kernelsPort},
    {"caller in its own namespace: heard there only", ownNamespace, true},
    {"listener closed, its port asked for by another user", closedListenersPort},
    {"another user's socket: its holder found through /proc/net/netlink", socketHolderFound},
};

}  // namespace

int main() {
  alarm(1200);
  Verdict verdict;
  KernelLog log;
  const bool added = waitForBoard(kBoardAddMilliseconds);
  node = nodeOf(kMainInterface);
  if (!verdict.step("find", added && !node.empty() && !heldCounts().empty(),
                    std::string("board0 ") + boardStateName(boardState()) + ", " + node + ", the layer's counts")) {
    return verdict.finish("");
  }
  if (!stepAtTopLevel(verdict, node)) return verdict.finish("");
  // The first case resets the board; a board that came up from an add
  // holds what a start-up made and the first reset gives back, so the
  // counts each case is judged by are taken after one reset.
  {
    GuestSession settling(node);
    if (!verdict.step("settle", resetTo(settling, 20).served(), "a reset to 20 before the cases' counts")) {
      return verdict.finish("");
    }
  }
  uint64_t identifier = 0x5EC0DE0000000000ull;
  const bool namespaces = kernelMakesNetworkNamespaces();
  for (const tCase& c : kCases) {
    if (c.needsNamespaces && !namespaces) {
      verdict.step(c.name, true, "not shown: this kernel makes no network namespaces (CONFIG_NET_NS off)");
      continue;
    }
    const std::map<std::string, long> before = heldCounts();
    log.take();
    std::string detail;
    const bool ok = c.body(++identifier, detail);
    const std::string change = heldChange(before);
    std::string complained;
    for (const std::string& message : log.take()) {
      if (isKernelComplaint(message)) complained += (complained.empty() ? "" : " | ") + message;
    }
    if (!change.empty()) detail += "; HELD " + change;
    if (!complained.empty()) detail += "; KERNEL " + complained;
    verdict.step(c.name, ok && change.empty() && complained.empty(), detail);
  }
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish("notifications reach only the creating process's own socket, in its namespace, as types >= " +
                        std::to_string(NLMSG_MIN_TYPE));
}
