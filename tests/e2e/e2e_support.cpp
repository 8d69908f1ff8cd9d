/*
 * Runs sfxpack and the packages it builds for the end-to-end tests, and turns what they print and
 * leave on disk into values to compare. Commands pass through runCommand as shell lines, so their
 * arguments are quoted with shellQuote first. runUnderRobot writes the steps to a script, starts
 * the robot under Wine and reads its report line by line into a RobotRun. Other helpers take
 * expected texts from the source tree or look into the Wine prefix, for which WINEPREFIX must be
 * set.
 */
#include "tests/e2e/e2e_support.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "builder/package_file.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream all;
  // An empty file puts nothing into the stream, and the answer is then the empty string.
  all << in.rdbuf();
  return all.str();
}

}  // namespace

// The output goes to a file, not a pipe: Wine may start long-lived helpers (its desktop process)
// that inherit the output handles, and a pipe would not end before they do.
CommandResult runCommand(const std::string& commandLine) {
  char outputPath[] = "/tmp/sfxpack-e2e-output-XXXXXX";
  int fd = mkstemp(outputPath);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  close(fd);
  // The braces make the redirections cover the whole line, also when it holds a pipe or "&&". With
  // /dev/null as input no command can wait for the terminal.
  int status = system(("{ " + commandLine + "; } > " + outputPath + " 2>&1 < /dev/null").c_str());
  std::string output = readText(outputPath);
  unlink(outputPath);
  // -1 means that the shell itself did not end normally. A program killed by a signal inside it
  // shows as 128 plus the signal's number.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped between single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string windowsPath(const std::string& hostPath) {
  // Wine's drive Z: stands for the host's root, so /tmp/a becomes Z:\tmp\a. A relative path is
  // first completed from the current folder.
  std::string path = "Z:" + std::filesystem::absolute(hostPath).string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

namespace {

// The scratch root of this process, below the build tree, made at the first scratchFolder call.
// ctest runs every test as a process of its own and in parallel, so each has a root of its own,
// removed when its tests have run.
std::string& scratchRoot() {
  static std::string root;
  return root;
}

class ScratchRootRemoval : public ::testing::Environment {
 public:
  void TearDown() override {
    // Empty when no test asked for a scratch folder.
    if (scratchRoot().empty()) return;
    // With an error code a failed removal is reported as a test failure instead of ending the
    // process with an exception.
    std::error_code error;
    std::filesystem::remove_all(scratchRoot(), error);
    if (error) ADD_FAILURE() << "cannot remove " << scratchRoot() << ": " << error.message();
    // When the tests are repeated in one process, the next scratchFolder call then makes a new
    // root instead of using the removed one.
    scratchRoot().clear();
  }
};

// The variable exists only so that the registration runs before main. GoogleTest owns the object
// and deletes it.
[[maybe_unused]] ::testing::Environment* const scratchRootRemoval =
    ::testing::AddGlobalTestEnvironment(new ScratchRootRemoval);

}  // namespace

std::string scratchFolder(const std::string& name) {
  if (scratchRoot().empty()) {
    // mkdtemp makes only the last folder of the path, so the ones above it must exist.
    std::filesystem::create_directories(SFX_E2E_SCRATCH);
    std::string pattern = std::string(SFX_E2E_SCRATCH) + "/run-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make a folder below " SFX_E2E_SCRATCH);
    scratchRoot() = pattern;
  }
  std::filesystem::path folder = std::filesystem::path(scratchRoot()) / name;
  // Asking for the same name again gives an empty folder; what an earlier call's user left there
  // is gone.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

CommandResult runPack(const std::vector<std::string>& arguments) {
  std::string line = shellQuote(SFX_PACK);
  for (const auto& a : arguments) line += " " + shellQuote(a);
  return runCommand(line);
}

// Writes the package anew with the given parts, in the order given. The bytes before imageEnd and
// the settings are carried over from the old file, which is read completely before it is
// overwritten.
void replaceParts(const std::string& package, const std::vector<std::string>& partFiles) {
  Bytes file = readWholeFile(package);
  PackageView view = readPackageView(file);
  std::vector<Bytes> parts;
  for (const std::string& part : partFiles) parts.push_back(readWholeFile(part));
  writeWholeFile(package, assemblePackage(Bytes(file.begin(), file.begin() + view.imageEnd), view.settings, parts));
}

std::string buildPackageIn(const std::string& folder, const std::vector<std::string>& options) {
  std::string package = folder + "/package.exe";
  std::vector<std::string> arguments = {"build", "-o", package};
  arguments.insert(arguments.end(), options.begin(), options.end());
  CommandResult built = runPack(arguments);
  // A fatal ASSERT_ cannot be used in a function that returns a value, so the test goes on after a
  // failed build and still gets the path.
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return package;
}

std::string robotQuote(const std::string& text) {
  std::string quoted = "\"";
  // A backslash goes before each quote and each backslash, so C:\x is written as "C:\\x".
  for (char c : text) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return quoted + "\"";
}

std::string answerStep(const std::string& button, const std::string& text) {
  // An empty text is left out altogether rather than passed as an empty pair of quotes.
  return "answer " + button + (text.empty() ? "" : " " + robotQuote(text));
}

std::vector<std::string> finishFolderPage() {
  return {"window *", "page \"Destination folder\"", "click " + std::to_string(IDC_WIZARD_FINISH)};
}

std::vector<std::string> joinSteps(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Builds one shell line from the options, runs it, and parses the robot's output. Throws when the
// report has no end, so a caller never mistakes the default values of RobotRun for a result.
RobotRun runUnderRobot(const std::string& hostProgram, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& steps, const RobotOptions& options) {
  const int timeoutSeconds = 120;
  char scriptPath[] = "/tmp/sfxpack-robot-script-XXXXXX";
  int fd = mkstemp(scriptPath);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  close(fd);
  std::string script;
  for (const auto& step : steps) script += step + "\n";
  writeTextFile(scriptPath, script);

  // The outer limit, 150 seconds against the robot's own 120, lets the robot report its timeout
  // itself; it only ends a run in which the robot or Wine hangs.
  std::string line = (options.currentFolder.empty() ? "" : "cd " + shellQuote(options.currentFolder) + " && ") +
                     "timeout " + std::to_string(timeoutSeconds + 30) + " env " +
                     (options.unixLocale.empty() ? "" : shellQuote("LC_ALL=" + options.unixLocale) + " ");
  // These variables are set for Wine on the host side, while options.environment goes to the robot
  // as --env arguments.
  for (const auto& e : options.wineEnvironment) line += shellQuote(e) + " ";
  line += "wine ";
  // Wine's explorer opens a virtual desktop of this name and starts the robot in it.
  if (!options.desktop.empty()) line += "explorer /desktop=" + options.desktop + ",800x600 ";
  line += shellQuote(windowsPath(SFX_ROBOT_EXE)) + " --timeout " + std::to_string(timeoutSeconds) +
          " --script " + shellQuote(windowsPath(scriptPath));
  if (!options.shotFolder.empty()) line += " --shots " + shellQuote(windowsPath(options.shotFolder));
  if (options.verbatim) line += " --verbatim";
  for (const auto& e : options.environment) line += " --env " + shellQuote(e);
  // The "--" separates the robot's own options from the program and its arguments, such as /S.
  line += " -- " + shellQuote(windowsPath(hostProgram));
  for (const auto& a : arguments) line += " " + shellQuote(a);
  CommandResult result = runCommand(line);
  unlink(scriptPath);

  RobotRun run;
  run.output = result.output;
  // The optional \r is needed because the report can have Windows line ends and getline takes off
  // only the \n.
  static const std::regex windowLine(R"re(^window "(.*)" "(.*)"\r?$)re");
  static const std::regex textLine(R"re(^text (-?[0-9]+) "(.*)"\r?$)re");
  static const std::regex progressLine(R"re(^progress "(.*)" "(.*)"\r?$)re");
  static const std::regex exitLine(R"re(^exit (-?[0-9]+)\r?$)re");
  std::istringstream lines(result.output);
  std::string text;
  bool ended = false;
  std::smatch match;
  // Lines of no known form, such as Wine's own messages, are passed over, since runCommand mixes
  // both output streams.
  while (std::getline(lines, text)) {
    if (std::regex_match(text, match, windowLine)) {
      run.windows.push_back({match[1], match[2]});
    } else if (std::regex_match(text, match, textLine)) {
      // A later text for the same id replaces the earlier one.
      run.texts[std::stoi(match[1])] = match[2];
    } else if (std::regex_match(text, match, progressLine)) {
      ++run.progressWindows;
      run.progress.push_back({match[1], match[2]});
    } else if (std::regex_match(text, match, exitLine)) {
      // Windows exit codes can exceed an int: 0xC0000005 is 3221225477.
      run.exitCode = std::stoll(match[1]);
      ended = true;
    } else if (text.rfind("fail ", 0) == 0) {
      // The whole line is kept, with its "fail " in front; an empty failure means that none was
      // reported.
      run.failure = text;
      ended = true;
    }
  }
  if (!ended) throw std::runtime_error("the robot reported no end:\n" + result.output);
  return run;
}

RobotRun runUnderRobotVerbatim(const std::string& hostProgram, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& steps) {
  RobotOptions options;
  options.verbatim = true;
  return runUnderRobot(hostProgram, arguments, steps, options);
}

std::string germanText(const std::string& section, const std::string& key) {
  std::istringstream lines(readText(SFX_SOURCE_DIR "/examples/strings/german.ini"));
  std::string line, current;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Takes the name between the brackets: "[Messages]" has 10 characters, so 8 are taken from
    // position 1.
    if (!line.empty() && line[0] == '[') current = line.substr(1, line.size() - 2);
    // The "=" belongs to the comparison, so key 1 does not match a line "10=...". The first match
    // wins, and the value may itself hold a "=".
    if (current == section && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  throw std::runtime_error("german.ini has no " + section + " " + key);
}

std::string stubText(int id) {
  static const std::string source = SFX_SOURCE_DIR;
  std::map<std::string, int> ids;
  std::istringstream header(readText(source + "/resources/resource_ids.h"));
  // Only plain decimal definitions at the start of a line count; others are passed over.
  static const std::regex define(R"re(^#define (\w+) (\d+))re");
  std::smatch match;
  for (std::string line; std::getline(header, line);)
    if (std::regex_search(line, match, define)) ids[match[1]] = std::stoi(match[2]);

  // The English string tables: the resource script and the scripts it includes.
  std::string text = readText(source + "/resources/sfxstub.rc");
  static const std::regex include(R"re(#include "(resources/\w+\.rc)")re");
  for (std::sregex_iterator i(text.begin(), text.end(), include), end; i != end; ++i)
    text += readText(source + "/" + (*i)[1].str());
  std::istringstream script(text);
  // Matches a whole line of a name or number, an optional comma and one quoted text, in which a
  // quote is written twice.
  static const std::regex entry(R"re(^\s*(\w+)\s*,?\s*"((?:[^"]|"")*)"\s*$)re");
  for (std::string line; std::getline(script, line);) {
    if (!std::regex_match(line, match, entry)) continue;
    std::string name = match[1];
    // A numeric entry is its own id and a name is looked up in the header. An unknown name gets -1
    // and so matches no real id.
    int entryId = isdigit(static_cast<unsigned char>(name[0])) ? std::stoi(name)
                  : ids.count(name)                              ? ids[name]
                                                                 : -1;
    if (entryId != id) continue;
    std::string text = match[2], out;
    for (size_t i = 0; i < text.size(); ++i) {
      // Skips the first of two quotes, so ""Yes"" comes out as "Yes". Backslash sequences stay as
      // the script writes them.
      if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
      out += text[i];
    }
    return out;
  }
  throw std::runtime_error("no English text for id " + std::to_string(id));
}

std::map<std::string, std::string> readTree(const std::string& folder) {
  std::map<std::string, std::string> files;
  // A missing folder reads as one without files.
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders leave no entry of their own, so an empty one does not show in the result.
    if (!entry.is_regular_file()) continue;
    // Keys are relative with forward slashes, as in "docs/read me.txt", so trees in different
    // places can be compared directly.
    std::string relative = std::filesystem::relative(entry.path(), folder).generic_string();
    files[relative] = readText(entry.path().string());
  }
  return files;
}

void writeTextFile(const std::string& path, const std::string& content) {
  // Missing parent folders are made here, so callers need not prepare them.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string windowsAttributes(const std::string& hostPath) {
  CommandResult listed = runCommand("wine cmd /c attrib " + shellQuote(windowsPath(hostPath)));
  // "A    R       Z:\path": the letters stand in fixed columns before the path.
  size_t pathStart = listed.output.find("Z:\\");
  if (pathStart == std::string::npos) throw std::runtime_error("attrib: " + listed.output);
  // Cut off before the path, whose own letters would otherwise be taken for attributes.
  std::string columns = listed.output.substr(0, pathStart), letters;
  // Wine reports the archive bit for every file, so it is not read back.
  for (char letter : {'R', 'H', 'S'})
    if (columns.find(letter) != std::string::npos) letters += letter;
  // The order is always R, H, S: a hidden read-only file gives "RH".
  return letters;
}

std::vector<std::string> workFoldersHolding(const std::string& fileName) {
  std::vector<std::string> found;
  std::filesystem::path users = std::filesystem::path(getenv("WINEPREFIX")) / "drive_c" / "users";
  for (const auto& user : std::filesystem::directory_iterator(users)) {
    // The temporary folder can be in either place, depending on the prefix; one that is missing is
    // skipped.
    for (const char* temp : {"Temp", "AppData/Local/Temp"}) {
      std::filesystem::path folder = user.path() / temp;
      if (!std::filesystem::is_directory(folder)) continue;
      // Other runs may have work folders here at the same time, so callers need a file name that
      // only their own package holds.
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("SX~", 0) == 0 &&
            std::filesystem::exists(entry.path() / fileName))
          found.push_back(entry.path().string());
    }
  }
  return found;
}

namespace {

std::filesystem::path driveLink(char letter) {
  return std::filesystem::path(getenv("WINEPREFIX")) / "dosdevices" / (std::string(1, letter) + ":");
}

}  // namespace

char mapWineDrive(const std::string& hostFolder, char first) {
  // A relative target would be resolved from the folder of the link, not from the current one.
  std::string target = std::filesystem::absolute(hostFolder).string();
  // symlink fails on an existing name, so tests running side by side never share a letter.
  for (char letter = first; letter <= 'y'; ++letter)
    if (symlink(target.c_str(), driveLink(letter).c_str()) == 0) return letter;
  return 0;
}

// Removes only the link; the folder it points to stays.
void unmapWineDrive(char letter) { unlink(driveLink(letter).c_str()); }

char unmappedWineDrive(char last) {
  for (char letter = last; letter >= 'd'; --letter) {
    std::error_code error;
    // exists follows the link, so a link whose target is gone needs the is_symlink test to count
    // as taken. The letter is not reserved: a later mapWineDrive call may take it.
    if (!std::filesystem::is_symlink(driveLink(letter), error) && !std::filesystem::exists(driveLink(letter), error))
      return letter;
  }
  return 0;
}
