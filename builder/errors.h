// Failures of the sfxpack command: each ends the command with one line on stderr.
#pragma once
#include <stdexcept>
#include <string>

// Bad input, a file that cannot be read or written, a damaged package: exit code 1.
struct CommandError : std::runtime_error {
  explicit CommandError(const std::string& what) : std::runtime_error(what) {}
};

// A command line that makes no sense: exit code 2.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};
