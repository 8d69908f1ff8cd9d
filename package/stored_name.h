// Which stored file names may be extracted: none may make a file land outside the destination.
#pragma once
#include <stdint.h>

#include "platform/path_text.h"

// The last component of a stored name: the text after its last backslash or slash.
const char* storedFileComponent(const char* name, LeadByteTest isLeadByte);

// With `keepFolders`, every component counts: the name must not start with a separator (a root or
// a share), must hold no colon (a drive or a stream) and no empty, "." or ".." component.
// Without it only the last component is used, which must not be empty, "." or ".." nor hold a
// colon. Separators are backslash and slash; trail bytes of double-byte characters are none.
bool storedNameIsSafe(const char* name, bool keepFolders, LeadByteTest isLeadByte);
