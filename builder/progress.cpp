/*
 * Keeps running byte and file counts and shows them, with the average rate, as one line that
 * overwrites itself. Each addition goes through draw, which returns early when the line is off or
 * was drawn too recently. The widest width drawn so far is remembered, so that redrawing and
 * wiping both cover old text.
 */
#include "builder/progress.h"

#include <stdio.h>

#include <algorithm>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const auto redrawEvery = std::chrono::milliseconds(100);

std::string megabytes(double bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

}  // namespace

bool progressWanted(bool quiet) {
#ifdef _WIN32
  return !quiet && _isatty(_fileno(stderr));
#else
  return !quiet && isatty(fileno(stderr));
#endif
}

ProgressLine::ProgressLine(std::ostream& out, bool shown, const char* doing, uint64_t totalBytes, size_t totalFiles)
    : out_(out),
      shown_(shown),
      doing_(doing),
      totalBytes_(totalBytes),
      totalFiles_(totalFiles),
      start_(std::chrono::steady_clock::now()),
      drawn_(start_ - redrawEvery) {}

ProgressLine::~ProgressLine() { wipe(); }

void ProgressLine::wipe() {
  if (drawnWidth_) out_ << "\r" << std::string(drawnWidth_, ' ') << "\r" << std::flush;
  drawnWidth_ = 0;
  // Set back by one interval, so the next addition draws at once instead of waiting up to 100 ms.
  drawn_ = std::chrono::steady_clock::now() - redrawEvery;
}

void ProgressLine::addBytes(uint64_t count) {
  bytes_ += count;
  draw();
}

void ProgressLine::addFile() {
  ++files_;
  draw();
}

void ProgressLine::draw() {
  auto now = std::chrono::steady_clock::now();
  if (!shown_ || now - drawn_ < redrawEvery) return;
  drawn_ = now;
  // Input read again after a part was closed counts once.
  uint64_t bytes = totalBytes_ && bytes_ > totalBytes_ ? totalBytes_ : bytes_;
  std::string line = doing_ + ": " + megabytes((double)bytes);
  if (totalBytes_) line += " of " + megabytes((double)totalBytes_);
  line += ", " + std::to_string(files_);
  if (totalFiles_) line += " of " + std::to_string(totalFiles_);
  line += files_ == 1 && !totalFiles_ ? " file" : " files";
  double seconds = std::chrono::duration<double>(now - start_).count();
  // Just after the start the rate would jump about, and zero seconds would divide by zero.
  if (seconds > 0.2) line += ", " + megabytes(bytes / seconds) + "/s";
  size_t width = line.size();
  // Blanks cover the tail of a longer earlier line, which the carriage return alone leaves on
  // screen.
  if (width < drawnWidth_) line += std::string(drawnWidth_ - width, ' ');
  out_ << "\r" << line << std::flush;
  drawnWidth_ = std::max(drawnWidth_, width);
}
