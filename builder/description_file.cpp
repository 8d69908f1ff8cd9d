/*
 * Parses an INI-style description file into the option list and input list that a build works
 * from. DescriptionReader goes through the text line by line, with the current section deciding
 * whether a line is handled as an option or as files to pack. Option keys are looked up in the
 * caller's option table, whose flags say where a key may stand and whether its value is a path.
 * File lines are expanded against the file system while reading, and their run marks are held back
 * until the end. Problems in a line are thrown with the file name and line number.
 */
#include "builder/description_file.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "builder/code_page.h"
#include "builder/errors.h"
#include "builder/file_io.h"

namespace fs = std::filesystem;

namespace {

// `none` holds until the first section header; keys met in that state are refused.
enum class Section { none, settings, files, embedded };

// Strips spaces and tabs only; a text of nothing but blanks becomes empty.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Removes one pair of quotes, and only when both are there. The length check keeps a lone quote
// character from counting as its own partner.
std::string unquoted(const std::string& value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' ? value.substr(1, value.size() - 2) : value;
}

bool hasPattern(const std::string& component) { return component.find_first_of("*?[") != std::string::npos; }

// As a shell matches: a name starting with a dot only when the pattern starts with one.
bool matchesEntry(const std::string& pattern, const std::string& name) {
  return (name[0] != '.' || pattern[0] == '.') && globMatches(pattern, name);
}

// Drops empty pieces, so "a//b/" gives "a" and "b". A leading slash is lost as well, which is why
// expand() tests for an absolute path itself.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find_first_of(separators, start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Serves one read() call: line number, section and results build up in its fields. The given
// options point to entries found in `table`, so that table must outlive the result.
class DescriptionReader {
 public:
  DescriptionReader(const std::string& path, const std::vector<OptionEntry>& table)
      : path_(path), table_(table), folder_(fs::u8path(path).parent_path()) {}

  DescriptionFile read() {
    Bytes bytes = readWholeFile(path_);
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t start = 0;
    // The `<=` lets a last line without a newline through. For "a\nb" (size 3), `start` goes 0, 2,
    // 4: the second line ends at 3, the text's size, and 4 stops the loop.
    for (line_ = 1; start <= text.size(); ++line_) {
      size_t end = std::min(text.find('\n', start), text.size());
      std::string content = text.substr(start, end - start);
      start = end + 1;
      if (!content.empty() && content.back() == '\r') content.pop_back();
      // Tested before comments are skipped, so a comment line must be UTF-8 too.
      if (!isValidUtf8(content)) fail("the line is not UTF-8; save the file in UTF-8");
      content = trimmed(content);
      if (content.empty() || content[0] == ';' || content[0] == '#') continue;
      if (content[0] == '[') {
        section(content);
        continue;
      }
      // The first = splits the line: a value may contain further ones, but a SOURCE cannot.
      size_t equals = content.find('=');
      if (equals == std::string::npos) fail("expected KEY = VALUE or [section]");
      std::string key = trimmed(content.substr(0, equals));
      // Trimmed before the quotes come off, so blanks inside the quotes survive this step.
      std::string value = unquoted(trimmed(content.substr(equals + 1)));
      if (section_ == Section::none) fail("the key " + key + " comes before any section: start with [settings]");
      if (section_ == Section::files)
        files(key, value);
      else
        option(key, value);
    }
    // Marks go behind all other options, wherever [files] stands in the file.
    description_.options.insert(description_.options.end(), marks_.begin(), marks_.end());
    return description_;
  }

 private:
  // Before its first section the file may be an INI file meant to be packed.
  [[noreturn]] void fail(const std::string& what) const {
    std::string hint = section_ == Section::none ? " (a first operand of build ending in .ini is a description file; "
                                                   "to pack an INI file, name another input first)"
                                                 : "";
    throw UsageError(origin() + ": " + printableText(what) + hint);
  }

  std::string origin() const { return path_ + " line " + std::to_string(line_); }

  // Joins a relative path to the description file's folder and tidies it as text, without looking
  // at the disk: "../a.ico" in folder "pkg" becomes "a.ico".
  std::string hostPath(const std::string& value) const {
    fs::path given = fs::u8path(value);
    return given.is_absolute() ? value : (folder_ / given).lexically_normal().u8string();
  }

  void section(const std::string& content) {
    static const std::map<std::string, Section> sections = {
        {"[settings]", Section::settings}, {"[files]", Section::files}, {"[embedded]", Section::embedded}};
    // The header must match exactly, case included. Returning to an earlier section is allowed.
    auto found = sections.find(content);
    if (found == sections.end()) fail("unknown section " + content + "; the sections are [settings], [files] and [embedded]");
    section_ = found->second;
  }

  void option(const std::string& key, const std::string& value) {
    const OptionEntry* entry = findOption(table_, key);
    if (!entry) fail("unknown key " + key + " (the keys are the long options of sfxpack build --help)");
    if (entry->flags & optionNotInFile)
      fail(key == "password" ? std::string("a password is not kept in the clear in a description file: use "
                                           "password-file or password-env, or give --password on the command line")
                             : "--" + key + " is given on the command line only");
    bool embedded = (entry->flags & optionEmbeddedFile) != 0;
    // Refuses both mismatches at once: an embedded-file key under [settings], and any other key
    // under [embedded].
    if (embedded != (section_ == Section::embedded))
      fail(key + (embedded ? " belongs in [embedded]" : " belongs in [settings]"));
    auto earlier = lines_.find(key);
    if (earlier != lines_.end() && !(entry->flags & optionRepeatable))
      fail(key + " is given twice, first on line " + std::to_string(earlier->second));
    // emplace keeps the first line number when a repeatable key comes again.
    lines_.emplace(key, line_);
    description_.options.push_back({entry, (entry->flags & optionPath) ? hostPath(value) : value, origin()});
  }

  // The host paths that `source` names: itself, or what its patterns match, sorted.
  std::vector<std::string> expand(const std::string& source) {
    fs::path start = fs::u8path(source).is_absolute() ? fs::path("/") : folder_;
    std::vector<fs::path> found = {start};
    for (const std::string& component : splitAt(source, "/")) {
      std::vector<fs::path> next;
      for (const fs::path& base : found) {
        if (!hasPattern(component)) {
          // Added without checking that it exists; paths that do not are dropped after the loop.
          next.push_back(base / fs::u8path(component));
          continue;
        }
        // A base that is missing, unreadable or no folder sets `error` and adds nothing instead of
        // throwing.
        std::error_code error;
        // An empty base is listed as ".", but results are joined to the empty base, so they carry
        // no "./" in front.
        for (fs::directory_iterator walk(base.empty() ? "." : base, error), end; !error && walk != end;
             walk.increment(error))
          if (matchesEntry(component, walk->path().filename().u8string())) next.push_back(base / walk->path().filename());
      }
      found = std::move(next);
    }
    std::vector<std::string> paths;
    for (const fs::path& p : found) {
      std::error_code error;
      if (fs::exists(p, error)) paths.push_back(p.u8string());
    }
    if (paths.empty()) fail(hasPattern(source) ? source + " matches no file or folder" : "cannot find " + source);
    // Directory order is unspecified; sorting makes the order of the inputs repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  void files(const std::string& source, const std::string& value) {
    if (source.empty()) fail("a file line needs a SOURCE before the =");
    size_t bar = value.find('|');
    std::string target = trimmed(value.substr(0, bar));
    bool runAfter = false;
    if (bar != std::string::npos) {
      std::string mark = trimmed(value.substr(bar + 1));
      if (mark != "run-after") fail("after | comes run-after, not " + mark);
      runAfter = true;
    }
    std::vector<std::string> paths = expand(source);
    // An empty target or a trailing separator means a folder. "docs\" gives folder {docs} and no
    // name, while "docs\readme.txt" gives folder {docs} and name readme.txt.
    bool toFolder = target.empty() || target.back() == '\\' || target.back() == '/';
    std::vector<std::string> components = splitAt(target, "\\/");
    std::string name;
    if (!toFolder) {
      // The target is not empty and does not end in a separator here, so there is at least one
      // component.
      name = components.back();
      components.pop_back();
    }
    std::error_code error;
    bool oneFile = paths.size() == 1 && fs::is_regular_file(fs::u8path(paths[0]), error);
    if (!toFolder && !oneFile)
      fail("the stored name " + target + " takes one file; end it with \\ to store " + source + " below a folder");
    if (runAfter && !oneFile) fail("run-after marks one file, and " + source + " names a folder or several files");
    // A folder named as it is gives its files; a folder a pattern matched keeps its own name.
    for (const std::string& path : paths) {
      std::vector<std::string> folder = components;
      if (hasPattern(source) && fs::is_directory(fs::u8path(path), error)) folder.push_back(fs::u8path(path).filename().u8string());
      description_.inputs.push_back({path, folder, name});
    }
    // Rebuilds the stored path with backslashes, whichever separator the target used: "docs/" with
    // the file a.exe gives "docs\a.exe". The table must contain mark-run for this lookup.
    if (runAfter) {
      std::string stored;
      for (const std::string& c : components) stored += c + "\\";
      stored += name.empty() ? fs::u8path(paths[0]).filename().u8string() : name;
      marks_.push_back({findOption(table_, "mark-run"), stored, origin()});
    }
  }

  const std::string path_;
  const std::vector<OptionEntry>& table_;
  const fs::path folder_;
  size_t line_ = 0;
  Section section_ = Section::none;
  std::map<std::string, size_t> lines_;  // the line of each key given
  // Run marks of [files], kept apart so that read() can append them last.
  std::vector<GivenOption> marks_;
  DescriptionFile description_;
};

}  // namespace

// Compares the last four characters in lower case, so "Demo.INI" and a bare ".ini" both count.
bool isDescriptionFileName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of a UTF-8 name can be.
  std::transform(end.begin(), end.end(), end.begin(), [](char c) { return (char)tolower((unsigned char)c); });
  return end == ".ini";
}

DescriptionFile readDescriptionFile(const std::string& path, const std::vector<OptionEntry>& table) {
  return DescriptionReader(path, table).read();
}
