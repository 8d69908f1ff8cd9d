// The folder routines on the real platform.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"

namespace {

std::string scratchFolder(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  return std::string(temp) + "sfx-fs-" + name;
}

// Works depth first, because RemoveDirectoryA only removes an empty folder. Results are ignored,
// so a path that does not exist simply leaves nothing to do, which SetUp relies on.
void removeTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Following these two entries would recurse into the same folder again or climb out of the
      // tree being deleted.
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(child);
      else
        DeleteFileA(child.c_str());
    } while (FindNextFileA(search, &found));
    // An open search keeps the folder in use, so it has to end before the folder itself can go.
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

bool isFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the folder bit alone would take a missing path
  // for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A drive letter that the prefix does not map.
std::string missingDrive() {
  DWORD drives = GetLogicalDrives();
  // Bit 0 stands for A, so Y is tested as bit 24; the search runs down to D and gives an empty
  // string when all of those are mapped.
  for (char letter = 'Y'; letter > 'C'; --letter)
    if (!(drives & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
  return "";
}

class FileSystem : public ::testing::Test {
 protected:
  // Must stay declared before file, whose initializer reads it.
  std::string root = scratchFolder("root");
  std::string file = root + "\\file.txt";
  void SetUp() override {
    // Clears what an interrupted run left behind; CreateDirectoryA fails on an existing folder.
    removeTree(root);
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), 0));
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  void TearDown() override { removeTree(root); }
};

TEST_F(FileSystem, PathExists) {
  // A mask of 0 accepts files and folders alike, while attributeFolder turns the plain file away.
  struct Case {
    std::string path;
    uint32_t mask;
    int32_t exists;
  } cases[] = {
      {root, 0, 1},
      {root, attributeFolder, 1},
      {file, 0, 1},
      {file, attributeFolder, 0},
      {root + "\\missing", 0, 0},
      {root + "\\*.txt", 0, 1},  // a directory search: wildcards match
      {root + "\\*.doc", 0, 0},
      {root + "\\", attributeFolder, 0},  // never found with a final backslash
      {"C:\\", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pathExists(c.path.c_str(), c.mask), c.exists) << c.path;
}

TEST_F(FileSystem, CreateFolderPath) {
  // None of the three levels exists yet, so the parents have to be made on the way.
  std::string deep = root + "\\A\\B\\C";
  EXPECT_EQ(createFolderPath(deep.c_str()), 0);
  EXPECT_TRUE(isFolder(deep));
  EXPECT_EQ(createFolderPath(deep.c_str()), 0) << "an existing folder";

  std::string slashes = root + "\\D/E\\F";
  EXPECT_EQ(createFolderPath(slashes.c_str()), 0);
  EXPECT_TRUE(isFolder(root + "\\D\\E\\F"));

  std::string trailing = root + "\\G\\H\\";
  EXPECT_EQ(createFolderPath(trailing.c_str()), 0);
  EXPECT_TRUE(isFolder(root + "\\G\\H"));

  EXPECT_EQ(createFolderPath((file + "\\sub").c_str()), 1) << "below a file";
  EXPECT_EQ(createFolderPath((missingDrive() + "\\X\\Y").c_str()), 1) << "on a missing drive";
}

// The sysfs root refuses new folders even to root; Wine reports that as access denied.
TEST_F(FileSystem, CreateFolderPathRefused) {
  ASSERT_TRUE(isFolder("Z:\\sys"));
  EXPECT_EQ(createFolderPath("Z:\\sys\\sfx-refused"), 7);
  EXPECT_EQ(createFolderPath("Z:\\sys\\sfx-refused\\sub"), 1) << "7 only for the path itself";
  EXPECT_FALSE(isFolder("Z:\\sys\\sfx-refused"));
}

TEST_F(FileSystem, CheckDestinationPath) {
  std::string drive = missingDrive();
  ASSERT_FALSE(drive.empty());
  // A bare drive gives 1 or -1 by whether it is mapped; a longer path gives 2 if something is
  // there, even a file, and otherwise -2, as does empty text.
  struct Case {
    std::string text;
    int32_t answer;
  } cases[] = {
      {"C:", 1},
      {"C:\\", 1},
      {"  c:  ", 1},
      {drive, -1},
      {drive + "\\", -1},
      {root, 2},
      {"\t " + root + " \r\n", 2},
      {file, 2},
      {root + "\\not-yet", -2},
      {drive + "\\Folder", -2},
      {"", -2},
  };
  for (const Case& c : cases) {
    char text[MAX_PATH];
    lstrcpynA(text, c.text.c_str(), sizeof text);
    EXPECT_EQ(checkDestinationPath(text), c.answer) << "[" << c.text << "]";
    EXPECT_EQ(std::string(text), c.text) << "the caller's text is not changed";
  }
}

TEST(PlatformLeadByte, SingleByteCodePage) {
  // Wine's default code page here is 1252: no lead bytes, so a final 0x5C is a backslash.
  ASSERT_EQ(GetACP(), 1252u);
  // In a double-byte code page such as 932, 0x95 0x5C is a single character whose second byte must
  // not be cut off; in 1252 the two bytes are separate characters.
  char text[MAX_PATH] = "C:\\\x95\\";
  removeTrailingBackslash(text);
  EXPECT_STREQ(text, "C:\\\x95");
}

}  // namespace
