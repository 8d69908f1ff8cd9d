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

// The cabinet parts for `entries`, complete cabinets of one set as `options` bound them.
std::vector<Bytes> buildCabinetParts(const std::vector<CabEntry>& entries, const BuildOptions& options,
                                     std::ostream& warnings);

// Enciphers every part in place with the password's key; the key position restarts at each part.
void encipherParts(std::vector<Bytes>& parts, const std::string& password);
void decipherParts(std::vector<Bytes>& parts, const std::string& password);

// sfxpack list: prints every file of every cabinet part.
void runList(const std::vector<std::string>& args, std::ostream& out);

// sfxpack info: prints the decoded settings and the part table.
void runInfo(const std::vector<std::string>& args, std::ostream& out);
