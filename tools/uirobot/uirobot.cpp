// uirobot: starts a program, reports every dialog and message box it shows, answers them, and
// reports the program's full exit code (wine itself passes on only the low 8 bits).
//
//   uirobot [--timeout SECONDS] [--cancel-progress] [--verbatim] [--answer BUTTON]...
//           [--env NAME=VALUE]... -- PROGRAM [ARGUMENT]...
//
// The program's command line is the program quoted and its arguments, each quoted as the C
// run-time reads them back, or with --verbatim joined by blanks as they stand (the stub reads its
// command line as one text, so a test can give it quotes of its own).
// Each window of class #32770 the program shows is printed once as
//   window "<caption>" "<static texts joined by |>"
// and answered with the next --answer (ok, cancel, yes, no, retry, abort, ignore, or a control
// id); with no answer left it is answered "cancel". A window with a progress bar only shows how
// far the program is: it is printed as
//   progress "<caption>" "<texts of its static controls and buttons joined by |>"
// and takes no answer; with --cancel-progress the first one is sent Cancel. At the end: "exit <code>", or "timeout" when
// the program had to be stopped. The robot's own exit code is 0, 1 on a timeout, 2 on bad use.
// Each --env sets a variable of the program's environment (TMP and TEMP too, which Wine takes
// from its registry rather than from the Unix environment).
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Robot {
  DWORD processId;
  std::vector<HWND> seen;
  std::vector<int> answers;
  size_t nextAnswer = 0;
  bool cancelProgress = false;
};

int buttonId(const char* name) {
  static const struct { const char* name; int id; } buttons[] = {
      {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO},
      {"retry", IDRETRY}, {"abort", IDABORT}, {"ignore", IDIGNORE}};
  for (const auto& b : buttons)
    if (lstrcmpiA(name, b.name) == 0) return b.id;
  return atoi(name);
}

std::string oneLine(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') out += "\\n";
    else out += *p;
  }
  return out;
}

void appendText(HWND child, std::string* texts) {
  char text[1024];
  if (GetWindowTextA(child, text, sizeof text) <= 0) return;
  if (!texts->empty()) *texts += "|";
  *texts += oneLine(text);
}

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
  char className[32];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0) appendText(child, (std::string*)param);
  return TRUE;
}

BOOL CALLBACK collectStaticAndButton(HWND child, LPARAM param) {
  char className[32];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0 || lstrcmpiA(className, "Button") == 0)
    appendText(child, (std::string*)param);
  return TRUE;
}

BOOL CALLBACK findProgressBar(HWND child, LPARAM param) {
  char className[32];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "msctls_progress32") != 0) return TRUE;
  *(bool*)param = true;
  return FALSE;
}

void answerWindow(Robot& robot, HWND window) {
  char caption[256] = "";
  GetWindowTextA(window, caption, sizeof caption);
  bool progress = false;
  EnumChildWindows(window, findProgressBar, (LPARAM)&progress);
  if (progress) {
    std::string texts;
    EnumChildWindows(window, collectStaticAndButton, (LPARAM)&texts);
    printf("progress \"%s\" \"%s\"\n", oneLine(caption).c_str(), texts.c_str());
    fflush(stdout);
    if (robot.cancelProgress) PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    robot.cancelProgress = false;
    return;
  }
  std::string texts;
  EnumChildWindows(window, collectStatic, (LPARAM)&texts);
  printf("window \"%s\" \"%s\"\n", oneLine(caption).c_str(), texts.c_str());
  fflush(stdout);
  int id = robot.nextAnswer < robot.answers.size() ? robot.answers[robot.nextAnswer++] : IDCANCEL;
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(window, id));
}

BOOL CALLBACK visitWindow(HWND window, LPARAM param) {
  Robot& robot = *(Robot*)param;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[32];
  if (owner != robot.processId || !IsWindowVisible(window) ||
      !GetClassNameA(window, className, sizeof className) || lstrcmpA(className, "#32770") != 0)
    return TRUE;
  for (HWND known : robot.seen)
    if (known == window) return TRUE;
  robot.seen.push_back(window);
  answerWindow(robot, window);
  return TRUE;
}

std::string quoteArgument(const char* arg) {
  if (*arg && !strpbrk(arg, " \t\"")) return arg;
  std::string out = "\"";
  for (const char* p = arg; *p; ++p) {
    if (*p == '"') out += '\\';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  Robot robot;
  DWORD timeoutMs = 60000;
  bool verbatim = false;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeoutMs = atoi(argv[++i]) * 1000;
    else if (strcmp(argv[i], "--answer") == 0 && i + 1 < argc) robot.answers.push_back(buttonId(argv[++i]));
    else if (strcmp(argv[i], "--cancel-progress") == 0) robot.cancelProgress = true;
    else if (strcmp(argv[i], "--verbatim") == 0) verbatim = true;
    else if (strcmp(argv[i], "--env") == 0 && i + 1 < argc && strchr(argv[i + 1], '=')) {
      std::string setting = argv[++i];
      size_t equals = setting.find('=');
      SetEnvironmentVariableA(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
    } else break;
  }
  if (i + 1 >= argc || strcmp(argv[i], "--") != 0) {
    fprintf(stderr, "usage: uirobot [--timeout SECONDS] [--cancel-progress] [--verbatim] [--answer BUTTON]... "
                    "[--env NAME=VALUE]... -- PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  std::string commandLine;
  for (int a = i + 1; a < argc; ++a) {
    if (a > i + 1) commandLine += " ";
    commandLine += verbatim && a > i + 1 ? std::string(argv[a]) : quoteArgument(argv[a]);
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(0, &commandLine[0], 0, 0, FALSE, 0, 0, 0, &startup, &process)) {
    fprintf(stderr, "uirobot: cannot start %s (error %lu)\n", commandLine.c_str(), GetLastError());
    return 2;
  }
  robot.processId = process.dwProcessId;
  DWORD waited = 0;
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    EnumWindows(visitWindow, (LPARAM)&robot);
    waited += 50;
    if (waited >= timeoutMs) {
      TerminateProcess(process.hProcess, 1);
      printf("timeout\n");
      return 1;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  printf("exit %ld\n", (long)code);
  return 0;
}
