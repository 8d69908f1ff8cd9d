// A package read for list, test and extract: the file, its parts, deciphered with the password of
// a protected one.
#pragma once
#include <string>
#include <vector>

#include "builder/package_file.h"

struct OpenedPackage {
  Bytes file;  // with the parts deciphered when `deciphered`
  PackageView view;
  bool isProtected = false;  // the settings carry a password check value
  bool deciphered = false;   // the password was given and matches
};

// Reads the package at `path`. With a password: checks it against the package's check value and
// deciphers every part. Throws CommandError for a file that cannot be read or a password given to
// a package without one, PackageError for a file that holds no package or a damaged one,
// PasswordError for a wrong password.
OpenedPackage openPackage(const std::string& path, const std::string& password);
