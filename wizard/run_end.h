// How the interaction step ends once the wizard or the extraction is over: its result and what
// follows it. Portable: runWizard applies it, the unit tests check it.
#pragma once
#include <stdint.h>

#include "startup/run_state.h"

enum AfterRun : int32_t { afterNothing, afterRunProgram, afterCompletionNotice };

struct RunEnd {
  int32_t code;  // the result of runWizard
  AfterRun after;
};

// `withPages`: the wizard was shown; `finished`: it ended with Finish rather than Cancel (only
// read with pages); `extraction`: the answer of runExtraction, 0 when it did not run. A failure
// that the extraction answers with a message id ends the run with it in the wizard too, so the
// entry shows its message and neither the program nor the completion notice follows.
RunEnd endOfRun(bool withPages, bool finished, int32_t extraction, const RunState& state, bool hasRunFile);
