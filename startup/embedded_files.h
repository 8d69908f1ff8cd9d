// The files a package carries in its settings block: the helper library (tag 14, its entries
// bound by tag 152), the strings file (tag 15) and the information text (tag 16). Each payload is
// a file in the platform's LZ format, or a plain file, which the platform copies unchanged; it is
// unpacked into the temporary folder (path variable 6) while the settings are parsed.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "include/sfxhelper.h"
#include "startup/package_settings.h"

// Prefixes of the unique temporary names (GetTempFileNameA) of the embedded files.
const char compressedFilePrefix[] = "SXZ";  // a payload on its way through the expansion
const char helperLibraryPrefix[] = "SXH";
const char stringsFilePrefix[] = "SXS";
const char infoTextPrefix[] = "SXI";

// The run's result when the helper's start entry vetoes the run: it ends without a message.
const int32_t helperVetoedRun = -1;

struct HelperLibrary {
  char* path;      // its file in the temporary folder while it is loaded; null otherwise
  HMODULE module;  // null when none is loaded
  SfxHelperStartEntry start;  // each entry null until tag 152 binds it
  SfxHelperFileEntry file;
  SfxHelperFinishEntry finish;
};
extern HelperLibrary helperLibrary;

// The package's information text (tag 16), expanded: the whole plain or RTF text, zero-terminated,
// in memory for the information page; null when the package carries none. It lives until cleanUp.
extern char* infoText;

// The loaders parseSettings calls for the records of the embedded files.
extern const EmbeddedFileLoaders embeddedFileLoaders;

// Writes the payload into a unique temporary file and expands it from there into `target` with
// the platform's LZ functions; the temporary file is deleted. Answers the bytes written to the
// target, or a negative number: -1 when the temporary file cannot be made or written (after the
// platform's error text for a file that cannot be opened), or the LZ functions' error.
int32_t expandEmbeddedFile(char* target, const uint8_t* payload, uint32_t length);

// Tag 14: unpacks the library into a unique temporary file and loads it from that full path.
// Answers 0, or IDS_HELPER_NOT_LOADED when it cannot be unpacked, is empty or does not load (its
// file is then deleted at once). A library loaded before is unloaded first, without its finish
// entry.
int32_t loadHelperLibrary(const uint8_t* payload, uint32_t length);

// Tag 152: binds the entries of the bits 1 start, 2 file, 4 finish, in this order, replacing any
// earlier binding. Answers 0, or IDS_HELPER_ENTRY_MISSING when no library is loaded or an entry
// is not exported (the entries of later bits then stay unbound).
int32_t bindHelperEntries(int32_t bits);

// Tag 15: unpacks the strings file into a unique temporary file and sets StringsFile to it. When
// that fails, a built-in message says so and the string table's texts are used. Answers 0.
int32_t loadStringsFile(const uint8_t* payload, uint32_t length);

// Tag 16: unpacks the information text into infoText. Answers 0, -1 when it cannot be unpacked,
// or IDS_OUT_OF_MEMORY.
int32_t loadInfoText(const uint8_t* payload, uint32_t length);

// The helper's start entry, when bound: 0 when the run may go on, helperVetoedRun when the entry
// answered anything but 0.
int32_t callHelperStart();

// The helper's file entry for a file about to be written to `targetPath`: SFXHELPER_WRITE when no
// entry is bound or it answered so, SFXHELPER_SKIP, or SFXHELPER_STOP for any other answer.
int32_t callHelperFile(const char* targetPath);

// Calls the finish entry when bound, unloads the library and deletes its file. Answers 0; a second
// call finds nothing to do.
int32_t unloadHelperLibrary();

// Deletes the strings file and unsets StringsFile; the texts come from the string table again.
void releaseStringsFile();

// Releases infoText.
void releaseInfoText();
