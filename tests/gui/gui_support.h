// The wizard's GUI tests: each test process has an X display of its own, and each run of a
// package a Wine desktop of its own, so that keys typed and pictures taken belong to that run.
#pragma once
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

// Runs the package through the robot in a desktop of its own. Pictures of shot steps are saved
// as PNG files under the build tree's gui-shots folder, in a folder named after the test.
RobotRun runWizard(const std::string& package, const std::vector<std::string>& steps,
                   const std::vector<std::string>& arguments = {}, RobotOptions options = {});

// The folder the pictures of the running test go to.
std::string shotFolder();

// Steps that check the frame's buttons: Back enabled or not, and the forward button that shows
// (Next, or Finish enabled or disabled) with its text.
enum Forward { nextEnabled, nextDisabled, finishEnabled, finishDisabled };
std::vector<std::string> buttonSteps(bool backEnabled, Forward forward, const std::string& forwardText);

// A step on a control by its id.
std::string controlStep(const std::string& step, int id, const std::string& rest = "");
