// Every result a run can end with is shown as the message of the same id (the stub's entry), so
// each needs a text in the built stub's string table and in the German strings file of examples/.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cabinet/cab_reader.h"
#include "resources/resource_ids.h"

namespace {

const char stubPath[] = "Z:" SFX_STUB_PATH;
const char germanFile[] = "Z:" SFX_SOURCE_DIR "/examples/strings/german.ini";

struct Result {
  const char* name;
  int id;
};

#define RESULT(id) {#id, id}
#define READER_RESULT(code) {"IDS_CABINET_ERROR_BASE + " #code, IDS_CABINET_ERROR_BASE + code}

// The values that reach the exit code; the stop values below zero show no message.
const Result results[] = {
    // startUp, readPackage, parseSettings, the helper library and the command line
    RESULT(IDS_OUT_OF_MEMORY), RESULT(IDS_PROGRAM_FILE_UNREADABLE), RESULT(IDS_NO_PACKAGE),
    RESULT(IDS_BAD_SETTINGS), RESULT(IDS_HELPER_NOT_LOADED), RESULT(IDS_HELPER_ENTRY_MISSING),
    RESULT(IDS_FOLDER_SWITCH_EMPTY), RESULT(IDS_FOLDER_SWITCH_TOO_LONG),
    // readPackage and splitParts: the integrity record does not match
    RESULT(IDS_PACKAGE_DAMAGED),
    // runWizard, runExtraction, splitParts, runAfterExtraction
    RESULT(IDS_WRONG_PASSWORD), RESULT(IDS_PART_COPY_NO_SOURCE), RESULT(IDS_PART_FILE_NOT_CREATED),
    RESULT(IDS_PART_SIZE_MISMATCH), RESULT(IDS_RUN_FAILED),
    // extractCabinetSet and the notification handler
    RESULT(IDS_READER_NOT_CREATED), RESULT(IDS_PART_NOT_CABINET), RESULT(IDS_DISK_FULL),
    RESULT(IDS_NAME_OUTSIDE_DESTINATION), RESULT(IDS_LINK_IN_DESTINATION), RESULT(IDS_NAME_TOO_LONG),
    // the reader's failures, also a file that starts in an earlier part (CabErrorData)
    READER_RESULT(CabErrorOpen), READER_RESULT(CabErrorHeader), READER_RESULT(CabErrorVersion),
    READER_RESULT(CabErrorSeekRead), READER_RESULT(CabErrorAlloc), READER_RESULT(CabErrorMethod),
    READER_RESULT(CabErrorData), READER_RESULT(CabErrorWrite), READER_RESULT(CabErrorReserve),
    READER_RESULT(CabErrorWrongCabinet), READER_RESULT(CabErrorStopped),
};

TEST(ResultTexts, EveryResultHasATableTextAndAGermanText) {
  HMODULE stub = LoadLibraryExA(stubPath, 0, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(stub, nullptr) << stubPath;
  ASSERT_NE(GetFileAttributesA(germanFile), INVALID_FILE_ATTRIBUTES) << germanFile;
  for (const Result& result : results) {
    char table[600] = "", german[600] = "";
    LoadStringA(stub, result.id, table, sizeof table);
    GetPrivateProfileStringA("Messages", std::to_string(result.id).c_str(), "", german, sizeof german,
                             germanFile);
    EXPECT_STRNE(table, "") << result.name << " (" << result.id << ") has no text in the stub";
    EXPECT_STRNE(german, "") << result.name << " (" << result.id << ") has no German text";
    EXPECT_STRNE(german, table) << result.name << " (" << result.id << ") is not translated";
  }
  FreeLibrary(stub);
}

}  // namespace
