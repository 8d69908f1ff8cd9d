#include "cabinet/writer/cabinet_layout.h"

#include <string.h>

namespace cabwriter {

namespace {

const size_t headerSize = 36;
const size_t longestName = 256;

void put16(CabBytes& out, size_t at, uint32_t v) {
  out[at] = (uint8_t)v;
  out[at + 1] = (uint8_t)(v >> 8);
}

void put32(CabBytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

std::string cabinetNameOf(const CabWriterOptions& o, uint16_t index) {
  return o.cabinetName ? o.cabinetName(index) : "part" + std::to_string(index + 1) + ".cab";
}
std::string diskNameOf(const CabWriterOptions& o, uint16_t index) {
  return o.diskName ? o.diskName(index) : std::string();
}

bool hasReserveFields(const CabWriterOptions& o) {
  return o.reserveFields || o.headerReserve || o.folderReserve || o.blockReserve;
}

uint16_t storedFolderIndex(const CabLayout& cab, const FileRow& row) {
  bool continues = cab.hasNext && row.folder + 1 == cab.folders.size() && runsPast(row, cab.folders[row.folder].end);
  if (row.carried) return continues ? 0xFFFF : 0xFFFD;
  return continues ? 0xFFFE : (uint16_t)row.folder;
}

}  // namespace

void checkName(const std::string& name, const char* what) {
  if (name.size() > longestName) throw CabWriterError(std::string(what) + " is longer than 256 bytes: " + name);
  if (name.find('\0') != std::string::npos) throw CabWriterError(std::string(what) + " contains a zero byte");
}

size_t leadSize(const CabWriterOptions& o, uint16_t index, bool prev, bool next) {
  size_t size = headerSize + (hasReserveFields(o) ? 4 + o.headerReserve : 0);
  if (prev) size += cabinetNameOf(o, index - 1).size() + diskNameOf(o, index - 1).size() + 2;
  if (next) size += cabinetNameOf(o, index + 1).size() + diskNameOf(o, index + 1).size() + 2;
  return size;
}

CabBytes serialize(const CabLayout& cab, const std::vector<CabEntry>& entries, const CabWriterOptions& o) {
  if (cab.files.size() > most16) throw CabWriterError("a cabinet would hold more than 65535 files");
  if (cab.folders.size() > most16) throw CabWriterError("a cabinet would hold more than 65535 folders");
  CabBytes out(headerSize);
  bool reserve = hasReserveFields(o);
  if (reserve) {
    out.push_back((uint8_t)o.headerReserve);
    out.push_back((uint8_t)(o.headerReserve >> 8));
    out.push_back(o.folderReserve);
    out.push_back(o.blockReserve);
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
  size_t folderEntry = folderEntryFixed + o.folderReserve;
  out.resize(folderTable + cab.folders.size() * folderEntry, o.reserveFill);
  size_t fileTable = out.size();
  for (const FileRow& row : cab.files) {
    const CabEntry& e = entries[row.entry];
    size_t at = out.size();
    out.resize(at + fileEntryFixed);
    put32(out, at, row.size);
    put32(out, at + 4, row.offset);
    put16(out, at + 8, storedFolderIndex(cab, row));
    put16(out, at + 10, e.date);
    put16(out, at + 12, e.time);
    put16(out, at + 14, e.attributes);
    out.insert(out.end(), e.storedName.begin(), e.storedName.end());
    out.push_back(0);
  }

  for (size_t f = 0; f < cab.folders.size(); ++f) {
    const FolderPart& part = cab.folders[f];
    if (part.pieces.size() > most16) throw CabWriterError("a folder would hold more than 65535 data blocks");
    size_t at = folderTable + f * folderEntry;
    put32(out, at, (uint32_t)out.size());
    put16(out, at + 4, (uint32_t)part.pieces.size());
    put16(out, at + 6, part.type);
    for (const Piece& piece : part.pieces) {
      size_t head = out.size();
      out.resize(head + blockHeaderFixed, 0);
      put16(out, head + 4, (uint32_t)piece.size);
      put16(out, head + 6, piece.splitFirst ? 0 : piece.block->uncompressed);
      out.insert(out.end(), o.blockReserve, o.reserveFill);
      const uint8_t* data = piece.block->data.data() + piece.from;
      out.insert(out.end(), data, data + piece.size);
      if (o.checksums) put32(out, head, cabChecksum(out.data() + head + 4, 4, cabChecksum(data, piece.size, 0)));
    }
  }
  if (out.size() > 0xFFFFFFFFu) throw CabWriterError("a cabinet would be larger than 4 GiB");

  memcpy(out.data(), "MSCF", 4);
  put32(out, 8, (uint32_t)out.size());
  put32(out, 16, (uint32_t)fileTable);
  out[24] = 3;
  out[25] = 1;
  put16(out, 26, (uint32_t)cab.folders.size());
  put16(out, 28, (uint32_t)cab.files.size());
  put16(out, 30, (cab.hasPrev ? 1 : 0) | (cab.hasNext ? 2 : 0) | (reserve ? 4 : 0));
  put16(out, 32, o.setId);
  put16(out, 34, cab.index);
  return out;
}

}  // namespace cabwriter
