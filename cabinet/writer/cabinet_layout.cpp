/*
 * Turns a finished cabinet layout into bytes. serialize gathers the header, neighbour names and
 * both tables in one buffer, working out the block positions from the piece sizes alone. That
 * buffer then goes out ahead of the blocks read from the store, or replaces the zeros written
 * earlier when the store has already sent the blocks. leadSize predicts the length of everything
 * before the folder table, so it must change together with serialize. writeDataBlock frames the
 * blocks on both paths.
 */
#include "cabinet/writer/cabinet_layout.h"

#include <assert.h>
#include <string.h>

#include "platform/byte_order.h"

namespace cabwriter {

namespace {

std::string cabinetNameOf(const CabWriterOptions& o, uint16_t index) {
  return o.cabinetName ? o.cabinetName(index) : "part" + std::to_string(index + 1) + ".cab";
}
std::string diskNameOf(const CabWriterOptions& o, uint16_t index) {
  return o.diskName ? o.diskName(index) : std::string();
}

// Both leadSize and serialize decide by this test, which keeps the predicted size equal to the
// bytes written.
bool hasReserveFields(const CabWriterOptions& o) {
  return o.reserveFields || o.headerReserve || o.folderReserve || o.blockReserve;
}

// Only a file in the last folder can continue into the next cabinet. With that folder ending at
// 32768, a file at offset 30000 of 10000 bytes reaches 40000, so it gets a continuation marker in
// place of its folder number.
uint16_t storedFolderIndex(const CabLayout& cab, const FileRow& row) {
  bool continues = cab.hasNext && row.folder + 1 == cab.folders.size() && runsPast(row, cab.folders[row.folder].end);
  if (row.carried) return continues ? cabFolderContinuedBoth : cabFolderContinuedFromPrevious;
  return continues ? cabFolderContinuedToNext : (uint16_t)row.folder;
}

}  // namespace

void checkName(const std::string& name, const char* what) {
  if (name.size() > cabLongestName) throw CabWriterError(std::string(what) + " is longer than 256 bytes: " + name);
  // Names are stored zero-terminated, so a zero byte inside one would end it early and shift every
  // field after it.
  if (name.find('\0') != std::string::npos) throw CabWriterError(std::string(what) + " contains a zero byte");
}

size_t leadSize(const CabWriterOptions& o, uint16_t index, bool prev, bool next) {
  size_t size = cabHeaderSize + (hasReserveFields(o) ? cabReserveFieldsSize + o.headerReserve : 0);
  // The 2 counts the terminators of the two names. With `prev` set, `index` must be at least 1.
  if (prev) size += cabinetNameOf(o, index - 1).size() + diskNameOf(o, index - 1).size() + 2;
  if (next) size += cabinetNameOf(o, index + 1).size() + diskNameOf(o, index + 1).size() + 2;
  return size;
}

void writeDataBlock(const CabWriterOptions& o, const uint8_t* data, size_t size, uint16_t uncompressed) {
  // 255 is the most that the 8-bit blockReserve can ask for.
  uint8_t header[cabBlockHeaderSize + 255];
  memset(header, 0, cabBlockHeaderSize);
  putLittle16(&header[cabBlockCompressedAt], (uint16_t)size);
  putLittle16(&header[cabBlockUncompressedAt], uncompressed);
  memset(&header[cabBlockHeaderSize], o.reserveFill, o.blockReserve);
  if (o.checksums) {
    uint32_t sum = cabBlockChecksum(data, (uint32_t)size, 0);
    // The data's sum seeds the sum over the two size fields; the reserve bytes stay out of it.
    sum = cabBlockChecksum(&header[cabBlockCompressedAt], cabBlockHeaderSize - cabBlockCompressedAt, sum);
    putLittle32(&header[cabBlockChecksumAt], sum);
  }
  o.output->write(header, cabBlockHeaderSize + o.blockReserve);
  o.output->write(data, size);
}

// Every limit is checked before the tables go out. Entry names are not checked here, so callers
// must have passed them through checkName.
uint64_t serialize(const CabLayout& cab, const std::vector<CabEntry>& entries, const CabWriterOptions& o,
                   BlockStore& store) {
  if (cab.files.size() > most16) throw CabWriterError("a cabinet would hold more than 65535 files");
  if (cab.folders.size() > most16) throw CabWriterError("a cabinet would hold more than 65535 folders");
  CabBytes out(cabHeaderSize);
  bool reserve = hasReserveFields(o);
  if (reserve) {
    out.resize(cabHeaderSize + cabReserveFieldsSize);
    uint8_t* sizes = &out[cabHeaderSize];
    putLittle16(sizes + cabReserveHeaderAt, o.headerReserve);
    sizes[cabReserveFolderAt] = o.folderReserve;
    sizes[cabReserveBlockAt] = o.blockReserve;
    out.insert(out.end(), o.headerReserve, o.reserveFill);
  }
  auto putName = [&](const std::string& name) {
    checkName(name, "a cabinet or disk name");
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  };
  if (cab.hasPrev) {
    putName(cabinetNameOf(o, cab.index - 1));
    putName(diskNameOf(o, cab.index - 1));
  }
  if (cab.hasNext) {
    putName(cabinetNameOf(o, cab.index + 1));
    putName(diskNameOf(o, cab.index + 1));
  }

  size_t folderTable = out.size();
  size_t folderEntry = cabFolderEntrySize + o.folderReserve;
  // The fill value survives only in each entry's reserve tail, as the fixed fields are overwritten
  // below.
  out.resize(folderTable + cab.folders.size() * folderEntry, o.reserveFill);
  size_t fileTable = out.size();
  for (const FileRow& row : cab.files) {
    const CabEntry& e = entries[row.entry];
    size_t at = out.size();
    out.resize(at + cabFileEntrySize);
    // This pointer holds only until the name is appended, which may move the buffer.
    uint8_t* entry = &out[at];
    putLittle32(entry + cabFileSizeAt, row.size);
    putLittle32(entry + cabFileOffsetAt, row.offset);
    putLittle16(entry + cabFileFolderAt, storedFolderIndex(cab, row));
    putLittle16(entry + cabFileDateAt, e.date);
    putLittle16(entry + cabFileTimeAt, e.time);
    putLittle16(entry + cabFileAttributesAt, e.attributes);
    out.insert(out.end(), e.storedName.begin(), e.storedName.end());
    out.push_back(0);
  }

  // The blocks follow the tables: where each folder's first block lies, and the cabinet's end.
  size_t blockHead = cabBlockHeaderSize + o.blockReserve;
  // With 100 bytes of tables, 8-byte block headers and pieces of 1000 and 500 bytes, the next
  // folder starts at 100 + 1008 + 508 = 1616.
  uint64_t size = out.size();
  for (size_t f = 0; f < cab.folders.size(); ++f) {
    const FolderPart& part = cab.folders[f];
    if (part.pieces.size() > most16) throw CabWriterError("a folder would hold more than 65535 data blocks");
    size_t at = folderTable + f * folderEntry;
    if (size > 0xFFFFFFFFu) throw CabWriterError("a cabinet would be larger than 4 GiB");
    putLittle32(&out[at + cabFolderFirstBlockAt], (uint32_t)size);
    putLittle16(&out[at + cabFolderBlockCountAt], (uint16_t)part.pieces.size());
    putLittle16(&out[at + cabFolderTypeAt], part.type);
    for (const Piece& piece : part.pieces) size += blockHead + piece.size;
  }
  if (size > 0xFFFFFFFFu) throw CabWriterError("a cabinet would be larger than 4 GiB");

  uint8_t* header = out.data();
  memcpy(header + cabHeaderSignatureAt, cabSignature, sizeof cabSignature);
  putLittle32(header + cabHeaderCabinetSizeAt, (uint32_t)size);
  putLittle32(header + cabHeaderFirstFileAt, (uint32_t)fileTable);
  putLittle16(header + cabHeaderVersionAt, cabVersion);
  putLittle16(header + cabHeaderFolderCountAt, (uint16_t)cab.folders.size());
  putLittle16(header + cabHeaderFileCountAt, (uint16_t)cab.files.size());
  uint16_t flags = (cab.hasPrev ? cabFlagPrevious : 0) | (cab.hasNext ? cabFlagNext : 0) | (reserve ? cabFlagReserve : 0);
  putLittle16(header + cabHeaderFlagsAt, flags);
  putLittle16(header + cabHeaderSetIdAt, o.setId);
  putLittle16(header + cabHeaderIndexAt, cab.index);
  if (store.tables()) {
    // The space set aside must match exactly, since the blocks already lie right behind it.
    assert(store.tables() == out.size());
    o.output->patch(0, out.data(), out.size());
  } else {
    o.output->write(out.data(), out.size());
    CabBytes block(cabMaxBlockBytes);
    for (const FolderPart& part : cab.folders) {
      for (const Piece& piece : part.pieces) {
        store.read(piece.block->at + piece.from, piece.size, block.data());
        // A 9000-byte block of 32768 uncompressed bytes, cut at 4000, is written as 4000 with 0,
        // then 5000 with 32768.
        writeDataBlock(o, block.data(), piece.size, piece.splitFirst ? 0 : piece.block->uncompressed);
      }
    }
  }
  o.output->endCabinet();
  return size;
}

}  // namespace cabwriter
