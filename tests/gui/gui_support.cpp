/*
 * Starts one Xvfb server for the whole test process before its first test and stops it after the
 * last, then drives packages on that display through the robot. The display number reaches child
 * processes through DISPLAY, so the server must be up before runWizard is called. Each runWizard
 * call gets its own Wine desktop and picture folder, and converts the pictures to PNG in a folder
 * named after the running test. The step functions only build strings for the robot and run
 * nothing themselves.
 */
#include "tests/gui/gui_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "resources/resource_ids.h"

namespace {

// Each test process starts an X server on a display number nobody uses; the processes start
// theirs one at a time, and a server that finds its number taken after all ends at once, so the
// next number is tried.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int lock = open("/tmp/sfxpack-gui-display.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) FAIL() << "cannot lock /tmp/sfxpack-gui-display.lock";
    int display = 0;
    // Numbers run from 300 to 899, starting from the process id: process 1234 tries 334 first,
    // then 335, and 899 is followed by 300.
    for (int attempt = 0; attempt < 100 && !display; ++attempt) {
      int number = 300 + (static_cast<int>(getpid()) + attempt) % 600;
      if (!std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") && start(number)) display = number;
    }
    close(lock);  // releases the lock
    if (!display) FAIL() << "no X display could be started";
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  }

  // Starts Xvfb on the display; true once it holds the display's lock file and listens there.
  bool start(int number) {
    std::string name = ":" + std::to_string(number);
    server = fork();
    if (server == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      // Reached only when Xvfb could not be started. _exit ends the child without running the exit
      // handlers and flushing the buffers it copied from the test process.
      _exit(127);
    }
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    std::string lockFile = "/tmp/.X" + std::to_string(number) + "-lock";
    for (int wait = 0; wait < 100; ++wait) {
      usleep(50000);
      if (waitpid(server, nullptr, WNOHANG) == server) break;  // the number was taken
      std::ifstream lock(lockFile);
      long owner = 0;
      // The lock file holds its server's process id, so a server already on this number is not
      // mistaken for the one just started.
      if (lock >> owner && owner == server && std::filesystem::exists(socket)) return true;
    }
    // Gives 0 only while the child still runs. If the loop has already collected it, the call
    // fails and no signal goes to a process id that is no longer ours.
    if (waitpid(server, nullptr, WNOHANG) == 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    server = 0;
    return false;
  }

  void TearDown() override {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }

 private:
  pid_t server = 0;
};

// Registered during static initialization, before the tests are run; googletest owns the object
// and deletes it.
[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

// Valid only while a test runs, as there is no test info otherwise. Slashes in parameterized names
// become dashes, so the result is a single folder name.
std::string testName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '-';
  return name;
}

}  // namespace

std::string shotFolder() { return std::string(SFX_GUI_SHOTS) + "/" + testName(); }

RobotRun runWizard(const std::string& package, const std::vector<std::string>& steps,
                   const std::vector<std::string>& arguments, RobotOptions options) {
  static int runs = 0;
  std::string pictures = scratchFolder("pictures-" + std::to_string(runs));
  options.desktop = "sfxgui" + std::to_string(getpid()) + "-" + std::to_string(runs++);
  options.shotFolder = pictures;
  RobotRun run = runUnderRobot(package, arguments, steps, options);
  std::filesystem::create_directories(shotFolder());
  for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
    std::filesystem::path png = std::filesystem::path(shotFolder()) / entry.path().stem();
    png += ".png";
    CommandResult converted = runCommand("convert " + shellQuote(entry.path().string()) + " " + shellQuote(png));
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
  }
  return run;
}

std::string controlStep(const std::string& step, int id, const std::string& rest) {
  return step + " " + std::to_string(id) + (rest.empty() ? "" : " " + rest);
}

std::vector<std::string> buttonSteps(bool backEnabled, Forward forward, const std::string& forwardText) {
  bool next = forward == nextEnabled || forward == nextDisabled;
  bool enabled = forward == nextEnabled || forward == finishEnabled;
  return {controlStep("expect", IDC_WIZARD_BACK, backEnabled ? "enabled" : "disabled"),
          controlStep("expect", next ? IDC_WIZARD_NEXT : IDC_WIZARD_FINISH,
                      std::string("visible ") + (enabled ? "enabled" : "disabled") + " text " +
                          robotQuote(forwardText)),
          controlStep("expect", next ? IDC_WIZARD_FINISH : IDC_WIZARD_NEXT, "hidden")};
}
