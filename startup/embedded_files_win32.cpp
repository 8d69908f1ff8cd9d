#include "startup/embedded_files.h"

#include <lzexpand.h>

#include "package/settings_block.h"
#include "platform/file_callbacks.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/system_error.h"
#include "platform/system_library.h"
#include "resources/resource_ids.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "startup/texts.h"

HelperLibrary helperLibrary;
char* infoText;

const EmbeddedFileLoaders embeddedFileLoaders = {loadHelperLibrary, loadStringsFile, loadInfoText,
                                                 bindHelperEntries};

namespace {

// Shown when the strings file cannot be unpacked; it cannot come from the strings file, and the
// string table would show it in the language the package meant to replace.
const char stringsFileFailedText[] =
    "Translated texts could not be unpacked into the temporary folder. The package goes on in "
    "English.";
const char stringsFileFailedCaption[] = "Texts not available";

// A unique file in the temporary folder, made by the platform (so no other run gets its name).
// A failure shows the platform's error text with the folder as caption, as an open failure does.
bool makeTemporaryFile(const char* prefix, char* path) {
  if (GetTempFileNameA(temporaryFolder(), prefix, 0, path)) return true;
  messageBox(0, systemErrorText(), temporaryFolder(), MB_OK);
  return false;
}

// A 260-byte buffer holding a new unique temporary file's name; null after a failure.
char* newTemporaryFile(const char* prefix) {
  char* path = static_cast<char*>(memAlloc(pathBufferSize));
  if (path && makeTemporaryFile(prefix, path)) return path;
  memFree(path);
  return 0;
}

void deleteAndRelease(char*& path) {
  if (!path) return;
  DeleteFileA(path);
  memFree(path);
  path = 0;
}

// Writes the payload into `path`, created anew; false when it cannot be opened or written.
bool writePayload(char* path, const uint8_t* payload, uint32_t length) {
  intptr_t file = fileOpen(path, openBinary | openCreate | openWriteOnly, 0);
  if (file == -1) return false;
  bool written = fileWrite(file, payload, length) == length;
  return fileClose(file) == 0 && written;
}

// The platform's LZ expansion, from lz32.dll in the system folder: a library of that name planted
// beside the package is never loaded.
int32_t expandFile(char* source, char* target) {
  HMODULE library = loadSystemLibrary("lz32.dll");
  if (!library) return -1;
  typedef INT(WINAPI * OpenFunction)(LPSTR, LPOFSTRUCT, WORD);
  typedef LONG(WINAPI * CopyFunction)(INT, INT);
  typedef void(WINAPI * CloseFunction)(INT);
  OpenFunction open = libraryFunction<OpenFunction>(library, "LZOpenFileA");
  CopyFunction copy = libraryFunction<CopyFunction>(library, "LZCopy");
  CloseFunction close = libraryFunction<CloseFunction>(library, "LZClose");
  LONG copied = -1;
  if (open && copy && close) {
    OFSTRUCT sourceInfo, targetInfo;
    INT from = open(source, &sourceInfo, OF_READ);
    INT to = from < 0 ? from : open(target, &targetInfo, OF_CREATE | OF_WRITE);
    copied = to;
    if (to >= 0) {
      copied = copy(from, to);
      close(to);
    }
    if (from >= 0) close(from);
  }
  FreeLibrary(library);
  return copied;
}

// Unloads the library and deletes its file without calling its finish entry.
void releaseHelperLibrary() {
  if (helperLibrary.module) FreeLibrary(helperLibrary.module);
  deleteAndRelease(helperLibrary.path);
  helperLibrary = HelperLibrary();
}

// Looks the entry of `bit` up when `bits` asks for it; false when it is asked for and missing.
template <typename Entry>
bool bindEntry(int32_t bits, int32_t bit, const char* name, Entry* entry) {
  if (!(bits & bit)) return true;
  *entry = libraryFunction<Entry>(helperLibrary.module, name);
  return *entry != 0;
}

}  // namespace

int32_t expandEmbeddedFile(char* target, const uint8_t* payload, uint32_t length) {
  char compressed[pathBufferSize];
  if (!makeTemporaryFile(compressedFilePrefix, compressed)) return -1;
  int32_t result = writePayload(compressed, payload, length) ? expandFile(compressed, target) : -1;
  DeleteFileA(compressed);
  return result;
}

int32_t loadHelperLibrary(const uint8_t* payload, uint32_t length) {
  releaseHelperLibrary();
  helperLibrary.path = newTemporaryFile(helperLibraryPrefix);
  if (!helperLibrary.path) return IDS_HELPER_NOT_LOADED;
  if (expandEmbeddedFile(helperLibrary.path, payload, length) > 0)
    helperLibrary.module = LoadLibraryA(helperLibrary.path);
  if (!helperLibrary.module) {
    releaseHelperLibrary();
    return IDS_HELPER_NOT_LOADED;
  }
  return 0;
}

int32_t bindHelperEntries(int32_t bits) {
  helperLibrary.start = 0;
  helperLibrary.file = 0;
  helperLibrary.finish = 0;
  if (!helperLibrary.module ||
      !bindEntry(bits, helperEntryStart, SFXHELPER_START_NAME, &helperLibrary.start) ||
      !bindEntry(bits, helperEntryFile, SFXHELPER_FILE_NAME, &helperLibrary.file) ||
      !bindEntry(bits, helperEntryFinish, SFXHELPER_FINISH_NAME, &helperLibrary.finish))
    return IDS_HELPER_ENTRY_MISSING;
  return 0;
}

int32_t loadStringsFile(const uint8_t* payload, uint32_t length) {
  releaseStringsFile();
  char* path = newTemporaryFile(stringsFilePrefix);
  if (path && expandEmbeddedFile(path, payload, length) >= 0) {
    StringsFile = path;
    return 0;
  }
  deleteAndRelease(path);
  messageBox(0, stringsFileFailedText, stringsFileFailedCaption, MB_OK);
  return 0;
}

int32_t loadInfoText(const uint8_t* payload, uint32_t length) {
  releaseInfoText();
  char* path = newTemporaryFile(infoTextPrefix);
  if (!path) return -1;
  int32_t result = -1;
  int32_t size = expandEmbeddedFile(path, payload, length);
  intptr_t file = size >= 0 ? fileOpen(path, openBinary, 0) : -1;
  if (file != -1) {
    infoText = static_cast<char*>(memAlloc(size + 1));
    result = IDS_OUT_OF_MEMORY;
    if (infoText) {
      infoText[fileRead(file, infoText, size)] = 0;
      result = 0;
    }
    fileClose(file);
  }
  deleteAndRelease(path);
  return result;
}

int32_t callHelperStart() {
  if (!helperLibrary.start) return 0;
  return helperLibrary.start() == 0 ? 0 : helperVetoedRun;
}

int32_t callHelperFile(const char* targetPath) {
  if (!helperLibrary.file) return SFXHELPER_WRITE;
  int answer = helperLibrary.file(targetPath);
  return answer == SFXHELPER_WRITE || answer == SFXHELPER_SKIP ? answer : SFXHELPER_STOP;
}

int32_t unloadHelperLibrary() {
  if (helperLibrary.module && helperLibrary.finish) helperLibrary.finish();
  releaseHelperLibrary();
  return 0;
}

void releaseStringsFile() { deleteAndRelease(StringsFile); }

void releaseInfoText() {
  memFree(infoText);
  infoText = 0;
}
