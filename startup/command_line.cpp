#include "startup/run_state.h"

static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skipProgramName(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    for (++p; *p && *p != '"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p && !isBlank(*p)) ++p;
  }
  while (isBlank(*p)) ++p;
  return p;
}

// A switch is a slash or hyphen and the character right after it, wherever it stands; that
// character is consumed with it, so "//S" is no switch.
int32_t parseCommandLine(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p != '/' && *p != '-') continue;
    char letter = *++p;
    if (letter == 0) break;
    if (letter == 'S' || letter == 's') {
      runState.silentMode = 1;
      runState.overwriteMode = overwriteReplaceAll;
    } else if (letter == 'A' || letter == 'a') {
      ++p;
      while (isBlank(*p)) ++p;
      runArgument = p;
      break;
    }
  }
  return 0;
}
