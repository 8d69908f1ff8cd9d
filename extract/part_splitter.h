// Copies the package's parts out of the program's file into part files in a fresh work folder.
#pragma once
#include <windows.h>
#include <stdint.h>

const uint32_t partChunkSize = 262144;

// The name of part file k inside the work folder: "part<k>.cab".
void partFileName(uint32_t part, char* buffer);

// The full path of part file k: WorkFolder followed by its name (260 bytes).
void partFilePath(uint32_t part, char* buffer);

// Makes a new WorkFolder and copies every part into its part file, deciphered with the password in
// PasswordBuffer when there is one (the key position restarts with every part), stepping the
// progress dialog's bar once per chunk; a second thread takes the CRC meanwhile. Answers 0;
// IDS_PART_COPY_NO_SOURCE when the program's file cannot be opened; IDS_OUT_OF_MEMORY (also when
// the second thread cannot be started); IDS_PART_FILE_NOT_CREATED when the work folder or a part
// file cannot be made; IDS_PART_SIZE_MISMATCH when a part file got fewer bytes than its size, or
// could not take them all (sets splitFailed); IDS_PACKAGE_DAMAGED when the parts' CRC-32 (of the
// parts as stored) differs from the one in the integrity record.
int32_t splitParts(HWND progressDialog);
