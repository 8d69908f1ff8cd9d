/*
 * Turns the arguments of a reading command into ReadOptions. Each command has a table of accepted
 * options, built once from shared groups; the parser matches the arguments against it, and a loop
 * then stores each match in its field. Conflicts between options are checked along the way or just
 * after the loop. The operand count comes last, because --embedded changes how many operands
 * extract takes.
 */
#include "builder/read_options.h"

#include <map>

#include "builder/build_options.h"
#include "builder/errors.h"

namespace {

const OptionEntry passwordEntries[] = {
    {"password", 0, "TEXT", "the password of a protected package"},
    {"password-file", 0, "FILE", "the password is the first line of FILE"},
    {"password-env", 0, "NAME", "the password is the value of environment variable NAME"},
};
const OptionEntry jsonEntry = {"json", 0, nullptr, "print JSON of the shape the README's \"JSON output\" describes"};
const OptionEntry quietEntry = {"quiet", 'q', nullptr, "no progress and no result lines: only errors"};
const OptionEntry verboseEntry = {"verbose", 'v', nullptr, "a line for each file"};
const OptionEntry extractEntries[] = {
    {"keep-folders", 0, nullptr, "keep the stored folders, whatever the package says"},
    {"flat", 0, nullptr, "put every file straight into DIR, whatever the package says"},
    {"overwrite", 0, nullptr, "replace existing files (otherwise an existing file is an error)"},
    {"embedded", 0, "DIR", "write the files the package carries in its settings into DIR\ninstead (then no DIR operand)"},
};

std::vector<OptionEntry> joined(std::initializer_list<std::vector<OptionEntry>> groups) {
  std::vector<OptionEntry> all;
  for (const std::vector<OptionEntry>& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Has to stand above commandTables, which copies it: objects in one source file are initialised in
// the order of their definitions.
const std::vector<OptionEntry> passwords(std::begin(passwordEntries), std::end(passwordEntries));
const std::map<std::string, std::vector<OptionEntry>> commandTables = {
    {"list", joined({passwords, {jsonEntry}})},
    {"info", {jsonEntry}},
    {"test", joined({passwords, {quietEntry, verboseEntry}})},
    {"extract", joined({passwords, {std::begin(extractEntries), std::end(extractEntries)}, {quietEntry, verboseEntry}})},
};

const char* operandsText(const std::string& command, const ReadOptions& options) {
  if (command != "extract") return "one PACKAGE.exe";
  return options.embeddedFolder.empty() ? "PACKAGE.exe DIR" : "one PACKAGE.exe after --embedded DIR";
}

}  // namespace

// A command without a table makes at() throw std::out_of_range, not UsageError, so callers pass
// one of the four names.
const std::vector<OptionEntry>& readOptionTable(const std::string& command) { return commandTables.at(command); }

ReadOptions parseReadOptions(const std::string& command, const std::vector<std::string>& args) {
  ParsedArguments parsed = parseArguments(command, args, readOptionTable(command));
  ReadOptions options;
  // A separate flag, because an empty password text would look the same as no password option.
  bool passwordGiven = false;
  for (const GivenOption& given : parsed.options) {
    const std::string name = given.entry->name;
    // The prefix covers all three password options, so mixing two of them is refused just like
    // repeating one.
    if (name.compare(0, 8, "password") == 0) {
      if (passwordGiven) throw UsageError("give the password once");
      options.password = readPassword("--" + name, given.value);
      passwordGiven = true;
    } else if (name == "keep-folders" || name == "flat") {
      int keep = name == "keep-folders";
      // The initial -1 equals neither 0 nor 1, so the first option passes. With --flat after
      // --keep-folders, keep is 0 and 1 - 0 matches the stored 1, which throws; repeating the same
      // option does not.
      if (options.keepFolders == 1 - keep) throw UsageError("--keep-folders and --flat exclude each other");
      options.keepFolders = keep;
    } else if (name == "embedded") {
      if (given.value.empty()) throw UsageError("--embedded needs a folder");
      options.embeddedFolder = given.value;
    } else {
      // Whatever is not named here counts as verbose, so a new flag in a table needs its own case.
      bool& flag = name == "json" ? options.json : name == "overwrite" ? options.overwrite
                 : name == "quiet" ? options.quiet : options.verbose;
      flag = true;
    }
  }
  if (options.quiet && options.verbose) throw UsageError("--quiet and --verbose exclude each other");
  options.operands = parsed.operands;
  size_t wanted = command == "extract" && options.embeddedFolder.empty() ? 2 : 1;
  if (options.operands.size() != wanted)
    throw UsageError(command + " takes " + operandsText(command, options) + " (see sfxpack " + command + " --help)");
  return options;
}
