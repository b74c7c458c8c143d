/* Measures how long the client's event loop goes unserved. Loaded with
 * LD_PRELOAD into opcua-demo, it times every UA_Client_run_iterate call and
 * every epoll_wait of the stack's event loop, by the clock and by the
 * process's processor time (which a busy machine does not stretch), and at
 * exit appends one line to the file named by EVENT_LOOP_GAPS (standard
 * error when unset):
 *   rounds N  between-polls-max W ms (cpu C ms)  outside-max ...  stack-max ...
 * between polls: from the return of one epoll_wait to the next call, all the
 * socket waits for (the program's work, the stack's decoding, its
 * callbacks); outside: from the end of one run_iterate to the start of the
 * next, the program's own work; stack: a run_iterate's time outside
 * epoll_wait. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <open62541/client.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <time.h>

struct Stamp {
  double wall, cpu;
};

static struct Stamp Now(void) {
  struct timespec wall, cpu;
  clock_gettime(CLOCK_MONOTONIC, &wall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  struct Stamp stamp = {(double)wall.tv_sec * 1e3 + (double)wall.tv_nsec / 1e6,
                        (double)cpu.tv_sec * 1e3 + (double)cpu.tv_nsec / 1e6};
  return stamp;
}

struct Longest {
  struct Stamp max;
};

static void Note(struct Longest *longest, struct Stamp from, struct Stamp to, double pausedWall,
                 double pausedCpu) {
  const double wall = to.wall - from.wall - pausedWall, cpu = to.cpu - from.cpu - pausedCpu;
  if (wall > longest->max.wall) longest->max.wall = wall;
  if (cpu > longest->max.cpu) longest->max.cpu = cpu;
}

static long rounds;
static int polled, iterated;
static struct Stamp lastPollEnd, lastIterateEnd, pollInRound;
static struct Longest betweenPolls, outside, stack;

static void *Real(const char *name) {
  void *function = dlsym(RTLD_NEXT, name);
  if (!function) abort();
  return function;
}

int epoll_wait(int epfd, struct epoll_event *events, int maxevents, int timeout) {
  static int (*real)(int, struct epoll_event *, int, int);
  if (!real) real = (int (*)(int, struct epoll_event *, int, int))Real("epoll_wait");
  const struct Stamp start = Now();
  if (polled) Note(&betweenPolls, lastPollEnd, start, 0, 0);
  const int result = real(epfd, events, maxevents, timeout);
  lastPollEnd = Now();
  polled = 1;
  pollInRound.wall += lastPollEnd.wall - start.wall;
  pollInRound.cpu += lastPollEnd.cpu - start.cpu;
  return result;
}

UA_StatusCode UA_Client_run_iterate(UA_Client *client, UA_UInt32 timeout) {
  static UA_StatusCode (*real)(UA_Client *, UA_UInt32);
  if (!real) real = (UA_StatusCode(*)(UA_Client *, UA_UInt32))Real("UA_Client_run_iterate");
  const struct Stamp start = Now();
  if (iterated) Note(&outside, lastIterateEnd, start, 0, 0);
  pollInRound.wall = pollInRound.cpu = 0;
  const UA_StatusCode result = real(client, timeout);
  lastIterateEnd = Now();
  iterated = 1;
  Note(&stack, start, lastIterateEnd, pollInRound.wall, pollInRound.cpu);
  ++rounds;
  return result;
}

__attribute__((destructor)) static void Report(void) {
  const char *path = getenv("EVENT_LOOP_GAPS");
  FILE *out = path ? fopen(path, "a") : stderr;
  if (!out) return;
  fprintf(out,
          "rounds %ld  between-polls-max %.1f ms (cpu %.1f ms)  outside-max %.1f ms (cpu %.1f ms)  "
          "stack-max %.1f ms (cpu %.1f ms)\n",
          rounds, betweenPolls.max.wall, betweenPolls.max.cpu, outside.max.wall, outside.max.cpu,
          stack.max.wall, stack.max.cpu);
  if (out != stderr) fclose(out);
}
