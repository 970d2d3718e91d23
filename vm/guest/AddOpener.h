// A file opened on a board's interface while the board's add device runs.
// The layer registers an interface's node inside the add, so a program
// polling /dev can open it before the add ended; whatever the add then does,
// that file must never reach a device the add did not finish, nor one a
// failed add deleted. A thread watches the board's state from before the
// bind on and, while it says `adding`, opens the interface's node as soon as
// it is there; the file it gets, if any, stays open until the caller has
// seen the add's end.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "vm/guest/GuestKernel.h"

namespace vorlanguest {

// What the open tried during the add came to.
struct AddOpen {
  // An open was called while the board's state said `adding`.
  bool tried = false;
  // Its file (-1: refused, errno in `error`).
  int fd = -1;
  int error = 0;
  // The board's state when the open returned: a file handed out while it
  // still said `adding` reached the driver before its add ended.
  BoardState stateAfter = BoardState::kGone;
  // "not tried", "opened (add then X)", "refused: <errno> (add then X)".
  std::string describe() const;
};

class AddOpener {
 public:
  // Starts watching `board` for a node of `interfaceName`; between two
  // looks, `pollMicroseconds` (0: yields only, for the stock kernel's short
  // window between the interfaces' registration and the add's end).
  AddOpener(std::string interfaceName, unsigned pollMicroseconds, std::string board = kBoardFolder);
  // Joins the watcher and closes what it opened.
  ~AddOpener();
  AddOpener(const AddOpener&) = delete;
  AddOpener& operator=(const AddOpener&) = delete;

  // Once the caller saw the add end: stops watching (an open under way
  // returns first) and gives what it came to. The file stays open and is
  // the caller's from here on.
  AddOpen finish();

 private:
  void watch();

  std::string interface_;
  unsigned poll_;
  std::string board_;
  std::atomic<bool> stop_{false};
  AddOpen result_;
  bool finished_ = false;
  std::thread watcher_;
};

}  // namespace vorlanguest
