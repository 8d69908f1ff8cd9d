/*
 * Opens a package file, settles once whether its parts have to be deciphered, and then serves
 * those parts on demand. openPackage fills the struct in order: the bytes, the view parsed from
 * them, the protection flag, and the key once the password has matched. readPart does the reading
 * and deciphering, and parts() hands out callbacks that go through it.
 */
#include "builder/opened_package.h"

#include <algorithm>

#include "builder/build_options.h"
#include "builder/code_page.h"
#include "builder/errors.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"

OpenedPackage openPackage(const std::string& path, const std::string& password) {
  OpenedPackage package;
  package.bytes = openFileBytes(path);
  package.view = readPackageView(package.bytes);
  const std::vector<SettingsEntry>& entries = package.view.settings.entries;
  auto checkValue = std::find_if(entries.begin(), entries.end(),
                                 [](const SettingsEntry& e) { return e.tag == TagCheckValue; });
  package.isProtected = checkValue != entries.end();
  // Without a password a protected package still opens: isProtected is true, deciphered stays
  // false, and readPart returns its bytes as stored.
  if (password.empty()) return package;
  if (!package.isProtected)
    throw CommandError(printableText(path) + " has no password: leave out --password, --password-file and --password-env");
  std::string stored(checkValue->data.begin(), checkValue->data.end());
  if (parseCheckValue(stored.c_str()) != passwordCheckValue(password.c_str()))
    throw PasswordError("the password is wrong: give the one the package was built with");
  package.key.resize(password.size());
  deriveCipherKey(password.c_str(), (uint32_t)password.size(), package.key.data());
  package.deciphered = true;
  return package;
}

void OpenedPackage::readPart(size_t part, uint32_t at, uint8_t* out, uint32_t count) const {
  bytes.read((uint64_t)view.parts[part].offset + at, out, count);
  // The cipher gets the offset within the part, not within the file: with a part at 1000, at = 16
  // reads from 1016 but deciphers from 16.
  if (deciphered) cipherBytes(out, count, at, key.data(), (uint32_t)key.size(), cipherDecode);
}

std::vector<PartBytes> OpenedPackage::parts() const {
  std::vector<PartBytes> parts;
  for (size_t k = 0; k < view.parts.size(); ++k)
    parts.push_back({nullptr, view.parts[k].size, [this, k](uint32_t at, uint8_t* out, uint32_t count) {
                       readPart(k, at, out, count);
                     }});
  return parts;
}

void readingPackage(const std::string& path, const std::function<void()>& work) {
  try {
    work();
  } catch (const PasswordError& e) {
    throw PasswordError(printableText(path) + ": " + e.what());
  } catch (const PackageError& e) {
    throw PackageError(printableText(path) + ": " + e.what() +
                       "; get an undamaged copy of the package or build it again");
  }
}
