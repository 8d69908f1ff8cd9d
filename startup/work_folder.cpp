/*
 * Compares three characters at each position; a mismatch at the closing zero ends the comparison.
 */
#include "startup/work_folder.h"

int32_t isWorkFolderPath(const char* path) {
  for (const char* p = path; *p; ++p)
    if (p[0] == workFolderMarker[0] && p[1] == workFolderMarker[1] && p[2] == workFolderMarker[2])
      return 1;
  return 0;
}
