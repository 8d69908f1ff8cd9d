// The options of `sfxpack build`, from the command line and a description file, turned into
// settings records and a list of part files.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "builder/code_page.h"
#include "builder/embedded_files.h"
#include "builder/input_files.h"
#include "builder/option_parser.h"
#include "builder/settings_codec.h"
#include "cabinet/writer/cab_writer.h"

// Whether the package keeps the folders of the stored names: by default when an input folder holds
// files in subfolders.
enum class FolderMode { automatic, keep, flat };

struct BuildOptions {
  SettingsDescription settings;  // records in the order the block gets them
  // Where each text record was given when that was a description file ("demo.ini line 4"), for
  // the errors about it.
  std::map<uint8_t, std::string> recordOrigins;
  std::vector<InputSource> inputs;     // files and folders packed into cabinet parts
  std::vector<std::string> excludes;   // patterns of names left out (see globMatches)
  FolderMode folders = FolderMode::automatic;
  uint32_t codePage = defaultCodePage;  // of the stored names and texts
  uint16_t method = cabMethodMszip;
  int level = 6;
  uint32_t partSize = 0;               // upper bound of a cabinet part; 0: one part
  unsigned jobs = 0;                   // compressing threads; 0: one per core
  std::vector<std::string> markRun;    // stored names that get the run-after mark
  std::vector<std::string> partFiles;  // raw parts appended after the cabinet parts
  std::string password;  // empty: the parts are stored as they are
  std::string stubPath;  // empty: the stub carried inside sfxpack
  std::string outputPath;
  std::string signCommand;  // run on the written package: {in} and {out} replaced; empty: none
  bool utcTimes = false;    // stored times in UTC rather than the builder's local time
  bool elevate = false;     // the package asks for administrator rights when it starts
  bool quiet = false;       // no progress and no result lines, only warnings and errors
  bool verbose = false;     // a line for each file
  std::vector<std::string> warnings;  // options without effect given the others, a line each
};

// The threads that --jobs asks for: one per core for 0.
unsigned workingThreads(const BuildOptions& options);

// How the files' times are stored: --utc, and clamped to SOURCE_DATE_EPOCH when that is set.
// Throws UsageError when SOURCE_DATE_EPOCH is not a count of seconds.
CabTimeRule storedTimeRule(const BuildOptions& options);

// The options `sfxpack build` takes, with their help.
const std::vector<OptionEntry>& buildOptionTable();

// The command line of `sfxpack build`. When its first operand ends in .ini (any case), that is a
// description file (builder/description_file.h) whose values come first and which the options of
// the command line override. Throws UsageError for an unknown option or a bad value, naming the
// description file and line where it was given there; CommandError for an unreadable file.
BuildOptions parseBuildOptions(const std::vector<std::string>& args);

// The password of --password TEXT, --password-file FILE (its first line) or --password-env NAME
// (that environment variable): 1 to 127 bytes without a zero byte. Throws UsageError.
std::string readPassword(const std::string& option, const std::string& value);

// A byte count: decimal digits with an optional suffix K (KiB) or M (MiB), in either case.
// Throws UsageError for anything else, 0, or more than 4 GiB - 1.
uint32_t parseSize(const std::string& text, const std::string& option);
