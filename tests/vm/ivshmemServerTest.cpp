// The ivshmem socket protocol as QEMU's device expects it from a server, and
// the eventfds both ways, with a fake client over a socket pair.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "tests/vm/fakeQemuClient.h"
#include "vm/boardhost/IvshmemServer.h"
#include "vm/boardhost/SharedMemory.h"

namespace vmtest {
namespace {

using boardhost::IvshmemServer;

bool readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

class IvshmemServerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kVectors = 2;

  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    memory_.writeHeader(static_cast<uint32_t>(IvshmemServer::kHostPeer));
    server_ = std::make_unique<IvshmemServer>(memory_.fd(), kVectors);
    ASSERT_TRUE(server_->greet(ends_[0]));
    receiveIvshmemGreeting(ends_[1], kVectors, greeting_);
    ASSERT_EQ(greeting_.messages.size(), 3 + 2 * kVectors);
  }
  void TearDown() override {
    server_.reset();  // closes its end
    if (ends_[1] >= 0) close(ends_[1]);
  }

  int ends_[2] = {-1, -1};
  boardhost::SharedMemory memory_;
  std::unique_ptr<IvshmemServer> server_;
  IvshmemGreeting greeting_;
};

TEST_F(IvshmemServerTest, GreetsAsTheProtocolSaysWithTheHostAsAnotherPeer) {
  const auto& m = greeting_.messages;
  // The version, the client's id: no descriptors.
  EXPECT_EQ(m[0].value, 0);
  EXPECT_EQ(m[0].fd, -1);
  EXPECT_EQ(m[1].value, IvshmemServer::kGuestPeer);
  EXPECT_EQ(m[1].fd, -1);
  // The shared memory: -1 with its descriptor.
  EXPECT_EQ(m[2].value, -1);
  ASSERT_GE(m[2].fd, 0);
  // Then the host's vectors, then the client's own, one descriptor each.
  for (uint32_t v = 0; v < kVectors; ++v) {
    EXPECT_EQ(m[3 + v].value, IvshmemServer::kHostPeer) << v;
    EXPECT_EQ(m[3 + kVectors + v].value, IvshmemServer::kGuestPeer) << v;
  }
  ASSERT_EQ(greeting_.peerEvents.size(), kVectors);
  ASSERT_EQ(greeting_.ownEvents.size(), kVectors);
  for (int fd : greeting_.peerEvents) EXPECT_GE(fd, 0);
  for (int fd : greeting_.ownEvents) EXPECT_GE(fd, 0);
  // The host's peer id in the memory is the one the client rings.
  EXPECT_EQ(static_cast<int64_t>(memory_.layout().host_peer), m[3].value);
}

TEST_F(IvshmemServerTest, TheClientMapsTheSameMemoryAtAPowerOfTwoSize) {
  struct stat file {};
  ASSERT_EQ(fstat(greeting_.sharedMemory, &file), 0);
  EXPECT_EQ(static_cast<uint64_t>(file.st_size), VORLAN_VM_SHM_SIZE);
  EXPECT_EQ(file.st_size & (file.st_size - 1), 0);
  void* mapped = mmap(nullptr, VORLAN_VM_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, greeting_.sharedMemory, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* seen = static_cast<vorlan_vm_shm*>(mapped);
  EXPECT_EQ(seen->magic, VORLAN_VM_SHM_MAGIC);
  EXPECT_EQ(seen->version, VORLAN_VM_SHM_VERSION);
  EXPECT_EQ(seen->ring_entries, VORLAN_VM_RING_ENTRIES);
  EXPECT_EQ(seen->host_state, VORLAN_VM_HOST_SERVING);
  seen->head = 77;
  EXPECT_EQ(memory_.layout().head, 77u);
  memory_.markGone();
  EXPECT_EQ(seen->host_state, VORLAN_VM_HOST_GONE);
  munmap(mapped, VORLAN_VM_SHM_SIZE);
}

TEST_F(IvshmemServerTest, TheGuestRingsTheHostAndTheHostRaisesTheGuestsVector) {
  // The guest's doorbell write makes QEMU signal the host's eventfd.
  EXPECT_EQ(server_->takeDoorbell(0), 0u);
  const uint64_t one = 1;
  ASSERT_EQ(write(greeting_.peerEvents[0], &one, sizeof one), static_cast<ssize_t>(sizeof one));
  ASSERT_EQ(write(greeting_.peerEvents[0], &one, sizeof one), static_cast<ssize_t>(sizeof one));
  EXPECT_TRUE(readable(server_->doorbell(0)));
  EXPECT_EQ(server_->takeDoorbell(0), 2u);
  EXPECT_FALSE(readable(server_->doorbell(0)));
  // Another vector's doorbell is another eventfd.
  EXPECT_EQ(server_->takeDoorbell(1), 0u);

  // QEMU raises the guest's vector when its own eventfd is signalled.
  EXPECT_FALSE(readable(greeting_.ownEvents[0]));
  server_->raise(0);
  ASSERT_TRUE(readable(greeting_.ownEvents[0]));
  EXPECT_FALSE(readable(greeting_.ownEvents[1]));
  uint64_t count = 0;
  ASSERT_EQ(read(greeting_.ownEvents[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, 1u);
}

TEST_F(IvshmemServerTest, SeesTheClientHangUpAndIgnoresWhatItSends) {
  EXPECT_TRUE(server_->clientStillThere());
  const char noise[] = "x";
  ASSERT_EQ(send(ends_[1], noise, sizeof noise, 0), static_cast<ssize_t>(sizeof noise));
  EXPECT_TRUE(server_->clientStillThere());
  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_FALSE(server_->clientStillThere());
}

}  // namespace
}  // namespace vmtest
