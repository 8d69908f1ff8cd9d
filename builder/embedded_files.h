// The files a package carries in its settings block: the strings file, the information text and
// the helper library with the entries the stub calls. Each is stored in its record compressed in
// the platform's LZ format, or plain when that is not larger; the stub expands it with the
// platform's LZ functions, which copy a plain file unchanged.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "builder/file_io.h"
#include "builder/settings_codec.h"

struct EmbeddedFileOptions {
  std::string stringsFile;   // --strings FILE
  std::string infoText;      // --info-text FILE
  std::string helper;        // --helper DLL
  std::string helperEntries;  // --helper-entries LIST
};

// The records of the files named, in the order the stub needs: strings file and information text,
// then the helper library and its entries. Reads, checks and packs every file. Throws UsageError
// for --helper without --helper-entries or the other way round, CommandError for a file that
// cannot be read, a strings file that does not check out, a helper that is no 32-bit Windows
// library, an information text with a zero byte, or a payload larger than a record.
std::vector<SettingsEntry> embeddedFileRecords(const EmbeddedFileOptions& options);

// "start,file,finish", any of them in any order, or "none": the bits of the entries record.
// Throws UsageError.
uint8_t parseHelperEntries(const std::string& list);
// The entries' names for the bits, "start, file" or "none".
std::string helperEntriesText(uint8_t bits);

// The payload of a file: compressed, or plain when compression makes it no smaller and it does
// not begin with the compressed format's signature (which the platform would take as compressed).
// Throws CommandError naming `name` when the payload does not fit a record.
Bytes packPayload(const Bytes& content, const std::string& name);

// The file a payload expands to, as the platform expands it. Throws CommandError for a damaged
// compressed payload.
Bytes expandPayload(const Bytes& payload);

// One line for `sfxpack info`: the kind is printed before it. Stored and expanded size, how it is
// stored, and for a strings file its sections.
std::string describeEmbeddedFile(const SettingsEntry& entry);

// The file name under which `sfxpack extract --embedded` writes the file of a record.
std::string embeddedFileName(const SettingsEntry& entry, const Bytes& expanded);

// True for the tags of the three embedded files.
bool isEmbeddedFileTag(uint8_t tag);
