#include "extract/part_splitter.h"

#include <commctrl.h>

#include "package/package_check.h"
#include "package/part_cipher.h"
#include "platform/file_callbacks.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"
#include "startup/work_folder.h"

namespace {

const uint32_t workFolderAttempts = 1000;

// Makes a new folder named after a unique temporary file, whose full stop becomes a tilde. Such a
// name is unique among files only, and another run started in the same moment may already have
// made the folder of the same name: a folder that exists is never taken, and the file is kept
// until the next name is drawn, so that the next name differs. Answers false, with WorkFolder
// empty, when no new folder can be made.
bool makeWorkFolder() {
  const char* temporary = temporaryFolder();
  char reserved[pathBufferSize] = "";
  bool made = false;
  for (uint32_t attempt = 0; attempt < workFolderAttempts && !made; ++attempt) {
    char name[pathBufferSize];
    bool named = GetTempFileNameA(temporary, workFolderMarker, 0, name) != 0;
    if (reserved[0]) DeleteFileA(reserved);
    reserved[0] = 0;
    if (!named) break;
    lstrcpynA(reserved, name, sizeof reserved);
    lstrcpynA(WorkFolder, name, pathBufferSize);
    char* last = WorkFolder;
    for (char* p = WorkFolder; *p; p = CharNextA(p))
      if (*p == '\\') last = p + 1;
    replaceChar(last, '.', '~');
    made = CreateDirectoryA(WorkFolder, 0) != 0;
  }
  if (reserved[0]) DeleteFileA(reserved);
  if (!made) {
    WorkFolder[0] = 0;
    return false;
  }
  ensureTrailingBackslash(WorkFolder);
  return true;
}

void prepareProgress(HWND dialog) {
  if (!dialog) return;
  if (HWND status = GetDlgItem(dialog, IDC_STATUS_LINE)) {
    char text[pathBufferSize];
    textStringsFileFirst(sectionPartCopy, IDC_STATUS_LINE, sizeof text, IDS_COPYING_PARTS,
                         text, sizeof text);
    SetWindowTextA(status, text);
  }
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0,
                      MAKELPARAM(0, packageSettings.totalPartSize >> 18));
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETSTEP, 1, 0);
}

// What every part's copy shares: the program's file, the chunk buffer, the CRC register of the
// parts as stored, and the key that deciphers them (keyLength 0: the parts are plain).
struct PartCopy {
  intptr_t source;
  uint8_t* buffer;
  HWND dialog;
  uint32_t crc;
  uint32_t keyLength;
  uint8_t key[passwordBufferSize];
};

// Copies one part, passing its bytes through the CRC register as they are stored and then
// deciphering them, so that the part file holds the plain cabinet; answers the bytes that reached
// the part file.
uint32_t copyPart(PartCopy* copy, intptr_t target, uint32_t size) {
  uint32_t remaining = size, copied = 0, position = 0;
  while (remaining != 0 && !runState.cancelRequested) {
    uint32_t asked = remaining < partChunkSize ? remaining : partChunkSize;
    uint32_t got = fileRead(copy->source, copy->buffer, asked);
    copy->crc = crc32(copy->buffer, got, copy->crc);
    if (copy->keyLength) cipherBytes(copy->buffer, got, position, copy->key, copy->keyLength, cipherDecode);
    position += got;
    uint32_t written = fileWrite(target, copy->buffer, got);
    pumpMessages(0);
    copied += written < got ? written : got;
    remaining -= asked;
    if (copy->dialog) SendDlgItemMessageA(copy->dialog, IDC_PROGRESS_BAR, PBM_STEPIT, 0, 0);
  }
  return copied;
}

}  // namespace

void partFileName(uint32_t part, char* buffer) { wsprintfA(buffer, "part%lu.cab", (unsigned long)part); }

void partFilePath(uint32_t part, char* buffer) {
  char name[24];
  partFileName(part, name);
  lstrcpynA(buffer, WorkFolder, pathBufferSize);
  boundedAppend(buffer, pathBufferSize, name, platformLeadByte);
}

int32_t splitParts(HWND progressDialog) {
  if (!makeWorkFolder()) return IDS_PART_FILE_NOT_CREATED;
  char ownPath[pathBufferSize];
  ownProgramPath(ownPath, sizeof ownPath);
  PartCopy copy;
  copy.source = fileOpen(ownPath, openReadOnly, 0x100);
  if (copy.source == -1) return IDS_PART_COPY_NO_SOURCE;
  copy.buffer = static_cast<uint8_t*>(memAlloc(partChunkSize));
  if (!copy.buffer) {
    fileClose(copy.source);
    return IDS_OUT_OF_MEMORY;
  }
  copy.dialog = progressDialog;
  copy.crc = crcRegisterStart;
  copy.keyLength = lstrlenA(PasswordBuffer);
  deriveCipherKey(PasswordBuffer, copy.keyLength, copy.key);
  fileSeek(copy.source, static_cast<int32_t>(packageSettings.firstPartOffset), 0);
  prepareProgress(progressDialog);

  int32_t result = 0;
  for (uint32_t part = 1; part <= packageSettings.partCount && result == 0; ++part) {
    char path[pathBufferSize];
    partFilePath(part, path);
    intptr_t target = fileOpen(path, openCreate | openWriteOnly, 0x180);
    if (target == -1) {
      DeleteFileA(path);
      result = IDS_PART_FILE_NOT_CREATED;
      break;
    }
    uint32_t size = packageSettings.PartSizeTable[part - 1];
    uint32_t copied = copyPart(&copy, target, size);
    fileClose(target);
    if (copied != size) {
      runState.splitFailed = 1;
      result = IDS_PART_SIZE_MISMATCH;
    }
  }
  if (result == 0) result = checkPartsIntegrity(packageSettings.partsChecksum, ~copy.crc);
  fileClose(copy.source);
  memFree(copy.buffer);
  return result;
}
