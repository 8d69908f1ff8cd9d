/*
 * Turns the arguments of a build into one BuildOptions value. The arguments are parsed against a
 * single option table, and so is a description file when the first operand names one. The options
 * of each source then go through one OptionApplier, the file before the command line, so that the
 * later source can override the earlier. Records for the settings block collect in the options as
 * values arrive, while whatever depends on several options waits for a last step after both
 * sources. Bad values are reported as UsageError, and options without effect become warnings kept
 * in the result.
 */
#include "builder/build_options.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <thread>

#include "builder/description_file.h"
#include "builder/errors.h"
#include "builder/sign_command.h"
#include "cabinet/lzx.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"

namespace {

// Counted in bytes of the given text: 259 bytes pass, 260 are refused.
const uint32_t longestFolder = 259;
const size_t longestPassword = 127;

// A row holds the long name, the short letter or 0, the name of the value, the help text and the
// flags. A null value name makes the option a yes/no flag, which OptionApplier::apply tests first.
// apply finds options by these names, so a new row also needs a branch there; without one the
// option is accepted and does nothing.
const std::vector<OptionEntry> table = {
    {"output", 'o', "FILE", "the package to write (required)", optionPath},
    {"compress", 0, "METHOD", "none, mszip (default), or lzx:15 to lzx:21 (window of 2^N bytes;\nlzx is lzx:21), in any case"},
    {"level", 0, "N", "compression level, 1 (fastest) to 9 (smallest); default 6"},
    {"part-size", 0, "SIZE",
     "largest size of one cabinet part, in bytes or with K or M\n(1024, 1048576); the files are spread over parts that each\n"
     "extract on their own; a single larger file gets a part of its\nown (with a warning). Default: one part"},
    {"jobs", 0, "N", "compress MSZIP blocks on N threads (0, the default: one per\ncore); the package is the same for every N"},
    {"mark-run", 0, "NAME", "give the stored file NAME the run-after mark (repeatable)", optionRepeatable},
    {"part", 0, "FILE",
     "append FILE as a further part, exactly as it is, after the\ncabinet parts (repeatable); it must pass sfxpack test",
     optionRepeatable | optionPath},
    {"title", 0, "TEXT", "the package title, shown in captions and the wizard"},
    {"question", 0, "TEXT", "a Yes/No question asked before anything happens"},
    {"agreement", 0, "FILE", "the agreement text (plain or rich text) the user must accept", optionPath},
    {"info", 0, "N=TEXT", "information field N (3, 5, 6, 10, 11 or 17) of the information page", optionRepeatable},
    {"run", 0, "FILE", "program or document to start after extraction"},
    {"run-args", 0, "TEXT", "parameters of the program started after extraction"},
    {"folder", 0, "TEXT",
     "default destination folder (at most 259 characters; path\nvariables such as %1\\Setup are expanded by the stub); without\n"
     "it and without --run the files land in a temporary folder that\nthe stub deletes at the end (a warning says so)"},
    {"keep-folders", 0, nullptr, "keep the folders of the stored names (the default when a\nfolder holds files in subfolders)"},
    {"flat", 0, nullptr, "extract every file straight into the destination folder"},
    {"exclude", 0, "GLOB",
     "leave out files and folders whose name matches GLOB (* ? [a-z]);\nwith a / in GLOB, their path below the input folder (repeatable)",
     optionRepeatable},
    {"codepage", 0, "N",
     "the Windows ANSI code page of the stored names and texts:\n1252 (default; Western European), 1250 to 1258 (Central\n"
     "European, Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic,\nVietnamese), 874 (Thai), 932 (Japanese), 936 (simplified\n"
     "Chinese), 949 (Korean), 950 (traditional Chinese); the package\nextracts right on machines that use this code page"},
    {"password", 0, "TEXT",
     "protect the package: the user must type TEXT (1 to 127 bytes)\nand every part is enciphered with it; the cipher hides the\n"
     "content from casual reading, it is not encryption",
     optionNotInFile},
    {"password-file", 0, "FILE", "the password is the first line of FILE", optionPath},
    {"password-env", 0, "NAME",
     "the password is the value of environment variable NAME\n(these two keep it out of the process list)"},
    {"check-value", 0, "HEX",
     "the raw password check value, one to eight hexadecimal digits\n(parts are not enciphered; use --password instead)"},
    {"show", 0, "MODE", "how the started program shows: normal, minimized, maximized,\ninherit"},
    {"no-info-page", 0, nullptr, "show no information page"},
    {"exit-pause", 0, nullptr,
     "pause about seven seconds before the work folder is deleted\nin every run (default: only after starting a program or\n"
     "document from the work folder, which may still hold its files)"},
    {"package-version", 0, "X.Y", "the version shown on the information page, 0.0 to 25.5 with\none digit after the dot"},
    {"no-closing-fragment", 0, nullptr, "leave the closing fragment of the information page empty"},
    {"strings", 0, "FILE",
     "a strings file that replaces the stub's texts, for example a\ntranslation (docs/strings-file.md); checked line by line",
     optionPath | optionEmbeddedFile},
    {"info-text", 0, "FILE", "the text of the information page, plain or rich text", optionPath | optionEmbeddedFile},
    {"helper", 0, "DLL",
     "a helper library (32-bit DLL, docs/helper-library.md) that the\npackage loads and calls",
     optionPath | optionEmbeddedFile},
    {"helper-entries", 0, "LIST",
     "its entries the package calls: start, file and finish, separated\nby commas, or none; required with --helper\n"
     "(each embedded file is stored compressed, at most 65535 bytes)",
     optionEmbeddedFile},
    {"sign-command", 0, "CMD",
     "run CMD on the package, e.g. 'osslsigncode sign ... -in {in}\n-out {out}': {in} and {out} become single arguments, no shell"},
    {"utc", 0, nullptr, "store the files' times in UTC instead of local time"},
    {"elevate", 0, nullptr, "the package asks for administrator rights when it starts\n(for packages that write to protected folders)"},
    {"stub", 0, "FILE", "use FILE as the stub instead of the one sfxpack carries", optionPath},
    {"quiet", 'q', nullptr, "no progress and no result lines: only warnings and errors", optionNotInFile},
    {"verbose", 'v', nullptr, "a line for each file packed", optionNotInFile},
};

// Copies the bytes unchanged, with no conversion and no terminating zero.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The cast to unsigned char matters for bytes above 127: where char is signed they would reach
// tolower as negative numbers, which it does not accept.
std::string lowerCase(std::string text) {
  for (char& c : text) c = (char)tolower((unsigned char)c);
  return text;
}

// The number is matched as text, so "3" is found but "03" and " 3" are refused.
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
  auto found = modes.find(lowerCase(mode));
  if (found == modes.end()) throw UsageError("--show takes normal, minimized, maximized or inherit");
  return found->second;
}

// "X.Y" with 0 <= X <= 25 and 0 <= Y <= 9, and at most 25.5: stored in one byte as X * 10 + Y.
uint8_t versionValue(const std::string& text) {
  // The dot must have one to three characters before it and at least one after it, which also
  // keeps the atol below within range. "25.5" gives 25 * 10 + 5 = 255, the largest value that fits
  // the byte; "25.6" gives 256 and is refused.
  size_t dot = text.find('.');
  bool form = dot != std::string::npos && dot > 0 && dot + 1 < text.size() && dot < 4 &&
              text.find_first_not_of("0123456789.") == std::string::npos && text.find('.', dot + 1) == std::string::npos;
  if (!form) throw UsageError("--package-version takes X.Y, from 0.0 to 25.5");
  long value = atol(text.substr(0, dot).c_str()) * 10 + (text[dot + 1] - '0');
  // Only the first digit after the dot entered the value, so a longer fraction has to be refused
  // here: "1.25" would otherwise be stored as 12, the same as "1.2".
  if (dot + 2 != text.size() || value > 255)
    throw UsageError("--package-version " + text +
                     ": the package keeps its version in one byte, X.Y with one digit after the dot from 0.0 to 25.5");
  return (uint8_t)value;
}

// Checks the form only. The caller stores the digits as typed, without padding or a change of
// case, unlike the eight capital digits that finish derives from a password.
void checkHex(const std::string& text) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw UsageError("--check-value takes one to eight hexadecimal digits");
}

uint16_t methodValue(const std::string& given) {
  std::string name = lowerCase(given);
  if (name == "none") return cabMethodStored;
  if (name == "mszip") return cabMethodMszip;
  if (name == "lzx") return cabLzxType(lzxMaxWindowBits);
  // Exactly two digits must follow the colon: "LZX:17" gives 17, while "lzx:9" is too short and
  // falls through to the error, as does "lzx:22" after the range check.
  if (name.size() == 6 && name.compare(0, 4, "lzx:") == 0 && isdigit((unsigned char)name[4]) &&
      isdigit((unsigned char)name[5])) {
    uint32_t bits = (uint32_t)atoi(name.c_str() + 4);
    if (bits >= lzxMinWindowBits && bits <= lzxMaxWindowBits) return cabLzxType(bits);
  }
  throw UsageError("--compress takes none, mszip, lzx or lzx:15 to lzx:21");
}

uint32_t codePageValue(const std::string& text) {
  // Zero from codePageFromText stands for a text it does not accept.
  uint32_t value = codePageFromText(text);
  if (!value)
    throw UsageError("--codepage takes a Windows ANSI code page: 874, 932, 936, 949, 950 or 1250 to 1258");
  return value;
}

int levelValue(const std::string& text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '9') throw UsageError("--level takes a number from 1 to 9");
  return text[0] - '0';
}

// At most three digits, so atoi cannot overflow. Zero is kept as it is and turned into a real
// count by workingThreads.
unsigned jobsValue(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--jobs takes a number of threads from 0 (one per core) to 999");
  return (unsigned)atoi(text.c_str());
}

// A flag is given bare on the command line; in a description file it says yes or no.
bool flagValue(const GivenOption& given) {
  // An empty origin marks an option from the command line, where the presence of the flag is its
  // value. A command line can therefore turn a flag on but never say no to one that the
  // description file turned on.
  if (given.origin.empty()) return true;
  std::string word = lowerCase(given.value);
  if (word == "yes" || word == "true" || word == "on" || word == "1") return true;
  if (word == "no" || word == "false" || word == "off" || word == "0") return false;
  throw UsageError(std::string(given.entry->name) + " takes yes or no");
}

// Applies the options of one source (the description file, then the command line) in their
// order: a later value replaces an earlier one, repeatable options add up, and options that
// exclude each other may not both come from the same source.
class OptionApplier {
 public:
  // Keeps a reference, so the options must outlive the applier. Call applySource once for each
  // source, lowest priority first, and then finish once: finish appends records, and a second call
  // would append them again.
  explicit OptionApplier(BuildOptions& options) : options_(options) {}

  void applySource(const std::vector<GivenOption>& given) {
    // Sources count from 1, which leaves 0 in passwordSource_ and checkValueSource_ to mean that
    // no source gave the value.
    ++source_;
    // Starts empty for each source, so an option of the description file may be given again on the
    // command line, while a repetition within one source is an error.
    std::set<std::string> inSource;
    for (const GivenOption& option : given) {
      try {
        excludeWithin(inSource, *option.entry);
        apply(option);
      } catch (const UsageError& e) {
        // Command line errors already name the option and pass unchanged. Those from a description
        // file get the origin and the option's name in front, so that the user can find the entry.
        if (option.origin.empty()) throw;
        throw UsageError(option.origin + " (" + option.entry->name + "): " + e.what());
      }
      // Entered only after the check and the apply, since excludeWithin would otherwise find the
      // option itself and report it as given twice.
      inSource.insert(option.entry->name);
      given_.insert(option.entry->name);
    }
  }

  // The records and checks that depend on all options; the warnings about options without effect.
  void finish() {
    std::vector<SettingsEntry>& entries = options_.settings.entries;
    // Both can be set here only when the same source gave them: apply clears the one from an
    // earlier source when a later source gives the other.
    if (!options_.password.empty() && !checkValue_.empty())
      throw UsageError("--check-value and --password exclude each other");
    if (!options_.password.empty()) {
      // Eight hexadecimal digits and the terminating zero. The value is padded, so 0x1A2B becomes
      // "00001A2B".
      char text[9];
      snprintf(text, sizeof text, "%08X", passwordCheckValue(options_.password.c_str()));
      checkValue_ = text;
    }
    if (!checkValue_.empty()) setRecord(TagCheckValue, textBytes(checkValue_), "");
    // The pause flag is on unless --exit-pause takes it away. With --exit-pause alone no bit is
    // left and no record is written; with --no-info-page as well, only that option's bit remains.
    uint8_t optionFlags = optionPauseOnlyForWorkFolderRun;
    if (noInfoPage_) optionFlags |= optionNoInfoPage;
    if (exitPause_) optionFlags &= ~optionPauseOnlyForWorkFolderRun;
    if (optionFlags) entries.push_back({TagOptionFlags, optionFlags, {}});
    if (options_.outputPath.empty()) throw UsageError("build needs -o OUT.exe (or output in the description file)");
    if (options_.inputs.empty() && options_.partFiles.empty())
      throw UsageError("build needs files or folders to pack, or --part FILE");
    // A part size of 0 means that none was given, since parseSize refuses 0.
    if (options_.inputs.empty() && (!options_.markRun.empty() || options_.partSize))
      throw UsageError("--mark-run and --part-size need files or folders to pack");
    // Has to run before the embedded files are added: the records so far hold texts and must be
    // free of zero bytes, while the embedded files are stored compressed and may contain them.
    for (const SettingsEntry& entry : entries)
      for (uint8_t b : entry.data)
        if (b == 0) throw CommandError("the " + settingsTagName(entry.tag) + " contains a zero byte");
    for (SettingsEntry& record : embeddedFileRecords(embedded_)) entries.push_back(std::move(record));
    warnAboutUnusedOptions();
  }

 private:
  // Looks only at the options already taken from the same source, so the second of two conflicting
  // options is the one that fails, whatever their order.
  void excludeWithin(const std::set<std::string>& inSource, const OptionEntry& entry) {
    static const std::vector<std::vector<std::string>> exclusive = {
        {"keep-folders", "flat"}, {"password", "password-file", "password-env"}, {"quiet", "verbose"}};
    const std::string name = entry.name;
    if (!(entry.flags & optionRepeatable) && inSource.count(name)) throw UsageError("give --" + name + " once");
    for (const std::vector<std::string>& group : exclusive) {
      if (std::find(group.begin(), group.end(), name) == group.end()) continue;
      // The message for a pair names group[0] and group[1], so a further group of three or more
      // needs its own wording, as the password group has.
      for (const std::string& other : group)
        if (other != name && inSource.count(other))
          throw UsageError(group[0] == "password" ? "give the password once"
                                                  : "--" + group[0] + " and --" + group[1] + " exclude each other");
    }
  }

  // A record that a later option of the same kind replaces.
  void setRecord(uint8_t tag, const Bytes& data, const std::string& origin, uint8_t value = 0) {
    // Keeps at most one record for a tag. A replacement takes the place of the old record, so the
    // order of the records is that in which their tags first appeared.
    std::vector<SettingsEntry>& entries = options_.settings.entries;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const SettingsEntry& e) { return e.tag == tag; });
    if (found == entries.end())
      entries.push_back({tag, value, data});
    else
      *found = {tag, value, data};
    // The origin must follow the value. If a title from the description file is replaced by
    // --title, the old origin is erased; otherwise a later message about the title could point to
    // a file that no longer supplies it.
    if (origin.empty())
      options_.recordOrigins.erase(tag);
    else
      options_.recordOrigins[tag] = origin;
  }

  void apply(const GivenOption& given) {
    const std::string name = given.entry->name;
    const std::string& value = given.value;
    const std::string& origin = given.origin;
    // An empty value for one of these would look the same in embedded_ as an option not given, so
    // it is refused here.
    if ((given.entry->flags & optionEmbeddedFile) && value.empty()) throw UsageError("--" + name + " needs a value");
    if (!given.entry->value) {
      bool on = flagValue(given);
      if (name == "keep-folders" || name == "flat") {
        // "no" leaves the folder mode as it was: "flat: no" does not select keep. A --keep-folders
        // on the command line still replaces a "flat: yes" from the file, because the two come
        // from different sources.
        if (on) options_.folders = name == "flat" ? FolderMode::flat : FolderMode::keep;
      } else if (name == "no-info-page") noInfoPage_ = on;
      else if (name == "exit-pause") exitPause_ = on;
      else if (name == "no-closing-fragment") {
        if (on) setRecord(TagNoClosingFragment, {}, "", 1);
      } else if (name == "utc") options_.utcTimes = on;
      else if (name == "elevate") options_.elevate = on;
      else if (name == "quiet") options_.quiet = on;
      else if (name == "verbose") options_.verbose = on;
      return;
    }
    if (name == "title") setRecord(TagTitle, textBytes(value), origin);
    else if (name == "question") setRecord(TagStartQuestion, textBytes(value), origin);
    else if (name == "agreement") setRecord(TagAgreementText, readWholeFile(value), "");
    else if (name == "info") {
      // Splits at the first equals sign, so "3=a=b" puts "a=b" into field 3. The option is
      // repeatable, but each field has one record: of two values for field 3 the later stays.
      size_t equals = value.find('=');
      if (equals == std::string::npos) throw UsageError("--info takes N=TEXT");
      setRecord(infoFieldTag(value.substr(0, equals)), textBytes(value.substr(equals + 1)), origin);
    } else if (name == "run") setRecord(TagRunFile, textBytes(value), origin);
    else if (name == "run-args") setRecord(TagRunParameters, textBytes(value), origin);
    else if (name == "folder") {
      if (value.size() > longestFolder) throw UsageError("--folder takes at most 259 characters");
      setRecord(TagDefaultFolder, textBytes(value), origin);
    } else if (name == "exclude") options_.excludes.push_back(value);
    else if (name == "codepage") options_.codePage = codePageValue(value);
    else if (name == "check-value") {
      checkHex(value);
      checkValue_ = value;
      checkValueSource_ = source_;
      // Strictly smaller, so only a password from an earlier source is dropped. One from the same
      // source stays and makes finish report the conflict, in whichever order the two were given.
      if (passwordSource_ < source_) options_.password.clear();  // the later source decides
    } else if (name == "password" || name == "password-file" || name == "password-env") {
      // A file or variable is read at once, so a failure is reported while the option's origin is
      // still known to applySource.
      options_.password = readPassword("--" + name, value);
      passwordSource_ = source_;
      if (checkValueSource_ < source_) checkValue_.clear();
    } else if (name == "show") setRecord(TagShowMode, {}, "", showModeValue(value));
    else if (name == "package-version") setRecord(TagVersion, {}, "", versionValue(value));
    else if (name == "part") options_.partFiles.push_back(value);
    else if (name == "compress") options_.method = methodValue(value);
    else if (name == "level") options_.level = levelValue(value);
    else if (name == "part-size") options_.partSize = parseSize(value, "--part-size");
    else if (name == "jobs") options_.jobs = jobsValue(value);
    else if (name == "mark-run") options_.markRun.push_back(value);
    else if (name == "stub") options_.stubPath = value;
    else if (name == "output") options_.outputPath = value;
    else if (name == "sign-command") options_.signCommand = value;
    else if (name == "strings") embedded_.stringsFile = value;
    else if (name == "info-text") embedded_.infoText = value;
    else if (name == "helper") embedded_.helper = value;
    else if (name == "helper-entries") {
      // The result is dropped and the text itself is kept. Parsing it already here lets a usage
      // error carry the origin of this option.
      parseHelperEntries(value);
      embedded_.helperEntries = value;
    }
  }

  void warnAboutUnusedOptions() {
    // Goes by the names given in either source, not by values: "--level 6" together with
    // --compress none is warned about although 6 is the default.
    auto warn = [&](const std::string& option, const std::string& because) {
      if (given_.count(option)) options_.warnings.push_back("--" + option + " has no effect " + because);
    };
    if (options_.method == cabMethodStored) warn("level", "with --compress none");
    if (noInfoPage_)
      for (const char* option : {"package-version", "info", "info-text", "no-closing-fragment"})
        warn(option, "with --no-info-page");
    // --run counts as given whichever source it came from, so a --show on the command line goes
    // with a run entry of the description file.
    if (!given_.count("run"))
      for (const char* option : {"run-args", "show"}) warn(option, "without --run");
  }

  BuildOptions& options_;
  // Collected over both sources and turned into records only in finish, so a file named in the
  // description and replaced on the command line leaves no record behind.
  EmbeddedFileOptions embedded_;
  std::string checkValue_;
  int source_ = 0, passwordSource_ = 0, checkValueSource_ = 0;  // which source gave them
  bool noInfoPage_ = false, exitPause_ = false;
  std::set<std::string> given_;
};

}  // namespace

const std::vector<OptionEntry>& buildOptionTable() { return table; }

// The option is passed with its dashes, as it selects where the password comes from and also
// begins the error message. Any name other than the file and environment ones takes the value
// itself as the password.
std::string readPassword(const std::string& option, const std::string& value) {
  std::string password = value;
  if (option == "--password-file") {
    Bytes file = readWholeFile(value);
    password.assign(file.begin(), file.end());
    // Cuts at the first CR or LF, so "abc\r\n" gives "abc"; spaces are kept. A file without a line
    // end is taken whole, and one that starts with a line end gives an empty password, which is
    // refused below.
    password = password.substr(0, password.find_first_of("\r\n"));
  } else if (option == "--password-env") {
    const char* text = getenv(value.c_str());
    if (!text) throw UsageError("--password-env: the environment variable " + value + " is not set");
    password = text;
  }
  // A zero byte is refused because the check value is computed from a C string, which would end
  // there and ignore the rest.
  if (password.empty() || password.size() > longestPassword || password.find('\0') != std::string::npos)
    throw UsageError(option + ": the password must have 1 to 127 bytes and no zero byte");
  return password;
}

uint32_t parseSize(const std::string& text, const std::string& option) {
  // With no suffix this is npos, and the substr for the number then takes the whole text. "64K"
  // gives 2, so the number is "64" and the suffix "K".
  size_t digits = text.find_first_not_of("0123456789");
  std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
  // An unknown suffix such as "KB" gets the unit 0, which makes the product 0 and so leads to the
  // same error as a size of zero.
  uint64_t unit = suffix.empty() ? 1 : (suffix == "K" || suffix == "k") ? 1024 : (suffix == "M" || suffix == "m") ? 1 << 20 : 0;
  std::string number = text.substr(0, digits);
  // Ten digits times 2^20 stay far below 2^64, so the product cannot wrap before the range check.
  // "4095M" is 4293918720 and passes; "4096M" is 2^32 and is refused.
  uint64_t value = number.empty() || number.size() > 10 ? 0 : strtoull(number.c_str(), nullptr, 10) * unit;
  if (value == 0 || value > 0xFFFFFFFFu)
    throw UsageError(option + " takes a size in bytes, optionally with K or M, from 1 to 4 GiB - 1");
  return (uint32_t)value;
}

unsigned workingThreads(const BuildOptions& options) {
  // hardware_concurrency may return 0 when the count is unknown; the max then gives one thread.
  return options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
}

CabTimeRule storedTimeRule(const BuildOptions& options) {
  CabTimeRule rule;
  rule.utc = options.utcTimes;
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  // A variable that is set but empty counts as not set.
  if (epoch && *epoch) {
    std::string text = epoch;
    // Eighteen digits always fit a signed 64-bit number, so strtoll cannot overflow. A minus sign
    // is refused with the other characters that are not digits.
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("SOURCE_DATE_EPOCH must be a count of seconds since 1970 (it is " + text + ")");
    rule.clamped = true;
    rule.latest = (time_t)strtoll(text.c_str(), nullptr, 10);
  }
  return rule;
}

BuildOptions parseBuildOptions(const std::vector<std::string>& args) {
  ParsedArguments parsed = parseArguments("build", args, table);
  BuildOptions options;
  OptionApplier applier(options);
  std::vector<std::string>& operands = parsed.operands;
  // Only the first operand can be a description file. It is removed from the operands so that it
  // is not packed as an input.
  if (!operands.empty() && isDescriptionFileName(operands[0])) {
    DescriptionFile description = readDescriptionFile(operands[0], table);
    operands.erase(operands.begin());
    applier.applySource(description.options);
    options.inputs = description.inputs;
  }
  applier.applySource(parsed.options);
  // Inputs add up instead of replacing each other: those of the description come first, then the
  // operands in their order.
  options.inputs.insert(options.inputs.end(), operands.begin(), operands.end());
  applier.finish();
  storedTimeRule(options);  // a bad SOURCE_DATE_EPOCH is a usage error before any work
  // Run with empty paths and its result dropped, so that a command it rejects stops the build
  // before any work.
  if (!options.signCommand.empty()) signCommandWords(options.signCommand, "", "");
  return options;
}
