/*
 * Cuts the entry list into folders at the breaks and feeds each folder's entries in order to an
 * encoder of its own. Folders go one after the other on the calling thread, or side by side on
 * workers that claim folder numbers from a shared counter. A worker writes only to the result and
 * failure slots of the folder it claimed, so these need no lock. Errors wait there until every
 * worker is joined.
 */
#include "cabinet/writer/whole_folders.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace cabwriter {

namespace {

// What the entries [first, end) are expected to hold; 0 when a source file's size is not known.
uint64_t expectedBytes(const CabEntryList& entries, size_t first, size_t end, const CabWriterOptions& o) {
  uint64_t bytes = 0;
  for (size_t i = first; i < end; ++i) {
    CabEntryView e = entries[i];
    if (e.data)
      bytes += e.data->size();
    else if (o.sourceSizes)
      bytes += (*o.sourceSizes)[i];
    else
      return 0;
  }
  return bytes;
}

// Compresses the entries [first, end) into `folder`; `told` carries the progress.
void encodeFolder(const CabEntryList& entries, size_t first, size_t end, const CabWriterOptions& o,
                  const CabWriterOptions& told, BlockStore& store, WholeFolder& folder) {
  folder.encoder = std::make_unique<FolderEncoder>(o, store, false, expectedBytes(entries, first, end, o));
  FolderEncoder& encoder = *folder.encoder;
  for (size_t i = first; i < end; ++i) {
    CabEntryView e = entries[i];
    checkName(e.storedName, "a stored name");
    if (e.storedName.empty()) throw CabWriterError("an entry has no stored name");
    // The total before the feed is the file's offset in the folder: files of 100, 0 and 50 bytes
    // start at 0, 100 and 100.
    uint64_t start = encoder.total();
    feedContent(e, told, [&](const uint8_t* data, size_t size) {
      encoder.add(data, size);
      return true;
    });
    if (told.progress) told.progress(0, 1);
    // Neither the offset nor the size exceeds the total, so this one check keeps both casts below
    // from cutting bits off.
    if (encoder.total() > 0xFFFFFFFFu) throw CabLimitError("a folder would hold more than 4 GiB");
    folder.files.push_back({i, (uint32_t)(encoder.total() - start), (uint32_t)start, 0, false});
  }
  encoder.finish();
}

}  // namespace

bool foldersSideBySide(const CabWriterOptions& o, size_t folders) {
  return (o.method & cabMethodMask) == cabMethodLzx && o.jobs > 1 && folders > 1;
}

std::vector<WholeFolder> encodeWholeFolders(const CabEntryList& entries, const std::vector<bool>& breaks,
                                            const CabWriterOptions& o, BlockStore& store) {
  std::vector<size_t> firsts;  // of every folder, then the end
  for (size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || breaks[i]) firsts.push_back(i);
  size_t count = firsts.size();
  firsts.push_back(entries.size());
  std::vector<WholeFolder> folders(count);
  if (!foldersSideBySide(o, count)) {
    for (size_t k = 0; k < count; ++k) encodeFolder(entries, firsts[k], firsts[k + 1], o, o, store, folders[k]);
    return folders;
  }

  std::mutex progressLock;
  CabWriterOptions told = o;
  if (o.progress)
    told.progress = [&](size_t bytes, size_t files) {
      std::lock_guard<std::mutex> hold(progressLock);
      o.progress(bytes, files);
    };
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailed{count};  // folders after it are not needed
  std::vector<std::exception_ptr> failures(count);
  auto work = [&]() {
    // Numbers are handed out in rising order, so when a folder fails every lower one is already
    // taken and still runs to its end, where it may fail too.
    for (size_t k; (k = next++) < firstFailed;) {
      try {
        encodeFolder(entries, firsts[k], firsts[k + 1], o, told, store, folders[k]);
      } catch (...) {
        failures[k] = std::current_exception();
        folders[k].encoder.reset();
        // Lowers firstFailed to k but never raises it: after a failure in folder 2, one in folder
        // 3 leaves it at 2. A lost exchange reloads seen.
        for (size_t seen = firstFailed; k < seen && !firstFailed.compare_exchange_weak(seen, k);) {
        }
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned t = 0; t < o.jobs && t < count; ++t) threads.emplace_back(work);
  } catch (...) {
    // Keeps the workers already started from claiming more folders; they must be joined before the
    // locals they refer to go away.
    firstFailed = 0;
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  for (std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return folders;
}

}  // namespace cabwriter
