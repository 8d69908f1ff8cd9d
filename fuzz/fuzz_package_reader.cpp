// libFuzzer target: sfxpack's package reader on arbitrary bytes taken as a package file, in memory,
// through the steps of info, list, test and extract: the package view (image end, settings,
// integrity record, part table), the code page, each part's directory and its names as listed, and
// every part decoded with the name rule of extract and the stub. A damaged package must end in
// CommandError, and every file offered must be written exactly to its stated size.
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "builder/cabinet_directory.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "builder/package_file.h"
#include "builder/package_reader.h"

namespace {

class CheckingSink : public FileSink {
 public:
  void write(const uint8_t*, uint32_t count) override { written_ += count; }
  void finish(const StoredFile& file) override {
    if (written_ != file.size) __builtin_trap();
  }

 private:
  uint64_t written_ = 0;
};

void listParts(const Bytes& file, const PackageView& view, uint32_t codePage) {
  for (const PackagePart& part : view.parts) {
    PartBytes bytes = {file.data() + part.offset, part.size};
    try {
      std::optional<CabinetDirectory> dir = readCabinetDirectory(bytes);
      if (!dir) continue;
      for (const CabinetDirectory::File& f : dir->files) {
        shownStoredName(f.name, codePage);
        attributeLetters(f.attributes);
      }
      for (const CabinetDirectory::Folder& folder : dir->folders) compressionName(folder.compressionType);
    } catch (const CommandError&) {
    }
  }
}

// With the folders kept, as the strictest of the two rules: every component is checked.
void decodeParts(const Bytes& file, const PackageView& view, uint32_t codePage) {
  std::vector<PartBytes> parts;
  for (const PackagePart& part : view.parts) parts.push_back({file.data() + part.offset, part.size});
  FileVisitor visitor = [&](const StoredFile& stored) -> std::unique_ptr<FileSink> {
    hostStoredName(stored.name, codePage, true, "destination");
    return std::make_unique<CheckingSink>();
  };
  try {
    readParts(parts, visitor, [](size_t, const PartTally&) {});
  } catch (const CommandError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  Bytes file(data, data + size);
  PackageView view;
  uint32_t codePage;
  try {
    view = readPackageView(file);
    codePage = packageCodePage(view.settings);
  } catch (const CommandError&) {
    return 0;
  }
  listParts(file, view, codePage);
  decodeParts(file, view, codePage);
  return 0;
}
