// Which information and agreement texts are rich text: the stub loads them as RTF, and sfxpack
// names them so.
#pragma once
#include <stdint.h>

// A text that begins with these six bytes is loaded as RTF, any other as plain text.
const char richTextMarker[] = "{\\rtf1";
const uint32_t richTextMarkerLength = sizeof richTextMarker - 1;

// `text` is zero-terminated.
bool startsWithRichTextMarker(const char* text);
