// The options of `sfxpack build`, turned into settings records and a list of part files.
#pragma once
#include <string>
#include <vector>

#include "builder/code_page.h"
#include "builder/settings_codec.h"
#include "cabinet/writer/cab_writer.h"

// Whether the package keeps the folders of the stored names: by default when an input folder holds
// files in subfolders.
enum class FolderMode { automatic, keep, flat };

struct BuildOptions {
  SettingsDescription settings;  // records in the order the block gets them
  std::vector<std::string> inputs;     // files and folders packed into cabinet parts
  std::vector<std::string> excludes;   // patterns of names left out (see globMatches)
  FolderMode folders = FolderMode::automatic;
  uint32_t codePage = defaultCodePage;  // of the stored names and texts
  uint16_t method = cabMethodMszip;
  int level = 6;
  uint32_t partSize = 0;               // upper bound of a cabinet part; 0: one part
  std::vector<std::string> markRun;    // stored names that get the run-after mark
  std::vector<std::string> partFiles;  // raw parts appended after the cabinet parts
  std::string password;  // empty: the parts are stored as they are
  std::string stubPath;  // empty: the stub carried inside sfxpack
  bool elevate = false;  // the package asks for administrator rights when it starts
  std::string outputPath;
  bool utcTimes = false;    // stored times in UTC instead of local time
  unsigned jobs = 0;        // compression threads; 0: one per core
  std::string signCommand;  // run on the finished package: words, with {in} and {out}
  bool quiet = false;       // no progress line
};

// How the files' times are stored: --utc, and clamped to SOURCE_DATE_EPOCH when that is set.
// Throws UsageError when SOURCE_DATE_EPOCH is not a count of seconds.
CabTimeRule storedTimeRule(const BuildOptions& options);

// Throws UsageError for an unknown option or a bad value, CommandError for an unreadable file.
BuildOptions parseBuildOptions(const std::vector<std::string>& args);

// The password of --password TEXT, --password-file FILE (its first line) or --password-env NAME
// (that environment variable): 1 to 127 bytes without a zero byte. Throws UsageError.
std::string readPassword(const std::string& option, const std::string& value);

// A byte count: decimal digits with an optional suffix K (KiB) or M (MiB), in either case.
// Throws UsageError for anything else, 0, or more than 4 GiB - 1.
uint32_t parseSize(const std::string& text, const std::string& option);
