// --sign-command: the words of the signing command, with the package's paths put in.
#pragma once
#include <string>
#include <vector>

// Splits `command` at blanks (quotes ' or " keep blanks in a word and are dropped) and puts
// `in` for every {in} and `out` for every {out} inside a word. A path always stays one word,
// whatever it holds: no shell reads the result. Throws UsageError when the command is empty, a
// quote is not closed, or {in} or {out} is missing.
std::vector<std::string> signCommandWords(const std::string& command, const std::string& in, const std::string& out);
