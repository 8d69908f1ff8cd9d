#include "builder/build_options.h"

#include <ctype.h>
#include <stdlib.h>

#include <stdio.h>

#include <algorithm>
#include <map>

#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/sign_command.h"
#include "cabinet/lzx.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"

namespace {

const uint32_t longestFolder = 259;
const size_t longestPassword = 127;

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

uint8_t infoFieldTag(const std::string& number) {
  static const std::map<std::string, uint8_t> tags = {
      {"3", TagInfoField3}, {"5", TagInfoField5}, {"6", TagInfoField6},
      {"10", TagInfoField10}, {"11", TagInfoField11}, {"17", TagInfoField17}};
  auto found = tags.find(number);
  if (found == tags.end()) throw UsageError("--info takes N=TEXT with N one of 3, 5, 6, 10, 11, 17");
  return found->second;
}

uint8_t showModeValue(const std::string& mode) {
  static const std::map<std::string, uint8_t> modes = {
      {"normal", 0}, {"minimized", 1}, {"maximized", 2}, {"inherit", 3}};
  auto found = modes.find(mode);
  if (found == modes.end()) throw UsageError("--show takes normal, minimized, maximized or inherit");
  return found->second;
}

// "X.Y" with 0 <= X <= 25 and 0 <= Y <= 9: stored as X * 10 + Y.
uint8_t versionValue(const std::string& text) {
  size_t dot = text.find('.');
  bool digits = dot != std::string::npos && dot > 0 && dot + 2 == text.size() &&
                text.find_first_not_of("0123456789.") == std::string::npos;
  long value = digits ? atol(text.substr(0, dot).c_str()) * 10 + (text[dot + 1] - '0') : -1;
  if (value < 0 || value > 255) throw UsageError("--version takes X.Y, from 0.0 to 25.5");
  return (uint8_t)value;
}

void checkHex(const std::string& text) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw UsageError("--check-value takes one to eight hexadecimal digits");
}

uint16_t methodValue(const std::string& name) {
  if (name == "none") return cabMethodStored;
  if (name == "mszip") return cabMethodMszip;
  if (name == "lzx") return cabLzxType(lzxMaxWindowBits);
  if (name.size() == 6 && name.compare(0, 4, "lzx:") == 0 && isdigit((unsigned char)name[4]) &&
      isdigit((unsigned char)name[5])) {
    uint32_t bits = (uint32_t)atoi(name.c_str() + 4);
    if (bits >= lzxMinWindowBits && bits <= lzxMaxWindowBits) return cabLzxType(bits);
  }
  throw UsageError("--compress takes none, mszip, lzx or lzx:15 to lzx:21");
}

uint32_t codePageValue(const std::string& text) {
  uint32_t value = codePageFromText(text);
  if (!value)
    throw UsageError("--codepage takes a Windows ANSI code page: 874, 932, 936, 949, 950 or 1250 to 1258");
  return value;
}

int levelValue(const std::string& text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '9') throw UsageError("--level takes a number from 1 to 9");
  return text[0] - '0';
}

unsigned jobsValue(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--jobs takes a number of threads from 0 (one per core) to 999");
  return (unsigned)atoi(text.c_str());
}

class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}
  bool more() const { return next_ < args_.size(); }
  const std::string& take() { return args_[next_++]; }
  const std::string& value(const std::string& option) {
    if (!more()) throw UsageError(option + " needs a value");
    return take();
  }

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
};

}  // namespace

std::string readPassword(const std::string& option, const std::string& value) {
  std::string password = value;
  if (option == "--password-file") {
    Bytes file = readWholeFile(value);
    password.assign(file.begin(), file.end());
    password = password.substr(0, password.find_first_of("\r\n"));
  } else if (option == "--password-env") {
    const char* text = getenv(value.c_str());
    if (!text) throw UsageError("--password-env: the environment variable " + value + " is not set");
    password = text;
  }
  if (password.empty() || password.size() > longestPassword || password.find('\0') != std::string::npos)
    throw UsageError(option + ": the password must have 1 to 127 bytes and no zero byte");
  return password;
}

uint32_t parseSize(const std::string& text, const std::string& option) {
  size_t digits = text.find_first_not_of("0123456789");
  std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
  uint64_t unit = suffix.empty() ? 1 : (suffix == "K" || suffix == "k") ? 1024 : (suffix == "M" || suffix == "m") ? 1 << 20 : 0;
  std::string number = text.substr(0, digits);
  uint64_t value = number.empty() || number.size() > 10 ? 0 : strtoull(number.c_str(), nullptr, 10) * unit;
  if (value == 0 || value > 0xFFFFFFFFu)
    throw UsageError(option + " takes a size in bytes, optionally with K or M, from 1 to 4 GiB - 1");
  return (uint32_t)value;
}

CabTimeRule storedTimeRule(const BuildOptions& options) {
  CabTimeRule rule;
  rule.utc = options.utcTimes;
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch) {
    std::string text = epoch;
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("SOURCE_DATE_EPOCH must be a count of seconds since 1970 (it is " + text + ")");
    rule.clamped = true;
    rule.latest = (time_t)strtoll(text.c_str(), nullptr, 10);
  }
  return rule;
}

BuildOptions parseBuildOptions(const std::vector<std::string>& args) {
  BuildOptions options;
  std::vector<SettingsEntry>& entries = options.settings.entries;
  auto addText = [&](uint8_t tag, const Bytes& data) { entries.push_back({tag, 0, data}); };
  auto addByte = [&](uint8_t tag, uint8_t value) { entries.push_back({tag, value, {}}); };
  uint8_t optionFlags = optionPauseOnlyForWorkFolderRun;
  EmbeddedFileOptions embedded;

  OptionReader reader(args);
  while (reader.more()) {
    const std::string& option = reader.take();
    if (option == "--title") addText(TagTitle, textBytes(reader.value(option)));
    else if (option == "--question") addText(TagStartQuestion, textBytes(reader.value(option)));
    else if (option == "--agreement") addText(TagAgreementText, readWholeFile(reader.value(option)));
    else if (option == "--info") {
      const std::string& field = reader.value(option);
      size_t equals = field.find('=');
      if (equals == std::string::npos) throw UsageError("--info takes N=TEXT");
      addText(infoFieldTag(field.substr(0, equals)), textBytes(field.substr(equals + 1)));
    } else if (option == "--run") addText(TagRunFile, textBytes(reader.value(option)));
    else if (option == "--run-args") addText(TagRunParameters, textBytes(reader.value(option)));
    else if (option == "--folder") {
      const std::string& folder = reader.value(option);
      if (folder.size() > longestFolder) throw UsageError("--folder takes at most 259 characters");
      addText(TagDefaultFolder, textBytes(folder));
    } else if (option == "--keep-folders" || option == "--flat") {
      FolderMode mode = option == "--flat" ? FolderMode::flat : FolderMode::keep;
      if (options.folders != FolderMode::automatic && options.folders != mode)
        throw UsageError("--keep-folders and --flat exclude each other");
      options.folders = mode;
    } else if (option == "--exclude") options.excludes.push_back(reader.value(option));
    else if (option == "--codepage") options.codePage = codePageValue(reader.value(option));
    else if (option == "--check-value") {
      const std::string& value = reader.value(option);
      checkHex(value);
      addText(TagCheckValue, textBytes(value));
    } else if (option == "--password" || option == "--password-file" || option == "--password-env") {
      if (!options.password.empty()) throw UsageError("give the password once");
      options.password = readPassword(option, reader.value(option));
      char checkValue[9];
      snprintf(checkValue, sizeof checkValue, "%08X", passwordCheckValue(options.password.c_str()));
      addText(TagCheckValue, textBytes(checkValue));
    } else if (option == "--show") addByte(TagShowMode, showModeValue(reader.value(option)));
    else if (option == "--no-info-page") optionFlags |= optionNoInfoPage;
    else if (option == "--exit-pause") optionFlags &= ~optionPauseOnlyForWorkFolderRun;
    else if (option == "--version") addByte(TagVersion, versionValue(reader.value(option)));
    else if (option == "--no-closing-fragment") addByte(TagNoClosingFragment, 1);
    else if (option == "--elevate") options.elevate = true;
    else if (option == "--part") options.partFiles.push_back(reader.value(option));
    else if (option == "--compress") options.method = methodValue(reader.value(option));
    else if (option == "--level") options.level = levelValue(reader.value(option));
    else if (option == "--part-size") options.partSize = parseSize(reader.value(option), option);
    else if (option == "--mark-run") options.markRun.push_back(reader.value(option));
    else if (option == "--jobs") options.jobs = jobsValue(reader.value(option));
    else if (option == "--sign-command") options.signCommand = reader.value(option);
    else if (option == "--utc") options.utcTimes = true;
    else if (option == "-q" || option == "--quiet") options.quiet = true;
    else if (!option.empty() && option[0] != '-') options.inputs.push_back(option);
    else if (option == "--stub") options.stubPath = reader.value(option);
    else if (option == "-o" || option == "--output") options.outputPath = reader.value(option);
    else if (takeEmbeddedFileOption(option, [&]() -> const std::string& { return reader.value(option); }, &embedded)) {}
    else throw UsageError("unknown option " + option + " (see sfxpack --help)");
  }
  storedTimeRule(options);  // a bad SOURCE_DATE_EPOCH is a usage error before any work
  if (!options.signCommand.empty()) signCommandWords(options.signCommand, "", "");
  if (optionFlags) addByte(TagOptionFlags, optionFlags);
  if (std::count_if(entries.begin(), entries.end(), [](const SettingsEntry& e) { return e.tag == TagCheckValue; }) > 1)
    throw UsageError("--check-value and --password exclude each other");
  if (options.outputPath.empty()) throw UsageError("build needs -o OUT.exe");
  if (options.inputs.empty() && options.partFiles.empty())
    throw UsageError("build needs files or folders to pack, or --part FILE");
  if (options.inputs.empty() && (!options.markRun.empty() || options.partSize))
    throw UsageError("--mark-run and --part-size need files or folders to pack");
  for (const SettingsEntry& entry : entries)
    for (uint8_t b : entry.data)
      if (b == 0) throw CommandError("the " + settingsTagName(entry.tag) + " contains a zero byte");
  for (SettingsEntry& record : embeddedFileRecords(embedded)) entries.push_back(std::move(record));
  return options;
}
