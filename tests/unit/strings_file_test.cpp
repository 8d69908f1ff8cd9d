// The built-in texts and the German strings file against each other: every text the stub shows
// has an English text and a German one in the section its use reads, and the formats take their
// arguments in the order the callers pass them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cabinet/cab_reader.h"
#include "resources/resource_ids.h"

namespace {

// Section name, then numeric key, then text.
typedef std::map<std::string, std::map<int, std::string>> Profile;

// Binary mode leaves carriage returns in the text, so callers that split it into lines have to
// deal with them. A file that cannot be opened gives an empty string, which shows up later as
// missing texts.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Understands only a name, one space and a decimal number. A value written as an expression in
// parentheses is not picked up, and idOf then answers -1 for its name. The two button ids are put
// in by hand because they belong to the Windows headers.
std::map<std::string, int> resourceIds() {
  std::map<std::string, int> ids = {{"IDCANCEL", 2}, {"IDOK", 1}};
  std::string header = readFile(SFX_SOURCE_DIR "/resources/resource_ids.h");
  std::regex define("#define (\\w+) (\\d+)");
  for (std::sregex_iterator m(header.begin(), header.end(), define), end; m != end; ++m)
    ids[(*m)[1]] = std::stoi((*m)[2]);
  return ids;
}

// Unknown names all answer -1, so within one table or dialog they share a single entry and the
// last text replaces the earlier ones.
int idOf(const std::string& token, const std::map<std::string, int>& ids) {
  if (isdigit((unsigned char)token[0])) return std::stoi(token);
  auto found = ids.find(token);
  return found == ids.end() ? -1 : found->second;
}

struct Resources {
  std::map<int, std::string> strings;
  std::map<int, std::map<int, std::string>> dialogs;  // dialog id → control id (0 caption) → text
};

// Reads the resource script line by line with patterns instead of a real parser, so it depends on
// the layout: table lines and controls are indented, while STRINGTABLE, END, CAPTION and the
// dialog names start in the first column.
Resources readResources() {
  std::map<std::string, int> ids = resourceIds();
  std::string rc = readFile(SFX_SOURCE_DIR "/resources/sfxstub.rc");
  std::regex include("#include \"(resources/[\\w.]+\\.rc)\"");
  // Each pass puts a file's text in place of its include line and searches again from the start,
  // so nested includes are resolved too. A file that includes itself would never let the loop end.
  // The match points into rc, so its pieces are copied before rc is assigned.
  for (std::smatch m; std::regex_search(rc, m, include);)
    rc = m.prefix().str() + readFile(SFX_SOURCE_DIR "/" + m[1].str()) + m.suffix().str();
  Resources r;
  std::istringstream lines(rc);
  std::string line;
  std::regex stringLine("^\\s+(\\w+) \"(.*)\"\\s*$");
  std::regex dialogStart("^(\\w+) DIALOG(EX)? ");
  std::regex caption("^CAPTION \"(.*)\"");
  std::regex control("^\\s+\\w+ \"(.*?)\", (\\w+),");
  std::regex editControl("^\\s+EDITTEXT (\\w+),");
  bool inTable = false;
  // 0 means that the current line lies outside a dialog template.
  int dialog = 0;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (line == "STRINGTABLE") inTable = true;
    if (inTable && line == "END") inTable = false;
    if (inTable && std::regex_match(line, m, stringLine)) r.strings[idOf(m[1], ids)] = m[2];
    if (std::regex_search(line, m, dialogStart)) {
      dialog = idOf(m[1], ids);
      r.dialogs[dialog];  // a template without texts too
    }
    if (!dialog) continue;
    if (std::regex_search(line, m, caption)) r.dialogs[dialog][0] = m[1];
    // Both patterns keep the control id in their last group. The one with a text has two groups,
    // so m.size() is 3 and m[1] is the text; the edit control has one group, so m.size() is 2 and
    // its text is stored as empty.
    if (std::regex_search(line, m, control) || std::regex_search(line, m, editControl))
      r.dialogs[dialog][idOf(m[m.size() - 1], ids)] = m.size() > 2 ? std::string(m[1]) : "";
    // The template ends here, so that later lines are not taken for its controls.
    if (line == "END") dialog = 0;
  }
  return r;
}

// Reads number=text lines into their sections. std::stoi throws on a key that does not start with
// a number, and the text is everything after the first equals sign, later ones included.
Profile readProfile(const std::string& path) {
  Profile p;
  std::istringstream lines(readFile(path));
  std::string line, section;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[Captions]" the bracket is found at index 9, so 8 characters are taken from index 1.
      section = line.substr(1, line.find(']') - 1);
    } else {
      size_t eq = line.find('=');
      p[section][std::stoi(line.substr(0, eq))] = line.substr(eq + 1);
    }
  }
  return p;
}

// Where each string-table text is read from in a strings file (docs/strings-file.md).
struct Use {
  int tableId;
  const char* section;
  int key;
};

// For these texts the string-table id is also the key in the Messages section, so a single number
// finds both the English and the German text. The cabinet errors are the reader's codes added to a
// common base.
const int messageIds[] = {
    IDS_HELPER_NOT_LOADED, IDS_PART_SIZE_MISMATCH, IDS_PROGRAM_FILE_UNREADABLE,
    IDS_PART_COPY_NO_SOURCE, IDS_PART_FILE_NOT_CREATED, IDS_READER_NOT_CREATED,
    IDS_PART_NOT_CABINET, IDS_RUN_FAILED, IDS_NO_PACKAGE, IDS_BAD_SETTINGS,
    IDS_CREATE_FOLDER_QUESTION, IDS_STOP_QUESTION, IDS_EXTRACTED_NOTICE, IDS_DISK_FULL,
    IDS_WRONG_PASSWORD, IDS_OUT_OF_MEMORY, IDS_HELPER_ENTRY_MISSING, IDS_DRIVE_MISSING,
    IDS_NAME_OUTSIDE_DESTINATION, IDS_LINK_IN_DESTINATION, IDS_NAME_TOO_LONG, IDS_PACKAGE_DAMAGED,
    IDS_FOLDER_SWITCH_EMPTY, IDS_FOLDER_SWITCH_TOO_LONG, IDS_USAGE,
    IDS_CABINET_ERROR_BASE + CabErrorOpen, IDS_CABINET_ERROR_BASE + CabErrorHeader,
    IDS_CABINET_ERROR_BASE + CabErrorVersion, IDS_CABINET_ERROR_BASE + CabErrorSeekRead,
    IDS_CABINET_ERROR_BASE + CabErrorAlloc, IDS_CABINET_ERROR_BASE + CabErrorMethod,
    IDS_CABINET_ERROR_BASE + CabErrorData, IDS_CABINET_ERROR_BASE + CabErrorWrite,
    IDS_CABINET_ERROR_BASE + CabErrorReserve, IDS_CABINET_ERROR_BASE + CabErrorWrongCabinet,
    IDS_CABINET_ERROR_BASE + CabErrorStopped, IDS_FOLDER_NOT_CREATED};
// The strings file's keys are numbers of its own format: they stay numbers here.
const Use otherUses[] = {
    {IDS_FAILURE_CAPTION_TEXT, "Captions", 1}, {IDS_QUESTION_CAPTION_TEXT, "Captions", 4},
    {IDS_FORWARD_AGREE, "Items", 323},         {IDS_PROGRESS_FORMAT, "ProgressCaption", 0},
    {IDS_PROGRESS_FORMAT, "ProgressLine", 0},  {IDS_COPYING_PARTS, "PartCopy", 1029},
    {IDS_INFO_LABEL_1, "InfoLabels", 101},     {IDS_INFO_LABEL_2, "InfoLabels", 102},
    {IDS_FINISH_TEXT, "Finish", 1},            {IDS_FINISH_RUN_TEXT, "Finish", 2},
    {IDS_RUN_FAILED_CAPTION, "RunFailed", 49}, {IDS_FREE_SPACE_WARNING, "FreeSpace", 314},
    {IDS_FREE_SPACE_CONTINUATION, "FreeSpace", 324}, {IDS_FREE_SPACE_UNREADABLE, "FreeSpace", 318},
};
// Read from the string table only.
const std::set<int> tableOnly = {IDS_QUESTION_CAPTION_TEXT, IDS_LINK_TARGET, IDS_UNIT_MEGABYTES,
                                 IDS_UNIT_KILOBYTES, IDS_UNIT_BYTES};

// The conversions of a printf format, in order ("%%" is no conversion).
std::string conversions(const std::string& format) {
  std::string found;
  std::regex conversion("%(%|[-+ #0]*[0-9]*(?:\\.[0-9]+)?(?:l|h)?([a-zA-Z]))");
  for (std::sregex_iterator m(format.begin(), format.end(), conversion), end; m != end; ++m) {
    // The letter group is empty for "%%", which takes no argument. Flags, width, precision and l
    // or h are dropped, and f, g and e count alike because each takes a double: "%s: %.1f%%" gives
    // "sf".
    std::string c = (*m)[2];
    if (c.empty()) continue;
    found += c == "f" || c == "g" || c == "e" ? "f" : c;
  }
  return found;
}

class StringsFile : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for every test, so both files are read afresh. The tests look
  // texts up with operator[], which inserts an empty entry for a missing key; such entries do not
  // reach the next test.
  Resources resources = readResources();
  Profile german = readProfile(SFX_SOURCE_DIR "/examples/strings/german.ini");
};

TEST_F(StringsFile, EveryTableTextIsWrittenAndTranslated) {
  // Gathers each id that has a listed use. The last loop then fails for a table text that is in
  // none of the lists, so a new string has to be entered in one of them.
  std::set<int> covered(tableOnly);
  for (int id : messageIds) {
    EXPECT_FALSE(resources.strings[id].empty()) << "English text " << id;
    EXPECT_FALSE(german["Messages"][id].empty()) << "German message " << id;
    covered.insert(id);
  }
  for (const Use& use : otherUses) {
    EXPECT_FALSE(resources.strings[use.tableId].empty()) << "English text " << use.tableId;
    EXPECT_FALSE(german[use.section][use.key].empty()) << use.section << " " << use.key;
    covered.insert(use.tableId);
  }
  for (int id : tableOnly) EXPECT_FALSE(resources.strings[id].empty()) << "English text " << id;
  for (const auto& text : resources.strings)
    EXPECT_TRUE(covered.count(text.first)) << "text " << text.first << " has no use listed here";
}

TEST_F(StringsFile, EveryDialogTextIsTranslated) {
  // The fixed count also catches a scan that found no templates, where the loop below would pass
  // without checking a thing. Adding a template means changing this number.
  ASSERT_EQ(resources.dialogs.size(), 7u) << "templates 1000 to 1005 and 124";
  for (const auto& dialog : resources.dialogs) {
    if (dialog.first == 124) continue;  // not localised
    std::string section = "Dialog" + std::to_string(dialog.first);
    // Has to come before the first german[section], which would create the missing section.
    ASSERT_TRUE(german.count(section)) << section;
    for (const auto& control : dialog.second) {
      if (control.second.empty()) continue;  // filled in at run time
      EXPECT_FALSE(german[section][control.first].empty()) << section << " " << control.first;
    }
    // The opposite direction: a German key must belong to a control of the template, or to its
    // caption under key 0. Empty entries inserted by the loop above do no harm, since their keys
    // come from the template itself.
    for (const auto& key : german[section])
      EXPECT_TRUE(dialog.second.count(key.first)) << section << " has no control " << key.first;
  }
}

TEST_F(StringsFile, FormatsTakeTheirArgumentsInOrder) {
  struct Format {
    std::string text;
    const char* arguments;
    const char* what;
  };
  // The English 314 must hold all three conversions itself. The German 314 and 324 are joined
  // first, so the conversions may be divided between them as long as their order stays string,
  // number, string.
  const Format formats[] = {
      {resources.strings[50], "s", "English 50"},
      {resources.strings[314], "sfs", "English 314"},
      {resources.strings[318], "s", "English 318"},
      {resources.strings[324], "", "English 324"},
      {german["ProgressCaption"][0], "s", "German progress caption"},
      {german["ProgressLine"][0], "s", "German progress line"},
      {german["FreeSpace"][314] + " " + german["FreeSpace"][324], "sfs", "German 314 and 324"},
      {german["FreeSpace"][318], "s", "German 318"},
  };
  for (const Format& f : formats) EXPECT_EQ(conversions(f.text), f.arguments) << f.what;
  for (const auto& text : resources.strings) {
    if (text.first == 50 || text.first == 314 || text.first == 318) continue;
    // A stray percent sign can fail here: in "100% sure" the space is read as a flag and the s as
    // a conversion.
    EXPECT_EQ(conversions(text.second), "") << "text " << text.first << " is no format";
  }
}

// The limits count bytes and are strict, so a text below 50 leaves room for its terminator in 50
// bytes.
TEST_F(StringsFile, TextsFitTheirBuffers) {
  for (const auto& text : german["Captions"]) EXPECT_LT(text.second.size(), 50u) << text.first;
  EXPECT_LT(german["ProgressCaption"][0].size(), 50u);
  EXPECT_LT(german["ProgressLine"][0].size(), 50u);
  EXPECT_LT(german["InfoLabels"][101].size(), 50u);
  EXPECT_LT(german["InfoLabels"][102].size(), 30u);
  for (const auto& section : german)
    for (const auto& text : section.second)
      EXPECT_LT(text.second.size(), section.first == "Messages" ? 512u : 260u)
          << section.first << " " << text.first;
  // The scanner keeps escapes as they are written in the script, so \n counts as two characters
  // here and the measured length can exceed that of the loaded text.
  for (int id : {401, 404}) EXPECT_LT(resources.strings[id].size(), 50u) << "caption " << id;
  for (int id : messageIds) EXPECT_LT(resources.strings[id].size(), 512u) << "message " << id;
}

}  // namespace
