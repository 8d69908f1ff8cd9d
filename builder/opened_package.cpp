#include "builder/opened_package.h"

#include <algorithm>

#include "builder/build_options.h"
#include "builder/commands.h"
#include "builder/errors.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"

OpenedPackage openPackage(const std::string& path, const std::string& password) {
  OpenedPackage package;
  package.file = readWholeFile(path);
  package.view = readPackageView(package.file);
  const std::vector<SettingsEntry>& entries = package.view.settings.entries;
  auto checkValue = std::find_if(entries.begin(), entries.end(),
                                 [](const SettingsEntry& e) { return e.tag == TagCheckValue; });
  package.isProtected = checkValue != entries.end();
  if (password.empty()) return package;
  if (!package.isProtected) throw CommandError("the package has no password");
  std::string stored(checkValue->data.begin(), checkValue->data.end());
  if (parseCheckValue(stored.c_str()) != passwordCheckValue(password.c_str()))
    throw PasswordError("the password is wrong");
  std::vector<Bytes> parts;
  for (const PackagePart& p : package.view.parts)
    parts.emplace_back(package.file.begin() + p.offset, package.file.begin() + p.offset + p.size);
  decipherParts(parts, password);
  for (size_t i = 0; i < parts.size(); ++i)
    std::copy(parts[i].begin(), parts[i].end(), package.file.begin() + package.view.parts[i].offset);
  package.deciphered = true;
  return package;
}
