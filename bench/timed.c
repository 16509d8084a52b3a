/* Runs one command and writes "WALL PEAK" to RESULT: the seconds from its
 * start to its end and its peak resident set in KiB (the child's ru_maxrss,
 * as /usr/bin/time's %M gives it).
 *
 *     timed RESULT COMMAND [ARG...]
 *
 * The clock covers the command's own process only, not the start of this
 * launcher or of a shell, which would add several milliseconds to every time
 * and make fast tools look alike. The launcher is a small C program so that
 * the command's peak is its own: a child made by a large process (a script
 * interpreter) is charged that process's memory until it runs the command.
 * The command inherits the standard streams and the environment; the exit
 * code is the command's (125 when it could not be started).
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: timed RESULT COMMAND [ARG...]\n");
    return 125;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) {
    perror("timed: fork");
    return 125;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(125);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("timed: wait4");
    return 125;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  FILE* f = fopen(argv[1], "w");
  if (f == NULL || fprintf(f, "%.5f %ld\n", wall, usage.ru_maxrss) < 0 || fclose(f) != 0) {
    perror(argv[1]);
    return 125;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
