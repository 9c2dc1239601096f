// vellumar_peak OUT_FILE PROGRAM ARGS...: runs the program (its output and input passed through)
// and writes its peak resident memory in KiB to OUT_FILE. A child forked from this small process
// reports its own peak: one spawned straight from a large benchmark process would report the
// benchmark's, which its memory map started as.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vellumar_peak OUT_FILE PROGRAM ARGS...\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  if (FILE* out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
