// The server side of QEMU's ivshmem socket protocol (Debian ships no server):
// one client, the ivshmem-doorbell device of the virtual machine. On connect
// the client gets the protocol version, its own peer id and the shared
// memory's file descriptor, then this host's eventfds as those of another
// peer, then its own eventfds, one per vector. The guest ringing the host
// (doorbell value host peer << 16 | vector) makes one of the host's eventfds
// readable; the host writing one of the client's eventfds makes QEMU raise
// that MSI-X vector in the guest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardhost {

class IvshmemServer {
 public:
  static constexpr int64_t kProtocolVersion = 0;
  static constexpr int64_t kHostPeer = 0;
  static constexpr int64_t kGuestPeer = 1;

  // The eventfds of both sides, `vectors` each (at most the device's
  // `vectors` property: QEMU refuses more).
  IvshmemServer(int sharedMemoryFd, uint32_t vectors);
  ~IvshmemServer();
  IvshmemServer(const IvshmemServer&) = delete;
  IvshmemServer& operator=(const IvshmemServer&) = delete;

  // A listening socket at `path` (an old socket file there is replaced).
  bool listen(const std::string& path);
  // Waits for the client and greets it; the listening socket is closed then
  // (one client only).
  bool accept();
  // Greets a client already connected (the server owns the socket then).
  bool greet(int connection);

  int connection() const { return connection_; }
  // Readable when the guest rang the host's vector.
  int doorbell(uint32_t vector = 0) const { return hostEvents_.at(vector); }
  // Clears the doorbell; the number of rings since the last call.
  uint64_t takeDoorbell(uint32_t vector = 0);
  // Raises the guest's vector.
  void raise(uint32_t vector = 0);
  // Reads and drops anything the client sent; false once it has hung up.
  bool clientStillThere();

 private:
  bool send(int64_t message, int fd);

  int sharedMemoryFd_;
  int listener_ = -1;
  int connection_ = -1;
  std::string path_;
  std::vector<int> hostEvents_;
  std::vector<int> guestEvents_;
};

}  // namespace boardhost
