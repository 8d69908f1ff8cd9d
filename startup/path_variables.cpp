#include "startup/path_variables.h"

#include <string.h>

#include "platform/memory.h"
#include "startup/run_state.h"

char* PathVariable[pathVariableCount + 1];

namespace {

// Collects the expanded text into a 260-byte output, halving every run of backslashes on the way:
// a run of n becomes ceil(n / 2), so a variable ending in a backslash followed by a backslash in
// the source leaves one separator.
struct ExpandedText {
  char* output;
  uint32_t length;
  uint32_t backslashRun;
  bool cut;

  void add(char c) {
    backslashRun = c == '\\' ? backslashRun + 1 : 0;
    if (backslashRun % 2 == 0 && c == '\\') return;
    if (length < pathBufferSize - 1) output[length++] = c;
    else cut = true;
  }
};

}  // namespace

bool expandPathVariables(const char* source, const char* end, char* output) {
  ExpandedText text = {output, 0, 0, false};
  for (const char* p = source; p < end;) {
    if (*p != '%') {
      text.add(*p++);
      continue;
    }
    ++p;
    if (p == end || *p < '0' || *p > '9') continue;
    int digit = *p++ - '0';
    if (p < end && *p == '%') ++p;
    const char* value = digit >= 1 && digit <= pathVariableCount ? PathVariable[digit] : 0;
    for (; value && *value; ++value) text.add(*value);
  }
  output[text.length] = 0;
  return !text.cut;
}

bool expandPathVariables(const char* source, char* output) {
  return expandPathVariables(source, source + strlen(source), output);
}

const char* temporaryFolder() {
  return PathVariable[temporaryFolderVariable] ? PathVariable[temporaryFolderVariable] : ".";
}

void releasePathVariables() {
  for (char*& variable : PathVariable) {
    memFree(variable);
    variable = 0;
  }
}
