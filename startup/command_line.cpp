#include <string.h>

#include "platform/memory.h"
#include "platform/path_text.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"

namespace {

// The value of D= from `value` on, expanded into CommandLineFolder; sets *result and answers
// where the scan goes on. Neither a quote nor white space can be the second byte of a double-byte
// character, so the byte scan is safe in every code page.
const char* readFolderSwitch(const char* value, int32_t* result) {
  const char* end = value;
  const char* next;
  if (*value == '"') {
    end = ++value;
    while (*end && *end != '"') ++end;
    next = *end ? end + 1 : end;
  } else {
    while (*end && !isSpaceByte(*end)) ++end;
    next = end;
  }
  if (!expandPathVariables(value, end, CommandLineFolder))
    *result = IDS_FOLDER_SWITCH_TOO_LONG;
  else
    *result = CommandLineFolder[0] ? 0 : IDS_FOLDER_SWITCH_EMPTY;
  if (*result) CommandLineFolder[0] = 0;
  return next;
}

}  // namespace

const char* skipProgramName(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    for (++p; *p && *p != '"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p && !isSpaceByte(*p)) ++p;
  }
  while (isSpaceByte(*p)) ++p;
  return p;
}

// A switch is a slash or hyphen and the character right after it, wherever it stands; that
// character is consumed with it, so "//S" is no switch.
int32_t parseCommandLine(const char* text) {
  int32_t result = 0;
  for (const char* p = text; *p;) {
    if (*p != '/' && *p != '-') {
      ++p;
      continue;
    }
    char letter = p[1];
    if (letter == 0) break;
    p += 2;
    switch (letter) {
      case 'Q': case 'q':
        runState.quietMode = 1;
        [[fallthrough]];
      case 'S': case 's':
        runState.silentMode = 1;
        runState.overwriteMode = overwriteReplaceAll;
        break;
      case '?':
        runState.usageRequested = 1;
        break;
      case 'D': case 'd':
        if (*p == '=') p = readFolderSwitch(p + 1, &result);
        break;
      case 'A': case 'a':
        while (isSpaceByte(*p)) ++p;
        runArgument = p;
        return result;
    }
  }
  return result;
}

int32_t applyCommandLineFolder() {
  if (!CommandLineFolder[0]) return 0;
  if (!packageSettings.defaultFolder) packageSettings.defaultFolder = (char*)memAlloc(pathBufferSize);
  if (!packageSettings.defaultFolder) return IDS_OUT_OF_MEMORY;
  memcpy(packageSettings.defaultFolder, CommandLineFolder, strlen(CommandLineFolder) + 1);
  return 0;
}
