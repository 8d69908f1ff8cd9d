// The options of the commands that read a package: list, info, test and extract.
#pragma once
#include <string>
#include <vector>

#include "builder/option_parser.h"

struct ReadOptions {
  std::string password;               // empty: none given
  std::vector<std::string> operands;  // PACKAGE.exe, then DIR for extract
  bool json = false;                  // list, info: JSON instead of text
  int keepFolders = -1;               // extract: 1 keep, 0 flat, -1 as the package says
  bool overwrite = false;             // extract: replace existing files
  std::string embeddedFolder;         // extract --embedded DIR: the embedded files, not the parts
  bool quiet = false;                 // test, extract: no progress and no result lines
  bool verbose = false;               // test, extract: a line for each file
};

// The options `command` takes (list, info, test or extract), with their help.
const std::vector<OptionEntry>& readOptionTable(const std::string& command);

// The command line of `command`. Throws UsageError for an unknown option, a bad value or the
// wrong number of operands.
ReadOptions parseReadOptions(const std::string& command, const std::vector<std::string>& args);
