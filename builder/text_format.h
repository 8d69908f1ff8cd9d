// Small texts of sfxpack's reports.
#pragma once
#include <stdint.h>

#include <string>

// "1 file", "3 files".
inline std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
