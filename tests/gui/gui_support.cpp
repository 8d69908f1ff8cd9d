#include "tests/gui/gui_support.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "resources/resource_ids.h"

namespace {

// Xvfb picks a free display itself and writes its number to a pipe (-displayfd). Two that start
// at the same moment can pick the same number, so the test processes start theirs one at a time.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int lock = open("/tmp/sfxpack-gui-display.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) FAIL() << "cannot lock /tmp/sfxpack-gui-display.lock";
    start();
    close(lock);  // releases the lock
  }

  void start() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    server = fork();
    if (server == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    ssize_t n;
    do {
      n = read(fds[0], number, sizeof number - 1);
    } while (n < 0 && errno == EINTR);
    int error = errno;
    close(fds[0]);
    if (n <= 0) FAIL() << "Xvfb did not start: " << (n < 0 ? strerror(error) : "no display number");
    setenv("DISPLAY", (":" + std::to_string(atoi(number))).c_str(), 1);
  }

  void TearDown() override {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }

 private:
  pid_t server = 0;
};

[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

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
