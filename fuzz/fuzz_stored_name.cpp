// libFuzzer target: the rules for stored names, of the stub (storedNameIsSafe, storedFileComponent)
// and of sfxpack (hostStoredName), on arbitrary names. The first byte picks the parameters: bit 0
// keeps the folders, bits 1-2 the code page (1252, 932, 936, 950) and with it the double-byte
// test; the rest up to a zero byte is the name. A name either rule lets through must stay inside
// the destination as the platform reads it: converted from the code page into UTF-8, where no
// byte of a longer character is a separator.
#include <stdint.h>

#include <string>

#include "builder/code_page.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "fuzz/stays_inside.h"
#include "package/stored_name.h"

namespace {

int noLeadBytes(uint8_t) { return 0; }
int shiftJisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
int chineseLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

struct CodePage {
  uint32_t number;
  LeadByteTest isLeadByte;
};
const CodePage codePages[] = {{1252, noLeadBytes}, {932, shiftJisLeadByte}, {936, chineseLeadByte}, {950, chineseLeadByte}};

// What the platform makes of the stored text, or false when it is no text of the code page.
bool platformReading(const char* text, uint32_t codePage, std::string* utf8) {
  return codePageToUtf8(text, codePage, utf8) && utf8->find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  bool keepFolders = data[0] & 1;
  const CodePage& cp = codePages[(data[0] >> 1) & 3];
  std::string name((const char*)data + 1, size - 1);
  name = name.c_str();

  const char* component = storedFileComponent(name.c_str(), cp.isLeadByte);
  if (component < name.c_str() || component > name.c_str() + name.size()) __builtin_trap();
  if (component != name.c_str() && component[-1] != '\\' && component[-1] != '/') __builtin_trap();

  std::string utf8;
  if (storedNameIsSafe(name.c_str(), keepFolders, cp.isLeadByte)) {
    // The stub writes the whole name with the folders, its last component without them.
    const char* written = keepFolders ? name.c_str() : component;
    if (platformReading(written, cp.number, &utf8)) {
      if (!staysInside(utf8.c_str())) __builtin_trap();
      if (!keepFolders && holdsSeparator(utf8.c_str())) __builtin_trap();
    }
  }
  try {
    std::string host = hostStoredName(name, cp.number, keepFolders, "destination");
    if (!staysInside(host.c_str())) __builtin_trap();
    if (!keepFolders && holdsSeparator(host.c_str())) __builtin_trap();
  } catch (const CommandError&) {
  }
  return 0;
}
