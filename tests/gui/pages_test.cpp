// The pages' own behaviour on screen: the password page's forward button, the folder page's
// checks and browser, and the documents of the information and agreement pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/gui/gui_support.h"

namespace fs = std::filesystem;

namespace {

const std::string folderPage = "page \"Destination folder\"";
const char password[] = "open sesame";

// Packs tool.txt from `folder`/src; its text in the destination is how the tests see that an
// extraction happened. The source folder goes last, after the options.
std::string buildPackage(const std::string& folder, std::vector<std::string> options) {
  writeTextFile(folder + "/src/tool.txt", "the tool");
  std::string package = folder + "/package.exe";
  std::vector<std::string> arguments = {"build", "-o", package};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(folder + "/src");
  CommandResult built = runPack(arguments);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return package;
}

std::string expectForward(int button, bool enabled) {
  return controlStep("expect", button, enabled ? "enabled" : "disabled");
}

// Next (a folder page follows) or Finish (the password page is the last): disabled within the
// check after the activation while the password is empty, and after that exactly while it is right.
TEST(PasswordPage, TheForwardButtonFollowsThePassword) {
  struct Case {
    const char* name;
    bool folderFollows;
  } cases[] = {{"with a folder page after it", true}, {"as the only page", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = scratchFolder(std::string("password-") + (c.folderFollows ? "next" : "finish"));
    std::string out = folder + "/out";
    // Made beforehand, so that Finish on the folder page asks no question about creating it.
    fs::create_directories(out);
    std::vector<std::string> options = {"--password", password};
    if (c.folderFollows) options.insert(options.end(), {"--folder", windowsPath(out)});
    std::string package = buildPackage(folder, options);
    int forward = c.folderFollows ? IDC_WIZARD_NEXT : IDC_WIZARD_FINISH;
    // Both are beginnings of the right password: "open" and "open sesam", one letter short of its
    // 11 characters.
    std::string wrong = std::string(password).substr(0, 4), oneShort = std::string(password).substr(0, 10);
    // The right password is set twice with a near miss between, so the button must be seen going
    // back to disabled and not just becoming enabled once.
    std::vector<std::string> steps = {
        "window *", "page Password", expectForward(forward, false),
        controlStep("set", IDC_PASSWORD_EDIT, robotQuote(wrong)), expectForward(forward, false),
        controlStep("set", IDC_PASSWORD_EDIT, robotQuote(password)), expectForward(forward, true),
        controlStep("set", IDC_PASSWORD_EDIT, robotQuote(oneShort)), expectForward(forward, false),
        controlStep("set", IDC_PASSWORD_EDIT, robotQuote(password)), expectForward(forward, true),
        controlStep("click", forward)};
    if (c.folderFollows) steps = joinSteps(steps, {folderPage, controlStep("click", IDC_WIZARD_FINISH)});
    steps.push_back(answerStep("ok", stubText(IDS_EXTRACTED_NOTICE)));
    RobotRun run = runWizard(package, steps);
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Without a folder page the test has named no destination, so only the notice and the exit
    // code show the extraction.
    if (c.folderFollows) {
      EXPECT_EQ(readTree(out)["tool.txt"], "the tool");
    }
  }
}

// One text for the folder box and what Finish does with it. `typed` and `landsIn` may hold the
// placeholders that resolve replaces; `typed` may also hold DRIVE, which the test body fills in.
struct FolderCase {
  const char* name;
  std::string typed;                  // the text typed into the folder box ("" keeps the default)
  std::vector<std::string> answers;   // the messages after Finish: answer steps
  bool extracted;                     // Finish went on; otherwise the page stays and is cancelled
  std::string landsIn;                // host folder of the extracted file
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class FolderPage : public ::testing::TestWithParam<FolderCase> {};

// The placeholders of the cases: OUT the test's destination (missing), FILE a file that exists.
std::string resolve(std::string text, const std::string& out, const std::string& file) {
  // The test passes Windows paths for the typed text and host paths for `landsIn`: with the host
  // folder /t/out, "OUT/typed" gives "/t/out/typed". Each replacement starts the search from the
  // beginning again, so a value must not hold its own placeholder, or the loop would not end. The
  // value put in for OUT is searched for FILE as well.
  for (auto [name, value] : {std::pair<std::string, std::string>{"OUT", out}, {"FILE", file}}) {
    size_t at;
    while ((at = text.find(name)) != std::string::npos) text.replace(at, name.size(), value);
  }
  return text;
}

TEST_P(FolderPage, ChecksTheFolderOnFinish) {
  const FolderCase& c = GetParam();
  std::string folder = scratchFolder(c.name);
  std::string out = folder + "/out";
  std::string file = folder + "/a-file";
  // A plain file where FILE\sub would need a folder, so creating that folder fails.
  writeTextFile(file, "in the way");
  char drive = unmappedWineDrive();
  ASSERT_NE(drive, 0);
  std::string typed = resolve(c.typed, windowsPath(out), windowsPath(file));
  // "DRIVE:" becomes the unused letter and a colon, such as "Q:". An empty `typed` has nothing to
  // replace.
  if (typed.find("DRIVE") != std::string::npos)
    typed.replace(typed.find("DRIVE"), 5, std::string(1, static_cast<char>(toupper(drive))));
  // Two levels below `out`, which does not exist, so answering yes has to create the parents as
  // well.
  std::string defaultFolder = windowsPath(out) + "\\deeper\\deepest";
  std::string package = buildPackage(folder, {"--folder", defaultFolder});

  // The box is read before anything is typed; its text comes back in run.texts and is compared
  // with the default folder after the run.
  std::vector<std::string> steps = {"window *", folderPage,
                                    controlStep("read", IDC_FOLDER_EDIT)};
  if (!typed.empty()) steps.push_back(controlStep("set", IDC_FOLDER_EDIT, robotQuote(typed)));
  steps.push_back(controlStep("click", IDC_WIZARD_FINISH));
  for (const std::string& a : c.answers) steps.push_back(a);
  if (c.extracted) {
    steps.push_back(answerStep("ok", stubText(IDS_EXTRACTED_NOTICE)));
  } else {
    std::string kept = typed.empty() ? defaultFolder : typed;
    steps = joinSteps(steps, {folderPage, controlStep("expect", IDC_FOLDER_EDIT, "text " + robotQuote(kept)),
                              "shot folder-refused", controlStep("click", IDC_WIZARD_CANCEL)});
  }
  RobotRun run = runWizard(package, steps);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.texts[IDC_FOLDER_EDIT], defaultFolder);
  if (c.extracted) {
    EXPECT_EQ(readTree(resolve(c.landsIn, out, file))["tool.txt"], "the tool");
  } else {
    EXPECT_FALSE(fs::exists(out));
  }
}

const std::string createQuestion = stubText(IDS_CREATE_FOLDER_QUESTION);

// The missing drive is reported at once, without the question about creating the folder. The
// folder below a file is asked about first and fails only after yes. With blanks around it, "
// OUT\typed  " must land in OUT/typed, so they are not part of the folder's name.
const FolderCase folderCases[] = {
    {"MissingAnsweredNo", "", {answerStep("no", createQuestion)}, false, ""},
    {"MissingAnsweredYesIsMadeWithItsParents", "", {answerStep("yes", createQuestion)}, true,
     "OUT/deeper/deepest"},
    {"BlanksAroundTheTypedFolder", "  OUT\\typed  ", {answerStep("yes", createQuestion)}, true, "OUT/typed"},
    {"ADriveThatDoesNotExist", "DRIVE:", {answerStep("ok", stubText(IDS_DRIVE_MISSING))}, false, ""},
    {"AFolderThatCannotBeMade", "FILE\\sub",
     {answerStep("yes", createQuestion), answerStep("ok", stubText(IDS_FOLDER_NOT_CREATED))}, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Wizard, FolderPage, ::testing::ValuesIn(folderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Browse opens the platform's folder browser; cancelled, it leaves the typed folder as it was.
TEST(FolderPage, BrowseOpensTheFolderBrowser) {
  std::string folder = scratchFolder("browse");
  std::string package = buildPackage(folder, {"--folder", "Z:\\sfxpack-gui-browse"});
  // The cancel id is clicked first in the folder browser and, after the wizard's window is picked
  // again, in the wizard. The path is written with its backslash doubled, inside the quotes of the
  // step's text.
  RobotRun run = runWizard(package, {"window *", folderPage, controlStep("click", IDC_FOLDER_BROWSE), "window *",
                                     "shot folder-browser", controlStep("click", IDC_WIZARD_CANCEL), "window *",
                                     folderPage, controlStep("expect", IDC_FOLDER_EDIT, "text \"Z:\\\\sfxpack-gui-browse\""),
                                     controlStep("click", IDC_WIZARD_CANCEL)});
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Index 0 is the wizard and 1 the browser, so both must be there before the captions are
  // compared.
  ASSERT_GE(run.windows.size(), 2u) << run.output;
  EXPECT_NE(run.windows[1].caption, run.windows[0].caption) << run.output;
}

// True when `text` holds the pieces in this order.
bool holdsInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  // Each search begins behind the previous match, so pieces cannot overlap and a repeated piece
  // must occur again: "abab" holds {"b", "a"} but not {"b", "b", "b"}. An empty list is held by
  // any text.
  size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

// The information template filled from the settings: the title, the two labels with fields 5
// and 3, fields 10, 6, 17 and 11, the version, the closing fragment.
TEST(InformationPage, ShowsTheTemplateFilledFromTheSettings) {
  // `notShown` guards against raw RTF and a fragment that was switched off: a "\par" or "{" on
  // screen would mean that markup was shown as text. The field given as "{\b bold} words" must
  // read "bold words", so control words in a field take effect. Without --package-version the
  // version reads 0.0.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> shown;
    const char* notShown;
  } cases[] = {
      {"every field",
       {"--title", "Demo Tool", "--info", "5=ACME Ltd", "--info", "3=The demo", "--info", "10=Ten", "--info", "6=Six",
        "--info", "17=Seventeen", "--info", "11=Eleven", "--package-version", "3.5"},
       {"Demo Tool", stubText(IDS_INFO_LABEL_1), "ACME Ltd", stubText(IDS_INFO_LABEL_2), "The demo", "Ten", "Six",
        "Seventeen", "Eleven", "Version 3.5", "Made with sfxpack"},
       "\\par"},
      {"control words in a field, version 25.5, no closing fragment",
       {"--info", "10={\\b bold} words", "--package-version", "25.5", "--no-closing-fragment"},
       {"bold words", "Version 25.5"},
       "Made with sfxpack"},
      {"a field alone", {"--info", "3=Only"}, {"Only", "Version 0.0"}, "{"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string package = buildPackage(scratchFolder("information" + std::to_string(n++)), c.options);
    RobotRun run = runWizard(package, {"window *", "page Information", controlStep("read", IDC_INFO_TEXT),
                                       "shot information", controlStep("click", IDC_WIZARD_CANCEL)});
    EXPECT_EQ(run.failure, "") << run.output;
    const std::string& text = run.texts[IDC_INFO_TEXT];
    EXPECT_TRUE(holdsInOrder(text, c.shown)) << text;
    EXPECT_EQ(text.find(c.notShown), std::string::npos) << text;
  }
}

// An information text of the package's own replaces the template, whatever the fields hold, and
// makes an information page by itself.
TEST(InformationPage, ShowsThePackagesInformationTextInsteadOfTheTemplate) {
  // The texts are compared whole, so a field or version line from the template would fail the
  // test. A line end comes back from the robot as a backslash and an n, both for the \r\n of the
  // plain text and for the \par of the RTF one.
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> options;
    const char* shown;
  } cases[] = {
      {"plain, with fields", "Read this first.\r\nThen install.", {"--info", "3=Field", "--package-version", "2.0"},
       "Read this first.\\nThen install."},
      {"rtf, alone", "{\\rtf1\\ansi {\\b Notes}\\par Nothing else.}", {}, "Notes\\nNothing else."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = scratchFolder("information-text" + std::to_string(n++));
    writeTextFile(folder + "/info.txt", c.text);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--info-text", folder + "/info.txt"});
    std::string package = buildPackage(folder, options);
    RobotRun run = runWizard(package, {"window *", "page Information", controlStep("read", IDC_INFO_TEXT),
                                       controlStep("click", IDC_WIZARD_CANCEL)});
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.texts[IDC_INFO_TEXT], c.shown);
  }
}

// An agreement that opens as an RTF document is shown formatted; any other text as it stands.
TEST(AgreementPage, ShowsRichTextAndPlainText) {
  // The second text begins with "{\rtf" but lacks the 1 of "{\rtf1", so it counts as plain and
  // keeps its braces and backslash on screen.
  struct Case {
    const char* name;
    const char* agreement;
    const char* shown;
  } cases[] = {
      {"rtf", "{\\rtf1\\ansi {\\b Terms}\\par You may use it.}", "Terms\\nYou may use it."},
      {"plain", "{\\rtf is not how this starts}", "{\\rtf is not how this starts}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = scratchFolder(std::string("agreement-") + c.name);
    writeTextFile(folder + "/agreement.txt", c.agreement);
    std::string package = buildPackage(folder, {"--agreement", folder + "/agreement.txt"});
    RobotRun run = runWizard(package, {"window *", "page \"License agreement\"",
                                       controlStep("read", IDC_AGREEMENT_TEXT),
                                       controlStep("click", IDC_WIZARD_CANCEL)});
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.texts[IDC_AGREEMENT_TEXT], c.shown);
  }
}

// A Shift-JIS title whose second byte is a backslash comes through the RTF template whole.
TEST(InformationPage, AShiftJisTitleEndingInByte5CUnderCodePage932) {
  // 0x5C alone is the backslash, which begins a control word in RTF. The title must therefore be
  // escaped when it goes into the template, or its second byte would be read as markup.
  std::string title = "\x95\x5C";  // one character: U+8868, typed in UTF-8 for the builder
  std::string package =
      buildPackage(scratchFolder("shift-jis"), {"--codepage", "932", "--title", "\xE8\xA1\xA8", "--info", "3=x"});
  // Wine takes its ANSI code page from the Unix locale, so this one makes the run use 932, the
  // code page the package was built for.
  RobotOptions japanese;
  japanese.unixLocale = "ja_JP.UTF-8";
  RobotRun run = runWizard(package, {"window *", "page *", controlStep("read", IDC_INFO_TEXT),
                                     controlStep("click", IDC_WIZARD_CANCEL)},
                           {}, japanese);
  EXPECT_EQ(run.failure, "") << run.output;
  // The first four bytes are compared: 0x95, 0x5C, then the backslash and n that mark the end of
  // the title's line.
  EXPECT_EQ(run.texts[IDC_INFO_TEXT].substr(0, title.size() + 2), title + "\\n") << run.texts[IDC_INFO_TEXT];
}

}  // namespace
