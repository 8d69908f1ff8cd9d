// The interaction step: start question, wizard pages or a silent run, extraction, run after.
#pragma once
#include <stdint.h>

// Answers the run's result: 0, a message id, or a negative stop.
int32_t runWizard();
