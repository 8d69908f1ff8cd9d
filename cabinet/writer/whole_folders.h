// Folders whose files are all known before the first is compressed: every folder from one break
// to the next, each compressed to its end. Internal to cabinet/writer.
#pragma once
#include <memory>
#include <vector>

#include "cabinet/writer/cabinet_layout.h"
#include "cabinet/writer/folder_blocks.h"

namespace cabwriter {

struct WholeFolder {
  std::unique_ptr<FolderEncoder> encoder;  // finished
  std::vector<FileRow> files;              // offsets within the folder; `folder` unused
};

// Whether encodeWholeFolders compresses `folders` folders side by side.
bool foldersSideBySide(const CabWriterOptions& o, size_t folders);

// One folder for entry 0 and for every entry `breaks` marks. LZX folders, each a stream of its
// own, are compressed side by side on o.jobs threads, one folder per thread at a time; the others
// one after the other (MSZIP spreads each folder's blocks over the threads). The result and the
// error thrown (that of the first entry that fails) are the same for every thread count; o.progress
// is told from one thread at a time.
std::vector<WholeFolder> encodeWholeFolders(const std::vector<CabEntry>& entries, const std::vector<bool>& breaks,
                                            const CabWriterOptions& o, BlockStore& store);

}  // namespace cabwriter
