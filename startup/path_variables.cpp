#include "startup/path_variables.h"

#include <string.h>

#include "platform/memory.h"
#include "startup/run_state.h"

char* PathVariable[pathVariableCount + 1];

namespace {

// Each run of n backslashes becomes ceil(n / 2): a variable ending in a backslash followed by a
// backslash in the source leaves one separator.
void halveBackslashRuns(char* text) {
  for (char* p = text; *p; ++p)
    if (p[0] == '\\' && p[1] == '\\') memmove(p, p + 1, strlen(p + 1) + 1);
}

}  // namespace

void expandPathVariables(const char* source, char* output) {
  const uint32_t limit = pathBufferSize - 1;
  uint32_t n = 0;
  for (const char* p = source; *p;) {
    if (*p != '%') {
      if (n < limit) output[n++] = *p;
      ++p;
      continue;
    }
    ++p;
    if (*p < '0' || *p > '9') continue;
    int digit = *p++ - '0';
    if (*p == '%') ++p;
    const char* value = digit >= 1 && digit <= pathVariableCount ? PathVariable[digit] : 0;
    for (; value && *value && n < limit; ++value) output[n++] = *value;
  }
  output[n] = 0;
  halveBackslashRuns(output);
}

void releasePathVariables() {
  for (char*& variable : PathVariable) {
    memFree(variable);
    variable = 0;
  }
}
