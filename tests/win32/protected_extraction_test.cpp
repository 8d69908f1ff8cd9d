// A protected package's way through the extraction, with the password as the password page
// leaves it in PasswordBuffer: check value, part copy, deciphering and extraction. The part lies
// in this test program's own file, where the part copy reads it, as an array the compiler built.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "extract/extraction.h"
#include "package/part_cipher.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "tests/win32/win32_test_support.h"

namespace {

using win32test::readFile;

constexpr char password[] = "Swordfish!";
constexpr char fileName[] = "protected.txt";
constexpr char content[] = "Only for those who know the word.";
// The name is stored in the file entry with its terminator, 14 bytes here, while the content is 33
// bytes without one.
constexpr size_t nameSize = sizeof fileName;      // with the terminator
constexpr size_t contentSize = sizeof content - 1;
constexpr size_t fileTable = 36 + 8;
// Offsets follow the cabinet layout: a 36-byte header and an 8-byte folder entry put the file
// table at 44, 16 fixed bytes and the 14-byte name put the data at 74, and an 8-byte block header
// with 33 bytes of content makes the part 115 bytes long.
constexpr size_t dataStart = fileTable + 16 + nameSize;
constexpr size_t partSize = dataStart + 8 + contentSize;

typedef std::array<uint8_t, partSize> Part;

// Low byte first, as cabinet fields are stored: 0x5EED is written as ED 5E.
constexpr void put16(Part& p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put32(Part& p, size_t at, uint32_t v) {
  put16(p, at, v & 0xFFFF);
  put16(p, at + 2, v >> 16);
}

// One stored folder of one block holding one file, enciphered with the password.
constexpr Part makeProtectedPart() {
  // Zeroed first, so fields not set below are zero, among them the block's checksum, where zero
  // means that none is given.
  Part p{};
  p[0] = 'M', p[1] = 'S', p[2] = 'C', p[3] = 'F';
  put32(p, 8, partSize);
  put32(p, 16, fileTable);
  p[24] = 3, p[25] = 1;     // version 1.3
  put16(p, 26, 1);          // folders
  put16(p, 28, 1);          // files
  put16(p, 32, 0x5EED);     // set id
  put32(p, 36, dataStart);  // the folder's first block
  put16(p, 40, 1);          // one block, stored
  put32(p, fileTable, contentSize);
  // The year counts from 1980, so 25 stands for 2005.
  put16(p, fileTable + 10, (25 << 9) | (3 << 5) | 14);  // 2005-03-14
  // Seconds are kept in steps of two, so 13 stands for 26.
  put16(p, fileTable + 12, (15 << 11) | (9 << 5) | 13);  // 15:09:26
  put16(p, fileTable + 14, 0x20);
  for (size_t i = 0; i < nameSize; ++i) p[fileTable + 16 + i] = fileName[i];
  // A stored block has the same packed and unpacked size, so both fields get the content's length.
  put16(p, dataStart + 4, contentSize);
  put16(p, dataStart + 6, contentSize);
  for (size_t i = 0; i < contentSize; ++i) p[dataStart + 8 + i] = content[i];

  constexpr size_t keyLength = sizeof password - 1;
  // Runs last, when the plain bytes are complete, since it replaces them in place.
  for (size_t i = 0; i < partSize; ++i) {
    // Both key halves restart with the password, here after 10 bytes. Byte 13 takes password
    // letter 3 and constant byte 3; taking 13 % 4 directly would pick constant byte 1 instead.
    uint8_t key = static_cast<uint8_t>(password[i % keyLength]) ^
                  static_cast<uint8_t>(cipherKeyConstant >> (8 * (i % keyLength % 4)));
    uint8_t mixed = static_cast<uint8_t>(~p[i]) ^ key;
    // Swaps the two halves of the byte: 0x3C becomes 0xC3. The cast drops the bits that the left
    // shift moves above the eighth.
    p[i] = static_cast<uint8_t>((mixed << 4) | (mixed >> 4));
  }
  return p;
}

// The initialiser is a constant expression, so the enciphered bytes lie ready in the program file,
// where SetUp looks for them.
extern const Part protectedPart = makeProtectedPart();

class ProtectedExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because the run's global pointers are set to these buffers and must stay valid after
    // SetUp returns. Their contents therefore carry over from one test to the next.
    static char scratch[scratchTextSize], passwordText[passwordBufferSize], work[pathBufferSize],
        destinationText[pathBufferSize], root[pathBufferSize], temporary[pathBufferSize],
        folder[pathBufferSize], checkText[16];
    ScratchText = scratch, PasswordBuffer = passwordText, WorkFolder = work;
    DestinationFolder = destinationText, destinationRoot = root;
    // An earlier test may have left its work folder here, and the wrong-password test takes an
    // empty text as proof that none was made.
    WorkFolder[0] = 0;
    GetTempPathA(sizeof temporary, temporary);
    destination = std::string(temporary) + "sfx-protected-destination";
    // Cuts the final backslash, as PathVariable[6] is kept without one. The destination above is
    // built first because it still needs it.
    temporary[lstrlenA(temporary) - 1] = 0;
    PathVariable[6] = temporary;
    lstrcpyA(folder, destination.c_str());
    // A file left by an earlier run would defeat the check that a wrong password writes nothing.
    DeleteFileA((destination + "\\" + fileName).c_str());

    char self[MAX_PATH];
    GetModuleFileNameA(0, self, sizeof self);
    std::string program = readFile(self);
    // Compares as unsigned bytes: where char is signed, 0xFF read from the file is -1 and would
    // not equal 255.
    auto found = std::search(program.begin(), program.end(), protectedPart.begin(), protectedPart.end(),
                             [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    ASSERT_NE(found, program.end()) << "the part is not in the program file";
    partSizes[0] = partSize;
    packageSettings.partCount = 1;
    packageSettings.PartSizeTable = partSizes;
    packageSettings.totalPartSize = partSize;
    // The part's distance from the start of the program file, which is where the part copy begins
    // to read.
    packageSettings.firstPartOffset = found - program.begin();
    packageSettings.defaultFolder = folder;
    wsprintfA(checkText, "%08lX", (unsigned long)passwordCheckValue(password));
    packageSettings.checkValueText = checkText;
    packageSettings.checkValue = passwordCheckValue(password);
    runState = RunState();
    runState.silentMode = 1;
    runState.overwriteMode = overwriteReplaceAll;
  }
  void TearDown() override {
    // The settings point at partSizes, a member that goes away with the fixture.
    packageSettings = PackageSettings();
    PathVariable[6] = 0;
  }
  std::string destination;
  uint32_t partSizes[1];
};

TEST_F(ProtectedExtraction, TheRightPasswordDeciphersAndExtractsThePart) {
  lstrcpyA(PasswordBuffer, password);
  EXPECT_EQ(runExtraction(0), 0);
  EXPECT_EQ(runState.filesWritten, 1);
  EXPECT_EQ(readFile(destination + "\\" + fileName), content);

  FILETIME written, local;
  HANDLE file = CreateFileA((destination + "\\" + fileName).c_str(), GENERIC_READ, FILE_SHARE_READ, 0,
                            OPEN_EXISTING, 0, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  GetFileTime(file, 0, 0, &written);
  CloseHandle(file);
  // DOS dates hold local time and the file system keeps UTC, so the time is converted before it is
  // compared with the cabinet's fields.
  FileTimeToLocalFileTime(&written, &local);
  WORD date, time;
  FileTimeToDosDateTime(&local, &date, &time);
  EXPECT_EQ(date, (25 << 9) | (3 << 5) | 14);
  EXPECT_EQ(time, (15 << 11) | (9 << 5) | 13);

  // The part file is gone again; the work folder stays for the clean-up.
  EXPECT_NE(WorkFolder[0], 0);
  // WorkFolder ends with a backslash, so the name is appended directly.
  EXPECT_EQ(readFile(std::string(WorkFolder) + "part1.cab"), "<missing>");
  // Removes only an empty folder.
  RemoveDirectoryA(WorkFolder);
}

TEST_F(ProtectedExtraction, AWrongPasswordStopsBeforeAnythingIsMade) {
  // No password, one that differs only in case, and one that lacks the last character.
  for (const char* typed : {"", "swordfish!", "Swordfish"}) {
    SCOPED_TRACE(typed);
    lstrcpyA(PasswordBuffer, typed);
    EXPECT_EQ(runExtraction(0), IDS_WRONG_PASSWORD);
    EXPECT_EQ(runState.runResult, IDS_WRONG_PASSWORD);
    // SetUp ran once for the whole loop, so a work folder made by any of the attempts would show
    // here.
    EXPECT_EQ(WorkFolder[0], 0);
    EXPECT_EQ(readFile(destination + "\\" + fileName), "<missing>");
  }
}

}  // namespace
