/*
 * Splits a signing command into words with a small quote-aware scanner, then replaces the
 * placeholders in each finished word. Splitting comes first, so blanks or quotes in a path cannot
 * break a word apart.
 */
#include "builder/sign_command.h"

#include "builder/errors.h"

namespace {

const char* const usage = "--sign-command takes a command with {in} and {out}, e.g. 'osslsigncode sign ... -in {in} -out {out}'";

}  // namespace

std::vector<std::string> signCommandWords(const std::string& command, const std::string& in, const std::string& out) {
  std::vector<std::string> words;
  bool inWord = false, sawIn = false, sawOut = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      // Only the same kind of quote closes, so "it's" keeps its apostrophe.
      if (c == quote) quote = 0;
      else words.back() += c;
    } else if (c == ' ' || c == '\t') {
      inWord = false;
    } else {
      // The word begins before its quote is looked at, so '' gives an empty word and a'b c'd gives
      // the one word ab cd.
      if (!inWord) words.emplace_back();
      inWord = true;
      if (c == '\'' || c == '"') quote = c;
      else words.back() += c;
    }
  }
  if (quote || words.empty()) throw UsageError(usage);
  for (std::string& word : words) {
    sawIn |= word.find("{in}") != std::string::npos;
    sawOut |= word.find("{out}") != std::string::npos;
    // One pass over the word's own text, so a path that holds "{out}" is not replaced again.
    std::string replaced;
    for (size_t at = 0; at < word.size();) {
      if (word.compare(at, 4, "{in}") == 0) replaced += in, at += 4;
      else if (word.compare(at, 5, "{out}") == 0) replaced += out, at += 5;
      else replaced += word[at++];
    }
    word = replaced;
  }
  if (!sawIn || !sawOut) throw UsageError(usage);
  return words;
}
