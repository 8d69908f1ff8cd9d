// Many short texts kept in a few large blocks, for tables of many names: no allocation and no
// heap overhead per text, and a text never moves once kept. Builder only.
#pragma once
#include <string.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

class TextArena {
 public:
  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > freeSize_) {
      size_t size = std::max(blockSize, text.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      free_ = blocks_.back().get();
      freeSize_ = size;
    }
    char* kept = free_;
    memcpy(kept, text.data(), text.size());
    free_ += text.size();
    freeSize_ -= text.size();
    return {kept, text.size()};
  }

 private:
  static constexpr size_t blockSize = 1 << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t freeSize_ = 0;
};
