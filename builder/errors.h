// Failures of the sfxpack command: each ends the command with one line on stderr and an exit code.
#pragma once
#include <stdexcept>
#include <string>

enum ExitCode {
  exitSuccess = 0,
  exitFailure = 1,          // input missing or unreadable, output not writable, anything else
  exitUsage = 2,            // a bad command line or description file
  exitDamagedPackage = 3,   // list, info, test, extract: the package does not read
  exitWrongPassword = 4     // a protected package without its password, or with a wrong one
};

// Bad input, a file that cannot be read or written: exit code 1.
struct CommandError : std::runtime_error {
  explicit CommandError(const std::string& what) : std::runtime_error(what) {}
};

// A package that is damaged or no package at all: exit code 3.
struct PackageError : CommandError {
  explicit PackageError(const std::string& what) : CommandError(what) {}
};

// The password of a protected package is missing or wrong: exit code 4.
struct PasswordError : CommandError {
  explicit PasswordError(const std::string& what) : CommandError(what) {}
};

// A command line that makes no sense: exit code 2.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};
