// Starts a program with an argument list, without a shell, and waits for it.
#pragma once
#include <string>
#include <vector>

// Runs words[0] (found on PATH when it names no folder) with the other words as its arguments,
// each passed as it is; answers the program's exit code. Throws CommandError when the program
// cannot be started.
int runProgram(const std::vector<std::string>& words);
