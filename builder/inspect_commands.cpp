// sfxpack list and sfxpack info: what a package holds and what a run of it does, as text or JSON.
#include <stdio.h>

#include <nlohmann/json.hpp>

#include "builder/cabinet_directory.h"
#include "builder/code_page.h"
#include "builder/commands.h"
#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "builder/opened_package.h"
#include "builder/package_file.h"
#include "builder/read_options.h"
#include "builder/text_format.h"
#include "cabinet/cab_format.h"
#include "package/package_check.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace {

using Json = nlohmann::ordered_json;

// A text record in UTF-8 where it converts from the package's code page; otherwise with the bytes
// that do not escaped.
std::string utf8Text(const Bytes& data, uint32_t codePage) {
  std::string text(data.begin(), data.end()), converted;
  // One sequence that does not convert makes the whole text fall back to its raw bytes; the
  // convertible part is then not in UTF-8 by conversion but as printableText shows it.
  return codePageToUtf8(text, codePage, &converted) ? converted : printableText(text);
}

// The same for a listing: quoted, with control characters escaped.
std::string quoted(const Bytes& data, uint32_t codePage) {
  std::string escaped;
  // Quotes and backslashes get their backslash before printableText runs, so that the backslashes
  // of the escapes it adds for control characters are not doubled here. A text a"b comes out as
  // "a\"b".
  for (char c : utf8Text(data, codePage)) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "\"" + printableText(escaped) + "\"";
}

// Gives the words for a record whose content is a single byte. An empty result means that the
// number has no explanation, and both callers then leave the meaning out.
std::string byteMeaning(uint8_t tag, uint8_t value) {
  static const char* const showModes[] = {"normal", "minimized", "maximized", "inherit"};
  switch (tag) {
    // The bound keeps a damaged or foreign value from indexing past the four names.
    case TagShowMode: return value < 4 ? showModes[value] : "unknown";
    // The version is held in tenths: 23 reads as 2.3 and 105 as 10.5.
    case TagVersion: return std::to_string(value / 10) + "." + std::to_string(value % 10);
    case TagHelperEntries: return helperEntriesText(value);
    // Only the three bits tested here are named. A value with none of them set reads "none" even
    // when other bits are set; the number that the callers show beside it still tells them apart.
    case TagOptionFlags: {
      std::string bits;
      if (value & optionKeepFolders) bits += "keep folders";
      if (value & optionNoInfoPage) bits += std::string(bits.empty() ? "" : ", ") + "no information page";
      if (value & optionPauseOnlyForWorkFolderRun)
        bits += std::string(bits.empty() ? "" : ", ") + "pause at the end only for a program run from the work folder";
      return bits.empty() ? "none" : bits;
    }
  }
  return "";
}

// What `sfxpack info` says about a record after its name: the value and what it means.
std::string recordText(const SettingsEntry& entry, uint32_t codePage) {
  // Byte records keep their content in `value`, the others in `data`, so this test has to come
  // first. A version byte of 23 is shown as "23 (2.3)".
  if (isByteTag(entry.tag)) {
    std::string meaning = byteMeaning(entry.tag, entry.value);
    return std::to_string(entry.value) + (meaning.empty() ? "" : " (" + meaning + ")");
  }
  if (isEmbeddedFileTag(entry.tag)) return describeEmbeddedFile(entry);
  // The exact size is checked before the two four-byte reads at offsets 0 and 4. An integrity
  // record of another size falls through and is shown as quoted text.
  if (entry.tag == TagIntegrity && entry.data.size() == integrityDataSize) {
    // The text takes 47 characters and the terminating zero, so 64 bytes are enough.
    char crcs[64];
    snprintf(crcs, sizeof crcs, "settings CRC-32 %08X, parts CRC-32 %08X", getLittle32(&entry.data[0]),
             getLittle32(&entry.data[4]));
    return crcs;
  }
  return quoted(entry.data, codePage);
}

// The listing shows the entry's raw index, without checking it against the folder table. An index
// beyond the table therefore appears as its number here, while methodOf gives "?" for the same
// file.
std::string folderText(uint16_t index) {
  switch (index) {
    case cabFolderContinuedFromPrevious: return "prev";
    case cabFolderContinuedToNext: return "next";
    case cabFolderContinuedBoth: return "both";
  }
  return std::to_string(index);
}

// The JSON output keeps apart what the listing has in one column: this is the continuation mark,
// "none" for an ordinary index, and folderNumberOf supplies the folder number beside it.
const char* continuedText(uint16_t index) {
  switch (index) {
    case cabFolderContinuedFromPrevious: return "from-previous";
    case cabFolderContinuedToNext: return "to-next";
    case cabFolderContinuedBoth: return "both";
  }
  return "none";
}

// Unpacks the MS-DOS date and time: seven bits of years since 1980, four of month, five of day;
// then five bits of hours, six of minutes and five of two-second steps. Date 0x5A21 gives
// 2025-01-01 and time 0x8C4F gives 17:34:30. Fields are not checked, so a zero date prints month
// 00 and day 00.
std::string dateTimeText(uint16_t date, uint16_t time, char between) {
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15u, date & 31u,
           between, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
  return text;
}

// The words come in the order of this table, whatever the bits' order, and bits outside the table
// are dropped.
Json attributeWords(uint16_t attributes) {
  static const struct {
    uint16_t bit;
    const char* word;
  } words[] = {{cabAttributeReadOnly, "read-only"}, {cabAttributeHidden, "hidden"}, {cabAttributeSystem, "system"},
               {cabAttributeArchive, "archive"}, {cabAttributeRunAfter, "run-after"}};
  // Starting from an explicit array makes a file without attributes give [] instead of null.
  Json list = Json::array();
  for (const auto& w : words)
    if (attributes & w.bit) list.push_back(w.word);
  return list;
}

// The folder whose data a file entry names: marks of continued files point at folder 0 or the
// last folder.
int folderNumberOf(const CabinetDirectory& dir, uint16_t index) {
  // With no folders there is nothing a mark could point at; without this test a file continued
  // from the previous cabinet would get folder 0 and methodOf would read past the empty table.
  if (dir.folders.empty()) return -1;
  // Of three folders, a file continued to the next cabinet belongs to folder 2, the last one. This
  // test precedes the other, so an index that satisfies both also gets the last folder.
  if (cabIsContinuedToNext(index)) return (int)dir.folders.size() - 1;
  if (cabIsContinuedFromPrevious(index)) return 0;
  // An ordinary index must lie inside the table: with three folders, 2 is returned as it is and 3
  // gives -1, which the callers treat as an unknown folder.
  return index < dir.folders.size() ? index : -1;
}

std::string methodOf(const CabinetDirectory& dir, int folder) {
  // The test for a negative number guards the table access, so a result of folderNumberOf can be
  // passed on unchecked.
  return folder < 0 ? "?" : compressionName(dir.folders[folder].compressionType);
}

// What a run of the package shows and does, as the stub decides it from the settings.
struct RunPlan {
  bool startQuestion = false;
  // The pointers are not owned: runPlanOf puts string literals here, which outlive the plan. Text
  // built at run time would need std::string.
  std::vector<const char*> pages;  // in the order the wizard shows them
  std::string destination;         // the default folder; empty: the work folder
  // An empty runFile means that nothing is started, and the parameters are then not shown.
  std::string runFile, runParameters;
};

// When a tag occurs more than once, the last record counts. The result points into
// `settings.entries`, so it holds only while that vector is unchanged; it is null when the tag is
// absent.
const SettingsEntry* lastRecord(const SettingsDescription& settings, uint8_t tag) {
  const SettingsEntry* found = nullptr;
  for (const SettingsEntry& entry : settings.entries)
    if (entry.tag == tag) found = &entry;
  return found;
}

RunPlan runPlanOf(const SettingsDescription& settings, uint32_t codePage) {
  RunPlan plan;
  auto has = [&](uint8_t tag) { return lastRecord(settings, tag) != nullptr; };
  // An absent record and an empty one both give "". The pages below go by `has` instead, so an
  // empty default-folder record still lists its page while the destination reads as the work
  // folder.
  auto text = [&](uint8_t tag) { return has(tag) ? utf8Text(lastRecord(settings, tag)->data, codePage) : ""; };
  const SettingsEntry* flags = lastRecord(settings, TagOptionFlags);
  bool infoSource = false;
  for (uint8_t tag : {TagInfoText, TagInfoField3, TagInfoField10, TagInfoField6, TagInfoField11, TagInfoField5, TagInfoField17})
    infoSource |= has(tag);
  plan.startQuestion = has(TagStartQuestion);
  // The information page needs at least one record to fill it, and the option bit can still
  // suppress it. Without a flags record nothing is suppressed.
  if (infoSource && !(flags && (flags->value & optionNoInfoPage))) plan.pages.push_back("information");
  // The pushes from here on follow the order of the wizard, which both outputs pass on; moving one
  // changes the reported order.
  if (has(TagCheckValue)) plan.pages.push_back("password");
  if (has(TagAgreementText)) plan.pages.push_back("agreement");
  if (has(TagDefaultFolder)) plan.pages.push_back("destination folder");
  plan.destination = text(TagDefaultFolder);
  plan.runFile = text(TagRunFile);
  plan.runParameters = text(TagRunParameters);
  return plan;
}

// Decides by the text after the last dot, in any letter case: setup.v2.EXE is a program,
// readme.txt and a name without a dot are not. The dot is sought in the whole string, folders
// included.
bool isProgramName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot);
  // tolower is undefined for negative values, which the bytes of non-ASCII characters can be where
  // char is signed, hence the cast.
  for (char& c : extension) c = (char)tolower((unsigned char)c);
  return extension == ".exe" || extension == ".com" || extension == ".bat";
}

std::string runPlanText(const RunPlan& plan) {
  std::string text = "a run shows: ";
  if (plan.startQuestion) text += "the start question, then ";
  if (plan.pages.empty()) {
    text += "no wizard, only the progress dialog\n";
  } else {
    text += "the wizard pages ";
    // The separator goes before every page but the first, giving "information, password".
    for (size_t i = 0; i < plan.pages.size(); ++i) text += std::string(i ? ", " : "") + plan.pages[i];
    text += ", then the progress dialog\n";
  }
  text += "  (a silent run, /S or /Q, shows nothing of this)\n";
  std::string where = plan.destination.empty() ? "the work folder, which is deleted at the end"
                                               : "\"" + printableText(plan.destination) + "\"";
  text += "files go to: " + where + "\n";
  text += "afterwards: ";
  // Returning here leaves the rest to deal with a file that is really named.
  if (plan.runFile.empty()) return text + "nothing is started\n";
  text += std::string(isProgramName(plan.runFile) ? "starts the program \"" : "opens the document \"") +
          printableText(plan.runFile) + "\"";
  if (!plan.runParameters.empty()) text += " with \"" + printableText(plan.runParameters) + "\"";
  // Waiting is claimed for programs only; a document's line just ends.
  return text + (isProgramName(plan.runFile) ? " and waits for it to end\n" : "\n");
}

Json runPlanJson(const RunPlan& plan) {
  Json json;
  // The keys come out in the order they are set, since Json is the ordered kind.
  json["start_question"] = plan.startQuestion;
  json["pages"] = plan.pages;
  // A default Json is null, so a reader can tell the work folder from a folder name without
  // comparing with "".
  json["destination"] = plan.destination.empty() ? Json() : Json(plan.destination);
  if (plan.runFile.empty()) {
    json["run_after"] = nullptr;
  } else {
    json["run_after"] = {{"file", plan.runFile},
                         {"parameters", plan.runParameters},
                         {"kind", isProgramName(plan.runFile) ? "program" : "document"}};
  }
  return json;
}

// The path given on the command line need not be valid UTF-8. With the default handler dump would
// throw on such bytes; here they become the replacement character, and valid non-ASCII text is
// written unescaped.
void writeJson(const Json& json, std::ostream& out) {
  out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace

void runList(const std::vector<std::string>& args, std::ostream& out) {
  ReadOptions options = parseReadOptions("list", args);
  readingPackage(options.operands[0], [&] {
    const std::string& packagePath = options.operands[0];
    OpenedPackage package = openPackage(packagePath, options.password);
    const PackageView& view = package.view;
    uint32_t codePage = packageCodePage(view.settings);
    // One pass gathers both forms of the output, and `out` is written only after the last part. A
    // damaged part therefore ends the command without half a listing before the error.
    Json files = Json::array(), parts = Json::array();
    std::string lines = "      size  date       time      attrs  part  folder  method  name\n";
    size_t fileCount = 0;
    // Sizes of single files have 32 bits; their sum is kept in 64 so that it does not wrap.
    uint64_t bytes = 0;
    // Taken once before the loop and matched to `view.parts` by index.
    std::vector<PartBytes> partsRead = package.parts();
    for (size_t i = 0; i < view.parts.size(); ++i) {
      const PartBytes& part = partsRead[i];
      uint32_t size = part.size;
      std::optional<CabinetDirectory> read;
      try {
        read = readCabinetDirectory(part);
      } catch (const PackageError& e) {
        // The error is thrown again with the part's number, counted from 1 as in the output.
        throw PackageError("part " + std::to_string(i + 1) + ": " + e.what());
      }
      if (!read) {
        // A part without a readable directory is put down to the cipher only when the package is
        // protected and was not deciphered; otherwise it is simply no cabinet.
        bool enciphered = package.isProtected && !package.deciphered;
        parts.push_back({{"number", i + 1}, {"size", size}, {"content", enciphered ? "enciphered" : "not a cabinet"}});
        lines += "part " + std::to_string(i + 1) + ": " +
                 (enciphered ? "enciphered (give the password to list it), " : "not a cabinet, ") + std::to_string(size) +
                 " bytes\n";
        // Such a part adds nothing to the file and byte totals but still counts in the number of
        // parts.
        continue;
      }
      parts.push_back({{"number", i + 1}, {"size", size}, {"content", "cabinet"}});
      const CabinetDirectory& dir = *read;
      for (const CabinetDirectory::File& f : dir.files) {
        int folder = folderNumberOf(dir, f.folderIndex);
        std::string name, converted;
        // JSON gets the converted name as it is, since dump does its own escaping; the listing
        // below uses the printable form. Only a name that does not convert appears escaped in
        // both.
        name = codePageToUtf8(f.name, codePage, &converted) ? converted : shownStoredName(f.name, codePage);
        files.push_back({{"name", name},
                         {"size", f.size},
                         {"time", dateTimeText(f.date, f.time, 'T')},
                         {"attributes", attributeWords(f.attributes)},
                         {"part", i + 1},
                         {"folder", folder < 0 ? Json() : Json(folder)},
                         {"continued", continuedText(f.folderIndex)},
                         {"method", methodOf(dir, folder)}});
        char line[96];
        // The widths match the heading above. The name is appended outside the buffer, so its
        // length cannot be cut by snprintf.
        snprintf(line, sizeof line, "%10u  %s  %s  %4zu  %6s  %-6s  ", f.size, dateTimeText(f.date, f.time, ' ').c_str(),
                 attributeLetters(f.attributes).c_str(), i + 1, folderText(f.folderIndex).c_str(),
                 methodOf(dir, folder).c_str());
        lines += line + shownStoredName(f.name, codePage) + "\n";
        ++fileCount;
        bytes += f.size;
      }
    }
    if (options.json)
      return writeJson({{"package", packagePath}, {"files", files}, {"parts", parts}, {"total_files", fileCount},
                        {"total_bytes", bytes}},
                       out);
    out << lines << plural(fileCount, "file", "files") << ", " << bytes << " bytes, "
        << plural(view.parts.size(), "part", "parts") << "\n";
  });
}

void runInfo(const std::vector<std::string>& args, std::ostream& out) {
  ReadOptions options = parseReadOptions("info", args);
  readingPackage(options.operands[0], [&] {
    const std::string& packagePath = options.operands[0];
    // No password is needed: this command shows settings, offsets and sizes and does not look into
    // the parts.
    OpenedPackage package = openPackage(packagePath, "");
    const PackageView& view = package.view;
    // A size of 0 stands for an unsigned package in both outputs below.
    PackagePart signature = certificateTable(package.bytes);
    uint32_t codePage = packageCodePage(view.settings);
    RunPlan plan = runPlanOf(view.settings, codePage);
    if (options.json) {
      Json parts = Json::array(), records = Json::array();
      for (size_t i = 0; i < view.parts.size(); ++i)
        parts.push_back({{"number", i + 1}, {"offset", view.parts[i].offset}, {"size", view.parts[i].size}});
      for (const SettingsEntry& entry : view.settings.entries) {
        Json record = {{"record", settingsTagName(entry.tag)}, {"tag", entry.tag}};
        // Byte records give a JSON number, with a "meaning" only where byteMeaning has one, so
        // readers must not rely on that key.
        if (isByteTag(entry.tag)) {
          record["value"] = entry.value;
          std::string meaning = byteMeaning(entry.tag, entry.value);
          if (!meaning.empty()) record["meaning"] = meaning;
        } else if (isEmbeddedFileTag(entry.tag) || entry.tag == TagIntegrity) {
          // These records hold binary data, so JSON carries the same description as the text
          // output rather than their bytes.
          record["value"] = recordText(entry, codePage);
        } else {
          record["value"] = utf8Text(entry.data, codePage);
        }
        records.push_back(record);
      }
      Json certificate = signature.size ? Json{{"offset", signature.offset}, {"size", signature.size}} : Json();
      return writeJson({{"package", packagePath}, {"image_end", view.imageEnd}, {"certificate_table", certificate},
                        {"settings_block", view.blockLength}, {"parts", parts}, {"settings", records},
                        {"run", runPlanJson(plan)}},
                       out);
    }
    out << "package: " << packagePath << "\n"
        << "image end: " << view.imageEnd << "\n"
        << "signed: "
        << (signature.size ? "yes (a certificate table of " + std::to_string(signature.size) + " bytes at offset " +
                                 std::to_string(signature.offset) + ")"
                           : std::string("no"))
        << "\n"
        << "settings block: " << view.blockLength << " bytes\n"
        << "parts: " << view.parts.size() << "\n";
    for (size_t i = 0; i < view.parts.size(); ++i)
      out << "  part " << i + 1 << ": offset " << view.parts[i].offset << ", " << view.parts[i].size << " bytes\n";
    out << "settings:\n";
    // Records are printed in stored order, repeated tags included, although the run described
    // below follows the last of each.
    for (const SettingsEntry& entry : view.settings.entries)
      out << "  " << settingsTagName(entry.tag) << ": " << recordText(entry, codePage) << "\n";
    out << runPlanText(plan);
    // This list is the same for every package and is part of the text output only.
    out << "switches the package understands (letters in any case; /D= before /A):\n"
           "  /S           silent: no questions and no windows; existing files are replaced\n"
           "  /Q           quiet: as /S, and no message box at all, not even for a failure\n"
           "  /D=folder    extract into this folder, in quotes when it holds blanks\n"
           "  /A text      the rest of the line goes to the program started after extraction\n"
           "  /?           list the switches and extract nothing\n";
  });
}
