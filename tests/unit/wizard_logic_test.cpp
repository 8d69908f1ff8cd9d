// The wizard's portable rules: which pages a package gets, the buttons each page shows, how the
// interaction step ends, the information template, the escape of double-byte texts and the
// centring of the frame.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "package/settings_block.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "wizard/page_flow.h"
#include "wizard/rich_text.h"
#include "wizard/run_end.h"
#include "wizard/window_placement.h"

namespace {

// One shared text serves every setting, since the page choice is tested on whether a text is set,
// not on what it says. It is a writable array because the settings hold plain char pointers.
char someText[] = "x";

// One bit per page, so a set of pages is a sum: information and folder together are 1 + 8 = 9. The
// bits rise in the order in which the pages follow one another.
const int32_t info = 1, password = 2, agreement = 4, folder = 8;

TEST(WizardPages, TheSettingsChooseThePages) {
  struct Case {
    const char* name;
    char* PackageSettings::*text;  // the one text set, or null
    int32_t optionFlags;
    bool hasInfoText;
    int32_t mask;
  } cases[] = {
      {"nothing", nullptr, 0, false, 0},
      {"a title alone", &PackageSettings::title, 0, false, 0},
      {"a start question alone", &PackageSettings::startQuestion, 0, false, 0},
      {"field 3", &PackageSettings::infoField3, 0, false, info},
      {"field 5", &PackageSettings::infoField5, 0, false, info},
      {"field 6", &PackageSettings::infoField6, 0, false, info},
      {"field 10", &PackageSettings::infoField10, 0, false, info},
      {"field 11", &PackageSettings::infoField11, 0, false, info},
      {"field 17", &PackageSettings::infoField17, 0, false, info},
      {"an information text", nullptr, 0, true, info},
      {"field 3 without the information page", &PackageSettings::infoField3, optionNoInfoPage, false, 0},
      {"a check value", &PackageSettings::checkValueText, 0, false, password},
      {"an agreement", &PackageSettings::agreementText, 0, false, agreement},
      {"a folder", &PackageSettings::defaultFolder, 0, false, folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty braces null every text and zero the flags, so a case differs from an empty package
    // only in what its row sets.
    PackageSettings settings = {};
    // The row holds a pointer to a member, which picks the field to fill in this settings object.
    // Rows with null leave all texts unset and test the flags or the information text alone.
    if (c.text) settings.*c.text = someText;
    settings.optionFlags = c.optionFlags;
    EXPECT_EQ(wizardPageMask(settings, c.hasInfoText), c.mask);
  }

  // Four settings at once must give the union of their pages, 1 + 2 + 4 + 8 = 15, which shows that
  // no page displaces another.
  PackageSettings all = {};
  all.infoField5 = all.checkValueText = all.agreementText = all.defaultFolder = someText;
  EXPECT_EQ(wizardPageMask(all, false), info | password | agreement | folder);
}

TEST(WizardPages, ButtonsOfEachPageInEachPageSet) {
  // Bits of the expected button set. A disabled Finish has its own bit and replaces the plain one:
  // a password page that comes last expects 8, or 1 + 8 = 9 with a page before it, and never 4.
  const uint32_t back = 1, next = 2, finish = 4, disabledFinish = 8;
  struct Case {
    WizardPage page;
    int32_t mask;
    uint32_t flags;
    bool labelsFinish;
    bool labelsForward;
  } cases[] = {
      {informationPage, info, finish, true, false},
      {informationPage, info | password, next, false, false},
      {informationPage, info | folder, next, false, false},
      {passwordPage, password, disabledFinish, true, false},
      {passwordPage, info | password, back | disabledFinish, true, false},
      {passwordPage, password | agreement, next, false, false},
      {passwordPage, info | password | folder, back | next, false, false},
      {agreementPage, agreement, finish, false, true},
      {agreementPage, info | agreement, back | finish, false, true},
      {agreementPage, password | agreement | folder, back | next, false, true},
      {agreementPage, agreement | folder, next, false, true},
      {folderPage, folder, finish, true, false},
      {folderPage, agreement | folder, back | finish, true, false},
      {folderPage, info | password | agreement | folder, back | finish, true, false},
  };
  // In the rows, Back appears when the mask has a lower bit than the page's own, and Next when it
  // has a higher one. The agreement page in mask 2 + 4 + 8 = 14 has both neighbours, so it expects
  // 1 + 2 = 3; in mask 4 it has neither and expects Finish, 4.
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + ", pages " + std::to_string(c.mask));
    PageButtons buttons = pageButtons(c.page, c.mask);
    EXPECT_EQ(buttons.flags, c.flags);
    // The forward button's kind is derived from the flags instead of being listed: 3 contains the
    // Next bit and gives forwardNext, while 4, 8 and 9 lack it and give forwardFinish.
    EXPECT_EQ(buttons.forward, c.flags & next ? forwardNext : forwardFinish);
    EXPECT_EQ(buttons.labelsFinish, c.labelsFinish);
    EXPECT_EQ(buttons.labelsForwardAsAgreement, c.labelsForward);
  }
}

TEST(WizardRunEnd, ResultAndWhatFollows) {
  // The run state's flags that endOfRun reads.
  struct Flags {
    int32_t filesWritten, silentMode, cancelRequested, extractError, splitFailed;
  };
  // The values stand in the order of the fields above. The name written means three files and no
  // other flag; cutAfterFiles is a failed split after one file had already been written.
  const Flags none = {0, 0, 0, 0, 0}, written = {3, 0, 0, 0, 0}, silent = {3, 1, 0, 0, 0},
              cancelled = {1, 0, 1, 0, 0}, refusedName = {0, 0, 0, IDS_NAME_OUTSIDE_DESTINATION, 0},
              cutShort = {0, 0, 0, 0, 1}, cutAfterFiles = {1, 0, 0, 0, 1};
  // The inputs interact, so single rows differ in one of them. A result of -10 is returned as it
  // is without pages, but becomes 0 with a finished wizard, where the program still runs. A failed
  // split turns a result of 0 into the size mismatch and stops what would follow.
  struct Case {
    const char* name;
    bool withPages, finished;
    int32_t extraction;
    Flags flags;
    bool hasRunFile;
    int32_t code;
    AfterRun after;
  } cases[] = {
      {"no pages, files written", false, false, 0, written, false, 0, afterCompletionNotice},
      {"no pages, silent", false, false, 0, silent, false, 0, afterNothing},
      {"no pages, nothing written", false, false, 0, none, false, 0, afterNothing},
      {"no pages, a program", false, false, 0, written, true, 0, afterRunProgram},
      {"no pages, a failure", false, false, IDS_PART_NOT_CABINET, written, true, IDS_PART_NOT_CABINET,
       afterNothing},
      {"no pages, free space given up", false, false, -10, none, true, -10, afterNothing},
      {"wizard cancelled", true, false, 0, none, true, 0, afterNothing},
      {"wizard finished", true, true, 0, written, false, 0, afterCompletionNotice},
      {"wizard finished, nothing written", true, true, 0, none, false, 0, afterNothing},
      {"wizard finished, a program", true, true, 0, written, true, 0, afterRunProgram},
      {"wizard, a part that is no cabinet", true, true, IDS_PART_NOT_CABINET, written, true,
       IDS_PART_NOT_CABINET, afterNothing},
      {"wizard, a refused name", true, true, IDS_NAME_OUTSIDE_DESTINATION,
       refusedName, false, IDS_NAME_OUTSIDE_DESTINATION, afterNothing},
      {"wizard, free space given up", true, true, -10, none, true, 0, afterRunProgram},
      {"wizard, cancelled in the progress dialog", true, true, 0, cancelled, true,
       0, afterNothing},
      {"wizard, a part cut short", true, true, IDS_PART_SIZE_MISMATCH, cutShort, true,
       IDS_PART_SIZE_MISMATCH, afterNothing},
      {"wizard, split failed after a success", true, true, 0, cutAfterFiles, true,
       IDS_PART_SIZE_MISMATCH, afterNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is zeroed first, so the outcome depends on the five flags copied below and on the
    // arguments, not on leftovers in other fields.
    RunState state = {};
    state.filesWritten = c.flags.filesWritten;
    state.silentMode = c.flags.silentMode;
    state.cancelRequested = c.flags.cancelRequested;
    state.extractError = c.flags.extractError;
    state.splitFailed = c.flags.splitFailed;
    RunEnd end = endOfRun(c.withPages, c.finished, c.extraction, state, c.hasRunFile);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.after, c.after);
  }
}

// Shift-JIS lead bytes; "\x95\x5C" is one character whose second byte is a backslash.
int shiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Stands for a single-byte code page, where no byte opens a pair. With it the bytes 95 5C are two
// characters, and the backslash must not be doubled.
int noLead(uint8_t) { return 0; }

TEST(InfoTemplate, OnlyBackslashesInsideDoubleByteCharactersAreDoubled) {
  struct Case {
    const char* text;
    LeadByteTest lead;
    const char* escaped;
  } cases[] = {
      {"", shiftJisLead, ""},
      {"Tool", shiftJisLead, "Tool"},
      {"\x95\x5C", shiftJisLead, "\x95\x5C\x5C"},
      {"A\x95\x5C\x95\x5C", shiftJisLead, "A\x95\x5C\x5C\x95\x5C\x5C"},
      {"\x82\xA0", shiftJisLead, "\x82\xA0"},
      // Single-byte backslashes and braces pass, so fields may carry RTF control words.
      {"{\\b bold}\\par", shiftJisLead, "{\\b bold}\\par"},
      {"\x95\x5C", noLead, "\x95\x5C"},
      // A lead byte cut off at the end stays as it is.
      {"x\x95", shiftJisLead, "x\x95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The lead-byte test decides how the text is stepped through. In "A", 95 5C, 95 5C both
    // backslashes are second bytes, so the 5 bytes grow to 7. The result is a separate buffer that
    // the caller releases with memFree, also when nothing was escaped or the text is empty.
    char* escaped = escapeTrailBackslashes(c.text, c.lead);
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, c.escaped);
    memFree(escaped);
  }
}

// The marker is case-sensitive and longer than the five characters of the second example. Texts
// shorter than it, down to the empty one, must be answered with false.
TEST(InfoTemplate, RichTextMarker) {
  EXPECT_TRUE(startsWithRichTextMarker("{\\rtf1\\ansi x}"));
  EXPECT_FALSE(startsWithRichTextMarker("{\\rtf"));
  EXPECT_FALSE(startsWithRichTextMarker("{\\RTF1"));
  EXPECT_FALSE(startsWithRichTextMarker("plain text"));
  EXPECT_FALSE(startsWithRichTextMarker(""));
}

std::string readTemplate() {
  // Binary mode keeps the closing zero byte and the line ends as stored. A missing file yields an
  // empty string, which the test below reports first.
  std::ifstream in(SFX_SOURCE_DIR "/resources/info_template.rtf", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The conversions of a wsprintf format in order: 's' and 'd'; any other is reported as '?'.
std::string conversions(const std::string& format) {
  std::string kinds;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // The character after the percent sign is consumed here, so "%%" counts as one '?' and its
    // second sign does not open another conversion. A percent sign at the very end gets kind 0 and
    // is reported as '?' too.
    char kind = i + 1 < format.size() ? format[++i] : 0;
    kinds += kind == 's' || kind == 'd' ? kind : '?';
  }
  return kinds;
}

TEST(InfoTemplate, TheResourceIsAZeroTerminatedRtfDocumentWithTwelveConversions) {
  std::string data = readTemplate();
  ASSERT_FALSE(data.empty());
  // This has to stop the test, because the next line drops the last byte on the strength of it. A
  // zero byte further forward would end the format early, hence the search after the cut.
  ASSERT_EQ(data.back(), '\0') << "the formatter reads the resource up to a zero byte";
  std::string format = data.substr(0, data.size() - 1);
  EXPECT_EQ(format.find('\0'), std::string::npos);
  EXPECT_TRUE(startsWithRichTextMarker(format.c_str()));
  // Title, label 1, field 5, label 2, fields 3, 10, 6, 17, 11, the version's two digits, the
  // closing fragment.
  EXPECT_EQ(conversions(format), "sssssssssdds");

  // Filled with texts of the longest labels and with the closing fragment, the document keeps
  // its groups balanced and leaves most of the formatter's 1,024 bytes to the fields.
  std::string label1(49, 'L'), label2(29, 'M');
  // The buffer is four times the formatter's limit, so a template that has grown too long is still
  // written out whole for the brace count and fails on its length instead.
  char filled[4096];
  int n = snprintf(filled, sizeof filled, format.c_str(), "Title", label1.c_str(), "", label2.c_str(), "", "", "",
                   "", "", 25, 5, closingFragment);
  ASSERT_GT(n, 0);
  // With empty fields the result may take at most 523 characters.
  EXPECT_LT(n, 1024 - 500);
  int depth = 0;
  for (const char* p = filled; *p; ++p) {
    // A backslash takes the next character with it, so the literal braces \{ and \} do not count
    // as groups. For a control word this skips just its first letter, which cannot be a brace.
    if (*p == '\\' && p[1]) {
      ++p;
    } else if (*p == '{') {
      ++depth;
    } else if (*p == '}') {
      // The depth is checked at every closing brace, since "}{" would also end at zero.
      EXPECT_GE(--depth, 0);
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_NE(std::string(filled).find("Version 25.5"), std::string::npos);
}

// The position is the middle of the centre rectangle less half the size, then moved inside the
// bounds. In the first row x is (1024 - 400) / 2 = 312. In the fourth the middle is 950, so x
// would be 800, but 1024 - 300 = 724 is the last place that fits. A window wider than the bounds
// gets their left edge, not the negative 1024 - 1200.
TEST(WindowPlacement, CentredAndKeptInsideTheBounds) {
  const PlacementRect workArea = {0, 0, 1024, 740};
  struct Case {
    const char* name;
    PlacementRect centre;
    int32_t width, height;
    PlacementRect bounds;
    // The expected top left corner. In the last row the halves tell the rounding: (-101 - 10) / 2
    // is -55 toward zero, where rounding down would give -56.
    PlacementPoint at;
  } cases[] = {
      {"fits in the work area", workArea, 400, 300, workArea, {312, 220}},
      {"odd sizes halve toward zero", {0, 0, 101, 51}, 11, 5, {0, 0, 101, 51}, {45, 23}},
      {"larger than the bounds", workArea, 1200, 800, workArea, {0, 0}},
      {"centred past the right and bottom", {900, 600, 1000, 700}, 300, 200, workArea, {724, 540}},
      {"centred past the left and top", {-200, -100, 0, 0}, 300, 200, workArea, {0, 0}},
      {"negative coordinates halve toward zero", {-101, -51, 0, 0}, 10, 10, {-500, -500, 500, 500}, {-55, -30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementPoint at = centredPosition(c.centre, c.width, c.height, c.bounds);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

}  // namespace
