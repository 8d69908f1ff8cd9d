/*
 * Splits a command's arguments into options and operands by a table of OptionEntry, and lays out
 * the help text from the same kind of table. parseArguments finds long names through findOption
 * and single letters through findLetter, and throws UsageError when either finds nothing.
 * asksForHelp is a separate scan that needs no table.
 */
#include "builder/option_parser.h"

#include "builder/errors.h"

namespace {

const size_t helpColumn = 26;

const OptionEntry* findLetter(const std::vector<OptionEntry>& table, char letter) {
  for (const OptionEntry& entry : table)
    if (entry.letter == letter) return &entry;
  return nullptr;
}

UsageError unknownOption(const std::string& command, const std::string& option) {
  return UsageError("unknown option " + option + " for " + command + " (see sfxpack " + command + " --help)");
}

}  // namespace

const OptionEntry* findOption(const std::vector<OptionEntry>& table, const std::string& name) {
  for (const OptionEntry& entry : table)
    if (name == entry.name) return &entry;
  return nullptr;
}

bool asksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Arguments after -- are operands, so a file named --help can still be given there.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionEntry>& table) {
  ParsedArguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      parsed.operands.insert(parsed.operands.end(), args.begin() + i + 1, args.end());
      break;
    }
    // An empty argument and a lone - count as operands, too.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    // Advances i, so the outer loop does not parse the value again; the next argument is taken
    // even when it begins with a dash.
    auto valueAfter = [&](const OptionEntry& entry) -> std::string {
      if (i + 1 == args.size()) throw UsageError(optionTitle(entry) + " needs a value");
      return args[++i];
    };
    if (arg[1] == '-') {
      size_t equals = arg.find('=');
      // Splits at the first equals sign: --out=a=b has it at 5, giving the name out and the value
      // a=b. With --out= the value is empty and the next argument is left alone.
      std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionEntry* entry = findOption(table, name);
      if (!entry) throw unknownOption(command, "--" + name);
      if (!entry->value && equals != std::string::npos) throw UsageError("--" + name + " takes no value");
      std::string value = !entry->value ? "" : equals != std::string::npos ? arg.substr(equals + 1) : valueAfter(*entry);
      parsed.options.push_back({entry, value, ""});
      continue;
    }
    // One or more letters: flags, the last of them may take the rest of the argument as its value.
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionEntry* entry = findLetter(table, arg[k]);
      if (!entry) throw unknownOption(command, std::string("-") + arg[k]);
      if (!entry->value) {
        parsed.options.push_back({entry, "", ""});
        continue;
      }
      // If v is a flag and o takes a value, -vofile gives o the value file, while -vo takes the
      // next argument.
      parsed.options.push_back({entry, k + 1 < arg.size() ? arg.substr(k + 1) : valueAfter(*entry), ""});
      break;
    }
  }
  return parsed;
}

std::string optionTitle(const OptionEntry& entry) {
  std::string title = entry.letter ? std::string("-") + entry.letter + ", " : "";
  return title + "--" + entry.name;
}

std::string optionsHelp(const std::vector<OptionEntry>& table) {
  std::string help;
  for (const OptionEntry& entry : table) {
    std::string line = "  " + optionTitle(entry) + (entry.value ? std::string(" ") + entry.value : "");
    // At least two blanks precede the help: a title of 24 characters still fits, one of 25 moves
    // the help to the next line.
    line += line.size() + 2 > helpColumn ? "\n" + std::string(helpColumn, ' ') : std::string(helpColumn - line.size(), ' ');
    for (const char* c = entry.help; *c; ++c) line += *c == '\n' ? "\n" + std::string(helpColumn, ' ') : std::string(1, *c);
    help += line + "\n";
  }
  return help;
}
