// Cabinet entries for the writer's tests: in-memory content with a fixed date and time.
#pragma once
#include <stdint.h>

#include <string>
#include <utility>

#include "cabinet/writer/cab_writer.h"

namespace writertest {

inline CabEntry entry(const std::string& name, CabBytes data, uint16_t attributes = cabAttributeArchive) {
  CabEntry e;
  e.storedName = name;
  e.data = std::move(data);
  e.date = 0x5A21;
  e.time = 0x6000;
  e.attributes = attributes;
  return e;
}

}  // namespace writertest
