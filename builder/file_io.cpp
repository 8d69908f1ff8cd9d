/*
 * Reads and writes files whole, in binary mode so that no line ending is translated, and turns
 * failures into CommandError.
 */
#include "builder/file_io.h"

#include <errno.h>
#include <string.h>

#include <fstream>
#include <iterator>

#include "builder/errors.h"

Bytes readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError("cannot read " + path + ": " + strerror(errno));
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWholeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  // Flushed before the check, because an error met in the stream's destructor would go unnoticed.
  if (!out || !out.flush()) throw CommandError("cannot write " + path + ": " + strerror(errno));
}
