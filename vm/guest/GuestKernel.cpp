/*
 * Works the guest's kernel through module system calls, sysfs, procfs, debugfs and the kernel log.
 * Most answers rest on readFile, listFolder and exists: boards are found by listing folders, their
 * state and the held counts by parsing text. The waits poll and add up only their pauses, so the
 * time the looks themselves take comes on top of the limit. Nothing is kept between calls except
 * KernelLog's descriptor, whose read position marks what take has already returned.
 */
#include "vm/guest/GuestKernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vorlanguest {

namespace {

// Splits the time for timespec, whose nanoseconds must stay below one second: 1500 becomes 1 s and
// 500000000 ns. A signal can end the pause early, and the rest is not slept.
void sleepMilliseconds(int milliseconds) {
  const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

int loadModule(const std::string& name) {
  const std::string path = std::string(kModuleFolder) + "/" + name + ".ko";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const long result = ::syscall(SYS_finit_module, fd, "", 0);
  // errno is saved before close, which may overwrite it.
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int unloadModule(const std::string& name) {
  // A module whose last user is going away (a file being released) is busy
  // for a moment; anything longer is the answer.
  for (int attempt = 0;; ++attempt) {
    if (::syscall(SYS_delete_module, name.c_str(), O_NONBLOCK) == 0) return 0;
    const int error = errno;
    // Attempts 0 to 50 make 51 tries with 50 pauses of 100 ms between them, about 5 s. An error
    // other than busy returns at once.
    if ((error != EAGAIN && error != EBUSY) || attempt == 50) return error;
    sleepMilliseconds(100);
  }
}

bool moduleLoaded(const std::string& name) { return exists("/sys/module/" + name + "/initstate"); }

int writeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t written = ::write(fd, text.data(), text.size());
  // A short write sets no errno, so it is reported as EIO; the text has to go in one write, and
  // the rest is not sent after it.
  const int error = written == static_cast<ssize_t>(text.size()) ? 0 : written < 0 ? errno : EIO;
  ::close(fd);
  return error;
}

std::string kernelWord(const std::string& name) {
  const std::string line = readFile("/proc/cmdline");
  // The '=' belongs to the prefix, so a longer name that starts the same does not match. With the
  // name "walk", the line "walk=add walks=3 walk=close" gives "close".
  const std::string prefix = name + "=";
  // The last word of the name counts: a caller's words follow a script's.
  std::string value;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find_first_of(" \n", at);
    const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (word.compare(0, prefix.size(), prefix) == 0) value = word.substr(prefix.size());
    // Without this stop, npos + 1 would wrap to 0 and the scan would start over without end.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return value;
}

// The order is that of the text, so board10 comes before board2.
std::vector<std::string> boardFolders() {
  std::vector<std::string> boards;
  for (const std::string& name : listFolder(kClassFolder)) {
    if (name.rfind("board", 0) == 0) boards.push_back(name);
  }
  return boards;
}

// Without a '/', rfind gives npos, and npos + 1 wraps to 0: the whole text is returned.
std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string boardOf(const std::string& function) {
  const std::string wanted = lastPart(function);
  for (const std::string& name : boardFolders()) {
    const std::string folder = std::string(kClassFolder) + "/" + name;
    char target[4096];
    // readlink writes no terminator, so one byte of the buffer is kept for it. Only the last parts
    // are compared below, as a sysfs link's target is a relative path.
    const ssize_t length = ::readlink((folder + "/device").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (lastPart(target) == wanted) return folder;
  }
  return std::string();
}

std::string boardBack(const std::string& function) {
  std::string again;
  // Looks up to 6000 times, 100 ms apart, and stops at the first folder found.
  for (int waited = 0; waited < kBoardAddMilliseconds && again.empty(); waited += 100) {
    again = boardOf(function);
    if (again.empty()) usleep(100000);
  }
  return again;
}

std::vector<std::string> carrierFunctions() {
  const std::string bus = "/sys/bus/pci/devices";
  std::vector<std::string> functions;
  for (const std::string& name : listFolder(bus)) {
    const std::string folder = bus + "/" + name;
    // A sysfs attribute ends in a newline, so the compared text has to include it.
    if (readFile(folder + "/vendor") == "0x1af4\n" && readFile(folder + "/device") == "0x1110\n") {
      functions.push_back(folder);
    }
  }
  return functions;
}

std::string carrierFunction() {
  const std::vector<std::string> functions = carrierFunctions();
  // front() on an empty vector is undefined, hence the test first.
  return functions.empty() ? std::string() : functions.front();
}

LeakScan scanForLeaks(int pause, int scans) {
  constexpr const char* kLeaks = "/sys/kernel/debug/kmemleak";
  LeakScan scan{::access(kLeaks, W_OK) == 0, std::string()};
  if (!scan.available) return scan;
  // Older than 5 s and unchanged between two scans.
  if (pause > 0) sleepMilliseconds(pause);
  for (int i = 0; i < scans; ++i) writeFile(kLeaks, "scan");
  scan.listing = readFile(kLeaks);
  return scan;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool waitFor(const std::string& path, int milliseconds, bool present) {
  for (int waited = 0;; waited += 10) {
    // The look comes before the limit, so a wait of 0 ms still looks once, and a longer one looks
    // again after its last pause.
    if (exists(path) == present) return true;
    if (waited >= milliseconds) return false;
    sleepMilliseconds(10);
  }
}

BoardState boardState(const std::string& folder) {
  bool ok = false;
  // The layer's word for how far the board's add device got.
  const std::string word = readFile(folder + "/state", &ok);
  // A state that cannot be read means the board is gone; a word that is neither "added" nor
  // "failed", even an empty one, counts as still adding.
  if (!ok) return BoardState::kGone;
  if (word.rfind("added", 0) == 0) return BoardState::kAdded;
  if (word.rfind("failed", 0) == 0) return BoardState::kFailed;
  return BoardState::kAdding;
}

const char* boardStateName(BoardState state) {
  switch (state) {
    case BoardState::kGone:
      return "gone";
    case BoardState::kAdding:
      return "adding";
    case BoardState::kAdded:
      return "added";
    default:
      return "failed";
  }
}

BoardState waitForBoardAdd(int milliseconds, const std::string& folder) {
  for (int waited = 0;; waited += 10) {
    const BoardState state = boardState(folder);
    // A board that is gone ends the wait at once, which is why waitForBoard first waits for the
    // folder. Each of its two waits has the whole limit to itself.
    if (state != BoardState::kAdding || waited >= milliseconds) return state;
    sleepMilliseconds(10);
  }
}

bool waitForBoard(int milliseconds, const std::string& folder) {
  // The board's folder comes first, its add's end after.
  return waitFor(folder, milliseconds) && waitForBoardAdd(milliseconds, folder) == BoardState::kAdded;
}

std::string readFile(const std::string& path, bool* ok) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (ok != nullptr) *ok = fd >= 0;
  if (fd < 0) return content;
  char buffer[4096];
  // Reads to the end instead of asking for the size, since procfs and sysfs files do not report
  // their content's length. After a read error ok turns false, but what was read so far is still
  // returned.
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && ok != nullptr) *ok = false;
      break;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(folder);
  // readdir promises no order; the sort gives callers the same one each time.
  std::sort(names.begin(), names.end());
  return names;
}

bool writeText(const std::string& path, const std::string& text) { return writeFile(path, text) == 0; }

std::string heldInWords() {
  const std::map<std::string, long> counts = heldCounts();
  // Keeps an unreadable file apart from one whose counts are all 0, which gives "nothing".
  if (counts.empty()) return "(no counts)";
  std::string held;
  for (const auto& [what, count] : counts) {
    if (count != 0) held += (held.empty() ? "" : ", ") + what + ": " + std::to_string(count);
  }
  return held.empty() ? "nothing" : held;
}

// Goes through the names counted now, taking one that is new as 0 before: "pages" at 3 against no
// earlier entry gives "pages 0->3". A name found only in the earlier counts is not looked at.
std::string heldChange(const std::map<std::string, long>& before) {
  std::string change;
  for (const auto& [what, count] : heldCounts()) {
    const auto was = before.find(what);
    const long old = was == before.end() ? 0 : was->second;
    if (count != old) change += (change.empty() ? "" : ", ") + what + " " + std::to_string(old) + "->" + std::to_string(count);
  }
  return change;
}

std::map<std::string, long> heldCounts() {
  // "<what>: <n>" a line.
  std::map<std::string, long> counts;
  const std::string text = readFile("/sys/kernel/debug/vorlan_kal/held");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // The last ": " splits the line, so a name may contain one itself. "user pages: 12" gives
    // "user pages" and 12; a line without it is skipped.
    const size_t colon = line.rfind(": ");
    if (colon != std::string::npos) counts[line.substr(0, colon)] = std::strtol(line.c_str() + colon + 2, nullptr, 10);
    at = end + 1;
  }
  return counts;
}

KernelLog::KernelLog() : fd_(::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  // Moves past the records already in the log, so the first take returns only later ones.
  if (fd_ >= 0) ::lseek(fd_, 0, SEEK_END);
}

KernelLog::~KernelLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> KernelLog::take() {
  std::vector<std::string> messages;
  if (fd_ < 0) return messages;
  char record[8192];
  for (;;) {
    // Each read of /dev/kmsg returns one whole record. The descriptor does not block, so once no
    // record is left the read fails with EAGAIN and the loop ends.
    const ssize_t got = ::read(fd_, record, sizeof record - 1);
    if (got < 0) {
      // A record overwritten before it was read: go on with the next.
      if (errno == EPIPE) continue;
      break;
    }
    // "<prefix>;<message>\n" and continuation lines after it.
    const std::string text(record, static_cast<size_t>(got));
    // "6,41,900,-;vorlan_kal: ready\n" gives "vorlan_kal: ready". Only the first line after the
    // ';' is kept, which drops the continuation lines.
    const size_t start = text.find(';');
    if (start == std::string::npos) continue;
    const size_t end = text.find('\n', start);
    messages.push_back(text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
  }
  return messages;
}

std::string heldVerdict(const std::vector<std::string>& messages) {
  std::string verdict;
  for (const std::string& message : messages) {
    const size_t at = message.find("vorlan_kal: ");
    if (at == std::string::npos) continue;
    if (message.find("nothing held", at) != std::string::npos ||
        message.find("held after unload", at) != std::string::npos) {
      // 12 is the length of "vorlan_kal: " and must change with it. The loop goes on, so the last
      // such line wins.
      verdict = message.substr(at + 12);
    }
  }
  return verdict;
}

bool isKernelComplaint(const std::string& message) {
  // The data-race detector's reports are judged on the host
  // (tools/debugkernel.sh), which tells the races in our modules from the
  // kernel's own; here its heading would count either.
  if (message.find("BUG: KCSAN: ") != std::string::npos) return false;
  // The words are matched anywhere in the message and by case, so "warning:" does not count.
  for (const char* word : {"WARNING:", "BUG:", "BUG at", "Oops", "Call Trace"}) {
    if (message.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vorlanguest
