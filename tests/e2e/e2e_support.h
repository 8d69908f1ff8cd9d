// Running sfxpack and packages under Wine from the end-to-end tests. The tests inherit the Wine
// prefix and display from the environment the test command sets up.
#pragma once
#include <stdint.h>
#include <map>
#include <string>
#include <vector>

struct CommandResult {
  int exitCode;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line.
CommandResult runCommand(const std::string& commandLine);

// 'text' quoted for the shell.
std::string shellQuote(const std::string& text);

// The Windows name Wine gives a host path (drive Z: is the host's root).
std::string windowsPath(const std::string& hostPath);

// A fresh, empty folder for one test, below the scratch root this process makes in the build tree
// and removes at its end.
std::string scratchFolder(const std::string& name);

// sfxpack with the given arguments (each quoted).
CommandResult runPack(const std::vector<std::string>& arguments);

// `sfxpack build -o FOLDER/package.exe OPTIONS...`, expected to succeed; answers the package's path.
std::string buildPackageIn(const std::string& folder, const std::vector<std::string>& options);

// Replaces the parts of the package at `package` by the files named, as they are, keeping its stub
// and settings: how a test makes a package that sfxpack build refuses to make (a part that is no
// cabinet, stored names the stub must refuse).
void replaceParts(const std::string& package, const std::vector<std::string>& partFiles);

struct RobotWindow {
  std::string caption;
  std::string text;  // static texts joined by '|', line breaks as \n
};

struct RobotRun {
  std::vector<RobotWindow> windows;  // the dialogs the steps took, in order
  std::map<int, std::string> texts;  // the text of each control a read step reported (the last)
  int progressWindows = 0;           // progress dialogs, which need no step
  std::vector<RobotWindow> progress;  // those dialogs, text: their static texts and buttons
  int64_t exitCode = 0;              // the program's full 32-bit exit code, signed
  std::string failure;               // the robot's fail line; empty when every step passed
  std::string output;
};

struct RobotOptions {
  std::string desktop;     // a desktop of its own (a window of the display) for keys and pictures
  std::string shotFolder;  // host folder for the pictures of shot steps
  std::vector<std::string> environment;  // NAME=VALUE for the program's environment, TMP and TEMP too
  std::string unixLocale;  // LC_ALL for Wine, which takes the program's code page from it
  bool verbatim = false;   // the arguments reach the program's command line as they stand
  std::string currentFolder;  // host folder the program starts in (default: the test's own)
  std::vector<std::string> wineEnvironment;  // NAME=VALUE for Wine itself: the robot and the program
};

// Runs a Windows program under Wine through the UI robot with the given script steps (see
// tools/uirobot/uirobot.cpp); after them the robot waits for the program to end. A dialog that no
// step takes fails the run.
RobotRun runUnderRobot(const std::string& hostProgram, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& steps = {}, const RobotOptions& options = {});

// A script word in the robot's quotes.
std::string robotQuote(const std::string& text);

// Steps that answer the next dialog with `button` (ok, yes, no, cancel, retry, a control id), and
// check its text when one is given.
std::string answerStep(const std::string& button, const std::string& text = "");

// Steps that take the wizard, which shows the destination folder page first, and press Finish
// there (the folder is asked about when it does not exist yet).
std::vector<std::string> finishFolderPage();

// `first`, then `then`.
std::vector<std::string> joinSteps(std::vector<std::string> first, const std::vector<std::string>& then);

// The same with the arguments given to the program as they stand, joined by blanks, so that
// quotes of their own reach its command line.
RobotRun runUnderRobotVerbatim(const std::string& hostProgram, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& steps = {});

// A text of the example German strings file (examples/strings/german.ini), as its bytes
// (Windows-1252) stand.
std::string germanText(const std::string& section, const std::string& key);

// The stub's English text of a string id, as the robot reports it.
std::string stubText(int id);

// Files below a folder (none when it does not exist): stored-style relative path ('/' separated) to content.
std::map<std::string, std::string> readTree(const std::string& folder);

// Writes a file, making its folders.
void writeTextFile(const std::string& path, const std::string& content);

// The attribute letters Windows reports for a file: "", "R", "RHS", ... (read-only, hidden,
// system, in that order; Wine reports archive for every file, so it is left out).
std::string windowsAttributes(const std::string& hostPath);

// Work folders in the Wine prefix's temporary folders that hold a file of this name (tests run in
// parallel, so each looks for a name of its own).
std::vector<std::string> workFoldersHolding(const std::string& fileName);

// Maps a host folder as a drive of the Wine prefix, under the first letter from 'first' on that
// the prefix does not map yet; answers the letter (lower case), or 0 when every letter is taken.
char mapWineDrive(const std::string& hostFolder, char first = 'm');

// Removes a drive mapped by mapWineDrive.
void unmapWineDrive(char letter);

// A letter the Wine prefix maps to no drive, searched from 'last' downwards; 0 when there is none.
char unmappedWineDrive(char last = 'y');
