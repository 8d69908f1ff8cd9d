#include "builder/name_rules.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <string_view>
#include <thread>

#include "builder/build_options.h"
#include "builder/code_page.h"
#include "builder/errors.h"
#include "package/settings_block.h"
#include "package/stored_name.h"

namespace {

// The characters Windows keeps for paths, which no name holds.
bool isKeptForPaths(char c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
  }
  return false;
}

const size_t longestStoredName = 256;  // bytes a cabinet's name field holds
const size_t longestPath = 259;        // characters of a path the stub can write
const size_t longNameWarning = 200;

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : std::string(1, separator)) + part;
  return text;
}

// The first character of `utf8` that `codePage` does not have.
std::string firstUnconvertible(const std::string& utf8, uint32_t codePage) {
  std::string converted;
  uint32_t c;
  for (size_t at = 0; at < utf8.size();) {
    size_t start = at;
    if (!nextCodePoint(utf8, &at, &c)) break;
    std::string character = utf8.substr(start, at - start);
    if (!utf8ToCodePage(character, codePage, &converted)) return character;
  }
  return utf8;
}

std::string conversionFault(const std::string& utf8, uint32_t codePage) {
  if (!isValidUtf8(utf8)) return "is not valid UTF-8";
  return "holds '" + printableText(firstUnconvertible(utf8, codePage)) + "', which code page " +
         std::to_string(codePage) + " does not have";
}

// The texts typed on the command line, which the stub shows or uses as paths in its code page.
bool isTypedText(uint8_t tag) {
  switch (tag) {
    case TagStartQuestion: case TagTitle: case TagRunFile: case TagRunParameters: case TagDefaultFolder:
    case TagInfoField3: case TagInfoField5: case TagInfoField6: case TagInfoField10: case TagInfoField11:
    case TagInfoField17:
      return true;
  }
  return false;
}

void convertTexts(BuildOptions& options, uint32_t codePage, std::vector<std::string>& problems) {
  for (SettingsEntry& entry : options.settings.entries) {
    if (!isTypedText(entry.tag)) continue;
    std::string text(entry.data.begin(), entry.data.end()), converted;
    if (utf8ToCodePage(text, codePage, &converted)) {
      entry.data.assign(converted.begin(), converted.end());
    } else {
      auto origin = options.recordOrigins.find(entry.tag);
      problems.push_back((origin == options.recordOrigins.end() ? "" : origin->second + ": ") + "the " +
                         settingsTagName(entry.tag) + " " + conversionFault(text, codePage) +
                         "; choose the package's code page with --codepage (see sfxpack --help) or change the text");
    }
  }
}

// The default folder as the stub will see it, when its length is known at build time.
std::string knownFolderOf(const SettingsDescription& settings) {
  std::string folder;
  for (const SettingsEntry& entry : settings.entries)
    if (entry.tag == TagDefaultFolder) folder.assign(entry.data.begin(), entry.data.end());
  return folder.find('%') == std::string::npos ? folder : "";
}

void recordPlan(SettingsDescription& settings, const NamePlan& plan) {
  std::vector<SettingsEntry>& entries = settings.entries;
  if (plan.keepFolders) {
    entries.push_back({TagKeepFolders, 0, {'1'}});
    auto flags = std::find_if(entries.begin(), entries.end(),
                              [](const SettingsEntry& e) { return e.tag == TagOptionFlags; });
    if (flags != entries.end())
      flags->value |= optionKeepFolders;
    else
      entries.push_back({TagOptionFlags, (uint8_t)optionKeepFolders, {}});
  }
  std::string number = std::to_string(plan.codePage);
  entries.push_back({TagCodePage, 0, Bytes(number.begin(), number.end())});
}

// One input file on its way to the package. 24 bytes: its stored name and key, one after the
// other, are kept in the check's arena.
struct Candidate {
  const char* text = nullptr;
  uint32_t file = 0;        // in InputScan::files
  uint32_t storedSize = 0;  // 0 when the name cannot be converted
  uint32_t keySize = 0;
  bool runAfter = false;
  bool fine = true;  // no problem found

  std::string_view stored() const { return {text, storedSize}; }  // in the code page
  std::string_view key() const { return {text + storedSize, keySize}; }  // the whole name as Windows compares it
};

// What the stub writes of a name, as Windows compares it: the whole name, or its last component.
std::string_view usedKey(const Candidate& c, bool keepFolders) {
  std::string_view key = c.key();
  return keepFolders ? key : key.substr(key.rfind('\\') + 1);
}

// A stored path cut at its '/' into the components Windows sees.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t from = 0, cut;; from = cut + 1) {
    cut = path.find('/', from);
    parts.push_back(path.substr(from, cut - from));
    if (cut == std::string_view::npos) return parts;
  }
}

// A stored folder's path as Windows writes it, with the '\' before a file's name; "" for the root.
std::string windowsFolder(std::string_view stored) {
  std::string path(stored);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path.empty() ? path : path + '\\';
}

// What a stored folder's path comes to, worked out once for all its files: the faults of its
// components, and the path (windowsFolder) in the code page and as Windows compares it (empty for
// the root). A name of the code page converts one character at a time, so a file's stored name and
// key are its folder's and then its own.
struct FolderName {
  std::vector<std::string> faults;  // one problem for each component Windows cannot hold, in order
  std::string_view stored;          // in the check's arena, as `key`
  std::string_view key;
  bool valid = true;     // the path is UTF-8
  bool converts = true;  // into the code page: `stored` holds it
  bool shows = true;     // `stored` converts back: `key` holds it
};

// What checking a share of the files found, in file order: kept apart until every share is
// checked, then reported share by share, so that the order is the same for every thread count.
struct ShareReport {
  std::vector<std::string> problems;
  std::string warnings;
  std::exception_ptr failure;  // what the check threw; the files after it are not checked
};

std::string sourceOf(const InputScan& scan, const Candidate& c) {
  return printableText(scan.sourcePath(scan.files[c.file]));
}

void fail(const InputScan& scan, Candidate& c, const std::string& what, std::vector<std::string>& problems) {
  problems.push_back(sourceOf(scan, c) + ": " + what);
  c.fine = false;
}

// The part of the name the stub writes, in UTF-8.
std::string usedName(const Candidate& c, const NamePlan& plan) {
  std::string shown, stored(c.stored());
  if (!codePageToUtf8(stored, plan.codePage, &shown)) shown = stored;
  return plan.keepFolders ? shown : shown.substr(shown.rfind('\\') + 1);
}

// The checks of one thread: its own arena for the names it keeps and its own record of the
// folders' paths (the conversions it calls keep their state per thread too).
class NameCheck {
 public:
  NameCheck(const InputScan& scan, const NamePlan& plan) : scan_(scan), plan_(plan), folders_(scan.folders.size()) {}

  Candidate candidate(uint32_t index, ShareReport& report) {
    report_ = &report;
    const InputFile& file = scan_.files[index];
    Candidate c;
    c.file = index;
    const FolderName& folder = folderName(file.folder);
    for (const std::string& fault : folder.faults) fail(c, fault);
    // Its own part of the path: its name, below further folders when it was given a stored path.
    std::string_view ownPath = scan_.storedName(file);
    std::vector<std::string_view> parts = components(ownPath);
    for (size_t i = plan_.keepFolders ? 0 : parts.size() - 1; i < parts.size(); ++i) {
      std::string fault = componentFault(parts[i], i + 1 == parts.size());
      if (!fault.empty()) fail(c, fault);
    }
    own_.assign(ownPath);
    std::replace(own_.begin(), own_.end(), '/', '\\');
    auto name = [&] { return windowsFolder(scan_.folders[file.folder].stored) + own_; };
    if (!folder.valid || !isValidUtf8(own_))
      return unconvertible(c, name(), "the name is not valid UTF-8; rename it or leave it out with --exclude");
    if (!folder.converts || !utf8ToCodePage(own_, plan_.codePage, &stored_))
      return unconvertible(c, name(), "the name " + conversionFault(name(), plan_.codePage) +
                                          "; choose the package's code page with --codepage (see sfxpack --help), "
                                          "rename it or leave it out with --exclude");
    text_.assign(folder.stored).append(stored_);
    size_t storedSize = text_.size();
    if (folder.shows && codePageToUtf8(stored_, plan_.codePage, &shown_))
      text_.append(folder.key).append(upperCaseKey(shown_));
    else
      text_.append(upperCaseKey(name()));
    keep(c, storedSize);
    checkLength(c);
    return c;
  }

 private:
  void fail(Candidate& c, const std::string& what) { ::fail(scan_, c, what, report_->problems); }

  // A name that has no stored form: it takes part in no clash, but --mark-run still finds it.
  Candidate unconvertible(Candidate& c, const std::string& name, const std::string& what) {
    fail(c, what);
    text_ = upperCaseKey(printableText(name));
    keep(c, 0);
    return c;
  }

  // The problem with one component of a stored path (the file's name when `isName`), or "".
  static std::string componentFault(std::string_view component, bool isName) {
    std::string fault = windowsNameFault(component);
    if (fault.empty()) return fault;
    return (isName ? "the name " : "the folder \"" + printableText(std::string(component)) + "\" ") + fault +
           "; rename it or leave it out with --exclude";
  }

  const FolderName& folderName(uint32_t index) {
    std::string_view path = scan_.folders[index].stored;
    if (path.empty()) return root_;  // every file named directly into the root shares it
    std::unique_ptr<FolderName>& known = folders_[index];
    if (known) return *known;
    known = std::make_unique<FolderName>();
    FolderName& folder = *known;
    if (plan_.keepFolders)
      for (std::string_view part : components(path)) {
        std::string fault = componentFault(part, false);
        if (!fault.empty()) folder.faults.push_back(fault);
      }
    std::string name = windowsFolder(path), stored, shown;
    folder.valid = isValidUtf8(name);
    folder.converts = folder.valid && utf8ToCodePage(name, plan_.codePage, &stored);
    folder.shows = folder.converts && codePageToUtf8(stored, plan_.codePage, &shown);
    if (folder.converts) folder.stored = arena_.keep(stored);
    if (folder.shows) folder.key = arena_.keep(upperCaseKey(shown));
    return folder;
  }

  // Keeps `text_`, the stored name (its first `storedSize` bytes) and then the key, as c's.
  void keep(Candidate& c, size_t storedSize) {
    c.text = arena_.keep(text_).data();
    c.storedSize = (uint32_t)storedSize;
    c.keySize = (uint32_t)(text_.size() - storedSize);
  }

  void checkLength(Candidate& c) {
    std::string_view stored = c.stored();
    size_t usedBytes = plan_.keepFolders ? stored.size() : stored.size() - (stored.rfind('\\') + 1);
    if (stored.size() > longestStoredName) {
      fail(c, "the stored name has " + std::to_string(stored.size()) + " bytes, more than the " +
                  std::to_string(longestStoredName) + " a package holds; shorten it");
      return;
    }
    const std::string& folder = plan_.knownFolder;
    if (!folder.empty()) {
      size_t length = folder.size() + (folder.back() == '\\' ? 0 : 1) + usedBytes;
      if (length > longestPath) {
        fail(c, "in the default folder the path has " + std::to_string(length) + " characters, more than the " +
                    std::to_string(longestPath) + " Windows allows; shorten the folder or the name");
        return;
      }
    }
    if (usedBytes > longNameWarning)
      report_->warnings += "warning: " + sourceOf(scan_, c) + ": the stored name has " + std::to_string(usedBytes) +
                           " characters; a destination folder of more than " +
                           std::to_string(longestPath - 1 - usedBytes) + " characters cannot hold it\n";
  }

  const InputScan& scan_;
  const NamePlan& plan_;
  ShareReport* report_ = nullptr;  // of the share being checked
  std::vector<std::unique_ptr<FolderName>> folders_;  // by the scan's folder, once a file needed it
  FolderName root_;
  TextArena arena_;
  std::string own_, stored_, shown_, text_;  // a file's name on its way, kept for their room
};

// Every file of a scan with its name checked and its stamp looked up into the scan where the
// listing did not (a look at a file costs more than all the checks of its name), a share of the
// files at a time on several threads, each with its own NameCheck. A stamp that cannot be looked
// up keeps its zeros.
class FileChecks {
 public:
  FileChecks(InputScan& scan, const NamePlan& plan, const CabTimeRule& times)
      : candidates(scan.files.size()), scan_(scan), plan_(plan), times_(times),
        shares_((scan.files.size() + share - 1) / share) {}

  // Checks every file on up to `threads` threads; then adds the problems and writes the warnings
  // in file order, or throws what the check of the first file that failed threw.
  void run(unsigned threads, std::vector<std::string>& problems, std::ostream& warnings) {
    std::vector<std::thread> helpers;
    try {
      while (checks_.size() < threads && checks_.size() < shares_.size())
        checks_.push_back(std::make_unique<NameCheck>(scan_, plan_));
      helpers.reserve(checks_.size());
      while (helpers.size() + 1 < checks_.size())
        helpers.emplace_back(&FileChecks::work, this, checks_[helpers.size() + 1].get());
    } catch (...) {  // a thread that cannot be made, or its state
      // Fewer threads check, no less is checked.
    }
    if (checks_.empty()) checks_.push_back(std::make_unique<NameCheck>(scan_, plan_));
    work(checks_[0].get());
    for (std::thread& helper : helpers) helper.join();
    for (ShareReport& report : shares_) {
      problems.insert(problems.end(), report.problems.begin(), report.problems.end());
      warnings << report.warnings;
      if (report.failure) std::rethrow_exception(report.failure);
    }
  }

  std::vector<Candidate> candidates;  // in the scan's order

 private:
  static const size_t share = 256;  // files taken at a time

  void work(NameCheck* check) {
    for (size_t first; (first = next_.fetch_add(1)) < shares_.size();) {
      ShareReport& report = shares_[first];
      size_t end = std::min((first + 1) * share, candidates.size());
      try {
        for (size_t k = first * share; k < end; ++k) {
          candidates[k] = check->candidate((uint32_t)k, report);
          InputFile& file = scan_.files[k];
          try {
            if (!file.stamp.attributes) file.stamp = cabFileStamp(scan_.sourcePath(file), times_);
          } catch (const CabWriterError&) {
          }
        }
      } catch (...) {
        report.failure = std::current_exception();
      }
    }
  }

  InputScan& scan_;  // each thread writes the stamps of its own shares' files
  const NamePlan& plan_;
  const CabTimeRule times_;
  std::vector<ShareReport> shares_;
  std::vector<std::unique_ptr<NameCheck>> checks_;  // one per thread; the candidates' texts are in their arenas
  std::atomic<size_t> next_{0};
};

// "a and b", "a, b and c", "a, b and 5 more".
std::string listOfFiles(const InputScan& scan, const std::vector<const Candidate*>& group) {
  size_t named = group.size() <= 3 ? group.size() : 2;
  std::string text;
  for (size_t i = 0; i < named; ++i)
    text += (i == 0 ? "" : i + 1 == group.size() ? " and " : ", ") + sourceOf(scan, *group[i]);
  if (named < group.size()) text += " and " + std::to_string(group.size() - named) + " more";
  return text;
}

// Two files that the stub would write to one path; with folders kept, also a file whose path is
// the folder of another. `candidates` are sorted by their keys.
void reportClashes(const InputScan& scan, const NamePlan& plan, const std::vector<Candidate>& candidates,
                   std::vector<std::string>& problems) {
  bool keepFolders = plan.keepFolders;
  std::vector<const Candidate*> byPath;
  for (const Candidate& c : candidates)
    if (c.storedSize) byPath.push_back(&c);
  auto used = [keepFolders](const Candidate* c) { return usedKey(*c, keepFolders); };
  auto byUsed = [&](const Candidate* a, const Candidate* b) { return used(a) < used(b); };
  if (!keepFolders)  // with folders kept they are sorted: the keys are the paths
    std::stable_sort(byPath.begin(), byPath.end(), byUsed);
  for (size_t first = 0, end; first < byPath.size(); first = end) {
    for (end = first + 1; end < byPath.size() && used(byPath[end]) == used(byPath[first]);) ++end;
    if (end - first < 2) continue;
    std::vector<const Candidate*> group(byPath.begin() + first, byPath.begin() + end);
    bool sameName = std::all_of(group.begin(), group.end(), [first = group[0]](const Candidate* c) { return c->key() == first->key(); });
    problems.push_back(listOfFiles(scan, group) + (group.size() == 2 ? " would both" : " would all") +
                       " be extracted as " + printableText(usedName(*group[0], plan)) + ": " +
                       (sameName ? "rename one or leave one out with --exclude"
                                 : "keep the folders (leave out --flat) or leave one out with --exclude"));
  }
  if (!keepFolders) return;
  // The files below a folder follow each other in key order, the first at the folder's key and '\'.
  std::string folder;
  for (const Candidate& c : candidates) {
    folder.assign(c.key()) += '\\';
    auto below = std::lower_bound(candidates.begin(), candidates.end(), folder,
                                  [](const Candidate& other, const std::string& key) { return other.key() < key; });
    if (below != candidates.end() && below->key().substr(0, folder.size()) == folder)
      problems.push_back(sourceOf(scan, c) + " and the folder of " + sourceOf(scan, *below) +
                         " would be one path on Windows: rename one or leave one out with --exclude");
  }
}

void markRunAfter(std::vector<Candidate>& candidates, const std::string& name, std::vector<std::string>& problems) {
  std::string wanted = name;
  std::replace(wanted.begin(), wanted.end(), '/', '\\');
  if (isValidUtf8(wanted)) {
    std::string key = upperCaseKey(wanted);
    for (Candidate& c : candidates)
      if (c.key() == key) {
        c.runAfter = true;
        return;
      }
  }
  problems.push_back("--mark-run names no stored file: " + printableText(name));
}

}  // namespace

std::string windowsNameFault(std::string_view component) {
  for (char c : component) {
    if ((uint8_t)c < 0x20) return "holds a control character";
    if (isKeptForPaths(c)) return std::string("holds '") + c + "', which Windows keeps for paths";
  }
  if (!component.empty() && (component.back() == '.' || component.back() == ' '))
    return "ends in a dot or blank, which Windows drops";
  if (isDeviceName(component.data(), component.data() + component.size())) {
    std::string device(component.substr(0, component.find('.')));
    device.erase(device.find_last_not_of(' ') + 1);
    for (char& c : device) c = (char)toupper((unsigned char)c);
    return "is the device " + device + " on Windows, whatever its extension";
  }
  return "";
}

PackageNames preparePackageNames(BuildOptions& options, std::ostream& warnings) {
  CabTimeRule times = storedTimeRule(options);
  InputScan scan = collectInputFiles(options.inputs, options.excludes, warnings, workingThreads(options), times);
  std::vector<std::string> problems = scan.problems;
  std::vector<std::string> sources;
  for (const InputSource& input : options.inputs) sources.push_back(input.path);
  sources.insert(sources.end(), options.partFiles.begin(), options.partFiles.end());
  checkOutputIsNoInput(options.outputPath, sources, problems);

  PackageNames names;
  NamePlan& plan = names.plan;
  plan.codePage = options.codePage;
  bool subfolders = std::any_of(scan.files.begin(), scan.files.end(),
                                [&](const InputFile& f) { return !scan.folders[f.folder].stored.empty(); });
  plan.keepFolders = options.folders == FolderMode::keep || (options.folders == FolderMode::automatic && subfolders);
  convertTexts(options, plan.codePage, problems);
  plan.knownFolder = knownFolderOf(options.settings);

  FileChecks checks(scan, plan, times);
  checks.run(workingThreads(options), problems, warnings);
  std::vector<Candidate>& candidates = checks.candidates;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.key() != b.key() ? a.key() < b.key() : a.stored() < b.stored();
  });
  reportClashes(scan, plan, candidates, problems);
  for (const std::string& name : options.markRun) markRunAfter(candidates, name, problems);

  // The entries' source folders are the scan's, one number further on (the list's first is its own).
  for (const InputFolder& folder : scan.folders) names.entries.addSourceFolder(folder.source);
  for (Candidate& c : candidates) {
    if (!c.fine) continue;
    const InputFile& file = scan.files[c.file];
    try {
      // A file that could not be examined is looked at again, for the reason.
      CabFileStamp stamp = file.stamp.attributes ? file.stamp : cabFileStamp(scan.sourcePath(file), times);
      names.entries.addFile(file.folder + 1, scan.name(file), c.stored(), stamp.date, stamp.time,
                            stamp.attributes | (c.runAfter ? cabAttributeRunAfter : 0));
      names.sizes.push_back(stamp.size);
    } catch (const CabWriterError& e) {
      fail(scan, c, printableText(e.what()), problems);
    }
  }
  if (!problems.empty()) throw CommandError(joined(problems, '\n'));
  recordPlan(options.settings, plan);
  return names;
}

uint32_t packageCodePage(const SettingsDescription& settings) {
  uint32_t codePage = defaultCodePage;
  for (const SettingsEntry& entry : settings.entries) {
    if (entry.tag != TagCodePage) continue;
    std::string text(entry.data.begin(), entry.data.end());
    codePage = codePageFromText(text);
    if (!codePage)
      throw PackageError("the package's code-page record names no ANSI code page: \"" + printableText(text) + "\"");
  }
  return codePage;
}

std::string hostStoredName(const std::string& stored, uint32_t codePage, bool keepFolders,
                           const std::string& destination) {
  // The stub's rule, on the stored bytes with the code page's double-byte test.
  LeadByteTest isLeadByte = leadByteTest(codePage);
  StoredNameFault fault = storedNameFault(stored.c_str(), keepFolders, isLeadByte);
  std::string name;
  if (fault == storedNameCutInTwo || !codePageToUtf8(stored, codePage, &name))
    throw PackageError("the stored name " + shownStoredName(stored, codePage) + " is no text of code page " +
                       std::to_string(codePage) + ": not extracted");
  if (fault != storedNameSafe)
    throw PackageError("the stored name " + printableText(name) +
                       (fault == storedNameDevice ? " names a device of Windows" : " points outside " + destination) +
                       ": not extracted");
  if (keepFolders) return name;
  std::string component;  // whole characters of a name that converts: converts too
  codePageToUtf8(storedFileComponent(stored.c_str(), isLeadByte), codePage, &component);
  return component;
}

std::string shownStoredName(const std::string& stored, uint32_t codePage) {
  std::string name;
  if (codePageToUtf8(stored, codePage, &name)) return printableText(name);
  std::string shown;
  for (char c : stored) {
    if ((uint8_t)c >= 0x80) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02x", (uint8_t)c);
      shown += escape;
    } else {
      shown += printableText(std::string(1, c));
    }
  }
  return shown;
}
