// The two ways the writer lays entries out over cabinets. Internal to cabinet/writer.
#pragma once
#include <vector>

#include "cabinet/writer/cab_writer.h"

namespace cabwriter {

// A row of complete cabinets; `breaks[i]` starts a new folder at entry i.
CabinetSet writeCompleteSet(const CabEntryList& entries, const CabWriterOptions& o,
                            const std::vector<bool>& breaks);

// A spanning set: the last folder of a cabinet runs on into the next.
CabinetSet writeSpanningSet(const CabEntryList& entries, const CabWriterOptions& o,
                            const std::vector<bool>& breaks);

}  // namespace cabwriter
