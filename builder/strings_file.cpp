/*
 * Checks a strings file line by line and collects its section names. Each line loses its line
 * ending and outer blanks, then is taken as blank, comment, section or key line, in that order.
 * The first bad line ends the check with an exception; values are not examined.
 */
#include "builder/strings_file.h"

#include <algorithm>

#include "builder/errors.h"

namespace {

const size_t longestKey = 7;  // the stub writes a key number into at most seven digits

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Accepts 0 and 9999999, but not 07 or 12345678.
bool isKeyNumber(const std::string& key) {
  return !key.empty() && key.size() <= longestKey && key.find_first_not_of("0123456789") == std::string::npos &&
         (key[0] != '0' || key.size() == 1);
}

}  // namespace

std::vector<std::string> checkStringsFile(const Bytes& content, const std::string& name) {
  std::vector<std::string> sections;
  std::string text(content.begin(), content.end());
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // The carriage return goes first, because trimmed strips only blanks and tabs and would stop
    // at it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trimmed(line);
    // Always throws, so the code after each check can rely on it having passed.
    auto fail = [&](const std::string& why) {
      throw CommandError(name + ":" + std::to_string(number) + ": " + why);
    };
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Three characters are the least that hold a name: [] is refused, [a] passes.
      if (line.back() != ']' || line.size() < 3) fail("a section needs a name in brackets: " + line);
      std::string section = line.substr(1, line.size() - 2);
      // A section may appear again later, but its name is listed once.
      if (std::find(sections.begin(), sections.end(), section) == sections.end()) sections.push_back(section);
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) fail("neither a section, a key=value line, a comment nor blank: " + line);
    std::string key = trimmed(line.substr(0, equals));
    if (key.empty()) fail("a value without a key: " + line);
    if (!isKeyNumber(key)) fail("the key " + key + " is not a number of at most seven digits without leading zeros");
    if (sections.empty()) fail("the key " + key + " comes before the first section");
  }
  return sections;
}
