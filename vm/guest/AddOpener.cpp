#include "vm/guest/AddOpener.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "vm/guest/GuestSession.h"

namespace vorlanguest {

std::string AddOpen::describe() const {
  if (!tried) return "not tried";
  const std::string then = std::string(" (add then ") + boardStateName(stateAfter) + ")";
  if (fd >= 0) return "opened" + then;
  return std::string("refused: ") + std::strerror(error) + then;
}

AddOpener::AddOpener(std::string interfaceName, unsigned pollMicroseconds, std::string board)
    : interface_(std::move(interfaceName)), poll_(pollMicroseconds), board_(std::move(board)) {
  watcher_ = std::thread([this] { watch(); });
}

AddOpener::~AddOpener() {
  const AddOpen left = finish();
  if (left.fd >= 0) ::close(left.fd);
}

AddOpen AddOpener::finish() {
  stop_ = true;
  if (watcher_.joinable()) watcher_.join();
  AddOpen result = result_;
  // Handed over once: the destructor closes only what nobody took.
  if (finished_) result.fd = -1;
  finished_ = true;
  return result;
}

void AddOpener::watch() {
  while (!stop_) {
    // Gone: the bind has not made the board yet.
    const BoardState state = boardState(board_);
    if (state == BoardState::kAdded || state == BoardState::kFailed) return;
    const std::string node = state == BoardState::kAdding ? nodeOf(interface_) : std::string();
    if (!node.empty()) {
      const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
      const int error = fd < 0 ? errno : 0;
      // The node went before the open reached it: no open of the
      // interface was made.
      if (fd >= 0 || (error != ENOENT && error != ENXIO)) {
        result_.tried = true;
        result_.fd = fd;
        result_.error = error;
        result_.stateAfter = boardState(board_);
        return;
      }
    }
    if (poll_ == 0) {
      sched_yield();
    } else {
      usleep(poll_);
    }
  }
}

}  // namespace vorlanguest
