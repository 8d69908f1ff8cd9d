// The embedded files on the real platform: unpacking a payload through the LZ functions, the
// helper library (the sample of examples/helper) with its entries, the strings file and the
// information text. Each test has a temporary folder of its own, which must be empty at its end.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/settings_block.h"
#include "resources/resource_ids.h"
#include "startup/embedded_files.h"
#include "startup/path_variables.h"
#include "startup/texts.h"
#include "tests/lz_test_inputs.h"
#include "tests/win32/win32_test_support.h"

namespace {

using lztest::Bytes;

// Copies the characters without a terminating zero, so a payload made here has exactly the length
// of its text.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lists plain files only; skipping directories also drops "." and "..". A folder that can't be
// searched gives an empty list too, so an empty result doesn't prove that the folder exists. Names
// come in the file system's order, which doesn't matter to the callers here, as they expect one
// name at most.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

// Gives each test a folder, a log and clean global state. The loaders keep their results in
// globals, so TearDown has to release them even when a test stops early at a failed assertion.
class EmbeddedFiles : public ::testing::Test {
 protected:
  std::string temporary;  // path variable 6 of these tests
  std::string log;        // the sample helper's log

  // The process id keeps test programs running at the same time apart. Tests within one process
  // reuse the same name, which works because TearDown removes the folder.
  void SetUp() override { useTemporaryFolder("sfx-embedded-" + std::to_string(GetCurrentProcessId())); }
  // Releasing comes first, since the library and strings files lie in the folder until then and
  // would fail the check for emptiness. The log goes after the unload, because the finish entry
  // may still write to it.
  void TearDown() override {
    unloadHelperLibrary();
    releaseStringsFile();
    releaseInfoText();
    EXPECT_EQ(filesIn(temporary), std::vector<std::string>()) << "left in the temporary folder";
    // Succeeds only on an empty folder, so files reported as left over stay there to be looked at.
    RemoveDirectoryA(temporary.c_str());
    // The variable points into this fixture's string and would dangle once the fixture is
    // destroyed.
    PathVariable[temporaryFolderVariable] = 0;
    DeleteFileA(log.c_str());
    for (const char* name : {"SFX_HELPER_LOG", "SFX_HELPER_VETO", "SFX_HELPER_SKIP", "SFX_HELPER_STOP"})
      SetEnvironmentVariableA(name, 0);
  }

  // A fresh folder below the platform's temporary folder becomes path variable 6.
  void useTemporaryFolder(const std::string& name) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    // GetTempPathA returns a path that ends in a backslash, so the name is appended directly.
    temporary = std::string(base) + name;
    CreateDirectoryA(temporary.c_str(), 0);
    // The pointer goes to the string's own buffer: temporary must not be changed or reassigned
    // while the variable is in use.
    PathVariable[temporaryFolderVariable] = &temporary[0];
    // The log lies beside the folder, not in it, so it doesn't count as a file left behind.
    log = temporary + ".log";
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("SFX_HELPER_LOG", log.c_str());
  }

  // Gives "<missing>" when there is no log, which is how the tests tell that no entry was called.
  std::string logged() { return win32test::readFile(log); }
};

// A function that returns a value can't use ASSERT, so an unreadable library is recorded as a
// failure and the load is still tried.
int32_t loadLibraryFile(const char* path, bool compressed) {
  Bytes library = lztest::fileBytes(path);
  EXPECT_FALSE(library.empty()) << path;
  if (compressed) library = lztest::compress(library);
  return loadHelperLibrary(library.data(), (uint32_t)library.size());
}

// The result is the size after expansion, not the payload's size, and a plain payload passes
// through unchanged. A negative result means failure, which keeps it distinct from the 0 of an
// empty file.
TEST_F(EmbeddedFiles, ExpandsCompressedAndPlainPayloadsIntoTheTarget) {
  Bytes text = lztest::fileBytes(SFX_SOURCE_DIR "/examples/strings/german.ini");
  struct Case {
    const char* name;
    Bytes payload;
    Bytes expanded;
  } cases[] = {
      {"compressed", lztest::compress(text), text},
      {"plain", text, text},
      {"empty, plain", {}, {}},
      {"empty, compressed", lztest::compress({}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = temporary + "\\target.txt";
    EXPECT_EQ(expandEmbeddedFile(&target[0], c.payload.data(), (uint32_t)c.payload.size()),
              (int32_t)c.expanded.size());
    EXPECT_TRUE(win32test::readFile(target) == std::string(c.expanded.begin(), c.expanded.end()));
    EXPECT_EQ(filesIn(temporary), std::vector<std::string>{"target.txt"});  // no compressed copy left
    // The next case starts without a target, so it can't pass on the previous one's content.
    DeleteFileA(target.c_str());
  }
  std::string unreachable = temporary + "\\missing-folder\\target.txt";
  Bytes payload = lztest::compress(text);
  EXPECT_LT(expandEmbeddedFile(&unreachable[0], payload.data(), (uint32_t)payload.size()), 0);
}

// The library goes to a unique file of its own, loaded by its full path and deleted when it is
// unloaded; its finish entry comes last.
TEST_F(EmbeddedFiles, HelperLibraryLoadsFromAUniqueFileAndItsEntriesAnswer) {
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    ASSERT_EQ(loadLibraryFile(SFX_SAMPLE_HELPER_PATH, compressed), 0);
    // Copied as a string because the path is needed after unloading, to check that the file is
    // gone.
    std::string path = helperLibrary.path;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(path.rfind(temporary + "\\" + helperLibraryPrefix, 0), 0u) << path;
    char loaded[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(helperLibrary.module, loaded, sizeof loaded), 0u);
    EXPECT_EQ(lstrcmpiA(loaded, path.c_str()), 0) << loaded;

    ASSERT_EQ(bindHelperEntries(helperEntryStart | helperEntryFile | helperEntryFinish), 0);
    EXPECT_EQ(callHelperStart(), 0);
    // The helper is already loaded and bound when this is set, so the second start shows that it
    // reads the variable at each call.
    SetEnvironmentVariableA("SFX_HELPER_VETO", "1");
    EXPECT_EQ(callHelperStart(), helperVetoedRun);
    // a.txt matches "*.TXT" regardless of case, and b.dat matches neither pattern. stop.txt
    // matches both, so its answer shows that stopping wins over skipping.
    SetEnvironmentVariableA("SFX_HELPER_SKIP", "*.TXT");
    SetEnvironmentVariableA("SFX_HELPER_STOP", "stop*");
    EXPECT_EQ(callHelperFile("C:\\out\\a.txt"), SFXHELPER_SKIP);
    EXPECT_EQ(callHelperFile("C:\\out\\b.dat"), SFXHELPER_WRITE);
    EXPECT_EQ(callHelperFile("C:\\out\\stop.txt"), SFXHELPER_STOP);
    EXPECT_EQ(unloadHelperLibrary(), 0);
    EXPECT_EQ(unloadHelperLibrary(), 0);  // nothing left: no second finish
    EXPECT_EQ(helperLibrary.module, nullptr);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // The vetoed start is logged like the first, and finish follows once, despite the veto, the
    // stop and the second unload.
    EXPECT_EQ(logged(), "start\r\nstart\r\nfile C:\\out\\a.txt\r\nfile C:\\out\\b.dat\r\n"
                        "file C:\\out\\stop.txt\r\nfinish\r\n");
    // Without this, the plain round would find the first round's lines in the log and its first
    // start would be vetoed.
    DeleteFileA(log.c_str());
    for (const char* name : {"SFX_HELPER_VETO", "SFX_HELPER_SKIP", "SFX_HELPER_STOP"}) SetEnvironmentVariableA(name, 0);
  }
}

TEST_F(EmbeddedFiles, WithoutALibraryOrEntryNothingIsCalled) {
  // Nothing bound: the run goes on and every file is written.
  EXPECT_EQ(callHelperStart(), 0);
  EXPECT_EQ(callHelperFile("C:\\a.txt"), SFXHELPER_WRITE);
  // With no library loaded, even a request for no entries (0) fails. Once one is loaded, the same
  // request succeeds below.
  for (int32_t bits : {0, 1, 7}) EXPECT_EQ(bindHelperEntries(bits), IDS_HELPER_ENTRY_MISSING) << bits;

  ASSERT_EQ(loadLibraryFile(SFX_SAMPLE_HELPER_PATH, true), 0);
  EXPECT_EQ(bindHelperEntries(0), 0);
  EXPECT_EQ(callHelperStart(), 0);
  EXPECT_EQ(callHelperFile("C:\\a.txt"), SFXHELPER_WRITE);
  unloadHelperLibrary();
  EXPECT_EQ(logged(), "<missing>");  // no entry was called, not even finish

  // A library without the file entry: asked for file and finish, neither is bound.
  ASSERT_EQ(loadLibraryFile(SFX_HELPER_WITHOUT_FILE_ENTRY_PATH, true), 0);
  // Binding is all or nothing: finish exists in this library but stays null because file is
  // missing, so unloading calls nothing.
  EXPECT_EQ(bindHelperEntries(helperEntryFile | helperEntryFinish), IDS_HELPER_ENTRY_MISSING);
  EXPECT_EQ(helperLibrary.finish, nullptr);
  unloadHelperLibrary();
  EXPECT_EQ(logged(), "<missing>");
  ASSERT_EQ(loadLibraryFile(SFX_HELPER_WITHOUT_FILE_ENTRY_PATH, true), 0);
  // The same library binds when the missing entry isn't asked for. Start is bound but not called,
  // and unloading still calls finish.
  EXPECT_EQ(bindHelperEntries(helperEntryStart | helperEntryFinish), 0);
  unloadHelperLibrary();
  EXPECT_EQ(logged(), "finish\r\n");
}

TEST_F(EmbeddedFiles, AHelperThatIsEmptyOrNoLibraryIsNotLoaded) {
  // Covers no bytes at all, a compressed file that expands to nothing, plain text, and the
  // two-byte signature of an executable with nothing after it.
  const Bytes payloads[] = {{}, lztest::compress({}), bytesOf("not a library"), lztest::compress(bytesOf("MZ"))};
  for (const Bytes& payload : payloads) {
    EXPECT_EQ(loadHelperLibrary(payload.data(), (uint32_t)payload.size()), IDS_HELPER_NOT_LOADED);
    EXPECT_EQ(helperLibrary.path, nullptr);
    EXPECT_EQ(filesIn(temporary), std::vector<std::string>());  // deleted at once
  }
}

TEST_F(EmbeddedFiles, StringsFileLivesInATemporaryFileUntilReleased) {
  Bytes german = lztest::fileBytes(SFX_SOURCE_DIR "/examples/strings/german.ini");
  Bytes payload = lztest::compress(german);
  ASSERT_EQ(loadStringsFile(payload.data(), (uint32_t)payload.size()), 0);
  ASSERT_NE(StringsFile, nullptr);
  // Copied before the release sets StringsFile to null; the last check needs the path.
  std::string path = StringsFile;
  EXPECT_EQ(path.rfind(temporary + "\\" + stringsFilePrefix, 0), 0u) << path;
  EXPECT_TRUE(win32test::readFile(path) == std::string(german.begin(), german.end()));
  char caption[50];
  // Looking up a caption shows that the text functions read from the unpacked file, beyond its
  // bytes being right.
  EXPECT_GT(lookupText(sectionCaptions, 1, caption, sizeof caption), 0u);
  EXPECT_STREQ(caption, "Setup fehlgeschlagen");
  releaseStringsFile();
  EXPECT_EQ(StringsFile, nullptr);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(EmbeddedFiles, InformationTextIsReadIntoMemory) {
  std::string rtf = "{\\rtf1\\ansi Read me first.\\par}";
  struct Case {
    const char* name;
    Bytes payload;
    std::string text;
  } cases[] = {
      {"compressed", lztest::compress(bytesOf(rtf)), rtf},
      {"plain", bytesOf("plain text"), "plain text"},
      {"expands to nothing", lztest::compress({}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(loadInfoText(c.payload.data(), (uint32_t)c.payload.size()), 0);
    ASSERT_NE(infoText, nullptr);  // present, also when empty
    // The payloads carry no terminating zero, yet this constructor reads up to one, so the loader
    // has to add it.
    EXPECT_EQ(std::string(infoText), c.text);
    EXPECT_EQ(filesIn(temporary), std::vector<std::string>());
  }
}

// The platform's LZ functions take paths of at most 127 characters: in a temporary folder deeper
// than that nothing can be unpacked, and nothing is left behind.
class DeepTemporaryFolder : public EmbeddedFiles {
 protected:
  void SetUp() override {
    // The 120 letters and the fixed prefix come to 138 characters before the process id and the
    // base path are added, so the limit is passed wherever the platform's temporary folder lies.
    // The inherited TearDown then checks that nothing remains.
    useTemporaryFolder("sfx-embedded-deep-" + std::to_string(GetCurrentProcessId()) + std::string(120, 'd'));
  }
};

TEST_F(DeepTemporaryFolder, EachLoaderFailsAndLeavesNothing) {
  Bytes payload = lztest::compress(bytesOf("text"));
  std::string target = temporary + "\\target.txt";
  EXPECT_LT(expandEmbeddedFile(&target[0], payload.data(), (uint32_t)payload.size()), 0);
  // Removes whatever the failed call may have left at the target, which the test itself named; the
  // result is ignored because there may be no file.
  DeleteFileA(target.c_str());
  EXPECT_EQ(loadInfoText(payload.data(), (uint32_t)payload.size()), -1);
  EXPECT_EQ(infoText, nullptr);
  EXPECT_EQ(loadLibraryFile(SFX_SAMPLE_HELPER_PATH, true), IDS_HELPER_NOT_LOADED);
}

}  // namespace
