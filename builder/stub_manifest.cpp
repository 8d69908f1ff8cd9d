/*
 * Finds the padded asInvoker text in the stub's bytes and overwrites its first occurrence with the
 * equally long requireAdministrator text, so nothing after it moves.
 */
#include "builder/stub_manifest.h"

#include <algorithm>
#include <cstring>

#include "builder/errors.h"

namespace {

const char asInvoker[] = "level=\"asInvoker\"           ";
const char administrator[] = "level=\"requireAdministrator\"";
static_assert(sizeof asInvoker == sizeof administrator, "rewritten in place");

}  // namespace

void requireAdministrator(Bytes& stub) {
  // Leaves out the terminating zero, which the manifest text does not contain.
  const char* end = asInvoker + sizeof asInvoker - 1;
  auto found = std::search(stub.begin(), stub.end(), asInvoker, end);
  if (found == stub.end())
    throw CommandError("--elevate: the stub has no manifest with the execution level asInvoker");
  std::memcpy(&*found, administrator, sizeof administrator - 1);
}
