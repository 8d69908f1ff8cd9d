// A package read for list, test and extract: the file, its parts, and the password options that
// decipher a protected one.
#pragma once
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "builder/package_file.h"

// The package stays on disk: its parts are read from the open file as they are needed.
struct OpenedPackage {
  std::string path;
  std::shared_ptr<FILE> file;  // open for reading
  PackageView view;
  bool isProtected = false;  // the settings carry a password check value
  bool deciphered = false;   // the password was given and matches
  Bytes key;                 // the cipher key of the parts when `deciphered`

  // `count` bytes of part `part` from `at` within it, deciphered when `deciphered`. Throws
  // CommandError.
  void readPart(size_t part, uint32_t at, uint8_t* out, uint32_t count) const;
  // A whole part.
  Bytes part(size_t part) const;
};

// Takes --password TEXT, --password-file FILE or --password-env NAME at args[*i], moving *i to
// its value. Answers false (and takes nothing) for any other argument. Throws UsageError.
bool takePasswordOption(const std::vector<std::string>& args, size_t* i, std::string* password);

// Reads the package at `path`. With a password: checks it against the package's check value and
// deciphers every part. Throws CommandError for a package that cannot be read, a password given
// to a package without one, or a wrong password.
OpenedPackage openPackage(const std::string& path, const std::string& password);
