// A package read for list, info, test and extract: the file, its parts, deciphered with the
// password of a protected one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "builder/package_file.h"
#include "builder/package_reader.h"

// The package stays on disk: its parts are read from the open file as they are needed.
struct OpenedPackage {
  PackageBytes bytes;  // the whole file, read from disk as it is needed
  PackageView view;
  bool isProtected = false;  // the settings carry a password check value
  bool deciphered = false;   // the password was given and matches
  Bytes key;                 // the cipher key of the parts when `deciphered`

  // `count` bytes of part `part` from `at` within it, deciphered when `deciphered`. Throws
  // CommandError.
  void readPart(size_t part, uint32_t at, uint8_t* out, uint32_t count) const;
  // Every part for the cabinet reader, read through readPart as it asks; valid while this lives.
  std::vector<PartBytes> parts() const;
};

// Reads the package at `path`. With a password: checks it against the package's check value and
// deciphers every part. Throws CommandError for a file that cannot be read or a password given to
// a package without one, PackageError for a file that holds no package or a damaged one,
// PasswordError for a wrong password.
OpenedPackage openPackage(const std::string& path, const std::string& password);

// Runs `work`, a command on the package at `path`: a PackageError or PasswordError it throws comes
// out naming the package, and a PackageError also says what to do.
void readingPackage(const std::string& path, const std::function<void()>& work);
