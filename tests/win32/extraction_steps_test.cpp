// Steps of the extraction on the real platform: copying the parts out of the program's own file
// (deciphering them on the way), closing an extracted file, and deleting the work folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/extraction.h"
#include "extract/part_splitter.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "platform/file_callbacks.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/work_folder.h"
#include "tests/win32/win32_test_support.h"

namespace {

using win32test::readFile;
using win32test::writeFile;

// The parts are slices of this test program's own file, which splitParts reads.
class SplitPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static char workFolder[pathBufferSize];
    static char temporary[pathBufferSize];
    static char password[passwordBufferSize];
    WorkFolder = workFolder;
    password[0] = 0;  // no password unless a test types one
    PasswordBuffer = password;
    GetTempPathA(sizeof temporary, temporary);
    temporary[lstrlenA(temporary) - 1] = 0;
    PathVariable[6] = temporary;
    char self[MAX_PATH];
    ownProgramPath(self, sizeof self);
    program = readFile(self);
    runState = RunState();
  }
  void TearDown() override {
    deleteTree(WorkFolder);
    PathVariable[6] = 0;
    packageSettings.PartSizeTable = 0;
    packageSettings.partCount = 0;
    packageSettings.partsChecksum = PartsChecksum();
  }
  int32_t split(uint32_t offset, std::vector<uint32_t> sizes) {
    partSizes = sizes;
    packageSettings.PartSizeTable = partSizes.data();
    packageSettings.partCount = sizes.size();
    packageSettings.firstPartOffset = offset;
    packageSettings.totalPartSize = 0;
    for (uint32_t s : sizes) packageSettings.totalPartSize += s;
    return splitParts(0);
  }
  std::string part(uint32_t k) {
    char path[pathBufferSize];
    partFilePath(k, path);
    return readFile(path);
  }
  std::string program;
  std::vector<uint32_t> partSizes;
};

// Another run's work folder is never taken. A temporary name is numbered from the clock (in
// milliseconds) and made unique among files only, so the folders of the names of a moment ahead
// are made beforehand, as other runs started at that moment would have made them.
TEST_F(SplitPartsTest, AnExistingWorkFolderIsNeverShared) {
  char folder[pathBufferSize];
  wsprintfA(folder, "%s\\sfx-busy-temp", PathVariable[6]);
  CreateDirectoryA(folder, 0);
  PathVariable[6] = folder;
  std::vector<std::string> taken;
  const DWORD ahead = 1000, span = 200;
  DWORD start = GetTickCount() + ahead;
  for (DWORD n = 0; n < span; ++n) {
    char name[pathBufferSize];
    wsprintfA(name, "%s\\%s%x~tmp", folder, workFolderMarker, (unsigned)((start + n) & 0xFFFF));
    if (CreateDirectoryA(name, 0)) taken.push_back(name);
  }
  ASSERT_LT(GetTickCount(), start + span / 2) << "making the folders took too long";
  while (GetTickCount() < start) Sleep(1);
  ASSERT_EQ(split(100, {10}), 0);
  std::string made = WorkFolder;
  for (const std::string& other : taken) {
    EXPECT_NE(made, other + "\\");
    RemoveDirectoryA(other.c_str());
  }
  EXPECT_EQ(part(1), program.substr(100, 10));
  deleteTree(WorkFolder);
  WorkFolder[0] = 0;
  RemoveDirectoryA(folder);
}

// Without a temporary name there is no work folder: nothing goes elsewhere instead.
TEST_F(SplitPartsTest, NoWorkFolderWithoutATemporaryName) {
  PathVariable[6] = const_cast<char*>("C:\\sfx-no-such-folder\\below");
  EXPECT_EQ(split(100, {10}), IDS_PART_FILE_NOT_CREATED);
  EXPECT_EQ(WorkFolder[0], 0);
}

TEST_F(SplitPartsTest, EachPartFileHoldsItsSliceOfTheProgram) {
  ASSERT_GT(program.size(), 3 * partChunkSize);
  std::vector<uint32_t> sizes = {1000, 0, partChunkSize, partChunkSize + 1, 7};
  ASSERT_EQ(split(100, sizes), 0);
  EXPECT_EQ(runState.splitFailed, 0);
  EXPECT_TRUE(isWorkFolderPath(WorkFolder));
  EXPECT_EQ(WorkFolder[lstrlenA(WorkFolder) - 1], '\\');
  uint32_t offset = 100;
  for (uint32_t k = 1; k <= sizes.size(); ++k) {
    EXPECT_TRUE(part(k) == program.substr(offset, sizes[k - 1])) << "part " << k;
    offset += sizes[k - 1];
  }
}

// The CRC is taken over every part as stored, beside the copy.
TEST_F(SplitPartsTest, ThePartsMustMatchTheCrcOfTheIntegrityRecord) {
  std::vector<uint32_t> sizes = {partChunkSize + 1, 0, 3 * partChunkSize / 2};
  uint32_t total = sizes[0] + sizes[1] + sizes[2];
  ASSERT_GT(program.size(), 100 + total);
  uint32_t crc = ~crc32(reinterpret_cast<const uint8_t*>(program.data()) + 100, total, crcRegisterStart);
  struct Case {
    PartsChecksum checksum;
    int32_t result;
  } cases[] = {
      {{1, crc}, 0},
      {{1, crc ^ 0x80000000u}, IDS_PACKAGE_DAMAGED},
      {{0, crc ^ 1}, 0},  // no integrity record
  };
  for (const Case& c : cases) {
    packageSettings.partsChecksum = c.checksum;
    EXPECT_EQ(split(100, sizes), c.result) << c.checksum.present << " " << c.checksum.crc;
    EXPECT_EQ(runState.splitFailed, 0);
    EXPECT_TRUE(part(3) == program.substr(100 + sizes[0] + sizes[1], sizes[2]));
    deleteTree(WorkFolder);
  }
}

TEST_F(SplitPartsTest, AProgramFileEndingInsideAPartFailsWith2) {
  uint32_t start = program.size() - 5000;
  ASSERT_EQ(split(start, {3000, 4000, 10}), IDS_PART_SIZE_MISMATCH);
  EXPECT_EQ(runState.splitFailed, 1);
  EXPECT_TRUE(part(1) == program.substr(start, 3000));
  EXPECT_TRUE(part(2) == program.substr(start + 3000));  // what could be read
  EXPECT_EQ(part(3), "<missing>");
}

TEST_F(SplitPartsTest, ACancelStopsTheCopy) {
  runState.cancelRequested = 1;
  ASSERT_EQ(split(0, {10}), IDS_PART_SIZE_MISMATCH);
  EXPECT_EQ(part(1), "");
}

LRESULT CALLBACK stopOnAppMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) runState.cancelRequested = 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A stop confirmed during the last chunk (in the drain after it) ends the copy as a stop, which
// the run reports as such: the CRC, which the stop may have cut short, counts for nothing then.
TEST_F(SplitPartsTest, AStopDuringTheLastChunkIsNoDamage) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = stopOnAppMessage;
  windowClass.hInstance = GetModuleHandleA(0);
  windowClass.lpszClassName = "sfx-stop-test";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("sfx-stop-test", "", 0, 0, 0, 0, 0, 0, 0, GetModuleHandleA(0), 0);
  ASSERT_TRUE(window);
  PostMessageA(window, WM_APP, 0, 0);
  packageSettings.partsChecksum = {1, 0x12345678};  // not the parts' CRC
  EXPECT_EQ(split(100, {10}), 0);
  EXPECT_EQ(runState.cancelRequested, 1);
  EXPECT_EQ(runState.splitFailed, 0);
  EXPECT_TRUE(part(1) == program.substr(100, 10));
  DestroyWindow(window);
}

// With a password the part files hold the parts deciphered: the key position runs on across the
// chunks of a part (a key of 7 bytes does not divide the chunk) and restarts with the next part.
// The CRC is that of the parts as stored.
TEST_F(SplitPartsTest, ProtectedPartsAreDecipheredWhileTheyAreCopied) {
  lstrcpyA(PasswordBuffer, "seven77");
  uint8_t key[7];
  deriveCipherKey(PasswordBuffer, 7, key);
  std::vector<uint32_t> sizes = {partChunkSize + 5, 0, 9};
  uint32_t total = sizes[0] + sizes[1] + sizes[2];
  ASSERT_GT(program.size(), 100 + total);
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(program.data()) + 100;
  packageSettings.partsChecksum = {1, ~crc32(stored, total, crcRegisterStart)};
  ASSERT_EQ(split(100, sizes), 0);
  uint32_t offset = 0;
  for (uint32_t k = 1; k <= sizes.size(); ++k) {
    std::string plain = part(k);
    ASSERT_EQ(plain.size(), sizes[k - 1]) << "part " << k;
    for (uint32_t i = 0; i < plain.size(); ++i)
      ASSERT_EQ(static_cast<uint8_t>(plain[i]), decodeCipherByte(stored[offset + i], key[i % 7])) << "part " << k << " byte " << i;
    offset += sizes[k - 1];
  }
}

// A file whose writes were held and failed by the time of its close is refused there, which
// fails the copy with the write error as a failed write does, and stays named for its discard; a
// sound one is kept.
TEST(CloseNotification, AFileWhoseHeldWritesFailedIsRefusedAndDiscarded) {
  static char destination[pathBufferSize], root[1];
  GetTempPathA(sizeof destination, destination);
  lstrcatA(destination, "sfx-close-notification\\");
  CreateDirectoryA(destination, 0);
  DestinationFolder = destination;
  destinationRoot = root;
  runState = RunState();
  runState.overwriteMode = overwriteReplaceAll;
  char name[] = "held.bin";
  std::string path = std::string(destination) + name;
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    ReaderNotification record = {};
    record.fileName = name;
    record.size = 5;
    record.attributes = FILE_ATTRIBUTE_ARCHIVE;
    intptr_t target = handleNotification(NotifyCopyFile, &record);
    ASSERT_NE(target, -1);
    ASSERT_NE(target, 0);
    record.handle = fails ? fileOpen(&path[0], openReadOnly, 0) : target;
    EXPECT_EQ(fileWriteBehind(record.handle, "bytes", 5), 5u);
    EXPECT_EQ(handleNotification(NotifyCloseFile, &record), fails ? 0 : 1);
    if (fails) {
      fileClose(target);
      discardUnfinishedTarget();
    }
    EXPECT_EQ(readFile(path), fails ? "<missing>" : "bytes");
  }
  DeleteFileA(path.c_str());
  RemoveDirectoryA(destination);
  runState = RunState();
}

TEST(DeleteTree, RemovesAWorkFolderDepthFirstButNothingWithoutTheMarker) {
  char temporary[MAX_PATH];
  GetTempPathA(sizeof temporary, temporary);
  std::string root = std::string(temporary) + "SX~test~tmp\\";
  CreateDirectoryA(root.c_str(), 0);
  CreateDirectoryA((root + "a").c_str(), 0);
  CreateDirectoryA((root + "a\\b").c_str(), 0);
  ASSERT_TRUE(writeFile(root + "a\\b\\deep.txt", "x"));
  ASSERT_TRUE(writeFile(root + ".dotfile", "x"));
  ASSERT_TRUE(writeFile(root + "top.txt", "x"));
  deleteTree(root.c_str());
  EXPECT_EQ(GetFileAttributesA(root.c_str()), INVALID_FILE_ATTRIBUTES);

  // A sub-folder whose name begins with a full stop stays, and so does its parent.
  CreateDirectoryA(root.c_str(), 0);
  CreateDirectoryA((root + ".keep").c_str(), 0);
  ASSERT_TRUE(writeFile(root + "top.txt", "x"));
  deleteTree(root.c_str());
  EXPECT_NE(GetFileAttributesA((root + ".keep").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA((root + "top.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveDirectoryA((root + ".keep").c_str());
  RemoveDirectoryA(root.c_str());

  // Without the marker nothing is touched.
  std::string other = std::string(temporary) + "not-a-work-folder\\";
  CreateDirectoryA(other.c_str(), 0);
  ASSERT_TRUE(writeFile(other + "keep.txt", "x"));
  deleteTree(other.c_str());
  EXPECT_EQ(readFile(other + "keep.txt"), "x");
  DeleteFileA((other + "keep.txt").c_str());
  RemoveDirectoryA(other.c_str());
}

// Where the platform cannot schedule a deletion, every path gets an entry of its own in the list.
TEST(RestartList, EachPathAddsAnEntryWithTheSameKey) {
  char windows[MAX_PATH], temporary[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  GetTempPathA(sizeof temporary, temporary);
  std::string first = std::string(temporary) + "sfx-restart-1.txt";
  std::string second = std::string(temporary) + "sfx-restart-2.txt";
  ASSERT_TRUE(writeFile(first, "1"));
  ASSERT_TRUE(writeFile(second, "2"));
  WritePrivateProfileSectionA(restartSection, "", restartFile);  // start from an empty list

  addToRestartList(first.c_str());
  addToRestartList(second.c_str());
  char section[4096];
  DWORD used = GetPrivateProfileSectionA(restartSection, section, sizeof section, restartFile);
  std::string entries(section, used);
  char shortFirst[MAX_PATH], shortSecond[MAX_PATH];
  GetShortPathNameA(first.c_str(), shortFirst, sizeof shortFirst);
  GetShortPathNameA(second.c_str(), shortSecond, sizeof shortSecond);
  EXPECT_EQ(entries, std::string("NUL=") + shortFirst + '\0' + "NUL=" + shortSecond + '\0');

  WritePrivateProfileSectionA(restartSection, "", restartFile);
  DeleteFileA(first.c_str());
  DeleteFileA(second.c_str());
}

// While the session ends, what cannot be deleted now is scheduled for the next restart.
TEST(DeleteTree, SchedulesWhatIsInUseWhileTheSessionEnds) {
  char temporary[MAX_PATH];
  GetTempPathA(sizeof temporary, temporary);
  std::string root = std::string(temporary) + "SX~busy~tmp\\";
  CreateDirectoryA(root.c_str(), 0);
  // A name of this run only: the scheduled operations of earlier runs stay in the registry.
  std::string name = "busy" + std::to_string(GetTickCount()) + ".txt";
  std::string busy = root + name;
  ASSERT_TRUE(writeFile(busy, "in use"));
  HANDLE held = CreateFileA(busy.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);  // no sharing
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  runState.endingSession = 1;
  deleteTree(root.c_str());
  runState.endingSession = 0;
  CloseHandle(held);

  bool scheduled = false;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_READ, &key) == ERROR_SUCCESS) {
    char pending[8192];
    DWORD size = sizeof pending;
    if (RegQueryValueExA(key, "PendingFileRenameOperations", 0, 0, (BYTE*)pending, &size) == ERROR_SUCCESS)
      scheduled = std::string(pending, size).find(name) != std::string::npos;
    RegCloseKey(key);
  }
  EXPECT_TRUE(scheduled);
  DeleteFileA(busy.c_str());
  RemoveDirectoryA(root.c_str());
}

}  // namespace
