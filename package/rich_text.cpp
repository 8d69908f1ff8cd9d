/*
 * Tests for the RTF marker; strncmp stops at a shorter text's end.
 */
#include "package/rich_text.h"

#include <string.h>

bool startsWithRichTextMarker(const char* text) {
  return strncmp(text, richTextMarker, richTextMarkerLength) == 0;
}
