// uirobot: starts a program, works its windows by a script, reports what it saw, and reports the
// program's full exit code (wine itself passes on only the low 8 bits).
//
//   uirobot [--timeout SECONDS] [--step-timeout SECONDS] [--shots FOLDER] [--script FILE]
//           [--verbatim] [--env NAME=VALUE]... -- PROGRAM [ARGUMENT]...
//
// The program's command line is the program quoted and its arguments, each quoted as the C
// run-time reads them back, or with --verbatim joined by blanks as they stand (the stub reads its
// command line as one text, so a test can give it quotes of its own). Each --env sets a variable
// of the program's environment (TMP and TEMP too, which Wine takes from its registry rather than
// from the Unix environment).
//
// The script has one step a line; words are separated by blanks, and a word in double quotes may
// hold blanks (\" and \\ inside stand for " and \). Lines starting with # are comments. A
// dialog is a visible top-level window of class #32770 of the program: a message box, the
// wizard frame, a dialog. CONTROL is a control id, searched in the current window's active
// wizard page first, then in the whole window; 0 is the current window itself. TITLE ends in *
// to match any rest. BUTTON is ok, cancel, yes, no, retry, abort, ignore or a control id.
//
//   window TITLE             wait for a dialog with this caption, other than the current window and
//                            those answered; it becomes the current window
//   answer BUTTON [TEXT]     wait for a dialog not seen before (its static texts, joined by |,
//                            must be TEXT when given) and press BUTTON in it
//   progress                 wait for the progress dialog (a dialog with a progress bar); it
//                            becomes the current window
//   page TITLE               wait until the current wizard shows the page with this caption
//   expect CONTROL STATE...  wait until the control is in every state: enabled, disabled,
//                            visible, hidden, focused, or text TEXT
//   read CONTROL             report the control's text (a rich-text control's too)
//   set CONTROL TEXT         set an edit control's text (it notifies its dialog of the change)
//   click CONTROL            press a button; it must be visible and enabled
//   keys KEY...              type keys into the current window: tab, shift+tab, enter, esc,
//                            space, back, delete, left, right, up, down, home, end, alt+LETTER,
//                            or a quoted text typed character by character
//   close                    ask the current window to close, as its close box does
//   shot NAME                save the current window's picture as FOLDER/NAME.bmp
//   pause MILLISECONDS       do nothing for that long (the program waits in its current window)
//
// A waiting step fails at once when the program ends, and gives up after the step timeout
// (default 60 s: a program's first window can take many seconds on a loaded machine, where Wine
// starts its desktop process for it). Any other dialog that no step takes within a second is
// unexpected: it fails the run. Progress dialogs are reported and need no step.
// After the last step the robot waits for the program to end.
//
// Output, one line each: window "<caption>" "<texts>", progress "<caption>" "<texts of its
// static controls and buttons>", page "<caption>",
// control ID enabled|disabled visible|hidden [focused] "<text>", text ID "<text>", then
// exit <code>. A failure prints fail <line>: <reason> (and unexpected "<caption>" "<texts>" for
// a window nobody expected), stops the program and ends the robot with 1; bad use ends it
// with 2. Line breaks in texts are reported as \n.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Failure {
  std::string reason;
};

struct SeenWindow {
  HWND window;
  DWORD firstSeen;
  bool taken;     // a step took it, or it is a progress dialog
  bool answered;  // an answer step pressed a button in it: it is on its way out
};

struct Robot {
  PROCESS_INFORMATION process = {};
  DWORD stepTimeoutMs = 60000;
  DWORD runDeadline = 0;
  std::string shotFolder;
  HWND current = 0;
  std::vector<SeenWindow> seen;
};

Robot robot;
const DWORD pollMs = 20;
const DWORD unexpectedAfterMs = 1000;

std::string oneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

void report(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

std::string windowText(HWND window) {
  char text[4096] = "";
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &length))
    return "";
  return text;
}

std::string className(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

void appendText(HWND child, std::string* texts) {
  std::string text = windowText(child);
  if (!text.empty()) *texts += (texts->empty() ? "" : "|") + oneLine(text);
}

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
  if (lstrcmpiA(className(child).c_str(), "Static") == 0) appendText(child, (std::string*)param);
  return TRUE;
}

BOOL CALLBACK collectStaticAndButton(HWND child, LPARAM param) {
  std::string name = className(child);
  if (lstrcmpiA(name.c_str(), "Static") == 0 || lstrcmpiA(name.c_str(), "Button") == 0)
    appendText(child, (std::string*)param);
  return TRUE;
}

std::string staticTexts(HWND window) {
  std::string texts;
  EnumChildWindows(window, collectStatic, (LPARAM)&texts);
  return texts;
}

std::string describe(HWND window) {
  return "\"" + oneLine(windowText(window)) + "\" \"" + staticTexts(window) + "\"";
}

BOOL CALLBACK findProgressBar(HWND child, LPARAM param) {
  if (lstrcmpiA(className(child).c_str(), PROGRESS_CLASSA) != 0) return TRUE;
  *(bool*)param = true;
  return FALSE;
}

bool isProgressDialog(HWND window) {
  bool found = false;
  EnumChildWindows(window, findProgressBar, (LPARAM)&found);
  return found;
}

BOOL CALLBACK collectDialog(HWND window, LPARAM param) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == robot.process.dwProcessId && IsWindowVisible(window) && className(window) == "#32770")
    ((std::vector<HWND>*)param)->push_back(window);
  return TRUE;
}

std::vector<HWND> programDialogs() {
  std::vector<HWND> found;
  EnumWindows(collectDialog, (LPARAM)&found);
  return found;
}

SeenWindow& seenEntry(HWND window) {
  for (SeenWindow& s : robot.seen)
    if (s.window == window) return s;
  robot.seen.push_back({window, GetTickCount(), false, false});
  SeenWindow& added = robot.seen.back();
  if (isProgressDialog(window)) {
    added.taken = true;
    std::string texts;
    EnumChildWindows(window, collectStaticAndButton, (LPARAM)&texts);
    report("progress \"" + oneLine(windowText(window)) + "\" \"" + texts + "\"");
  }
  return added;
}

bool programEnded() { return WaitForSingleObject(robot.process.hProcess, 0) == WAIT_OBJECT_0; }

// Registers the dialogs on screen and forgets those that are gone (their handles may come back
// for new windows); fails for one that nobody took within a second.
void checkForUnexpected() {
  std::vector<HWND> dialogs = programDialogs();
  for (size_t i = robot.seen.size(); i-- > 0;) {
    bool onScreen = false;
    for (HWND window : dialogs) onScreen = onScreen || window == robot.seen[i].window;
    if (!onScreen) robot.seen.erase(robot.seen.begin() + i);
  }
  for (HWND window : dialogs) {
    SeenWindow& s = seenEntry(window);
    if (!s.taken && window != robot.current && GetTickCount() - s.firstSeen > unexpectedAfterMs) {
      report("unexpected " + describe(window));
      throw Failure{"a window nobody expected: " + describe(window)};
    }
  }
}

// Polls `done` until it holds; `what` says what was awaited when the step timeout passes.
template <class Condition>
void waitFor(Condition done, const std::string& what) {
  DWORD start = GetTickCount();
  for (;;) {
    checkForUnexpected();
    if (done()) return;
    if (programEnded()) {
      DWORD code = 0;
      GetExitCodeProcess(robot.process.hProcess, &code);
      throw Failure{"the program ended with " + std::to_string((long)code) + " while waiting for " + what};
    }
    if (GetTickCount() - start > robot.stepTimeoutMs)
      throw Failure{"timed out after " + std::to_string(robot.stepTimeoutMs / 1000) + " s waiting for " + what};
    if ((LONG)(GetTickCount() - robot.runDeadline) > 0) throw Failure{"the run timed out waiting for " + what};
    Sleep(pollMs);
  }
}

bool titleMatches(const std::string& pattern, const std::string& title) {
  if (!pattern.empty() && pattern.back() == '*')
    return title.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return title == pattern;
}

int buttonId(const std::string& name) {
  static const struct { const char* name; int id; } buttons[] = {
      {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO},
      {"retry", IDRETRY}, {"abort", IDABORT}, {"ignore", IDIGNORE}};
  for (const auto& b : buttons)
    if (lstrcmpiA(name.c_str(), b.name) == 0) return b.id;
  char* end = 0;
  long id = strtol(name.c_str(), &end, 10);
  if (name.empty() || *end) throw Failure{"not a button: " + name};
  return (int)id;
}

HWND currentWindow() {
  if (!robot.current || !IsWindow(robot.current)) throw Failure{"no current window"};
  return robot.current;
}

HWND activePage(HWND frame) {
  DWORD_PTR page = 0;
  if (!SendMessageTimeoutA(frame, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 2000, &page)) return 0;
  return (HWND)page;
}

struct ControlSearch {
  int id;
  HWND found;
};

BOOL CALLBACK findById(HWND child, LPARAM param) {
  ControlSearch* search = (ControlSearch*)param;
  if (GetDlgCtrlID(child) != search->id) return TRUE;
  search->found = child;
  return FALSE;
}

HWND findControl(int id) {
  HWND window = currentWindow();
  if (id == 0) return window;
  HWND page = activePage(window);
  HWND found = page ? GetDlgItem(page, id) : 0;
  if (!found) found = GetDlgItem(window, id);
  if (!found) {
    ControlSearch search = {id, 0};
    EnumChildWindows(window, findById, (LPARAM)&search);
    found = search.found;
  }
  return found;
}

HWND requireControl(int id) {
  HWND control = findControl(id);
  if (!control) throw Failure{"no control " + std::to_string(id) + " in " + describe(currentWindow())};
  return control;
}

bool hasFocus(HWND control) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(robot.process.dwThreadId, &info) && info.hwndFocus == control;
}

std::string controlState(int id, HWND control) {
  return "control " + std::to_string(id) + (IsWindowEnabled(control) ? " enabled" : " disabled") +
         (IsWindowVisible(control) ? " visible" : " hidden") + (hasFocus(control) ? " focused" : "") + " \"" +
         oneLine(windowText(control)) + "\"";
}

int parseId(const std::string& word) {
  char* end = 0;
  long id = strtol(word.c_str(), &end, 10);
  if (word.empty() || *end) throw Failure{"not a control id: " + word};
  return (int)id;
}

// The states of `expect`: each word, or text with the word after it.
bool controlIsIn(HWND control, const std::vector<std::string>& states) {
  for (size_t i = 0; i < states.size(); ++i) {
    const std::string& s = states[i];
    bool holds;
    if (s == "enabled") holds = IsWindowEnabled(control) != 0;
    else if (s == "disabled") holds = !IsWindowEnabled(control);
    else if (s == "visible") holds = IsWindowVisible(control) != 0;
    else if (s == "hidden") holds = !IsWindowVisible(control);
    else if (s == "focused") holds = hasFocus(control);
    else if (s == "text" && i + 1 < states.size()) holds = oneLine(windowText(control)) == states[++i];
    else throw Failure{"not a state: " + s};
    if (!holds) return false;
  }
  return true;
}

struct KeyName {
  const char* name;
  WORD key;
};

const KeyName keyNames[] = {
    {"tab", VK_TAB},   {"enter", VK_RETURN}, {"esc", VK_ESCAPE}, {"space", VK_SPACE},
    {"back", VK_BACK}, {"delete", VK_DELETE}, {"left", VK_LEFT}, {"right", VK_RIGHT},
    {"up", VK_UP},     {"down", VK_DOWN},     {"home", VK_HOME}, {"end", VK_END},
};

void pressKeys(const std::vector<WORD>& held, WORD key) {
  std::vector<INPUT> inputs;
  auto add = [&inputs](WORD k, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = k;
    input.ki.wScan = (WORD)MapVirtualKeyA(k, 0);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  for (WORD h : held) add(h, false);
  add(key, false);
  add(key, true);
  for (auto h = held.rbegin(); h != held.rend(); ++h) add(*h, true);
  SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
  Sleep(60);  // the program takes the keys in its own time
}

void typeKey(const std::string& word, bool quoted) {
  if (quoted) {
    for (char c : word) {
      SHORT scan = VkKeyScanA(c);
      if (scan == -1) throw Failure{std::string("cannot type ") + c};
      std::vector<WORD> held;
      if (scan & 0x100) held.push_back(VK_SHIFT);
      pressKeys(held, LOBYTE(scan));
    }
    return;
  }
  std::vector<WORD> held;
  std::string rest = word;
  for (;;) {
    if (rest.compare(0, 6, "shift+") == 0) held.push_back(VK_SHIFT), rest = rest.substr(6);
    else if (rest.compare(0, 4, "alt+") == 0) held.push_back(VK_MENU), rest = rest.substr(4);
    else break;
  }
  for (const KeyName& k : keyNames)
    if (rest == k.name) return pressKeys(held, k.key);
  if (rest.size() == 1 && isalnum((unsigned char)rest[0])) return pressKeys(held, (WORD)toupper(rest[0]));
  throw Failure{"not a key: " + word};
}

void saveShot(HWND window, const std::string& name) {
  if (robot.shotFolder.empty()) throw Failure{"shot needs --shots FOLDER"};
  // The program paints in its own time: ask it to, and give it that time.
  RedrawWindow(window, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(300);
  RECT r;
  GetWindowRect(window, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(0);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  void* bits = 0;
  HBITMAP bitmap = CreateDIBSection(screen, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, 0, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + stride * height;
  std::string path = robot.shotFolder + "\\" + name + ".bmp";
  FILE* out = fopen(path.c_str(), "wb");
  bool written = out && fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&header, sizeof header, 1, out) == 1 &&
                 fwrite(bits, stride * height, 1, out) == 1;
  if (out) fclose(out);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(0, screen);
  if (!written) throw Failure{"cannot write " + path};
  report("shot \"" + name + "\"");
}

void need(const std::vector<std::string>& words, size_t least, size_t most) {
  if (words.size() < least || words.size() > most) throw Failure{"wrong number of words"};
}

void runStep(const std::vector<std::string>& words, const std::vector<bool>& quoted) {
  const std::string& step = words[0];
  if (step == "window") {
    need(words, 2, 2);
    HWND matched = 0;
    waitFor([&] {
      for (HWND w : programDialogs())
        if (w != robot.current && !seenEntry(w).answered && titleMatches(words[1], windowText(w)))
          return (matched = w) != 0;
      return false;
    }, "a window \"" + words[1] + "\"");
    seenEntry(matched).taken = true;
    robot.current = matched;
    report("window " + describe(matched));
  } else if (step == "answer") {
    need(words, 2, 3);
    int id = buttonId(words[1]);
    HWND matched = 0;
    waitFor([&] {
      for (HWND w : programDialogs()) {
        SeenWindow& s = seenEntry(w);
        if (!s.taken && w != robot.current) return (matched = w) != 0;
      }
      return false;
    }, "a window to answer");
    seenEntry(matched).taken = seenEntry(matched).answered = true;
    report("window " + describe(matched));
    if (words.size() == 3 && staticTexts(matched) != words[2])
      throw Failure{"the window says \"" + staticTexts(matched) + "\", not \"" + words[2] + "\""};
    HWND button = GetDlgItem(matched, id);
    if (!button) throw Failure{"the window has no button " + words[1]};
    PostMessageA(matched, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
  } else if (step == "progress") {
    need(words, 1, 1);
    HWND matched = 0;
    waitFor([&] {
      for (HWND w : programDialogs())
        if (isProgressDialog(w)) return (matched = w) != 0;
      return false;
    }, "the progress dialog");
    seenEntry(matched);
    robot.current = matched;
  } else if (step == "page") {
    need(words, 2, 2);
    HWND frame = currentWindow();
    waitFor([&] {
      HWND page = activePage(frame);
      return page && titleMatches(words[1], windowText(page));
    }, "the page \"" + words[1] + "\"");
    report("page \"" + oneLine(windowText(activePage(frame))) + "\"");
  } else if (step == "expect") {
    need(words, 3, 20);
    int id = parseId(words[1]);
    std::vector<std::string> states(words.begin() + 2, words.end());
    try {
      waitFor([&] {
        HWND control = findControl(id);
        return control && controlIsIn(control, states);
      }, "control " + words[1]);
    } catch (const Failure& f) {
      HWND control = findControl(id);
      throw Failure{f.reason + (control ? ", it is: " + controlState(id, control) : ", which is missing")};
    }
    report(controlState(id, findControl(id)));
  } else if (step == "read") {
    need(words, 2, 2);
    int id = parseId(words[1]);
    report("text " + words[1] + " \"" + oneLine(windowText(requireControl(id))) + "\"");
  } else if (step == "set") {
    need(words, 3, 3);
    HWND control = requireControl(parseId(words[1]));
    DWORD_PTR ignored;
    SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)words[2].c_str(), SMTO_ABORTIFHUNG, 2000, &ignored);
  } else if (step == "click") {
    need(words, 2, 2);
    int id = parseId(words[1]);
    HWND control = requireControl(id);
    if (!IsWindowVisible(control) || !IsWindowEnabled(control))
      throw Failure{"cannot click: " + controlState(id, control)};
    PostMessageA(control, BM_CLICK, 0, 0);
  } else if (step == "keys") {
    need(words, 2, 100);
    HWND window = currentWindow();
    SetForegroundWindow(window);
    for (size_t i = 1; i < words.size(); ++i) typeKey(words[i], quoted[i]);
  } else if (step == "close") {
    need(words, 1, 1);
    PostMessageA(currentWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (step == "shot") {
    need(words, 2, 2);
    saveShot(currentWindow(), words[1]);
  } else if (step == "pause") {
    need(words, 2, 2);
    Sleep(static_cast<DWORD>(atoi(words[1].c_str())));
  } else {
    throw Failure{"not a step"};
  }
}

// Splits a script line into words; quoted words may hold blanks.
bool splitWords(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    bool inQuotes = line[i] == '"';
    if (inQuotes) {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      if (i >= line.size()) return false;
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words->push_back(word);
    quoted->push_back(inQuotes);
  }
  return true;
}

bool readLines(const char* path, std::vector<std::string>* lines) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  std::string line;
  for (int c; (c = fgetc(in)) != EOF;) {
    if (c == '\n') lines->push_back(line), line.clear();
    else line += (char)c;
  }
  if (!line.empty()) lines->push_back(line);
  fclose(in);
  return true;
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

int usage() {
  fprintf(stderr, "usage: uirobot [--timeout SECONDS] [--step-timeout SECONDS] [--shots FOLDER] [--script FILE] [--verbatim] [--env NAME=VALUE]... -- PROGRAM [ARGUMENT]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD timeoutMs = 60000;
  const char* scriptPath = 0;
  bool verbatim = false;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    bool valued = i + 1 < argc;
    if (strcmp(argv[i], "--timeout") == 0 && valued) timeoutMs = atoi(argv[++i]) * 1000;
    else if (strcmp(argv[i], "--step-timeout") == 0 && valued) robot.stepTimeoutMs = atoi(argv[++i]) * 1000;
    else if (strcmp(argv[i], "--shots") == 0 && valued) robot.shotFolder = argv[++i];
    else if (strcmp(argv[i], "--script") == 0 && valued) scriptPath = argv[++i];
    else if (strcmp(argv[i], "--verbatim") == 0) verbatim = true;
    else if (strcmp(argv[i], "--env") == 0 && valued && strchr(argv[i + 1], '=')) {
      std::string setting = argv[++i];
      size_t equals = setting.find('=');
      SetEnvironmentVariableA(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
    } else {
      return usage();
    }
  }
  if (i + 1 >= argc || strcmp(argv[i], "--") != 0) return usage();
  std::vector<std::string> script;
  if (scriptPath) {
    if (!readLines(scriptPath, &script)) {
      fprintf(stderr, "uirobot: cannot read the script %s\n", scriptPath);
      return 2;
    }
  }
  std::string commandLine;
  for (int a = i + 1; a < argc; ++a) {
    if (a > i + 1) commandLine += " ";
    commandLine += verbatim && a > i + 1 ? std::string(argv[a]) : quoteArgument(argv[a]);
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessA(0, &commandLine[0], 0, 0, FALSE, 0, 0, 0, &startup, &robot.process)) {
    fprintf(stderr, "uirobot: cannot start %s (error %lu)\n", commandLine.c_str(), GetLastError());
    return 2;
  }
  WaitForInputIdle(robot.process.hProcess, 5000);
  robot.runDeadline = GetTickCount() + timeoutMs;
  size_t number = 0;
  try {
    for (const std::string& line : script) {
      ++number;
      std::vector<std::string> words;
      std::vector<bool> quoted;
      if (!splitWords(line, &words, &quoted)) throw Failure{"an unterminated quote"};
      if (words.empty() || words[0][0] == '#') continue;
      runStep(words, quoted);
    }
    number = 0;
    while (WaitForSingleObject(robot.process.hProcess, pollMs) == WAIT_TIMEOUT) {
      checkForUnexpected();
      if ((LONG)(GetTickCount() - robot.runDeadline) > 0) throw Failure{"the program did not end in time"};
    }
  } catch (const Failure& failure) {
    TerminateProcess(robot.process.hProcess, 1);
    WaitForSingleObject(robot.process.hProcess, 5000);
    if (number) report("fail " + std::to_string(number) + ": " + script[number - 1] + ": " + failure.reason);
    else report("fail end: " + failure.reason);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(robot.process.hProcess, &code);
  report("exit " + std::to_string((long)code));
  return 0;
}
