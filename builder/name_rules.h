// Stored names: which host files the builder lets into a package and under what name, and how
// sfxpack reads the names of a package back.
//
// The stub writes every file under its stored name, read in the machine's ANSI code page, below the
// destination folder (with the stored folders, or the last component alone). So the builder stores
// each name converted into the package's code page, and refuses at build time what Windows cannot
// hold or the stub would lose: a character the code page lacks, characters and names Windows keeps
// for itself, two files that would land in one, a path longer than 259 characters. The package
// records its code page (TagCodePage), so that list, test and extract show and write the names as
// the stub does.
#pragma once
#include <stdint.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "builder/input_files.h"
#include "builder/settings_codec.h"
#include "cabinet/writer/cab_writer.h"

struct BuildOptions;

// What a build decided about its names.
struct NamePlan {
  bool keepFolders = false;
  uint32_t codePage = 0;
  // The default folder in the code page; empty when the package has none, or one whose length is
  // known only on the user's machine (it holds a path variable).
  std::string knownFolder;
};

struct PackageNames {
  NamePlan plan;
  CabEntryList entries;         // sorted by stored name, as Windows compares names
  std::vector<uint64_t> sizes;  // of every entry's file, as its stamp was looked up
};

// Collects the inputs of `options` and checks every name; converts the texts of the settings into
// the code page and adds the records of the plan (keep folders, code page). Throws CommandError
// listing every problem found, a line each, each naming the file and what to do; warns on
// `warnings` about names so long that a longer destination folder may not hold them.
PackageNames preparePackageNames(BuildOptions& options, std::ostream& warnings);

// Why Windows cannot hold `component` (UTF-8) as the name of a file or folder: a character it
// keeps for paths, a control character, a trailing dot or blank, a device name; empty when it can.
std::string windowsNameFault(std::string_view component);

// The code page a package's names and texts are in: its code-page record, or 1252 for a package
// without one. Throws PackageError for a record that names no ANSI code page.
uint32_t packageCodePage(const SettingsDescription& settings);

// A stored name of a package as sfxpack writes it below the destination, as the stub does:
// converted into UTF-8, the whole name (its separators as stored) when folders are kept, its last
// component otherwise; after the stub's rule for names (storedNameFault, with the code page's
// double-byte test). Throws PackageError naming it when it is no text of the code page, would
// leave `destination`, names a device or ends inside a double-byte character.
std::string hostStoredName(const std::string& stored, uint32_t codePage, bool keepFolders,
                           const std::string& destination);

// A stored name for a listing: in UTF-8 where it converts, printable in any case.
std::string shownStoredName(const std::string& stored, uint32_t codePage);
