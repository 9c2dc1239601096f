#pragma once
// A multi-step file operation killed (SIGKILL) at each of its steps: the steps are what the
// durable-file hook reports (core/storage/durable_file.h: before and after every sync, link and
// rename, and the steps callers mark), counted from 0.
//
//   const auto steps = stepsOf([&] { applyPendingRestore(path); });
//   for (std::size_t k = 0; k < steps.size(); ++k) {
//     prepare();
//     ASSERT_TRUE(killedAtStep(k, [&] { applyPendingRestore(path); }));
//     ... what the next program finds ...
//   }
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/storage/durable_file.h"

namespace vellumar::testing {

// The steps `run` goes through, in this process.
inline std::vector<std::string> stepsOf(const std::function<void()>& run) {
  std::vector<std::string> steps;
  durable::setStepHookForTesting([&](const std::string& s) { steps.push_back(s); });
  try {
    run();
  } catch (...) {
    durable::setStepHookForTesting(nullptr);
    throw;
  }
  durable::setStepHookForTesting(nullptr);
  return steps;
}

// Runs `run` in a forked child that is killed at step k; true when the child died of that kill.
inline bool killedAtStep(std::size_t k, const std::function<void()>& run) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::size_t at = 0;
    durable::setStepHookForTesting([&](const std::string&) {
      if (at++ == k) ::kill(::getpid(), SIGKILL);
    });
    try {
      run();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace vellumar::testing
