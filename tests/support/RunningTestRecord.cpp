// Which test was under way when the test binary ended early. GoogleTest
// makes the file TEST_PREMATURE_EXIT_FILE names when its run starts and
// removes it when the run ends normally, so a process that ended inside a
// test (exit(0), _exit(0), a crash) leaves it behind; this listener writes
// the running test's name into it, so that whoever finds it left
// (tools/ranToEnd.py) names the test. The variable leaves the environment
// once GoogleTest has read it: a program a test starts must not make or
// remove this run's file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class RunningTestRecord : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest& /*unitTest*/) override {
    const char* path = std::getenv("TEST_PREMATURE_EXIT_FILE");
    if (path != nullptr && *path != '\0') {
      path_ = path;
      unsetenv("TEST_PREMATURE_EXIT_FILE");
    }
  }

  void OnTestStart(const testing::TestInfo& test) override { write(nameOf(test)); }

  void OnTestEnd(const testing::TestInfo& test) override { write("after " + nameOf(test)); }

 private:
  static std::string nameOf(const testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
  }

  void write(const std::string& text) const {
    if (path_.empty()) {
      return;
    }
    std::FILE* file = std::fopen(path_.c_str(), "w");
    if (file == nullptr) {
      return;
    }
    std::fputs((text + "\n").c_str(), file);
    std::fclose(file);
  }

  std::string path_;
};

// Before main: every test binary here links GoogleTest's own main.
[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RunningTestRecord);
  return true;
}();

}  // namespace
