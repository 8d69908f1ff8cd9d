// Rich text on the information and agreement pages: which texts load as RTF, and the escape that
// keeps double-byte texts intact inside the information template. Portable.
#pragma once
#include <stdint.h>

#include "platform/path_text.h"

// A text that begins with these six bytes is loaded as RTF, any other as plain text.
const char richTextMarker[] = "{\\rtf1";
const uint32_t richTextMarkerLength = sizeof richTextMarker - 1;

bool startsWithRichTextMarker(const char* text);

// The information template's last argument unless the package turns it off: an RTF fragment.
const char closingFragment[] = "\\par\\pard\\qr{\\fs14\\cf1 Made with sfxpack}\\par";

// A copy of `text` (released with memFree) in which every backslash byte that is a byte of a
// double-byte character is written twice, so that RTF reads it as that byte and not as the start
// of a control word. Single-byte characters, backslashes included, pass unchanged, so a field can
// carry RTF control words. Null when memory runs out.
char* escapeTrailBackslashes(const char* text, LeadByteTest isLeadByte);
