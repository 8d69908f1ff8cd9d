// The options of an sfxpack command, read from a table: the usual forms (--name VALUE,
// --name=VALUE, -xVALUE, -x VALUE, flags grouped as -qv, -- ending the options) and the help
// text made from the same table.
#pragma once
#include <string>
#include <vector>

enum OptionFlags : unsigned {
  optionRepeatable = 1,   // may be given more than once; each is kept
  optionPath = 2,         // its value is a host path (relative to a description file there)
  optionNotInFile = 4,    // only on the command line, never in a description file
  optionEmbeddedFile = 8  // in a description file, a key of the embedded-files section
};

struct OptionEntry {
  const char* name;   // the long form without its dashes: "output"
  char letter;        // the short form, or 0
  const char* value;  // the value's name in the help ("FILE"); null for a flag
  const char* help;   // what it does; lines separated by '\n'
  unsigned flags = 0;
};

struct GivenOption {
  const OptionEntry* entry;
  std::string value;   // empty for a flag
  std::string origin;  // empty on the command line; "demo.ini line 7" in a description file
};

struct ParsedArguments {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

// Reads `args` of `command` against `table`. Throws UsageError for an unknown option, a value
// missing or given to a flag. --help and -h are not options here: see asksForHelp.
ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionEntry>& table);

// True when --help or -h comes before any -- in `args`.
bool asksForHelp(const std::vector<std::string>& args);

// The option of `table` with the long name `name`, or null.
const OptionEntry* findOption(const std::vector<OptionEntry>& table, const std::string& name);

// "--output" or "-o, --output" with the value: how the help and the errors name an option.
std::string optionTitle(const OptionEntry& entry);

// The help lines of `table`, one entry per option, its text aligned beside it.
std::string optionsHelp(const std::vector<OptionEntry>& table);
