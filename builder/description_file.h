// A package description file: what `sfxpack build` takes on its command line, in one UTF-8 file of
// INI form that can live in a repository beside the files it packs.
//
//   [settings]   KEY = VALUE for the options of build, by their long names (output = setup.exe,
//                keep-folders = yes); the repeatable ones may be given on several lines
//   [files]      SOURCE = [TARGET] [| run-after]: a host file or folder, or a pattern of them
//                (* ? [a-z] within one component of the path), packed as on the command line, or
//                below the stored folder TARGET\ , or as the stored name TARGET; run-after marks
//                the one file SOURCE names
//   [embedded]   strings, info-text, helper, helper-entries: the files the settings carry
//
// Blank lines and lines starting with ; or # are left out; a value in double quotes keeps its
// blanks. Host paths are relative to the folder of the description file.
#pragma once
#include <string>
#include <vector>

#include "builder/input_files.h"
#include "builder/option_parser.h"

struct DescriptionFile {
  // [settings] and [embedded] in their order, then a mark-run for each run-after mark of [files];
  // each with its origin ("demo.ini line 4") and host paths resolved.
  std::vector<GivenOption> options;
  std::vector<InputSource> inputs;  // [files], every pattern expanded
};

// True for a name ending in .ini, in any case.
bool isDescriptionFileName(const std::string& path);

// Reads the file at `path`, whose keys are the options of `table`. Throws UsageError naming the
// file and line of a key, section or value it cannot take, a pattern that matches nothing, or a
// line that is not UTF-8; CommandError when the file cannot be read.
DescriptionFile readDescriptionFile(const std::string& path, const std::vector<OptionEntry>& table);
