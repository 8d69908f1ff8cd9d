// sfxpack: makes self-extracting packages for 32-bit Windows and inspects them.
#include <cstddef>
#include <iostream>
#include <sstream>

#include "builder/build_options.h"
#include "builder/commands.h"
#include "builder/errors.h"
#include "builder/extract_command.h"
#include "builder/read_options.h"

extern const unsigned char embeddedStub[];
extern const std::size_t embeddedStub_size;

namespace {

const char exitCodes[] =
    "exit codes: 0 success (warnings may be printed), 1 failure (an input missing or\n"
    "unreadable, an output not writable, a name the checks of build refuse, anything else),\n"
    "2 bad command line or description file, 3 damaged or unreadable package (list, info,\n"
    "test, extract), 4 wrong or missing password\n";

struct Command {
  const char* name;
  const char* synopsis;
  const char* about;
};

const Command commands[] = {
    {"build", "sfxpack build [DESCRIPTION.ini] -o OUT.exe [options] [FILE|FOLDER...]",
     "Makes OUT.exe, the stub with a settings block and the parts appended. The FILEs and\n"
     "FOLDERs go into cabinet parts: a folder with every file below it, stored under its\n"
     "path relative to the folder; a file under its own name. Stored names are sorted. When a\n"
     "folder holds files in subfolders, the package keeps the folders (unless --flat).\n"
     "A first operand ending in .ini is a description file ([settings]: the options below by\n"
     "their long names; [files]: SOURCE = [TARGET] [| run-after]; [embedded]: strings,\n"
     "info-text, helper, helper-entries; see the README); the command line overrides it.\n"
     "Every name is checked before anything is written, and every problem is reported: names\n"
     "Windows cannot hold (< > : \" / \\ | ? *, control characters, a trailing dot or blank,\n"
     "device names such as NUL or COM1.txt), characters the code page lacks, two files that\n"
     "would be extracted into one, paths longer than 259 characters in the default folder.\n"
     "An option that has no effect with the others given is a warning.\n"
     "SOURCE_DATE_EPOCH, when set, clamps the stored times to it; the set identifier comes from\n"
     "the content, so the same inputs (and TZ, or --utc) give the same package.\n"},
    {"list", "sfxpack list [PASSWORD OPTION] [--json] PACKAGE.exe",
     "Prints every file of every cabinet part of PACKAGE.exe: size, date and time,\n"
     "attributes (R read-only, H hidden, S system, A archive, X run-after mark), part number,\n"
     "folder (prev, next, both: continued from or into a neighbouring cabinet), method, name\n"
     "(converted from the package's code page; control characters shown as \\x1b and so on).\n"
     "A protected package is listed with --password, --password-file or --password-env.\n"},
    {"info", "sfxpack info [--json] PACKAGE.exe",
     "Prints the image end, whether the package is signed (its certificate table), the part\n"
     "table, every settings record of PACKAGE.exe, what a run\n"
     "shows (the start question, the wizard pages), where the files go and what is started\n"
     "afterwards, and the switches the package understands; for an embedded file its stored\n"
     "and expanded size, for a strings file its sections.\n"},
    {"test", "sfxpack test [PASSWORD OPTION] [-q|-v] PACKAGE.exe",
     "Reads every part of PACKAGE.exe with the stub's cabinet reader and decodes every file\n"
     "(block checksums checked), writing nothing; prints a line per part and the totals.\n"
     "Fails at the first part that does not read, naming it and the reader's error code, or\n"
     "at the first stored name that extract and the stub would refuse. A package changed\n"
     "after it was built (its integrity record does not match) fails first.\n"},
    {"extract",
     "sfxpack extract [PASSWORD OPTION] [--keep-folders|--flat] [--overwrite] [-q|-v] PACKAGE.exe DIR\n"
     "       sfxpack extract --embedded DIR [--overwrite] PACKAGE.exe",
     "Like test, and writes the files below DIR (made when missing) with their stored dates\n"
     "and times; read-only files lose their write permission. Stored folders are kept when the\n"
     "package keeps them, otherwise every file goes straight into DIR, as the stub does it.\n"
     "A name that would leave DIR is refused.\n"
     "With --embedded DIR: writes the files the package carries in its settings, expanded as\n"
     "the stub unpacks them, into DIR: strings.ini, information.txt or .rtf, helper.dll.\n"
     "Nothing is run.\n"},
};

const Command* findCommand(const std::string& name) {
  for (const Command& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

const std::vector<OptionEntry>& optionsOf(const Command& command) {
  return std::string(command.name) == "build" ? buildOptionTable() : readOptionTable(command.name);
}

void printCommandHelp(const Command& command) {
  std::cout << "usage: " << command.synopsis << "\n\n" << command.about << "\n"
            << optionsHelp(optionsOf(command)) << "\n" << exitCodes;
}

void printHelp() {
  std::cout << "sfxpack " SFX_TOOL_VERSION ": self-extracting packages for 32-bit Windows\n\n";
  for (const Command& command : commands) {
    std::istringstream lines(command.synopsis);
    for (std::string line; std::getline(lines, line);) std::cout << "  " << line.substr(line.find("sfxpack")) << "\n";
  }
  std::cout << "  sfxpack --version\n\n"
               "sfxpack COMMAND --help shows a command's options. Options take their value as\n"
               "--name VALUE, --name=VALUE, -xVALUE or -x VALUE; -- ends the options.\n\n"
            << exitCodes;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) throw UsageError("no command given (see sfxpack --help)");
  std::string name = args[0];
  args.erase(args.begin());
  if (name == "--help" || name == "-h" || name == "help") {
    printHelp();
    return exitSuccess;
  }
  if (name == "--version") {
    std::cout << "sfxpack " SFX_TOOL_VERSION "\n";
    return exitSuccess;
  }
  const Command* command = findCommand(name);
  if (!command) throw UsageError("unknown command " + name + " (see sfxpack --help)");
  if (asksForHelp(args)) {
    printCommandHelp(*command);
    return exitSuccess;
  }
  if (name == "build") runBuild(args, Bytes(embeddedStub, embeddedStub + embeddedStub_size), std::cout, std::cerr);
  else if (name == "list") runList(args, std::cout);
  else if (name == "info") runInfo(args, std::cout);
  else if (name == "test") runTest(args, std::cout);
  else runExtract(args, std::cout);
  return exitSuccess;
}

// An error of several problems has a line for each.
void printError(const char* what) {
  std::istringstream lines(what);
  for (std::string line; std::getline(lines, line);) std::cerr << "sfxpack: " << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    printError(e.what());
    return exitUsage;
  } catch (const PasswordError& e) {
    printError(e.what());
    return exitWrongPassword;
  } catch (const PackageError& e) {
    printError(e.what());
    return exitDamagedPackage;
  } catch (const std::exception& e) {
    printError(e.what());
    return exitFailure;
  }
}
