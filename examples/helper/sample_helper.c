/* A sample helper library for sfxpack packages (docs/helper-library.md), driven by environment
 * variables so that every answer can be tried out:
 *
 *   SFX_HELPER_LOG    a file to which every call is appended as a line: "start", "file <path>",
 *                     "finish"
 *   SFX_HELPER_VETO   when set, the start entry vetoes the run
 *   SFX_HELPER_SKIP   a file-name pattern (* and ?, letters in any case): matching files are
 *                     skipped
 *   SFX_HELPER_STOP   a file-name pattern: the first matching file stops the extraction
 *
 * Build it as a 32-bit DLL, e.g. with mingw:
 *   i686-w64-mingw32-gcc -shared -static -Os -s -DSFXHELPER_IMPLEMENTATION -Iinclude \
 *       -o sample_helper.dll examples/helper/sample_helper.c
 */
#include <windows.h>

#include "sfxhelper.h"

#define VALUE_SIZE 260

/* The variable's value, or an empty text when it is not set. */
static const char *variable(const char *name, char *value) {
  DWORD n = GetEnvironmentVariableA(name, value, VALUE_SIZE);
  if (n == 0 || n >= VALUE_SIZE) value[0] = 0;
  return value;
}

static void logLine(const char *what, const char *argument) {
  char path[VALUE_SIZE];
  HANDLE file;
  DWORD written;
  if (!*variable("SFX_HELPER_LOG", path)) return;
  file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, 0, FILE_END);
  WriteFile(file, what, lstrlenA(what), &written, 0);
  if (argument) {
    WriteFile(file, " ", 1, &written, 0);
    WriteFile(file, argument, lstrlenA(argument), &written, 0);
  }
  WriteFile(file, "\r\n", 2, &written, 0);
  CloseHandle(file);
}

static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

/* Wildcard match of the whole name: '*' any run of characters, '?' one character. */
static int matches(const char *pattern, const char *name) {
  if (*pattern == 0) return *name == 0;
  if (*pattern == '*') return matches(pattern + 1, name) || (*name && matches(pattern, name + 1));
  if (*name == 0) return 0;
  if (*pattern != '?' && lower(*pattern) != lower(*name)) return 0;
  return matches(pattern + 1, name + 1);
}

/* The file-name part of a path: after its last backslash. */
static const char *fileName(const char *path) {
  const char *name = path;
  for (; *path; path = CharNextA(path))
    if (*path == '\\') name = path + 1;
  return name;
}

static int nameMatches(const char *variableName, const char *path) {
  char pattern[VALUE_SIZE];
  return *variable(variableName, pattern) && matches(pattern, fileName(path));
}

SFXHELPER_API int SFXHELPER_CALL SfxHelperStart(void) {
  char veto[VALUE_SIZE];
  logLine("start", 0);
  return *variable("SFX_HELPER_VETO", veto) ? 1 : 0;
}

SFXHELPER_API int SFXHELPER_CALL SfxHelperFile(const char *targetPath) {
  logLine("file", targetPath);
  if (nameMatches("SFX_HELPER_STOP", targetPath)) return SFXHELPER_STOP;
  if (nameMatches("SFX_HELPER_SKIP", targetPath)) return SFXHELPER_SKIP;
  return SFXHELPER_WRITE;
}

SFXHELPER_API void SFXHELPER_CALL SfxHelperFinish(void) { logLine("finish", 0); }
