/*
 * Tests the destination drive's free space in two ways: once against the sum of all part files,
 * and once per file. checkFreeSpace adds up what partTotalSize reads from each part file, so
 * splitParts must have written them first, then asks the user until freeBytesOnDrive reports
 * enough. fileFitsOnDrive keeps a budget in static variables between calls; it is not stored per
 * root, so calls must keep to one drive.
 */
#include "extract/free_space.h"

#include <stdio.h>

#include "extract/part_splitter.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "startup/texts.h"

namespace {

const uint32_t systemFolderVariable = 4;

// The question asked while the space is short, formatted with the root, the size and its unit.
void formatSpaceQuestion(const char* root, uint32_t needed, char* text, uint32_t size) {
  char format[2 * pathBufferSize + 2];
  if (StringsFile) {
    char first[pathBufferSize], second[pathBufferSize];
    textStringsFileOnly(sectionFreeSpace, IDS_FREE_SPACE_WARNING, IDS_FREE_SPACE_WARNING, first,
                        sizeof first);
    textStringsFileOnly(sectionFreeSpace, IDS_FREE_SPACE_CONTINUATION, IDS_FREE_SPACE_CONTINUATION,
                        second, sizeof second);
    wsprintfA(format, "%s %s", first, second);
  } else {
    tableText(IDS_FREE_SPACE_WARNING, format, sizeof format);
  }
  int32_t unitId;
  double value = sizeInUnits(needed, &unitId);
  char unit[pathBufferSize];
  tableText(unitId, unit, sizeof unit);
  _snprintf(text, size - 1, format, root, value, unit);
  // _snprintf leaves the text unterminated when it fills the limit, so the last byte is set here.
  text[size - 1] = 0;
}

}  // namespace

uint32_t partTotalSize(const char* path, int32_t* status) {
  *status = partUnreadable;
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 0;
  // Write access is needed because the mapping is made PAGE_READWRITE. An empty file cannot be
  // mapped and so counts as unreadable.
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint32_t total = 0;
  DWORD size = GetFileSize(file, 0);
  if (HANDLE mapping = CreateFileMappingA(file, 0, PAGE_READWRITE, 0, 0, 0)) {
    if (const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0))) {
      total = cabinetFileTotal(view, size);
      UnmapViewOfFile(view);
      *status = 0;
    }
    CloseHandle(mapping);
  }
  CloseHandle(file);
  return total;
}

uint64_t freeBytesOnDrive(const char* root) {
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
    return 0;
  // The cast comes first so that the product is 64-bit: 2,000,000 clusters of 8 sectors of 512
  // bytes give 8,192,000,000.
  return static_cast<uint64_t>(freeClusters) * bytesPerSector * sectorsPerCluster;
}

bool fileFitsOnDrive(const char* root, uint32_t size) {
  static uint32_t left;  // what the files may take before the drive is measured again
  static DWORD measuredAt;
  // A file takes at most its size rounded up to clusters and a cluster for its entry; two of the
  // largest clusters (64 KiB) cover both.
  const uint32_t slack = 0x20000;
  uint32_t spent = size > 0xFFFFFFFF - slack ? 0xFFFFFFFF : size + slack;
  DWORD now = GetTickCount();
  // left starts at 0, below any spent, so the first call measures. With 3,000,000 bytes free and
  // files of 1,000,000, spent is 1,131,072: left falls to 1,868,928, then to 737,856, and the
  // third file measures again even within the second. The unsigned difference stays right when the
  // tick count wraps.
  if (now - measuredAt >= 1000 || left < spent) {
    uint64_t available = freeBytesOnDrive(root);
    if (available != 0 && available < size) return false;
    measuredAt = now;
    // Capping a larger figure only brings the next measurement forward; an unknown one leaves 0,
    // so the next file measures again.
    left = available > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(available);
  }
  left = left > spent ? left - spent : 0;
  return true;
}

int32_t checkFreeSpace(const char* root, HWND owner) {
  uint32_t needed = 0;
  char text[2 * pathBufferSize + 64];
  for (uint32_t part = 1;; ++part) {
    char path[pathBufferSize];
    partFilePath(part, path);
    if (!pathExists(path, 0)) break;
    int32_t status;
    uint32_t total = partTotalSize(path, &status);
    if (status == partUnreadable) {
      char format[pathBufferSize], systemRoot[4] = "";
      textStringsFileOnly(sectionFreeSpace, IDS_FREE_SPACE_UNREADABLE, IDS_FREE_SPACE_UNREADABLE,
                          format, sizeof format);
      // The limit of 4 counts the terminator, so C:\Windows gives C:\.
      if (PathVariable[systemFolderVariable]) lstrcpynA(systemRoot, PathVariable[systemFolderVariable], 4);
      _snprintf(text, sizeof text - 1, format, systemRoot);
      text[sizeof text - 1] = 0;
      messageBox(owner, text, packageSettings.title, MB_ICONERROR | MB_OK);
      return 0;
    }
    needed += total;
  }
  formatSpaceQuestion(root, needed, text, sizeof text);
  for (;;) {
    // Measured afresh after each Retry; unknown space does not pass here, unlike in
    // fileFitsOnDrive.
    uint64_t available = freeBytesOnDrive(root);
    if (available != 0 && available >= needed) return 1;
    if (messageBox(owner, text, packageSettings.title, MB_RETRYCANCEL | MB_ICONERROR) != IDRETRY)
      return 0;
  }
}
