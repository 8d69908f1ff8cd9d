// The file callbacks on the real platform: the open-flag table, the drive fix-up, the error box
// of a failed open with the platform's error text, and writing behind on the writer thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_callbacks.h"
#include "platform/system_error.h"
#include "tests/win32/win32_test_support.h"

namespace {

using win32test::readFile;
using win32test::writeFile;

std::string scratchPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + "sfx-callbacks-" + name;
}

DWORD fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0xFFFFFFFF;
  return data.nFileSizeLow;
}

TEST(FileOpen, FlagTable) {
  struct Case {
    int32_t flags;
    bool existsBefore;
    bool opens;
    DWORD sizeAfter;  // 0xFFFFFFFF: the file does not exist
  } cases[] = {
      {openReadOnly, true, true, 5},
      {openWriteOnly, true, true, 0},
      {openBinary, false, true, 0},                                  // created when missing
      {openBinary, true, true, 5},                                   // kept as it is
      {openCreate | openWriteOnly, true, true, 0},                   // emptied
      {openBinary | openCreate | openWriteOnly, true, true, 0},
      {openReadWrite | openTruncate, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::string path = scratchPath("table");
    DeleteFileA(path.c_str());
    if (c.existsBefore) {
      ASSERT_TRUE(writeFile(path, "12345"));
    }
    intptr_t handle = fileOpen(&path[0], c.flags, 0);
    EXPECT_EQ(handle != -1, c.opens);
    if (handle != -1) {
      EXPECT_EQ(fileSize(path), c.sizeAfter);
      EXPECT_EQ(fileClose(handle), 0);
    }
    DeleteFileA(path.c_str());
  }
}

TEST(FileOpen, ReadWriteAndSeekThroughOneHandle) {
  std::string path = scratchPath("rw");
  DeleteFileA(path.c_str());
  intptr_t handle = fileOpen(&path[0], openBinary | openCreate | openReadWrite, 0);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(fileWrite(handle, "abcdef", 6), 6u);
  EXPECT_EQ(fileSeek(handle, -4, 2), 2);
  char got[8] = {};
  EXPECT_EQ(fileRead(handle, got, sizeof got), 4u);
  EXPECT_STREQ(got, "cdef");
  EXPECT_EQ(fileSeek(handle, 1, 0), 1);
  EXPECT_EQ(fileSeek(handle, 2, 1), 3);
  EXPECT_EQ(fileRead(handle, got, 8), 3u);
  EXPECT_EQ(fileClose(handle), 0);
  DeleteFileA(path.c_str());
}

TEST(FileOpen, DriveFollowedByTwoBackslashesOpensTheSameFile) {
  std::string path = scratchPath("drive");
  ASSERT_TRUE(writeFile(path, "xyz"));
  ASSERT_EQ(path[1], ':');
  std::string doubled = path.substr(0, 3) + "\\" + path.substr(3);
  intptr_t handle = fileOpen(&doubled[0], openReadOnly, 0);
  ASSERT_NE(handle, -1);
  EXPECT_STREQ(doubled.c_str(), path.c_str());  // the caller's text is mended in place
  char got[4] = {};
  EXPECT_EQ(fileRead(handle, got, 3), 3u);
  EXPECT_STREQ(got, "xyz");
  fileClose(handle);
  DeleteFileA(path.c_str());
}

// Bytes that differ from block to block, so that a block written twice, late or not at all shows.
std::vector<uint8_t> pattern(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
  return bytes;
}

// Writes the bytes through fileWriteBehind in pieces the size of a reader's data block, which
// do not divide the buffer; answers how many pieces were refused.
uint32_t writeInPieces(intptr_t handle, const std::vector<uint8_t>& bytes) {
  const uint32_t pieceSize = 32000;
  uint32_t refused = 0;
  for (uint32_t at = 0; at < bytes.size(); at += pieceSize) {
    uint32_t piece = bytes.size() - at < pieceSize ? bytes.size() - at : pieceSize;
    if (fileWriteBehind(handle, &bytes[at], piece) != piece) ++refused;
  }
  return refused;
}

// The writer thread serves file after file; without it every write is made on the caller's
// thread. Either way the file holds every byte in order, whether it is closed with writes still
// in flight or flushed first, and a flushed file sees no write after its flush: the date set on
// its handle then stays.
TEST(FileWriteBehind, EveryByteArrivesInOrderAndNothingAfterTheFlush) {
  struct Case {
    bool writerThread;
    uint32_t size;
    bool flushFirst;
  } cases[] = {
      {true, 1, false},
      {true, writeBehindSize - 1, true},
      {true, writeBehindSize, false},
      {true, writeBehindSize + 1, true},
      {true, 3 * writeBehindSize + 12345, false},
      {true, 3 * writeBehindSize + 12345, true},
      {false, 2 * writeBehindSize + 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "thread " << c.writerThread << ", " << c.size << " bytes");
    if (c.writerThread) fileStartWriter();
    std::string path = scratchPath("behind");
    intptr_t handle = fileOpen(&path[0], openBinary | openCreate | openWriteOnly, 0);
    ASSERT_NE(handle, -1);
    std::vector<uint8_t> bytes = pattern(c.size);
    EXPECT_EQ(writeInPieces(handle, bytes), 0u);
    FILETIME date = {0x256D4000, 0x01BF53EB};  // 2000-01-01
    if (c.flushFirst) {
      EXPECT_EQ(fileFlush(handle), 0);
      SetFileTime(reinterpret_cast<HANDLE>(handle), 0, 0, &date);
    }
    EXPECT_EQ(fileClose(handle), 0);
    if (c.writerThread) fileStopWriter();
    EXPECT_TRUE(readFile(path) == std::string(bytes.begin(), bytes.end()));
    if (c.flushFirst) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
      EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &date), 0);
    }
    DeleteFileA(path.c_str());
  }
}

// A write that fails on the writer thread, or at the flush, is reported by a later write or by
// the flush and the close; the next file starts clean.
TEST(FileWriteBehind, AFailedWriteIsReportedAndTheNextFileStartsClean) {
  struct Case {
    bool writerThread;
    uint32_t size;
    bool refusedBeforeClose;  // the failure shows in a write's answer already
  } cases[] = {
      {true, 100, false},
      {true, writeBehindSize, false},
      {true, 3 * writeBehindSize, true},
      {false, 3 * writeBehindSize, true},
  };
  std::string path = scratchPath("behind-failed");
  ASSERT_TRUE(writeFile(path, "kept"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "thread " << c.writerThread << ", " << c.size << " bytes");
    if (c.writerThread) fileStartWriter();
    intptr_t readOnly = fileOpen(&path[0], openReadOnly, 0);
    ASSERT_NE(readOnly, -1);
    EXPECT_EQ(writeInPieces(readOnly, pattern(c.size)) != 0, c.refusedBeforeClose);
    EXPECT_EQ(fileClose(readOnly), -1);
    EXPECT_EQ(readFile(path), "kept");

    std::string next = scratchPath("behind-next");
    intptr_t handle = fileOpen(&next[0], openBinary | openCreate | openWriteOnly, 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(fileWriteBehind(handle, "fresh", 5), 5u);
    EXPECT_EQ(fileClose(handle), 0);
    if (c.writerThread) fileStopWriter();
    EXPECT_EQ(readFile(next), "fresh");
    DeleteFileA(next.c_str());
  }
  DeleteFileA(path.c_str());
}

struct BoxWatch {
  std::string caption;
  std::string text;
  bool found = false;
};

BOOL CALLBACK readStatic(HWND child, LPARAM param) {
  char className[16], text[512];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0)
    reinterpret_cast<BoxWatch*>(param)->text += text;
  return TRUE;
}

// Finds the message box with the expected caption, reads it and presses OK.
DWORD WINAPI answerBox(void* param) {
  BoxWatch* watch = static_cast<BoxWatch*>(param);
  for (int i = 0; i < 200 && !watch->found; ++i) {
    HWND box = FindWindowA("#32770", watch->caption.c_str());
    if (box) {
      EnumChildWindows(box, readStatic, reinterpret_cast<LPARAM>(watch));
      watch->found = true;
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    Sleep(50);
  }
  return 0;
}

TEST(FileOpen, MissingFileFailsWithTheErrorTextAndThePathAsCaption) {
  std::string path = scratchPath("missing\\nothing.bin");
  BoxWatch watch;
  watch.caption = path;
  HANDLE watcher = CreateThread(0, 0, answerBox, &watch, 0, 0);
  intptr_t handle = fileOpen(&path[0], openReadOnly, 0);
  WaitForSingleObject(watcher, 15000);
  CloseHandle(watcher);
  EXPECT_EQ(handle, -1);
  ASSERT_TRUE(watch.found);

  char expected[256];
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                 ERROR_PATH_NOT_FOUND, 0, expected, sizeof expected, 0);
  std::string trimmed = expected;
  while (!trimmed.empty() && isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
  EXPECT_EQ(watch.text, trimmed);
}

TEST(SystemErrorText, WithoutTrailingLineBreak) {
  char raw[255];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, 0, ERROR_FILE_NOT_FOUND, 0, raw,
                           sizeof raw, 0);
  ASSERT_GT(n, 2u);
  ASSERT_TRUE(raw[n - 1] == '\n' || raw[n - 1] == ' ') << "the platform's text ends in space";
  std::string expected(raw, n);
  expected.erase(expected.find_last_not_of(" \t\r\n") + 1);
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(std::string(systemErrorText()), expected);
  SetLastError(0x20001234);  // no system text: the previous one stays
  EXPECT_EQ(std::string(systemErrorText()), expected);
}

}  // namespace
