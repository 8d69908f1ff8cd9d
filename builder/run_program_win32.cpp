// runProgram with CreateProcess: the words are quoted so that the program's C runtime splits its
// command line back into exactly these words. The program is looked up on PATH only (not in the
// current folder), and a batch file is refused: cmd.exe would read its arguments again.
#include <ctype.h>
#include <stdlib.h>
#include <windows.h>

#include "builder/errors.h"
#include "builder/run_program.h"
#include "platform/system_error.h"

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string quotedArgument(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    for (; i < word.size() && word[i] == '\\'; ++i) ++backslashes;
    if (i == word.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    out.append(word[i] == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += word[i];
  }
  return out + "\"";
}

std::string programPath(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) return name;
  const char* path = getenv("PATH");
  char found[MAX_PATH];
  DWORD n = path ? SearchPathA(path, name.c_str(), ".exe", MAX_PATH, found, nullptr) : 0;
  if (n == 0 || n >= MAX_PATH) throw CommandError("cannot start " + name + ": it is not on PATH");
  return found;
}

bool isBatchFile(const std::string& path) {
  std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : tail) c = (char)tolower((unsigned char)c);
  return tail == ".bat" || tail == ".cmd";
}

}  // namespace

int runProgram(const std::vector<std::string>& words) {
  std::string program = programPath(words[0]);
  if (isBatchFile(program))
    throw CommandError("cannot start " + program + ": a batch file would read its arguments again; name a program");
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + quotedArgument(word);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    throw CommandError("cannot start " + program + ": " + systemErrorText());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
