// Which stored file names may be extracted: none may make a file land outside the destination,
// write into a device, or end where the platform would cut a character in two.
#pragma once
#include <stdint.h>

#include "platform/path_text.h"

// The last component of a stored name: the text after its last backslash or slash.
const char* storedFileComponent(const char* name, LeadByteTest isLeadByte);

// Whether Windows takes the name from `begin` up to `end` (exclusive) for a device: CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$, in any case, also with blanks after it or
// with an extension.
bool isDeviceName(const char* begin, const char* end);

enum StoredNameFault {
  storedNameSafe,
  storedNameLeaves,     // a root, share, drive, stream, empty, "." or ".." component
  storedNameDevice,     // a component names a device
  storedNameCutInTwo,   // the name ends in the lead byte of a double-byte character
};

// With `keepFolders`, every component counts: the name must not start with a separator (a root or
// a share), must hold no colon (a drive or a stream) and no empty, "." or ".." component.
// Without it only the last component is used, which must not be empty, "." or ".." nor hold a
// colon. No component counted may name a device, and the name may not end inside a double-byte
// character. Separators are backslash and slash; trail bytes of double-byte characters are none.
StoredNameFault storedNameFault(const char* name, bool keepFolders, LeadByteTest isLeadByte);

inline bool storedNameIsSafe(const char* name, bool keepFolders, LeadByteTest isLeadByte) {
  return storedNameFault(name, keepFolders, isLeadByte) == storedNameSafe;
}
