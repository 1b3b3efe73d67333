// How close to its instant the utility timer runs a task: native call tasks
// (the timer thread's own path, without any pin I/O) are queued a few
// milliseconds ahead and record when they run; the table gives the median,
// 99th percentile and worst lateness. Run it on an idle machine:
//
//   utiltimer_bench [tasks]
#include "jshardware.h"
#include "jstimer.h"
#include "jsvar.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

static std::atomic<JsSysTime> ranAt;

static void recordRun(JsSysTime, void *) {
  ranAt = jshGetSystemTime();
}

int main(int argc, char **argv) {
  int tasks = argc > 1 ? atoi(argv[1]) : 500;
  jshInit();
  jsvInit(0);
  std::vector<double> late;
  for (int i = 0; i < tasks; i++) {
    ranAt = 0;
    UtilTimerTask task = {};
    task.type = UET_EXECUTE;
    task.data.execute.fn = recordRun;
    task.time = jshGetSystemTime() + 2000 + (i % 7) * 300;
    utilTimerInsertTask(&task);
    while (!ranAt) std::this_thread::sleep_for(std::chrono::microseconds(200));
    late.push_back((double)(ranAt - task.time));
  }
  std::sort(late.begin(), late.end());
  printf("| tasks | median late us | p99 late us | worst us |\n|---:|---:|---:|---:|\n");
  printf("| %d | %.0f | %.0f | %.0f |\n", tasks, late[late.size() / 2], late[late.size() * 99 / 100], late.back());
  jsvKill();
  jshKill();
  return 0;
}
