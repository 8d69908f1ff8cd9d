// The sfxpack commands.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "builder/file_io.h"

// sfxpack build: writes the package; `embeddedStub` is used unless --stub names another.
void runBuild(const std::vector<std::string>& args, const Bytes& embeddedStub, std::ostream& out);

// sfxpack info: prints the decoded settings and the part table.
void runInfo(const std::vector<std::string>& args, std::ostream& out);
