#include "wizard/wizard.h"

int32_t runWizard() { return 0; }
