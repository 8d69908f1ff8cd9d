// libFuzzer target: the strings file on arbitrary bytes, as sfxpack checks it (checkStringsFile)
// and as the stub turns its values' "\n" into line breaks (expandLineBreaks, which may only shorten
// a text), with the double-byte test of code page 932.
#include <stdint.h>
#include <string.h>

#include <string>

#include "builder/errors.h"
#include "builder/strings_file.h"
#include "platform/path_text.h"

namespace {
int shiftJisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  try {
    checkStringsFile(Bytes(data, data + size), "strings.ini");
  } catch (const CommandError&) {
  }
  std::string text((const char*)data, size);
  text = text.c_str();
  size_t before = text.size();
  expandLineBreaks(&text[0], shiftJisLeadByte);
  if (strlen(text.c_str()) > before) __builtin_trap();
  return 0;
}
