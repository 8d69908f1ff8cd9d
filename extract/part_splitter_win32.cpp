#include "extract/part_splitter.h"

#include <commctrl.h>

#include "extract/progress_dialog.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "package/stored_name.h"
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
    bool named = GetTempFileNameA(temporary, workFolderMarker, 0, WorkFolder) != 0;
    if (reserved[0]) DeleteFileA(reserved);
    reserved[0] = 0;
    if (!named) break;
    lstrcpynA(reserved, WorkFolder, sizeof reserved);
    replaceChar(const_cast<char*>(storedFileComponent(WorkFolder, platformLeadByte)), '.', '~');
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
  resetProgressBar(dialog, packageSettings.totalPartSize >> 18);
}

// The CRC-32 of the parts as stored, taken on a thread of its own through a second handle on the
// program's file while the first thread copies them: the two passes over the bytes overlap. It
// reads up to the first short read, as the copy does, and ends early when the user stops the run,
// the copy fails or the package has no integrity record to compare it with.
struct PartsCrc {
  intptr_t source;
  uint8_t* buffer;
  uint32_t crc;
  volatile int32_t abandoned;  // the CRC is no longer wanted
};

DWORD WINAPI takePartsCrc(void* parameter) {
  PartsCrc* job = static_cast<PartsCrc*>(parameter);
  uint32_t remaining = packageSettings.totalPartSize;
  while (remaining != 0 && !job->abandoned && !*static_cast<volatile int32_t*>(&runState.cancelRequested)) {
    uint32_t asked = remaining < partChunkSize ? remaining : partChunkSize;
    uint32_t got = fileRead(job->source, job->buffer, asked);
    job->crc = crc32(job->buffer, got, job->crc);
    remaining -= got;
    if (got != asked) break;
  }
  return 0;
}

// What every part's copy shares: the program's file, the chunk buffer, the key that deciphers
// the parts (keyLength 0: the parts are plain) and the CRC taken beside the copy.
struct PartCopy {
  intptr_t source;
  uint8_t* buffer;
  HWND dialog;
  uint32_t keyLength;
  uint8_t key[passwordBufferSize];
  PartsCrc check;
};

// Copies one part, deciphering its bytes, so that the part file holds the plain cabinet; answers
// the bytes that reached the part file.
uint32_t copyPart(PartCopy* copy, intptr_t target, uint32_t size) {
  uint32_t remaining = size, copied = 0, position = 0;
  while (remaining != 0 && !runState.cancelRequested) {
    uint32_t asked = remaining < partChunkSize ? remaining : partChunkSize;
    uint32_t got = fileRead(copy->source, copy->buffer, asked);
    if (copy->keyLength) cipherBytes(copy->buffer, got, position, copy->key, copy->keyLength, cipherDecode);
    position += got;
    uint32_t written = fileWrite(target, copy->buffer, got);
    drainMessages();
    copied += written < got ? written : got;
    remaining -= asked;
    if (copy->dialog) SendDlgItemMessageA(copy->dialog, IDC_PROGRESS_BAR, PBM_STEPIT, 0, 0);
  }
  return copied;
}

// Copies every part into its part file; answers 0 or the code that ends the run.
int32_t copyParts(PartCopy* copy) {
  for (uint32_t part = 1; part <= packageSettings.partCount; ++part) {
    char path[pathBufferSize];
    partFilePath(part, path);
    // New, never truncated: ext4 writes a file that was truncated to nothing out to disk when
    // it is closed (a file made with CREATE_ALWAYS under Wine is), which costs the part's size in
    // disk writes beside the extraction and makes its deletion wait for them.
    intptr_t target = fileOpen(path, openExclusive | openWriteOnly, 0x180);
    if (target == -1) {
      DeleteFileA(path);
      return IDS_PART_FILE_NOT_CREATED;
    }
    uint32_t size = packageSettings.PartSizeTable[part - 1];
    uint32_t copied = copyPart(copy, target, size);
    fileClose(target);
    if (copied != size) {
      runState.splitFailed = 1;
      return IDS_PART_SIZE_MISMATCH;
    }
  }
  return 0;
}

// Opens the program's file at its first part.
intptr_t openParts(char* ownPath) {
  intptr_t file = fileOpen(ownPath, openReadOnly, 0x100);
  if (file != -1) fileSeek(file, static_cast<int32_t>(packageSettings.firstPartOffset), 0);
  return file;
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
  copy.source = openParts(ownPath);
  if (copy.source == -1) return IDS_PART_COPY_NO_SOURCE;
  int32_t result = IDS_PART_COPY_NO_SOURCE;
  copy.check.source = openParts(ownPath);
  if (copy.check.source != -1) {
    copy.buffer = static_cast<uint8_t*>(memAlloc(2 * partChunkSize));
    copy.dialog = progressDialog;
    copy.keyLength = lstrlenA(PasswordBuffer);
    deriveCipherKey(PasswordBuffer, copy.keyLength, copy.key);
    copy.check.buffer = copy.buffer + partChunkSize;
    copy.check.crc = crcRegisterStart;
    copy.check.abandoned = !packageSettings.partsChecksum.present;
    DWORD threadId;  // the 9x family wants a place for it
    HANDLE thread = copy.buffer ? CreateThread(0, 0, takePartsCrc, &copy.check, 0, &threadId) : 0;
    result = IDS_OUT_OF_MEMORY;  // also when no thread can be started
    if (thread) {
      prepareProgress(progressDialog);
      result = copyParts(&copy);
      if (result != 0) copy.check.abandoned = 1;
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      // A stop ends the CRC early; the copy answers for it.
      if (result == 0 && !runState.cancelRequested)
        result = checkPartsIntegrity(packageSettings.partsChecksum, ~copy.check.crc);
    }
    memFree(copy.buffer);
    fileClose(copy.check.source);
  }
  fileClose(copy.source);
  return result;
}
