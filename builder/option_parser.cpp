#include "builder/option_parser.h"

#include "builder/errors.h"

namespace {

const size_t helpColumn = 26;

const OptionSpec* findLetter(const std::vector<OptionSpec>& specs, char letter) {
  for (const OptionSpec& spec : specs)
    if (spec.letter == letter) return &spec;
  return nullptr;
}

UsageError unknownOption(const std::string& command, const std::string& option) {
  return UsageError("unknown option " + option + " for " + command + " (see sfxpack " + command + " --help)");
}

}  // namespace

const OptionSpec* findOption(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs)
    if (name == spec.name) return &spec;
  return nullptr;
}

bool asksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionSpec>& specs) {
  ParsedArguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      parsed.operands.insert(parsed.operands.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    auto valueAfter = [&](const OptionSpec& spec) -> std::string {
      if (i + 1 == args.size()) throw UsageError(optionTitle(spec) + " needs a value");
      return args[++i];
    };
    if (arg[1] == '-') {
      size_t equals = arg.find('=');
      std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* spec = findOption(specs, name);
      if (!spec) throw unknownOption(command, "--" + name);
      if (!spec->value && equals != std::string::npos) throw UsageError("--" + name + " takes no value");
      std::string value = !spec->value ? "" : equals != std::string::npos ? arg.substr(equals + 1) : valueAfter(*spec);
      parsed.options.push_back({spec, value, ""});
      continue;
    }
    // One or more letters: flags, the last of them may take the rest of the argument as its value.
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* spec = findLetter(specs, arg[k]);
      if (!spec) throw unknownOption(command, std::string("-") + arg[k]);
      if (!spec->value) {
        parsed.options.push_back({spec, "", ""});
        continue;
      }
      parsed.options.push_back({spec, k + 1 < arg.size() ? arg.substr(k + 1) : valueAfter(*spec), ""});
      break;
    }
  }
  return parsed;
}

std::string optionTitle(const OptionSpec& spec) {
  std::string title = spec.letter ? std::string("-") + spec.letter + ", " : "";
  return title + "--" + spec.name;
}

std::string optionsHelp(const std::vector<OptionSpec>& specs) {
  std::string help;
  for (const OptionSpec& spec : specs) {
    std::string line = "  " + optionTitle(spec) + (spec.value ? std::string(" ") + spec.value : "");
    line += line.size() + 2 > helpColumn ? "\n" + std::string(helpColumn, ' ') : std::string(helpColumn - line.size(), ' ');
    for (const char* c = spec.help; *c; ++c) line += *c == '\n' ? "\n" + std::string(helpColumn, ' ') : std::string(1, *c);
    help += line + "\n";
  }
  return help;
}
