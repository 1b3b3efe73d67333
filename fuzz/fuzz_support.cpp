/*
 * The shared set-up of the fuzz harnesses (see fuzz_support.h).
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "jsdevices.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"

static const char FLASH_FILE_NAME[] = "kavoro.flash";
#define FUZZ_FLASH_SIZE 0x40000
#define FUZZ_REINTERRUPT_US 5000

static volatile sig_atomic_t budgetExpired;
static long budgetMs = 100;

// Runs in signal context, so it does no more than set two flags. budgetExpired stays set until the
// next bring-up or teardown, and the loops below poll it.
static void onBudgetAlarm(int) {
  budgetExpired = 1;
  jspSetInterrupted(true);
}

/* A timer and signal of the harness's own: libFuzzer's -timeout runs on
 * SIGALRM and the real-time interval timer, which must stay its own. */
static timer_t budgetTimer;
#define FUZZ_BUDGET_SIGNAL (SIGRTMIN + 1)

// Fires once after firstUs, then every againUs; a firstUs of 0 disarms the timer. The default 100
// ms arrives as 100000, giving 0 s and 100000000 ns. againUs goes wholly into nanoseconds, so it
// must stay below one second.
static void armBudget(long firstUs, long againUs) {
  struct itimerspec timer;
  memset(&timer, 0, sizeof(timer));
  timer.it_value.tv_sec = firstUs / 1000000;
  timer.it_value.tv_nsec = (firstUs % 1000000) * 1000;
  timer.it_interval.tv_nsec = againUs * 1000;
  timer_settime(budgetTimer, 0, &timer, nullptr);
}

static void redirect(int fd, const char *path, int flags) {
  int opened = open(path, flags);
  if (opened < 0) return;
  dup2(opened, fd);
  close(opened);
}

void fuzzInitProcess(void) {
  static bool done = false;
  if (done) return;
  done = true;
  const char *ms = getenv("KAVORO_FUZZ_BUDGET_MS");
  // Unset, non-numeric, zero and negative values all keep the default.
  if (ms && atol(ms) > 0) budgetMs = atol(ms);
  /* Everything the interpreter prints goes to standard output, libFuzzer's
   * reports to standard error; the input thread reads standard input. */
  redirect(0, "/dev/null", O_RDONLY);
  redirect(1, "/dev/null", O_WRONLY);
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = onBudgetAlarm;
  sigemptyset(&action.sa_mask);
  // The handler must be in place before the timer is armed, because an unhandled real-time signal
  // ends the process.
  sigaction(FUZZ_BUDGET_SIGNAL, &action, nullptr);
  struct sigevent event;
  memset(&event, 0, sizeof(event));
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = FUZZ_BUDGET_SIGNAL;
  if (timer_create(CLOCK_MONOTONIC, &event, &budgetTimer) != 0) {
    perror("kavoro fuzz: timer_create");
    abort();
  }
  jshInit();
}

void fuzzBringUp(bool autoLoad) {
  fuzzInitProcess();
  int stackMarker = 0;
  STACK_BASE = (void *)&stackMarker;
  // Both flags are cleared before arming, or an early alarm could be wiped out. Arming before
  // jsvInit makes interpreter start-up count against the budget.
  budgetExpired = 0;
  jspSetInterrupted(false);
  armBudget(budgetMs * 1000, FUZZ_REINTERRUPT_US);
  jsvInit(0);
  jsvSetMaxVarsUsed(FUZZ_POOL_BLOCKS);
  jsiInit(autoLoad);
}

void fuzzTearDown(void) {
  jsiKill();
  jsvGarbageCollect();
  // Counted after the collection, so blocks it can free are not reported, and before jsvKill ends
  // the pool.
  unsigned int leaked = jsvGetMemoryUsage();
  if (leaked) {
    fprintf(stderr, "kavoro fuzz: %u blocks still allocated after teardown\n", leaked);
    jsvShowAllocated();
    abort();
  }
  jsvKill();
  // Disarmed first, since a repeat alarm could otherwise set the flags again after they are
  // cleared.
  armBudget(0, 0);
  budgetExpired = 0;
  jspSetInterrupted(false);
}

bool fuzzBudgetExpired(void) { return budgetExpired != 0; }

void fuzzRunEventLoop(int passes) {
  bool busy = true;
  // busy starts true so that the first pass runs without timers; later an idle pass ends the loop
  // unless timers remain.
  for (int i = 0; i < passes && !budgetExpired && (busy || jsiHasTimers()); i++) busy = jsiLoop();
}

JsVar *fuzzNewString(const uint8_t *data, size_t size) {
  if (size > 0xFFFFFF) size = 0xFFFFFF;
  return jsvNewStringOfLength((unsigned int)size, (const char *)data);
}

void fuzzWriteFlash(uint32_t offset, const uint8_t *data, size_t size) {
  int fd = open(FLASH_FILE_NAME, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) abort();
  static unsigned char erased[FUZZ_FLASH_SIZE];
  memset(erased, 0xFF, sizeof(erased));
  // An offset past the end leaves the flash fully erased, and overrunning data is cut: at 0x3FFF0
  // there is room for 16 bytes, so 20 become 16.
  if (offset < sizeof(erased)) {
    size_t room = sizeof(erased) - offset;
    if (size) memcpy(erased + offset, data, size < room ? size : room);
  }
  if (write(fd, erased, sizeof(erased)) != (ssize_t)sizeof(erased)) abort();
  close(fd);
}

void fuzzTypeOnConsole(int device, const uint8_t *data, size_t size, size_t chunk) {
  size_t pos = 0;
  while (pos < size && !budgetExpired) {
    size_t n = 0;
    char buf[64];
    if (chunk > sizeof(buf)) chunk = sizeof(buf);
    /* A Ctrl-C goes alone, after the time since the last one is set long. */
    if (data[pos] == 3) {
      jsiTimeSinceCtrlC = 0xFFFFFFFF;
      buf[n++] = 3;
    } else {
      // A chunk stops before a Ctrl-C: "ab", 3, "cd" goes out as three pushes. chunk must be at
      // least 1, or pos would not advance.
      while (n < chunk && pos + n < size && data[pos + n] != 3) {
        buf[n] = (char)data[pos + n];
        n++;
      }
    }
    while (!jshHasEventSpaceForChars((int)n) && !budgetExpired) jsiLoop();
    jshPushIOCharEvents((IOEventFlags)device, buf, (unsigned int)n);
    pos += n;
    jsiLoop();
  }
}
