// The board host's control line: how a command line is read and answered,
// and the socket QEMU's second serial port connects to, which hands over
// whole lines however the bytes arrive.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vm/boardhost/ControlCommands.h"
#include "vm/boardhost/ControlLine.h"

namespace vmtest {
namespace {

// Notes each call; refuses what it is told to.
class RecordingTarget : public boardhost::ControlCommands::Target {
 public:
  // The refusal text stands in for a real target's outcome. An empty string means success, which
  // the table pairs with "ok"; other text comes back from answer() behind "error ".
  std::string flipSwitch(const std::string& name) override {
    calls.push_back("switch:" + name);
    return refusal;
  }
  std::string freshBoard() override {
    calls.push_back("fresh");
    return refusal;
  }
  std::string drainStops(uint32_t steps) override {
    calls.push_back("drain:" + std::to_string(steps));
    return refusal;
  }
  // Ignores refusal and returns fixed text, so the table can check that the values reach the
  // answer unchanged behind "ok ".
  std::string subroutineRegisters() override {
    calls.push_back("registers");
    return "12 40 - - 7 7 2000";
  }
  // Each entry holds the method reached and its argument after parsing, so " drain\t007 \r" must
  // show up as "drain:7".
  std::vector<std::string> calls;
  std::string refusal;
};

TEST(ControlCommands, EachLineIsOneCallOrAnErrorThatNamesWhatIsWrong) {
  struct Case {
    const char* line;
    const char* refusal;  // the target's answer
    const char* answer;
    // Null also demands that calls stays empty: a malformed line has to be turned down before the
    // target is touched.
    const char* call;  // the target's one call, or null for none
  };
  // The drain rows sit around the range of uint32_t: 4294967295 is its largest value and passes,
  // one more is refused. 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64-bit
  // arithmetic and pass for a valid count if overflow went unnoticed.
  const Case cases[] = {
      {"switch NotOurBridge", "", "ok", "switch:NotOurBridge"},
      {"  switch\tPllNeverLocks  \r", "", "ok", "switch:PllNeverLocks"},
      {"switch NoSuchSwitch", "no switch named NoSuchSwitch", "error no switch named NoSuchSwitch",
       "switch:NoSuchSwitch"},
      {"fresh", "", "ok", "fresh"},
      {"fresh", "the guest's driver holds the board", "error the guest's driver holds the board", "fresh"},
      {"switch", "", "error switch takes one name", nullptr},
      {"switch A B", "", "error switch takes one name", nullptr},
      {"fresh now", "", "error fresh takes nothing", nullptr},
      {"drain 0", "", "ok", "drain:0"},
      {"drain 3", "", "ok", "drain:3"},
      {" drain\t007 \r", "", "ok", "drain:7"},
      {"drain 4294967295", "", "ok", "drain:4294967295"},
      {"drain 5", "no board", "error no board", "drain:5"},
      {"drain", "", "error drain takes one number of steps", nullptr},
      {"drain 1 2", "", "error drain takes one number of steps", nullptr},
      {"drain many", "", "error drain's steps are not a number: many", nullptr},
      {"drain 12x", "", "error drain's steps are not a number: 12x", nullptr},
      {"drain 0x10", "", "error drain's steps are not a number: 0x10", nullptr},
      {"drain +5", "", "error drain's steps are not a number: +5", nullptr},
      {"drain -", "", "error drain's steps are not a number: -", nullptr},
      {"drain -1", "", "error drain's steps are negative: -1", nullptr},
      {"drain 4294967296", "", "error drain's steps are more than 4294967295: 4294967296", nullptr},
      {"drain 18446744073709551617", "", "error drain's steps are more than 4294967295: 18446744073709551617",
       nullptr},
      {"registers", "", "ok 12 40 - - 7 7 2000", "registers"},
      {" registers \r", "", "ok 12 40 - - 7 7 2000", "registers"},
      {"registers 4", "", "error registers takes nothing", nullptr},
      {"", "", "error empty command", nullptr},
      {"   ", "", "error empty command", nullptr},
      {"Switch NotOurBridge", "", "error unknown command Switch", nullptr},
      {"reset", "", "error unknown command reset", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new target for each row, so calls can hold only what this row's line caused.
    RecordingTarget target;
    target.refusal = c.refusal;
    EXPECT_EQ(boardhost::ControlCommands::answer(c.line, target), c.answer);
    EXPECT_EQ(target.calls, c.call == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
}

// Everything runs on one thread: the test is both client and host. After connecting or sending it
// must call pump() before it can expect an answer from received().
class ControlLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vorlan_controlXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/control.sock";
    ASSERT_TRUE(line_.listen(path_));
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    // The socket file has to go first, since rmdir removes only an empty folder.
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }

  // The kernel completes the connect against the listening socket, so nobody needs to be serving
  // yet. The caller keeps the descriptor in client_, which TearDown closes. Failure is only an
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  int connectClient() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is 38 characters, 25 for the folder and 13 for the file name, so it fits sun_path
    // with its terminator.
    std::strcpy(address.sun_path, path_.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  // Serves whatever is waiting on the line, as the host's loop does, until
  // nothing comes for a while.
  void pump() {
    for (;;) {
      // The descriptor is asked for again on every round, so the wait follows whatever the line
      // reports at that moment.
      pollfd wait{line_.fd(), POLLIN, 0};
      // Both a timeout of 50 ms and a poll error end the loop.
      if (poll(&wait, 1, 50) <= 0) return;
      line_.serve([this](const std::string& line) {
        seen_.push_back(line);
        // The line is stored before it is counted, so the first answer is "answer 1". The
        // numbering runs on through the whole test, across pumps and clients.
        return "answer " + std::to_string(seen_.size());
      });
    }
  }
  void send(const std::string& text) {
    // The :: is needed because this member hides the socket call of the same name. MSG_NOSIGNAL
    // makes a closed peer an error that the assertion reports, where SIGPIPE would end the whole
    // test program.
    ASSERT_EQ(::send(client_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // Joins all that arrives until 50 ms pass in silence or the peer closes, so it doesn't matter
  // how answers are split over reads. No answer gives an empty string.
  std::string received() {
    std::string text;
    char bytes[1024];
    for (;;) {
      pollfd wait{client_, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) return text;
      const ssize_t n = recv(client_, bytes, sizeof bytes, 0);
      if (n <= 0) return text;
      text.append(bytes, static_cast<size_t>(n));
    }
  }

  std::string folder_;
  std::string path_;
  boardhost::ControlLine line_;
  int client_ = -1;
  std::vector<std::string> seen_;
};

TEST_F(ControlLineTest, WholeLinesAreAnsweredInOrderHoweverTheBytesArrive) {
  client_ = connectClient();
  pump();
  // Two lines in one write, then one line in three pieces.
  send("switch A\nfresh\n");
  pump();
  send("swi");
  pump();
  EXPECT_EQ(received(), "answer 1\nanswer 2\n") << "half a line is not answered";
  // The carriage return arrives in a different piece from its newline, yet seen_ must hold "switch
  // B" without it.
  send("tch B\r");
  pump();
  send("\n");
  pump();
  EXPECT_EQ(received(), "answer 3\n");
  EXPECT_EQ(seen_, (std::vector<std::string>{"switch A", "fresh", "switch B"}));
  // Counts lines and not writes: four sends made three lines.
  EXPECT_EQ(line_.served(), 3u);
}

TEST_F(ControlLineTest, AnOverlongLineIsRefusedWithoutReachingTheHandlerAndTheNextIsServed) {
  client_ = connectClient();
  pump();
  // The 40 bytes beyond the limit must not come back as a line of their own: one refusal is
  // expected, then "fresh". That is "answer 1", as the handler never ran for the long line.
  send(std::string(boardhost::ControlLine::kLongestLine + 40, 'x') + "\nfresh\n");
  pump();
  EXPECT_EQ(received(), "error line longer than " + std::to_string(boardhost::ControlLine::kLongestLine) +
                            " bytes\nanswer 1\n");
  EXPECT_EQ(seen_, std::vector<std::string>{"fresh"});
}

TEST_F(ControlLineTest, AClientThatLeavesMakesRoomForTheNext) {
  client_ = connectClient();
  pump();
  send("swi");
  pump();
  close(client_);
  // Lets the line notice the hang-up before the next client connects.
  pump();
  // What the last client left unfinished is not the next one's.
  client_ = connectClient();
  pump();
  send("tch C\n");
  pump();
  EXPECT_EQ(received(), "answer 1\n");
  // Had the "swi" been kept, this would read "switch C".
  EXPECT_EQ(seen_, std::vector<std::string>{"tch C"});
}

}  // namespace
}  // namespace vmtest
