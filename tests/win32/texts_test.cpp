// Texts, message boxes and dialog localisation on the real platform, against the German strings
// file of examples/ and the stub's own string table.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"

namespace {

const char germanFile[] = "Z:" SFX_SOURCE_DIR "/examples/strings/german.ini";
// The literal is split after \xE4 because a hex escape takes in all hex digits that follow, and
// the d of "digt" is one. The r after \xFC is not, so no split is needed there.
const char german14[] =
    "Dieses Paket ist besch\xE4" "digt oder nicht f\xFCr dieses Programm erstellt. Laden Sie es "
    "erneut herunter.";
const char english14[] =
    "This package is damaged or was not made for this program. Download it again.";

// GetTempPathA ends its answer with a backslash, so the name can follow directly.
std::string scratchPath(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  return std::string(temp) + "sfx-texts-" + name;
}

// A strings file with one dialog section of only a caption, one of only a control, and nothing
// else.
std::string sparseFile() {
  std::string path = scratchPath("sparse.ini");
  const char text[] = "[Dialog1005]\r\n0=Nur Titel\r\n[Dialog1003]\r\n1045=Nur Steuerelement\r\n";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  DWORD done;
  WriteFile(file, text, sizeof text - 1, &done, 0);
  CloseHandle(file);
  return path;
}

// The stub's string table, from the stub built next to this program.
HINSTANCE stubModule() {
  char path[MAX_PATH];
  GetModuleFileNameA(0, path, MAX_PATH);
  std::string stub = path;
  // Keeps the folder with its last backslash and replaces the file name: "C:\out\tests.exe" gives
  // "C:\out\sfxstub.exe".
  stub = stub.substr(0, stub.find_last_of('\\') + 1) + "sfxstub.exe";
  // Loaded as data, which gives access to the resources without running any of the stub's code.
  return LoadLibraryExA(stub.c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
}

std::string windowText(HWND window) {
  // Starts empty, so a window without text gives an empty string.
  char text[600] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class Texts : public ::testing::Test {
 protected:
  std::string german = germanFile;
  // Written anew when the fixture object is made for a test, and deleted in its TearDown.
  std::string sparse = sparseFile();
  void SetUp() override {
    if (!ScratchText) ScratchText = (char*)memAlloc(scratchTextSize);
    // Loaded once and kept for later tests; texts that are not taken from a strings file come from
    // this module's string table.
    if (!programInstance) programInstance = stubModule();
    ASSERT_NE(programInstance, nullptr);
    ASSERT_NE(GetFileAttributesA(germanFile), INVALID_FILE_ATTRIBUTES);
    runState.silentMode = 0;
  }
  void TearDown() override {
    // StringsFile points into `current`, which goes away with the fixture.
    StringsFile = 0;
    DeleteFileA(sparse.c_str());
  }
  std::string current;
  // StringsFile needs a writable char pointer that stays valid, so the path is copied into the
  // fixture first. The pointer holds until the next call of use; an empty path means no strings
  // file at all.
  void use(const std::string& path) {
    current = path;
    StringsFile = current.empty() ? 0 : &current[0];
  }
  // Takes the short names of the case tables; a name other than "german" or "sparse" selects no
  // strings file.
  void use(const char* which) {
    std::string name = which;
    use(name == "german" ? german : name == "sparse" ? sparse : std::string());
  }
};

TEST_F(Texts, LookupWithoutStringsFileLeavesTheBuffer) {
  use(std::string());
  char buffer[50] = "kept";
  // Without a strings file the buffer is not touched, unlike a key missing from an existing file,
  // which empties it.
  EXPECT_EQ(lookupText(sectionCaptions, 1, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "kept");
}

TEST_F(Texts, LookupInTheGermanFile) {
  use(german);
  struct Case {
    const char* section;
    uint32_t key;
    const char* text;
  } cases[] = {
      {sectionCaptions, 1, "Setup fehlgeschlagen"},
      {sectionMessages, IDS_BAD_SETTINGS, german14},
      {sectionItems, 323, "&Annehmen"},
      {sectionProgressLine, 0, "Entpacke %s"},
      {"Dialog1002", 103, "&Durchsuchen..."},
      {"Dialog1004", 6, "&Ja"},
      {sectionMessages, 15, ""},  // no such message: the buffer is emptied
      {"NoSuchSection", 1, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that the rows expecting an empty text show that the lookup cleared the
    // buffer.
    char buffer[512] = "string-table text";
    EXPECT_EQ(lookupText(c.section, c.key, buffer, sizeof buffer), strlen(c.text))
        << c.section << " " << c.key;
    EXPECT_STREQ(buffer, c.text) << c.section << " " << c.key;
  }
  char small[10];
  // The answer counts the characters copied, without the terminator: a 10-byte buffer takes 9 of
  // them and cuts "Setup fehlgeschlagen" to "Setup feh".
  EXPECT_EQ(lookupText(sectionCaptions, 1, small, sizeof small), 9u);
  EXPECT_STREQ(small, "Setup feh");
}

TEST_F(Texts, SourceOrder) {
  struct Case {
    const char* file;  // "" none
    const char* first;  // strings file first, else the table (progress line)
    const char* only;   // the strings file alone when there is one (item 323)
  } cases[] = {
      {"german", "Entpacke %s", "&Annehmen"},
      {"sparse", "Extracting %s", ""},
      {"", "Extracting %s", "I &Agree"},
  };
  for (const Case& c : cases) {
    use(c.file);
    char buffer[260];
    // The sparse file has no progress line, so this lookup falls back to string 50 of the table.
    textStringsFileFirst(sectionProgressLine, 0, 50, 50, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.first) << c.file;
    // Here the table is used only when there is no strings file. The sparse file lacks item 323
    // and the result is empty, although the table has a text for it.
    textStringsFileOnly(sectionItems, 323, 323, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.only) << c.file;
  }
}

// Reads the message box that the main thread shows and closes it.
struct BoxWatch {
  // The thread whose boxes are to be answered. It must be set before the watcher starts; the
  // results are read after the watcher has ended, so no lock is needed.
  DWORD thread;
  int boxes = 0;
  HWND last = 0;
  std::string caption, text;
  HANDLE stop = CreateEventA(0, TRUE, FALSE, 0);
};

BOOL CALLBACK readStatic(HWND child, LPARAM watch) {
  char className[16];
  GetClassNameA(child, className, sizeof className);
  std::string text = windowText(child);
  // A message box's icon is a static control too, but without text, so the test for empty text
  // keeps it from replacing the message.
  if (lstrcmpiA(className, "Static") == 0 && !text.empty()) ((BoxWatch*)watch)->text = text;
  return TRUE;
}

BOOL CALLBACK findBox(HWND window, LPARAM watch) {
  BoxWatch* w = (BoxWatch*)watch;
  char className[16];
  GetClassNameA(window, className, sizeof className);
  // "#32770" is the class of every standard dialog, so the thread is compared as well; otherwise a
  // dialog of another program could be counted and closed.
  if (GetWindowThreadProcessId(window, 0) != w->thread || lstrcmpA(className, "#32770") != 0)
    return TRUE;
  // A box that was answered can still be visible at the next round 20 ms later; without `last` it
  // would be counted twice.
  if (!IsWindowVisible(window) || window == w->last) return TRUE;  // not ready, or answered
  w->last = window;
  ++w->boxes;
  w->caption = windowText(window);
  w->text.clear();
  EnumChildWindows(window, readStatic, watch);
  // Posted rather than sent, so the watcher does not wait for the box to handle it. The command is
  // what a click on OK would send.
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  // Ends this enumeration; the next round looks for further boxes.
  return FALSE;
}

// Runs on a second thread because showMessage does not return until its box is answered. It looks
// for a box every 20 ms until `stop` is set.
DWORD WINAPI watchBoxes(void* watch) {
  BoxWatch* w = (BoxWatch*)watch;
  while (WaitForSingleObject(w->stop, 20) == WAIT_TIMEOUT) EnumWindows(findBox, (LPARAM)w);
  return 0;
}

TEST_F(Texts, ShowMessageFromEachSource) {
  struct Case {
    const char* file;
    const char* caption;
    const char* text;
  } cases[] = {
      {"german", "Setup fehlgeschlagen", german14},
      {"", "Setup failed", english14},
      {"sparse", "", ""},  // a strings file without message sections: empty box
  };
  for (const Case& c : cases) {
    use(c.file);
    BoxWatch watch;
    watch.thread = GetCurrentThreadId();
    HANDLE watcher = CreateThread(0, 0, watchBoxes, &watch, 0, 0);
    // 14 is the message and 1 the caption, the keys that have these texts in the strings file's
    // sections.
    EXPECT_EQ(showMessage(0, 14, 1, MB_ICONEXCLAMATION | MB_OK), IDOK) << c.file;
    SetEvent(watch.stop);
    // The watcher works on `watch`, a local of this loop, so it has to end before the results are
    // read and the object goes out of scope.
    WaitForSingleObject(watcher, 5000);
    CloseHandle(watcher);
    EXPECT_EQ(watch.boxes, 1) << c.file;
    EXPECT_EQ(watch.caption, c.caption) << c.file;
    EXPECT_EQ(watch.text, c.text) << c.file;
  }
}

TEST_F(Texts, ShowMessageInASilentRunShowsNothing) {
  use(german);
  runState.silentMode = 1;
  BoxWatch watch;
  watch.thread = GetCurrentThreadId();
  HANDLE watcher = CreateThread(0, 0, watchBoxes, &watch, 0, 0);
  // 0 is no button's id, so a caller can tell a silent run from an answered box.
  EXPECT_EQ(showMessage(0, 29, 4, MB_YESNO), 0);
  // Gives the watcher about ten rounds in which it would find a box.
  Sleep(200);
  SetEvent(watch.stop);
  WaitForSingleObject(watcher, 5000);
  CloseHandle(watcher);
  EXPECT_EQ(watch.boxes, 0);
}

// A wizard frame that keeps the last title it was given, holding a page with controls.
std::string frameTitle;
// Tells a frame that was given no title from one that was given an empty title.
bool frameTitled;

// Stands in for the property sheet: it takes the title message a wizard page sends to its frame.
// The text is copied because the sender's pointer need not outlive the call.
LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PSM_SETTITLEA) {
    frameTitled = true;
    frameTitle = (const char*)lParam;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class Localize : public Texts {
 protected:
  HWND frame = 0, page = 0;
  HFONT font = 0;
  // The first four ids have texts in the strings files used here; 9999 has none and shows what
  // happens to a control that is not named.
  std::vector<int> ids = {1042, 103, 1043, 1045, 9999};
  void SetUp() override {
    Texts::SetUp();
    WNDCLASSA frameClass = {};
    frameClass.lpfnWndProc = frameProc;
    frameClass.hInstance = GetModuleHandleA(0);
    frameClass.lpszClassName = "SfxTestFrame";
    // From the second test on this fails, as the class already exists, and the first registration
    // goes on serving.
    RegisterClassA(&frameClass);
    frame = CreateWindowExA(0, "SfxTestFrame", "frame", WS_POPUP, 0, 0, 400, 300, 0, 0, 0, 0);
    ASSERT_NE(frame, nullptr);
    font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    frameTitled = false;
    frameTitle.clear();
    packageSettings.title = 0;
  }
  void makePage(const char* caption) {
    // The page is a child of the frame, which is where the wizard title arrives.
    page = CreateWindowExA(0, "Static", caption, WS_CHILD, 0, 0, 300, 200, frame, 0, 0, 0);
    for (int id : ids) {
      HWND child = CreateWindowExA(0, "Button", ("text " + std::to_string(id)).c_str(),
                                   WS_CHILD, 0, 0, 50, 10, page, (HMENU)(INT_PTR)id, 0, 0);
      // A known font, so the font tests can tell a replaced one from one left alone.
      SendMessageA(child, WM_SETFONT, (WPARAM)font, 0);
    }
  }
  std::string control(int id) { return windowText(GetDlgItem(page, id)); }
  void TearDown() override {
    // Destroys the page and its controls too, so the font is no longer in use when it is deleted.
    DestroyWindow(frame);
    DeleteObject(font);
    // The title points at an array local to the test that set it.
    packageSettings.title = 0;
    Texts::TearDown();
  }
};

TEST_F(Localize, GermanPageWithWizardTitle) {
  use(german);
  char title[] = "Werkzeuge";
  packageSettings.title = title;
  makePage("Destination folder");
  EXPECT_EQ(localizeDialog(page, 1002, 1), 0);
  EXPECT_EQ(windowText(page), "Zielordner");
  // Package title, " - " and the localised caption make the wizard title; the page itself gets the
  // caption alone.
  EXPECT_EQ(frameTitle, "Werkzeuge - Zielordner");
  EXPECT_EQ(control(1042), "Dateien in diesen &Ordner entpacken:");
  EXPECT_EQ(control(103), "&Durchsuchen...");
  EXPECT_EQ(control(1043), "Existiert der Ordner noch nicht, wird er angelegt.");
  EXPECT_EQ(control(9999), "text 9999") << "a control the file does not name keeps its text";
}

TEST_F(Localize, TitleAndCaptionRules) {
  struct Case {
    const char* file;
    const char* templateCaption;
    int32_t dialogId;
    int32_t setWizardTitle;
    const char* caption;
    bool titled;
    const char* title;
    const char* control1045;
  } cases[] = {
      // Without a package title the caption alone is the wizard title.
      {"german", "Password", 1003, 1, "Kennwort", true, "Kennwort", "&Kennwort:"},
      {"german", "Password", 1003, 0, "Kennwort", false, "", "&Kennwort:"},
      // Only key 0: only the caption changes.
      {"sparse", "Progress", 1005, 1, "Nur Titel", true, "Nur Titel", "text 1045"},
      // No caption anywhere: the title stays, the controls are still localised.
      {"sparse", "", 1003, 1, "", false, "", "Nur Steuerelement"},
      // No section: the template's caption becomes the title.
      {"sparse", "Template", 1001, 1, "Template", true, "Template", "text 1045"},
      {"", "Template", 1002, 1, "Template", true, "Template", "text 1045"},
  };
  for (const Case& c : cases) {
    use(c.file);
    makePage(c.templateCaption);
    // Creating a page may not leave traces of the previous row here, or a row expecting no title
    // would fail.
    frameTitled = false;
    frameTitle.clear();
    localizeDialog(page, c.dialogId, c.setWizardTitle);
    std::string where = std::string(c.file) + " " + std::to_string(c.dialogId);
    EXPECT_EQ(windowText(page), c.caption) << where;
    EXPECT_EQ(frameTitled, c.titled) << where;
    EXPECT_EQ(frameTitle, c.title) << where;
    EXPECT_EQ(control(1045), c.control1045) << where;
    // makePage overwrites `page`, so the old one is destroyed before the next row.
    DestroyWindow(page);
  }
}

TEST_F(Localize, SetPageTitleLeavesTheControls) {
  use(german);
  makePage("Password");
  // Answers 1 when a caption was found and passed to the frame. The second half has a caption
  // neither in the file nor on the page, so the answer is 0 and the frame gets no message.
  EXPECT_EQ(setPageTitle(page, 1003), 1);
  EXPECT_EQ(frameTitle, "Kennwort");
  EXPECT_EQ(control(1045), "text 1045");
  DestroyWindow(page);
  use(sparse);
  makePage("");
  frameTitled = false;
  EXPECT_EQ(setPageTitle(page, 1003), 0);
  EXPECT_FALSE(frameTitled);
}

TEST_F(Localize, JapaneseFontOnJapaneseSystemsOnly) {
  use(sparse);
  // Japanese, US English and German; the last two must leave the fonts as they were.
  for (LANGID language : {(LANGID)0x0411, (LANGID)0x0409, (LANGID)0x0407}) {
    makePage("Page");
    localizeDialogFor(page, 1002, 0, language);
    HDC dc = GetDC(page);
    // Nine points in pixels: at 96 dots per inch 9 * 96 / 72 gives 12. The minus sign asks for
    // character height rather than cell height.
    int height = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(page, dc);
    for (int id : ids) {
      HFONT now = (HFONT)SendMessageA(GetDlgItem(page, id), WM_GETFONT, 0, 0);
      if (language != 0x0411) {
        EXPECT_EQ(now, font) << language << " " << id;
        continue;
      }
      // Stops here when the font was not replaced, since the checks below would then describe the
      // fixture's own Arial.
      ASSERT_NE(now, font) << id;
      LOGFONTA made;
      ASSERT_EQ(GetObjectA(now, sizeof made, &made), (int)sizeof made);
      EXPECT_EQ(made.lfHeight, height) << id;
      EXPECT_EQ(made.lfCharSet, DEFAULT_CHARSET) << id;
      EXPECT_STREQ(made.lfFaceName, "MS UI Gothic") << id;
    }
    DestroyWindow(page);
  }
}

TEST_F(Localize, JapaneseFontAnswers) {
  makePage("Page");
  HWND bare = CreateWindowExA(0, "Button", "no font", WS_CHILD, 0, 0, 10, 10, page,
                              (HMENU)(INT_PTR)77, 0, 0);
  // The control now answers WM_GETFONT with null, so there is no font to start from and the
  // Japanese case fails with 0. For another language nothing has to be changed, and the same
  // control gives 1.
  SendMessageA(bare, WM_SETFONT, 0, 0);
  EXPECT_EQ(applyJapaneseFontFor(page, 77, 0x0411), 0);
  EXPECT_EQ(applyJapaneseFontFor(page, 77, 0x0409), 1);
  EXPECT_EQ(applyJapaneseFontFor(page, 1042, 0x0411), 1);
}

}  // namespace
