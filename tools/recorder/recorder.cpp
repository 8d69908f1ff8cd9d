// recorder: a stand-in for a program that a package starts after extraction. It appends what it
// was given to a record file and, on request, takes its time before it ends and ends with a code
// other than 0.
//
//   recorder [--sleep MILLISECONDS] [--exit CODE] [--windows-version] [ARGUMENT]... RECORD-FILE
//
// The record gets the lines "command <the full command line>", "folder <the current folder>",
// with --windows-version "windows <major>.<minor>" as the platform reports its version, and after
// the sleep "end". The robot-free end-to-end tests read it back.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

namespace {

void append(HANDLE file, const char* label, const char* text) {
  DWORD done;
  WriteFile(file, label, lstrlenA(label), &done, 0);
  WriteFile(file, text, lstrlenA(text), &done, 0);
  WriteFile(file, "\r\n", 2, &done, 0);
  FlushFileBuffers(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  DWORD sleep = 0;
  int exitCode = 0;
  bool reportVersion = false;
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], "--sleep") == 0) sleep = strtoul(argv[i + 1], 0, 10);
    if (strcmp(argv[i], "--exit") == 0) exitCode = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--windows-version") == 0) reportVersion = true;
  }
  HANDLE record = CreateFileA(argv[argc - 1], GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_ALWAYS, 0, 0);
  if (record == INVALID_HANDLE_VALUE) return 1;
  SetFilePointer(record, 0, 0, FILE_END);
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof folder, folder);
  append(record, "command ", GetCommandLineA());
  append(record, "folder ", folder);
  if (reportVersion) {
    DWORD version = GetVersion();
    char text[16];
    wsprintfA(text, "%u.%u", LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version)));
    append(record, "windows ", text);
  }
  Sleep(sleep);
  append(record, "end", "");
  CloseHandle(record);
  return exitCode;
}
