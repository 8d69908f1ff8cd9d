/*
 * Lays out and reads back a package: a PE image, a 4-byte little-endian length, a scrambled
 * settings block, then the parts. packageHead makes what stands before the parts; readPackageView
 * starts at the image's end and checks each length against the file before using it. Reading goes
 * through PackageBytes, so memory and disk take the same path. The parts share one CRC-32, carried
 * as a raw register from crcRegisterStart and inverted once at the end.
 */
#include "builder/package_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "builder/errors.h"
#include "builder/parts_crc.h"
#include "cabinet/writer/large_file.h"
#include "package/image_end.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace {

struct RangeFile {
  const PackageBytes* bytes;
  uint64_t position;
};

// Clamps the count to what is left, since PackageBytes::read expects a range within the size: at
// position 90 of 100 bytes, a request for 20 answers 10, and the next one 0.
uint32_t readRange(intptr_t handle, void* buffer, uint32_t count) {
  RangeFile* file = (RangeFile*)handle;
  uint64_t size = file->bytes->size;
  uint32_t n = file->position < size ? (uint32_t)std::min<uint64_t>(count, size - file->position) : 0;
  if (n) file->bytes->read(file->position, (uint8_t*)buffer, n);
  file->position += n;
  return n;
}

// Origin 0 counts from the start, any other value from the current position. The distance is taken
// as unsigned, so relative moves go forward. A position past the end is accepted; readRange then
// answers 0.
int32_t seekRange(intptr_t handle, int32_t distance, int32_t origin) {
  RangeFile* file = (RangeFile*)handle;
  file->position = (origin == 0 ? 0 : file->position) + (uint32_t)distance;
  return (int32_t)file->position;
}

// The answer refers to `file` without copying it, so the Bytes must outlive it.
PackageBytes inMemory(const Bytes& file) {
  return {file.size(), [&file](uint64_t at, uint8_t* out, size_t count) {
            if (count) memcpy(out, file.data() + at, count);
          }};
}

uint32_t imageEndOf(const PackageBytes& file) {
  RangeFile range{&file, 0};
  return findImageEnd((intptr_t)&range, readRange, seekRange);
}

// The integrity record of a scrambled block; throws CommandError when the block has changed since
// it was sealed.
PartsChecksum checkedSettings(Bytes block) {
  // `block` is a copy, so the caller's bytes stay scrambled, as readPackageView then hands them to
  // decodeSettings.
  descrambleSettings(block.data(), (uint32_t)block.size());
  PartsChecksum checksum;
  if (checkSettingsIntegrity(block.data(), (uint32_t)block.size(), &checksum) != 0)
    throw PackageError("the package is damaged: its settings block differs from the one it was built with");
  return checksum;
}

}  // namespace

PackagePart certificateTable(const PackageBytes& file) {
  const uint32_t newHeaderAt = 60;                  // e_lfanew
  const uint32_t optionalHeaderAt = 24;             // after the PE signature and file header
  const uint32_t pe32Directories = 96, pe32PlusDirectories = 112;
  const uint32_t directoryCountBefore = 4;          // NumberOfRvaAndSizes just before them
  const uint32_t certificateEntry = 4 * 8;          // entry 4 of 8 bytes each
  auto readInside = [&file](uint64_t at, uint8_t* out, size_t count) {
    // Subtracting instead of adding keeps a huge `at` from wrapping round and passing.
    if (at > file.size || count > file.size - at) return false;
    file.read(at, out, count);
    return true;
  };
  uint8_t newHeader[4], peHeader[optionalHeaderAt + 2], directories[directoryCountBefore + certificateEntry + 8];
  if (file.size < 64 || !readInside(newHeaderAt, newHeader, sizeof newHeader)) return {0, 0};
  uint64_t pe = getLittle32(newHeader);
  if (!readInside(pe, peHeader, sizeof peHeader) || memcmp(peHeader, "PE\0\0", 4) != 0) return {0, 0};
  uint16_t magic = getLittle16(&peHeader[optionalHeaderAt]);
  // With a PE32 header at 128 the directories start at 128 + 24 + 96 = 248, their count at 244 and
  // entry 4 at 280.
  uint64_t directoriesAt = pe + optionalHeaderAt + (magic == 0x20B ? pe32PlusDirectories : pe32Directories);
  // Entry 4 exists when the header counts at least five directories.
  if (!readInside(directoriesAt - directoryCountBefore, directories, sizeof directories) ||
      getLittle32(directories) <= 4)
    return {0, 0};
  const uint8_t* entry = &directories[directoryCountBefore + certificateEntry];
  // Unlike the other directories, this entry holds a file offset instead of a memory address, so
  // it needs no mapping through the sections.
  PackagePart table{getLittle32(entry), getLittle32(entry + 4)};
  return table.size && (uint64_t)table.offset + table.size <= file.size ? table : PackagePart{0, 0};
}

PackageBytes openFileBytes(const std::string& path) {
  auto fail = [&path]() { throw CommandError("cannot read " + path + ": " + strerror(errno)); };
  // A shared_ptr runs its deleter even for a null pointer, hence the test before fclose.
  std::shared_ptr<FILE> file(fopen(path.c_str(), "rb"), [](FILE* f) {
    if (f) fclose(f);
  });
  struct stat info;
  if (!file || fstat(fileno(file.get()), &info) != 0) fail();
  // fopen can succeed on a folder on some platforms, so it is refused here, with errno set for the
  // message.
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    fail();
  }
  if (fseek(file.get(), 0, SEEK_END) != 0) fail();
#ifdef _WIN32
  uint64_t size = (uint64_t)_ftelli64(file.get());
#else
  uint64_t size = (uint64_t)ftello(file.get());
#endif
  // Copies of the answer share one FILE and its position, so each read seeks first and does not
  // depend on the one before.
  return {size, [file, path](uint64_t at, uint8_t* out, size_t count) {
            if (!seekFile(file.get(), at) || fread(out, 1, count, file.get()) != count)
              throw CommandError("cannot read " + path);
          }};
}

uint32_t imageEndOf(const Bytes& file) { return imageEndOf(inMemory(file)); }

Bytes packageHead(const Bytes& stub, SettingsDescription settings, const std::vector<uint64_t>& partSizes,
                  uint32_t partsCrc) {
  uint32_t imageEnd = imageEndOf(stub);
  // The reader expects the settings length right at the image's end, so bytes behind the stub's
  // image would be taken for it.
  if (imageEnd == 0 || imageEnd != stub.size())
    throw CommandError("the stub is not a bare PE image (its image ends at " +
                       std::to_string(imageEnd) + ", the file at " + std::to_string(stub.size()) + ")");
  uint64_t size = stub.size() + 4;
  settings.partSizes.clear();
  for (uint64_t part : partSizes) {
    size += part;
    // The narrowing comes before the limit check, but `size` sums the full 64-bit values, so a
    // part too large for 32 bits still ends in the error below.
    settings.partSizes.push_back((uint32_t)part);
  }
  Bytes block = encodeCheckedSettings(settings, partsCrc);
  size += block.size();
  if (size > largestPackageSize)
    throw CommandError("the package would be " + std::to_string(size) +
                       " bytes, more than the 2 GiB - 1 the stub can read: compress it more (--compress lzx) or "
                       "ship some of the files in a second package");
  Bytes head = stub;
  head.resize(head.size() + 4);
  putLittle32(&head[head.size() - 4], (uint32_t)block.size());
  head.insert(head.end(), block.begin(), block.end());
  return head;
}

Bytes assemblePackage(const Bytes& stub, const SettingsDescription& settings, const std::vector<Bytes>& parts) {
  std::vector<uint64_t> sizes;
  uint32_t crc = crcRegisterStart;
  for (const Bytes& part : parts) {
    sizes.push_back(part.size());
    crc = partsCrc(part.data(), part.size(), crc);
  }
  Bytes out = packageHead(stub, settings, sizes, ~crc);
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

PackageView readPackageView(const Bytes& file) { return readPackageView(inMemory(file)); }

PackageView readPackageView(const PackageBytes& file) {
  PackageView view;
  view.imageEnd = imageEndOf(file);
  if (view.imageEnd == 0) throw PackageError("not a PE program file");
  if (view.imageEnd == file.size) throw PackageError("the program carries no package");
  // The first test protects the subtraction in the second from wrapping.
  if (view.imageEnd > file.size || file.size - view.imageEnd < 4)
    throw PackageError("the file ends inside the settings length");
  uint8_t length[4];
  file.read(view.imageEnd, length, 4);
  view.blockLength = getLittle32(length);
  // 64-bit arithmetic, so a length near 4 GiB cannot wrap and pass the check; the block is
  // allocated after that check.
  uint64_t blockStart = view.imageEnd + 4ull;
  if (blockStart + view.blockLength > file.size)
    throw PackageError("the settings block runs past the end of the file");
  Bytes block(view.blockLength);
  file.read(blockStart, block.data(), block.size());
  PartsChecksum checksum = checkedSettings(block);
  view.settings = decodeSettings(block);
  uint64_t offset = blockStart + view.blockLength;
  uint32_t crc = crcRegisterStart;
  // A part of 2,500,000 bytes is read as 1,048,576 twice and then 402,848. The CRC runs on from
  // one part to the next.
  Bytes piece(1 << 20);
  for (uint32_t size : view.settings.partSizes) {
    if (offset + size > file.size) throw PackageError("a part runs past the end of the file");
    view.parts.push_back({(uint32_t)offset, size});
    for (uint32_t done = 0; done < size;) {
      uint32_t n = std::min<uint32_t>(size - done, (uint32_t)piece.size());
      file.read(offset + done, piece.data(), n);
      crc = partsCrc(piece.data(), n, crc);
      done += n;
    }
    offset += size;
  }
  // Bytes behind the last part are not an error: a signing tool's certificate table lies there.
  if (checkPartsIntegrity(checksum, ~crc) != 0)
    throw PackageError("the package is damaged: its parts differ from the ones it was built with");
  return view;
}
