/*
 * Defines the shared run state, all zero or null until startUp.
 */
#include "startup/run_state.h"

RunState runState;

char* ScratchText;
char* PasswordBuffer;
char* WorkFolder;
char* DestinationFolder;
char* destinationRoot;

const char* runArgument;
char CommandLineFolder[pathBufferSize];
