#include "builder/input_files.h"

#ifndef _WIN32
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "builder/code_page.h"

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return printableText(path.u8string()); }

// The character at text[*at] (a byte where the text is not UTF-8); moves past it.
uint32_t takeCharacter(const std::string& text, size_t* at) {
  uint32_t c;
  if (!nextCodePoint(text, at, &c)) c = (uint8_t)text[(*at)++];
  return c;
}

bool matchFrom(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      ++p;
      for (;;) {
        if (matchFrom(pattern, p, text, t)) return true;
        if (t == text.size() || text[t] == '/') return false;
        takeCharacter(text, &t);
      }
    }
    if (t == text.size()) return false;
    size_t close = pattern[p] == '[' ? pattern.find(']', p + 2) : std::string::npos;
    if (pattern[p] == '?' || close != std::string::npos) {
      if (text[t] == '/') return false;
      uint32_t c = takeCharacter(text, &t);
      if (pattern[p] == '?') {
        ++p;
        continue;
      }
      size_t q = p + 1;
      bool negated = pattern[q] == '!';
      if (negated) ++q;
      bool inSet = false;
      while (q < close) {
        uint32_t low = takeCharacter(pattern, &q), high = low;
        if (q + 1 < close && pattern[q] == '-') {
          ++q;
          high = takeCharacter(pattern, &q);
        }
        inSet |= c >= low && c <= high;
      }
      if (inSet == negated) return false;
      p = close + 1;
      continue;
    }
    if (pattern[p++] != text[t++]) return false;
  }
  return t == text.size();
}

// One folder's listing, in the listing's order, with the listings of the folders below it. The
// listings of a tree are taken on several threads; the scan is put together from them afterwards,
// in the order one thread listing folder by folder would find the files, with the paths the
// listing threads made. A few allocations a folder, none a file: the whole tree is held until it
// is put together.
struct Listing {
  enum Kind : uint8_t { file, folder, linkedFolder, other };
  struct Item {
    uint32_t nameEnd;  // in `names`
    Kind kind;
    CabFileStamp stamp;  // of a file, when the listing looked it up
  };
  Listing(std::string folder, std::string storedBelow) : path(std::move(folder)), below(std::move(storedBelow)) {}
  // Its path (UTF-8), the same with the separator before a file's name (once opened), and its
  // stored folders from the input folder, joined by '/'.
  std::string path, source, below;
  std::string names;                               // of its entries, one after the other
  std::vector<Item> items;
  std::vector<std::unique_ptr<Listing>> folders;  // the listings of its folders, in order
  std::error_code openError, listError;
  std::exception_ptr failure;  // what its listing threw, after its last item
};

#ifdef _WIN32
// The entries of a folder, with the type each has as the library's listing gives it.
class FolderEntries {
 public:
  FolderEntries(const std::string& path, std::error_code& openError) : walk_(fs::u8path(path), openError) {}

  // Moves to the next entry; false at the end or at an error, which goes to `error`.
  bool next(std::error_code& error) {
    if (started_) walk_.increment(error);
    started_ = true;
    if (error || walk_ == fs::directory_iterator()) return false;
    name_ = walk_->path().filename().u8string();
    return true;
  }
  const std::string& name() const { return name_; }

  // What the entry is; only a link, or a listing without types, costs a look at the file.
  Listing::Kind kind(const CabTimeRule&, CabFileStamp*) const {
    std::error_code statusError;
    if (walk_->is_directory(statusError)) return walk_->is_symlink() ? Listing::linkedFolder : Listing::folder;
    return !statusError && walk_->is_regular_file(statusError) ? Listing::file : Listing::other;
  }

 private:
  fs::directory_iterator walk_;
  bool started_ = false;
  std::string name_;
};
#else
// The entries of a folder, with the type each has as the system's listing gives it; a file's
// stamp is looked up relative to the open folder, without walking its path again.
class FolderEntries {
 public:
  FolderEntries(const std::string& path, std::error_code& openError) : listing_(opendir(path.c_str())) {
    if (!listing_) openError.assign(errno, std::generic_category());
  }
  ~FolderEntries() {
    if (listing_) closedir(listing_);
  }
  FolderEntries(const FolderEntries&) = delete;
  FolderEntries& operator=(const FolderEntries&) = delete;

  // Moves to the next entry; false at the end or at an error, which goes to `error`.
  bool next(std::error_code& error) {
    for (;;) {
      errno = 0;
      entry_ = readdir(listing_);
      if (!entry_) {
        if (errno) error.assign(errno, std::generic_category());
        return false;
      }
      name_ = entry_->d_name;
      if (name_ != "." && name_ != "..") return true;
    }
  }
  std::string_view name() const { return name_; }

  // What the entry is, a link taken for what it points to; only a link, or a listing without
  // types, costs a look at the file before it is found to be one. A file's stamp is looked up on
  // the way; one that cannot be is left out.
  Listing::Kind kind(const CabTimeRule& times, CabFileStamp* stamp) const {
    unsigned char type = entry_->d_type;
    if (type == DT_DIR) return Listing::folder;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return Listing::other;
    struct stat info;
    if (fstatat(dirfd(listing_), entry_->d_name, &info, 0) != 0) return type == DT_REG ? Listing::file : Listing::other;
    if (S_ISREG(info.st_mode)) {
      *stamp = cabFileStamp(info, times);
      return Listing::file;
    }
    if (type == DT_REG) return Listing::file;  // replaced since: its stamp, looked up again, says so
    if (!S_ISDIR(info.st_mode)) return Listing::other;
    if (type == DT_UNKNOWN && (fstatat(dirfd(listing_), entry_->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                               !S_ISLNK(info.st_mode)))
      return Listing::folder;
    return Listing::linkedFolder;
  }

 private:
  DIR* listing_;
  dirent* entry_ = nullptr;
  std::string_view name_;
};
#endif

class InputWalk {
 public:
  InputWalk(const std::vector<std::string>& excludes, std::ostream& warnings, InputScan& scan, unsigned threads,
            const CabTimeRule& times)
      : excludes_(excludes), warnings_(warnings), scan_(scan), threads_(threads), times_(times) {}

  void input(const InputSource& source) {
    const std::string& name = source.path;
    storedFolder_.clear();
    for (const std::string& part : source.storedFolder) storedFolder_ += (storedFolder_.empty() ? "" : "/") + part;
    fs::path root = fs::u8path(name);
    std::error_code error;
    fs::file_status status = fs::status(root, error);
    if (error || !fs::exists(status)) {
      scan_.problems.push_back("cannot find " + printableText(name));
    } else if (fs::is_regular_file(status)) {
      std::string base = root.filename().u8string();
      if (excluded(base, base)) return;
      uint32_t folder = addFolder("", "", source.storedName.empty() ? base : source.storedName);
      std::string path = root.u8string();
      scan_.files.push_back({scan_.text.keep(path).data(), (uint32_t)path.size(), folder, CabFileStamp{0, 0, 0, 0}});
    } else if (fs::is_directory(status)) {
      Listing tree(root.u8string(), "");
      listTree(tree);
      gather(tree);
    } else {
      scan_.problems.push_back(printableText(name) + " is neither a file nor a folder");
    }
  }

  void finish() {
    if (linkedFolders_)
      warnings_ << "warning: " << linkedFolders_ << " link(s) to folders not followed, the first "
                << firstLinkedFolder_ << "\n";
  }

 private:
  bool excluded(const std::string& name, const std::string& relative) const {
    return std::any_of(excludes_.begin(), excludes_.end(), [&](const std::string& pattern) {
      return globMatches(pattern, pattern.find('/') == std::string::npos ? name : relative);
    });
  }

  void unreadable(const fs::path& path, const std::error_code& error) {
    scan_.problems.push_back("cannot read the folder " + shown(path) + ": " + error.message() +
                             "; make it readable or leave it out with --exclude");
  }

  // A folder record for files whose paths begin with `source`, stored below the input's stored
  // folders and `below`; `fileName` renames the one file named directly.
  uint32_t addFolder(const std::string& source, const std::string& below, const std::string& fileName = "") {
    std::string joined = storedFolder_;
    if (!below.empty()) joined += (joined.empty() ? "" : "/") + below;
    scan_.folders.push_back({scan_.text.keep(source), scan_.text.keep(joined), scan_.text.keep(fileName)});
    return (uint32_t)(scan_.folders.size() - 1);
  }

  // Lists `root` and every folder below it on the walk's threads; what a listing throws is kept
  // with its folder, and gather throws it where one thread walking the tree would have.
  void listTree(Listing& root) {
    waiting_.push_back(&root);
    unfinished_ = 1;
    std::vector<std::thread> helpers;
    try {
      while (helpers.size() + 1 < threads_) helpers.emplace_back(&InputWalk::listFolders, this);
    } catch (...) {  // a thread that cannot be made, or its state
      // Fewer threads list, no less is listed.
    }
    listFolders();
    for (std::thread& helper : helpers) helper.join();
  }

  // Takes listings to do until none is left.
  void listFolders() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      listed_.wait(hold, [this] { return !waiting_.empty() || unfinished_ == 0; });
      if (waiting_.empty()) return;
      Listing* folder = waiting_.front();
      waiting_.pop_front();
      hold.unlock();
      std::vector<Listing*> found;
      try {
        list(*folder, found);
      } catch (...) {
        folder->failure = std::current_exception();
      }
      hold.lock();
      waiting_.insert(waiting_.end(), found.begin(), found.end());
      unfinished_ += found.size();
      if (--unfinished_ == 0 || !found.empty()) listed_.notify_all();
    }
  }

  // The entries of `folder`; the folders among them, not listed yet, go to `found`.
  void list(Listing& folder, std::vector<Listing*>& found) const {
    FolderEntries entries(folder.path, folder.openError);
    if (folder.openError) return;
    folder.source = (fs::u8path(folder.path) / "").u8string();
    while (entries.next(folder.listError)) {
      std::string_view name = entries.name();
      auto below = [&] { return folder.below.empty() ? std::string(name) : folder.below + "/" + std::string(name); };
      if (!excludes_.empty() && excluded(std::string(name), below())) continue;
      CabFileStamp stamp{0, 0, 0, 0};
      Listing::Kind kind = entries.kind(times_, &stamp);
      folder.names += name;
      folder.items.push_back({(uint32_t)folder.names.size(), kind, stamp});
      // Linked folders are not entered, so a link cannot make the walk loop.
      if (kind == Listing::folder) {
        folder.folders.push_back(std::make_unique<Listing>(folder.source + std::string(name), below()));
        found.push_back(folder.folders.back().get());
      }
    }
  }

  // Every file of the listed `folder` and below it, into the scan.
  void gather(Listing& folder) {
    if (folder.openError) return unreadable(fs::u8path(folder.path), folder.openError);
    const std::string& source = folder.source;
    uint32_t record = addFolder(source, folder.below);
    size_t nameStart = 0, listed = 0;
    for (const Listing::Item& item : folder.items) {
      std::string_view name(folder.names.data() + nameStart, item.nameEnd - nameStart);
      nameStart = item.nameEnd;
      switch (item.kind) {
        case Listing::file:
          scan_.files.push_back({scan_.text.keep(name).data(), (uint32_t)name.size(), record, item.stamp});
          break;
        case Listing::folder:
          gather(*folder.folders[listed]);
          folder.folders[listed++].reset();
          break;
        case Listing::linkedFolder:
          if (linkedFolders_++ == 0) firstLinkedFolder_ = printableText(source + std::string(name));
          break;
        case Listing::other:
          warnings_ << "warning: skipping " << printableText(source + std::string(name))
                    << ": not a regular file or a broken link\n";
          break;
      }
    }
    if (folder.failure) std::rethrow_exception(folder.failure);
    if (folder.listError) unreadable(fs::u8path(folder.path), folder.listError);
  }

  const std::vector<std::string>& excludes_;
  std::ostream& warnings_;
  InputScan& scan_;
  const unsigned threads_;
  const CabTimeRule times_;
  std::string storedFolder_;  // of the input being walked, its folders joined by '/'
  size_t linkedFolders_ = 0;
  std::string firstLinkedFolder_;
  // The listing of a tree: folders not taken yet, and those not finished (taken or not).
  std::mutex lock_;
  std::condition_variable listed_;
  std::deque<Listing*> waiting_;
  size_t unfinished_ = 0;
};

// `path` made absolute with every link resolved, as far as it exists.
fs::path resolved(const std::string& path) {
  std::error_code error;
  fs::path full = fs::weakly_canonical(fs::u8path(path), error);
  if (error) full = fs::absolute(fs::u8path(path), error).lexically_normal();
  if (full.filename().empty()) full = full.parent_path();
  return full;
}

}  // namespace

bool globMatches(const std::string& pattern, const std::string& text) { return matchFrom(pattern, 0, text, 0); }

InputScan collectInputFiles(const std::vector<InputSource>& inputs, const std::vector<std::string>& excludes,
                            std::ostream& warnings, unsigned threads, const CabTimeRule& times) {
  InputScan scan;
  InputWalk walk(excludes, warnings, scan, threads, times);
  for (const InputSource& input : inputs) walk.input(input);
  walk.finish();
  return scan;
}

void checkOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs,
                          std::vector<std::string>& problems) {
  fs::path target = resolved(output);
  for (const std::string& input : inputs) {
    fs::path source = resolved(input);
    if (target == source) {
      problems.push_back("the output " + printableText(output) + " is the input " + printableText(input) +
                         ": write the package elsewhere");
      continue;
    }
    std::error_code error;
    bool inside = fs::is_directory(source, error) &&
                  std::mismatch(source.begin(), source.end(), target.begin(), target.end()).first == source.end();
    if (inside)
      problems.push_back("the output " + printableText(output) + " lies inside the input folder " +
                         printableText(input) + ", where the next build would pack it: write the package elsewhere");
  }
}
