// Rich text on the information and agreement pages: the escape that keeps double-byte texts intact
// inside the information template (package/rich_text.h says which texts load as RTF). Portable.
#pragma once
#include <stdint.h>

#include "package/rich_text.h"
#include "platform/path_text.h"

// The information template's last argument unless the package turns it off: an RTF fragment.
const char closingFragment[] = "\\par\\pard\\qr{\\fs14\\cf1 Made with sfxpack}\\par";

// A copy of `text` (released with memFree) in which every backslash byte that is a byte of a
// double-byte character is written twice, so that RTF reads it as that byte and not as the start
// of a control word. Single-byte characters, backslashes included, pass unchanged, so a field can
// carry RTF control words. Null when memory runs out.
char* escapeTrailBackslashes(const char* text, LeadByteTest isLeadByte);
