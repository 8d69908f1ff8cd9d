// The wizard's page flow on screen: the pages each package gets, in their order, with the frame's
// buttons each page shows; cancelling on each page; the whole wizard by keyboard alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/gui/gui_support.h"

namespace fs = std::filesystem;

namespace {

const char informationCaption[] = "Information";
const char passwordCaption[] = "Password";
const char agreementCaption[] = "License agreement";
const char folderCaption[] = "Destination folder";
const char password[] = "open sesame";
const char nextText[] = "&Next >";

// Builds a package from `folder`/src, where the caller may have put files of its own beforehand.
// The word AGREEMENT among the options stands for the agreement file written here, because the
// option tables are filled before any scratch folder exists. The agreement lies outside src and so
// is not among the packed files. A failed build is recorded with EXPECT, since ASSERT cannot be
// used in a function that returns a value.
std::string buildPackage(const std::string& folder, const std::vector<std::string>& options) {
  writeTextFile(folder + "/src/tool.txt", "the tool");
  writeTextFile(folder + "/agreement.txt", "You may use this tool.\r\nYou may not sell it.\r\n");
  std::string package = folder + "/package.exe";
  std::vector<std::string> arguments = {"build", "-o", package};
  for (const std::string& o : options) arguments.push_back(o == "AGREEMENT" ? folder + "/agreement.txt" : o);
  arguments.push_back(folder + "/src");
  CommandResult built = runPack(arguments);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return package;
}

// What a page must show on arrival. For the password page that is the state with an empty
// password; the test works out the state after typing.
struct PageView {
  const char* caption;
  bool back;
  Forward forward;  // before the password is typed, on the password page
  std::string forwardText;
};

struct PageSet {
  const char* name;
  std::vector<std::string> options;
  std::vector<PageView> pages;
};

// These strings and the option lists below must stay above pageSets: objects in one file are
// initialized from top to bottom, and the table copies them.
const std::string finishText = stubText(IDS_FINISH_TEXT);
const std::string installText = stubText(IDS_FINISH_RUN_TEXT);
const std::string agreeText = stubText(IDS_FORWARD_AGREE);

const std::vector<std::string> informationOption = {"--info", "3=Demo"};
const std::vector<std::string> passwordOption = {"--password", password};
const std::vector<std::string> agreementOption = {"--agreement", "AGREEMENT"};
const std::vector<std::string> folderOption = {"--folder", "Z:\\sfxpack-gui-never-made"};
const std::vector<std::string> runOption = {"--run", "tool.txt"};

// Joins the lists in the given order, so that each flag stays directly before its value.
std::vector<std::string> options(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Pages come in the order information, password, agreement, folder, and the options decide which
// of them appear. Back is disabled on the first page shown, and the last page shows Finish in
// place of Next. Finish carries finishText, or installText when --run is given. The agreement page
// overrides both: in AgreementOnly it is the last page and there is a program, yet its button
// reads agreeText. PasswordWithoutTheInformationPage gives a field but still starts at the
// password.
const PageSet pageSets[] = {
    {"InformationOnly", options({informationOption}), {{informationCaption, false, finishEnabled, finishText}}},
    {"InformationOnlyWithAProgram", options({informationOption, runOption}),
     {{informationCaption, false, finishEnabled, installText}}},
    {"InformationAndFolder", options({informationOption, folderOption}),
     {{informationCaption, false, nextEnabled, nextText}, {folderCaption, true, finishEnabled, finishText}}},
    {"PasswordOnly", options({passwordOption}), {{passwordCaption, false, finishDisabled, finishText}}},
    {"InformationAndPassword", options({informationOption, passwordOption, runOption}),
     {{informationCaption, false, nextEnabled, nextText}, {passwordCaption, true, finishDisabled, installText}}},
    {"PasswordWithoutTheInformationPage", options({informationOption, {"--no-info-page"}, passwordOption}),
     {{passwordCaption, false, finishDisabled, finishText}}},
    {"AgreementOnly", options({agreementOption, runOption}), {{agreementCaption, false, finishEnabled, agreeText}}},
    {"PasswordAgreementAndFolder", options({passwordOption, agreementOption, folderOption}),
     {{passwordCaption, false, nextDisabled, nextText},
      {agreementCaption, true, nextEnabled, agreeText},
      {folderCaption, true, finishEnabled, finishText}}},
    {"FolderOnlyWithAProgram", options({folderOption, runOption}),
     {{folderCaption, false, finishEnabled, installText}}},
    {"AllFourPages",
     options({informationOption, passwordOption, agreementOption, folderOption,
              {"--title", "Demo", "--info", "5=Example Ltd", "--info", "10=A small tool that shows the wizard.",
               "--package-version", "1.2"}}),
     {{informationCaption, false, nextEnabled, nextText},
      {passwordCaption, true, nextDisabled, nextText},
      {agreementCaption, true, nextEnabled, agreeText},
      {folderCaption, true, finishEnabled, finishText}}},
};

// Turns a caption into a picture name without blanks: "License agreement" gives
// "license-agreement".
std::string shotName(const char* caption) {
  std::string name;
  for (const char* c = caption; *c; ++c) name += *c == ' ' ? '-' : static_cast<char>(tolower(*c));
  return name;
}

// googletest finds this by argument type and prints the name in its messages; without it the
// parameter would appear as raw bytes.
void PrintTo(const PageSet& set, std::ostream* out) { *out << set.name; }

class PageFlow : public ::testing::TestWithParam<PageSet> {};

// Walks the pages with Next, checking each page's buttons (on the password page before and after
// the password is typed), takes a picture of each and cancels on the last.
TEST_P(PageFlow, EachPageShowsItsButtons) {
  const PageSet& set = GetParam();
  std::string package = buildPackage(scratchFolder(set.name), set.options);
  std::vector<std::string> steps = {"window *"};
  for (size_t i = 0; i < set.pages.size(); ++i) {
    const PageView& view = set.pages[i];
    bool last = i + 1 == set.pages.size();
    steps.push_back("page " + robotQuote(view.caption));
    steps = joinSteps(steps, buttonSteps(view.back, view.forward, view.forwardText));
    if (view.caption == std::string(passwordCaption)) {
      // Typing the right password enables the button that was shown disabled: nextDisabled becomes
      // nextEnabled, and finishDisabled, on a last page, becomes finishEnabled. The text stays the
      // same.
      Forward typed = view.forward == nextDisabled ? nextEnabled : finishEnabled;
      steps.push_back(controlStep("set", IDC_PASSWORD_EDIT, robotQuote(password)));
      steps = joinSteps(steps, buttonSteps(view.back, typed, view.forwardText));
    }
    steps.push_back("shot " + shotName(view.caption));
    steps.push_back(controlStep("click", last ? IDC_WIZARD_CANCEL : IDC_WIZARD_NEXT));
  }
  RobotRun run = runWizard(package, steps);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Wizard, PageFlow, ::testing::ValuesIn(pageSets),
                         [](const ::testing::TestParamInfo<PageSet>& info) { return std::string(info.param.name); });

// With the example German strings file every page speaks German: the captions, the wizard's
// title, the labels of the forward buttons; a picture of each page.
TEST(Wizard, InGerman) {
  std::string folder = scratchFolder("german");
  std::string package = buildPackage(
      folder, options({{"--strings", SFX_SOURCE_DIR "/examples/strings/german.ini", "--title", "Demo"},
                       {"--info", "5=Beispiel GmbH", "--info", "10=Ein kleines Werkzeug.", "--package-version", "1.2"},
                       passwordOption, agreementOption, folderOption}));
  // The pages in the order they appear, which is not the order of the dialog numbers: the password
  // dialog, 1003, comes second. `forward` also marks the end, as the page with Finish is the one
  // where the walk cancels.
  struct GermanPage {
    const char* dialog;
    const char* shot;
    int forward;
    std::string forwardText;
  } pages[] = {
      {"Dialog1000", "information-de", IDC_WIZARD_NEXT, nextText},
      {"Dialog1003", "password-de", IDC_WIZARD_NEXT, nextText},
      {"Dialog1001", "agreement-de", IDC_WIZARD_NEXT, germanText("Items", "323")},
      {"Dialog1002", "folder-de", IDC_WIZARD_FINISH, germanText("Finish", "1")},
  };
  std::vector<std::string> steps = {"window *"};
  for (const GermanPage& p : pages) {
    // The same caption is used twice: to name the page and, after "Demo - ", as the title of the
    // frame, which is addressed as control id 0.
    std::string caption = germanText(p.dialog, "0");
    steps = joinSteps(steps, {"page " + robotQuote(caption), controlStep("expect", 0, "text " + robotQuote("Demo - " + caption))});
    if (p.dialog == std::string("Dialog1003")) steps.push_back(controlStep("set", IDC_PASSWORD_EDIT, robotQuote(password)));
    steps = joinSteps(steps, {controlStep("expect", p.forward, "enabled text " + robotQuote(p.forwardText)),
                              std::string("shot ") + p.shot,
                              controlStep("click", p.forward == IDC_WIZARD_NEXT ? IDC_WIZARD_NEXT : IDC_WIZARD_CANCEL)});
  }
  RobotRun run = runWizard(package, steps);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The agreement page labels the frame's Next button, and no page sets it back: going back from
// the agreement, the earlier page's Next keeps the label; Back and Next move freely.
TEST(Wizard, TheAgreementLabelStaysWhenGoingBack) {
  std::string package = buildPackage(scratchFolder("back"), options({informationOption, agreementOption, folderOption}));
  std::vector<std::string> steps = {"window *", "page " + robotQuote(informationCaption),
                                    controlStep("expect", IDC_WIZARD_NEXT, "text " + robotQuote(nextText)),
                                    controlStep("click", IDC_WIZARD_NEXT), "page " + robotQuote(agreementCaption),
                                    controlStep("click", IDC_WIZARD_BACK), "page " + robotQuote(informationCaption)};
  // This is the page where Next read "&Next >" a few steps earlier. Back is disabled again, while
  // Next now carries the agreement's text.
  steps = joinSteps(steps, buttonSteps(false, nextEnabled, agreeText));
  steps = joinSteps(steps, {controlStep("click", IDC_WIZARD_NEXT), "page " + robotQuote(agreementCaption),
                            controlStep("click", IDC_WIZARD_NEXT), "page " + robotQuote(folderCaption),
                            controlStep("click", IDC_WIZARD_CANCEL)});
  RobotRun run = runWizard(package, steps);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A package with a start question and every page, into a folder that does not exist yet, whose
// one file names itself so that its work folder can be found.
struct CancelCase {
  const char* name;
  size_t pagesShown;  // cancelled on this page (1 the first); 0: the start question is declined
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class Cancelling : public ::testing::TestWithParam<CancelCase> {};

// Plays the wizard up to the chosen page and cancels there. Afterwards neither the destination nor
// a work folder may be left behind.
TEST_P(Cancelling, EndsWithoutAnythingExtracted) {
  const CancelCase& c = GetParam();
  std::string folder = scratchFolder(c.name);
  std::string out = folder + "/out";
  // The name differs for each case, so a work folder found by it belongs to this case and not to
  // another test running at the same time. buildPackage puts tool.txt beside it.
  std::string marker = std::string("gui-cancel-") + c.name + ".txt";
  writeTextFile(folder + "/src/" + marker, "marker");
  std::string package = buildPackage(
      folder, options({{"--question", "Install the demo?"}, informationOption, passwordOption, agreementOption,
                       {"--folder", windowsPath(out)}}));

  // In the order the wizard shows the pages for these options. pagesShown counts from the start of
  // this list and so must not exceed 4.
  const char* captions[] = {informationCaption, passwordCaption, agreementCaption, folderCaption};
  // The question comes before the wizard's window. With pagesShown 0 this answer is the only step
  // and no window is waited for; the loop below then adds nothing.
  std::vector<std::string> steps = {answerStep(c.pagesShown ? "yes" : "no", "Install the demo?")};
  if (c.pagesShown) steps.push_back("window *");
  // For pagesShown 3: Next on the information page, the password and Next, then Cancel on the
  // agreement page.
  for (size_t i = 0; i < c.pagesShown; ++i) {
    steps.push_back("page " + robotQuote(captions[i]));
    bool last = i + 1 == c.pagesShown;
    // The password is needed only to get past its page. When that page is the last one, Cancel is
    // clicked with the box still empty.
    if (!last && captions[i] == std::string(passwordCaption))
      steps.push_back(controlStep("set", IDC_PASSWORD_EDIT, robotQuote(password)));
    steps.push_back(controlStep("click", last ? IDC_WIZARD_CANCEL : IDC_WIZARD_NEXT));
  }
  RobotRun run = runWizard(package, steps);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(workFoldersHolding(marker).empty());
}

const CancelCase cancelCases[] = {
    {"StartQuestionDeclined", 0}, {"OnTheInformationPage", 1}, {"OnThePasswordPage", 2},
    {"OnTheAgreementPage", 3},    {"OnTheFolderPage", 4},
};

INSTANTIATE_TEST_SUITE_P(Wizard, Cancelling, ::testing::ValuesIn(cancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// Every page by keyboard alone: Enter takes the default button, Tab and Alt with a letter move
// the focus, the password and the folder are typed, and the questions are answered with Enter.
TEST(Keyboard, TheWholeWizard) {
  std::string folder = scratchFolder("keyboard");
  std::string out = folder + "/out";
  // The default folder differs from the one typed later, so a file in `out` proves that the typed
  // text was used.
  std::string package = buildPackage(folder, options({informationOption, passwordOption, agreementOption,
                                                      {"--folder", "Z:\\sfxpack-gui-typed-over"}}));
  // Typing the password enables Next, Backspace disables it, and retyping the last letter, the "e"
  // of "open sesame", must enable it again for the Enter that follows to reach the next page. On
  // the folder page Home, Shift+End and Delete clear the default before the new path is typed.
  // `out` does not exist yet, so the Enter there brings two message windows named Setup: first the
  // question whether to create the folder, then the completion notice.
  std::vector<std::string> steps = {
      "window *",
      "page " + robotQuote(informationCaption),
      controlStep("expect", IDC_INFO_TEXT, "focused"),
      "keys tab",
      controlStep("expect", IDC_WIZARD_NEXT, "focused"),
      "keys alt+r",
      controlStep("expect", IDC_INFO_TEXT, "focused"),
      "keys enter",
      "page " + robotQuote(passwordCaption),
      controlStep("expect", IDC_PASSWORD_EDIT, "focused"),
      "keys " + robotQuote(password),
      controlStep("expect", IDC_WIZARD_NEXT, "enabled"),
      "keys back",
      controlStep("expect", IDC_WIZARD_NEXT, "disabled"),
      "keys " + robotQuote(std::string(password).substr(std::string(password).size() - 1)),
      "keys enter",
      "page " + robotQuote(agreementCaption),
      "keys enter",
      "page " + robotQuote(folderCaption),
      controlStep("expect", IDC_FOLDER_EDIT, "focused"),
      "keys tab",
      controlStep("expect", IDC_FOLDER_BROWSE, "focused"),
      "keys alt+e",
      controlStep("expect", IDC_FOLDER_EDIT, "focused"),
      "keys home shift+end delete " + robotQuote(windowsPath(out)),
      controlStep("expect", IDC_FOLDER_EDIT, "text " + robotQuote(windowsPath(out))),
      "keys enter",
      "window Setup",
      "keys enter",
      "window Setup",
      "keys enter",
  };
  RobotRun run = runWizard(package, steps);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(readTree(out)["tool.txt"], "the tool");
}

// Esc cancels the wizard from any page.
TEST(Keyboard, EscCancels) {
  std::string folder = scratchFolder("escape");
  std::string package = buildPackage(folder, options({informationOption, agreementOption, {"--folder", windowsPath(folder + "/out")}}));
  // Esc is pressed on the second page; on the first, Next is clicked. The destination folder is
  // missing and must still be missing afterwards.
  RobotRun run = runWizard(package, {"window *", "page " + robotQuote(informationCaption), controlStep("click", IDC_WIZARD_NEXT),
                                     "page " + robotQuote(agreementCaption), "keys esc"});
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(folder + "/out"));
}

}  // namespace
