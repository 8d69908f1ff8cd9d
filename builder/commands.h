// The sfxpack commands.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "cabinet/writer/cab_writer.h"

struct BuildOptions;

// sfxpack build: writes the package; `embeddedStub` is used unless --stub names another. Warnings
// (a file larger than --part-size, a skipped special file) go to `warnings`.
void runBuild(const std::vector<std::string>& args, const Bytes& embeddedStub, std::ostream& out,
              std::ostream& warnings);

class PartsFile;

// The cabinet parts for `entries`, complete cabinets of one set as `options` bound them, written
// into `parts` with the set identifier of their content. `sizes` (of every entry's file as it was
// looked up, or none) tell the writer where its folders end and give the progress line's total.
void buildCabinetParts(const CabEntryList& entries, const std::vector<uint64_t>& sizes, const BuildOptions& options,
                       PartsFile& parts, std::ostream& warnings);


// sfxpack list: prints every file of every cabinet part.
void runList(const std::vector<std::string>& args, std::ostream& out);

// sfxpack info: prints the decoded settings and the part table.
void runInfo(const std::vector<std::string>& args, std::ostream& out);
