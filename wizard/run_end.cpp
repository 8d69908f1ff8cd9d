#include "wizard/run_end.h"

#include "resources/resource_ids.h"

RunEnd endOfRun(bool withPages, bool finished, int32_t extraction, const RunState& state, bool hasRunFile) {
  RunEnd end = {extraction, afterNothing};
  bool completed = extraction == 0;
  if (withPages) {
    // A stop without a message (the free-space check gave up) leaves the wizard's result 0.
    if (extraction < 0) end.code = 0;
    completed = finished && extraction <= 0;
  }
  if (state.splitFailed) {
    completed = false;
    end.code = IDS_PART_SIZE_MISMATCH;
  }
  if (completed && !state.cancelRequested && !state.extractError) {
    if (hasRunFile) end.after = afterRunProgram;
    else if (state.filesWritten > 0 && !state.silentMode) end.after = afterCompletionNotice;
  }
  return end;
}
