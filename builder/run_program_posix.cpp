// runProgram with posix_spawnp: the words become the program's argv as they are.
#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include "builder/errors.h"
#include "builder/run_program.h"

extern char** environ;

int runProgram(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  // The null pointer ends the list. The other entries point into words, which must not be empty.
  argv.push_back(nullptr);
  pid_t child;
  int failed = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (failed) throw CommandError("cannot start " + words[0] + ": " + strerror(failed));
  int status = 0;
  // A signal handled by this process can interrupt the wait, which then starts again.
  while (waitpid(child, &status, 0) == -1)
    if (errno != EINTR) throw CommandError("lost track of " + words[0] + ": " + strerror(errno));
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
