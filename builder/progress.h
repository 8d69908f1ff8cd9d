// The progress line of long commands: bytes, files and rate on standard error, redrawn in place
// at most ten times a second and wiped at the end. Shown only on a terminal and never with
// --quiet, so scripts and logs get nothing but the results.
#pragma once
#include <stdint.h>

#include <chrono>
#include <ostream>
#include <string>

// Whether a command shows its progress line: standard error is a terminal and --quiet not given.
bool progressWanted(bool quiet);

class ProgressLine {
 public:
  // `doing` starts the line ("compressing"); totals of 0 are unknown and not shown. Draws nothing
  // unless `shown`.
  ProgressLine(std::ostream& out, bool shown, const char* doing, uint64_t totalBytes = 0, size_t totalFiles = 0);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void addBytes(uint64_t count);
  void addFile();
  // Takes the line off the screen, before a result line is printed; the next addition redraws it.
  void wipe();

 private:
  void draw();

  std::ostream& out_;
  const bool shown_;
  const std::string doing_;
  const uint64_t totalBytes_;
  const size_t totalFiles_;
  uint64_t bytes_ = 0;
  size_t files_ = 0;
  size_t drawnWidth_ = 0;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};
