/*
 * The utility timer's queue, its producers and lookups, and the tick that
 * runs due tasks. See jstimer.h for the invariants.
 */
#include "jstimer.h"

#include <pthread.h>

#include "jshardware.h"
#include "jsparse.h"
#include "jspin.h"

static UtilTimerTask utilTimerTasks[UTILTIMERTASK_TASKS];
static uint8_t utilTimerTasksHead, utilTimerTasksTail;
static bool utilTimerOn;
/* Both threads may edit the queue; the handler holds the lock throughout
 * and may re-enter (a native call task queueing another). Statically
 * initialised, so an exit() while the timer thread runs destroys nothing. */
static pthread_mutex_t utilTimerLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct UtilTimerGuard {
  UtilTimerGuard() { pthread_mutex_lock(&utilTimerLock); }
  ~UtilTimerGuard() { pthread_mutex_unlock(&utilTimerLock); }
  UtilTimerGuard(const UtilTimerGuard &) = delete;
  UtilTimerGuard &operator=(const UtilTimerGuard &) = delete;
};

#define TASK_INDEX(i) ((uint8_t)((i) & (UTILTIMERTASK_TASKS - 1)))
#define POLLS_FOR_ROOM 2000000

static bool queueFull() {
  return TASK_INDEX(utilTimerTasksHead + 1) == utilTimerTasksTail;
}

/* The timer's delay to `time`, at least 0 and at most what 32 bits hold, so
 * a far task is re-examined rather than wrapped into the past. */
static JsSysTime delayUntil(JsSysTime time) {
  JsSysTime d = time - jshGetSystemTime();
  if (d < 0) return 0;
  return d > 0x7FFFFFFF ? 0x7FFFFFFF : d;
}

bool utilTimerInsertTask(UtilTimerTask *task) {
  UtilTimerGuard guard;
  if (queueFull()) return false;
  uint8_t pos = utilTimerTasksTail;
  while (pos != utilTimerTasksHead && utilTimerTasks[pos].time < task->time) pos = TASK_INDEX(pos + 1);
  for (uint8_t i = utilTimerTasksHead; i != pos; i = TASK_INDEX(i - 1)) utilTimerTasks[i] = utilTimerTasks[TASK_INDEX(i - 1)];
  utilTimerTasks[pos] = *task;
  utilTimerTasksHead = TASK_INDEX(utilTimerTasksHead + 1);
  if (!utilTimerOn || pos == utilTimerTasksTail) {
    utilTimerOn = true;
    jshUtilTimerStart(delayUntil(utilTimerTasks[utilTimerTasksTail].time));
  }
  return true;
}

bool jstPinOutputAtTime(JsSysTime time, Pin *pins, int pinCount, uint8_t value) {
  UtilTimerTask task = {};
  task.time = time;
  task.type = UET_SET;
  for (int i = 0; i < UTILTIMERTASK_PIN_COUNT; i++) task.data.set.pins[i] = i < pinCount ? pins[i] : PIN_UNDEFINED;
  task.data.set.value = value;
  int polls = POLLS_FOR_ROOM;
  while (jstGetTaskCount() >= UTILTIMERTASK_TASKS - 1 && !jspIsInterrupted() && polls > 0) polls--;
  if (!polls || jspIsInterrupted()) jsExceptionHere(JSET_INTERNALERROR, "Timeout on Utility Timer");
  return utilTimerInsertTask(&task);
}

/* Points the buffer walk at the first character of the string ref. */
static void bufferStart(UtilTimerTaskBuffer *b, JsVarRef ref) {
  b->var = ref ? _jsvGetAddressOf(ref) : 0;
  if (b->var && jsvIsFlatString(b->var)) {
    b->charIdx = sizeof(JsVar);
    b->endIdx = (uint16_t)(sizeof(JsVar) + jsvGetCharactersInVar(b->var));
  } else {
    b->charIdx = 0;
    b->endIdx = b->var ? (uint16_t)jsvGetCharactersInVar(b->var) : 0;
  }
}

bool jstStartSignal(JsSysTime startTime, JsSysTime period, Pin pin, JsVar *currentData, JsVar *nextData,
                    UtilTimerEventType type) {
  if (!jshIsPinValid(pin) || !jsvIsString(currentData) || period <= 0 || period > 0xFFFFFFFF) return false;
  UtilTimerTask task = {};
  task.time = startTime + period;
  task.repeatInterval = (uint32_t)period;
  task.type = type;
  if (type == UET_WRITE_BYTE || type == UET_WRITE_SHORT) {
    int function = jshGetCurrentPinFunction(pin);
    if (!function) return false;
    task.data.buffer.pinFunction = (uint16_t)function;
  } else if (type == UET_READ_BYTE || type == UET_READ_SHORT) {
    task.data.buffer.pin = pin;
  } else {
    return false;
  }
  task.data.buffer.currentBuffer = jsvGetRef(currentData);
  task.data.buffer.nextBuffer = jsvIsString(nextData) ? jsvGetRef(nextData) : 0;
  bufferStart(&task.data.buffer, task.data.buffer.currentBuffer);
  return utilTimerInsertTask(&task);
}

static bool isPinTask(const UtilTimerTask *task, const void *pin) {
  if (task->type != UET_SET) return false;
  for (Pin p : task->data.set.pins) {
    if (p == PIN_UNDEFINED) return false;
    if (p == *(const Pin *)pin) return true;
  }
  return false;
}

static bool isBufferTask(const UtilTimerTask *task, const void *ref) {
  if (task->type < UET_WRITE_BYTE || task->type > UET_READ_SHORT) return false;
  JsVarRef r = *(const JsVarRef *)ref;
  return task->data.buffer.currentBuffer == r || task->data.buffer.nextBuffer == r;
}

typedef bool (*TaskPredicate)(const UtilTimerTask *task, const void *arg);

/* The slot of the newest task matching, or -1. Call with the lock held. */
static int findNewest(TaskPredicate match, const void *arg) {
  for (uint8_t i = utilTimerTasksHead; i != utilTimerTasksTail;) {
    i = TASK_INDEX(i - 1);
    if (match(&utilTimerTasks[i], arg)) return i;
  }
  return -1;
}

/* Removes the task at slot by moving the older ones up. Lock held. */
static void removeAt(uint8_t slot) {
  for (uint8_t i = slot; i != utilTimerTasksTail; i = TASK_INDEX(i - 1)) utilTimerTasks[i] = utilTimerTasks[TASK_INDEX(i - 1)];
  utilTimerTasksTail = TASK_INDEX(utilTimerTasksTail + 1);
}

static bool copyNewest(TaskPredicate match, const void *arg, UtilTimerTask *task) {
  UtilTimerGuard guard;
  int slot = findNewest(match, arg);
  if (slot >= 0) *task = utilTimerTasks[slot];
  return slot >= 0;
}

bool jstStopBufferTimerTask(JsVar *var) {
  JsVarRef ref = jsvGetRef(var);
  UtilTimerGuard guard;
  int slot = findNewest(isBufferTask, &ref);
  if (slot >= 0) removeAt((uint8_t)slot);
  return slot >= 0;
}

bool jstGetLastPinTimerTask(Pin pin, UtilTimerTask *task) {
  return copyNewest(isPinTask, &pin, task);
}

bool jstGetLastBufferTimerTask(JsVar *var, UtilTimerTask *task) {
  JsVarRef ref = jsvGetRef(var);
  return copyNewest(isBufferTask, &ref, task);
}

int jstGetTaskCount(void) {
  UtilTimerGuard guard;
  return TASK_INDEX(utilTimerTasksHead - utilTimerTasksTail);
}

void jstReset(void) {
  UtilTimerGuard guard;
  jshUtilTimerDisable();
  utilTimerOn = false;
  utilTimerTasksHead = utilTimerTasksTail = 0;
}

/* ------------------------------------------------------------------ tick */

/* Moves a buffer walk on by one byte; false once the last buffer is done. */
static bool bufferAdvance(UtilTimerTaskBuffer *b) {
  if (++b->charIdx < b->endIdx) return true;
  if (!jsvIsFlatString(b->var) && jsvGetLastChild(b->var)) {
    b->var = _jsvGetAddressOf(jsvGetLastChild(b->var));
    b->charIdx = 0;
    b->endIdx = (uint16_t)jsvGetCharactersInVar(b->var);
    if (b->endIdx) return true;
  }
  /* wakes the event loop, which reports the buffer switch or the end */
  jshInputArrived();
  JsVarRef next = b->nextBuffer;
  b->nextBuffer = b->currentBuffer;
  b->currentBuffer = next;
  if (!next) return false;
  bufferStart(b, next);
  return b->endIdx > b->charIdx;
}

static uint8_t *bufferByte(UtilTimerTaskBuffer *b) {
  return (uint8_t *)b->var + b->charIdx;
}

/* The level of an output: this task's value mixed with every other queued
 * output on the same function around the middle, 32768. */
static int mixedOutput(uint8_t self) {
  const UtilTimerTaskBuffer *b = &utilTimerTasks[self].data.buffer;
  int level = b->currentValue;
  for (uint8_t i = utilTimerTasksTail; i != utilTimerTasksHead; i = TASK_INDEX(i + 1)) {
    const UtilTimerTask *t = &utilTimerTasks[i];
    if (i != self && (t->type == UET_WRITE_BYTE || t->type == UET_WRITE_SHORT) &&
        t->data.buffer.pinFunction == b->pinFunction)
      level += t->data.buffer.currentValue - 32768;
  }
  return level < 0 ? 0 : level > 65535 ? 65535 : level;
}

/* Runs the earliest task; false when the task ended (its buffers ran out). */
static bool runTask(uint8_t slot, UtilTimerTaskExec *call) {
  UtilTimerTask *task = &utilTimerTasks[slot];
  UtilTimerTaskBuffer *b = &task->data.buffer;
  switch (task->type) {
  case UET_SET:
    for (int i = 0; i < UTILTIMERTASK_PIN_COUNT && task->data.set.pins[i] != PIN_UNDEFINED; i++)
      jshPinSetValue(task->data.set.pins[i], (task->data.set.value >> i) & 1);
    return true;
  case UET_EXECUTE:
    *call = task->data.execute;
    return true;
  case UET_READ_BYTE:
  case UET_READ_SHORT: {
    if (!b->var) return false;
    int reading = jshPinAnalogFast(b->pin);
    if (task->type == UET_READ_BYTE) {
      *bufferByte(b) = (uint8_t)(reading >> 8);
    } else {
      *bufferByte(b) = (uint8_t)reading;
      if (!bufferAdvance(b)) return false;
      *bufferByte(b) = (uint8_t)(reading >> 8);
    }
    return bufferAdvance(b);
  }
  case UET_WRITE_BYTE:
  case UET_WRITE_SHORT: {
    if (!b->var) return false;
    if (task->type == UET_WRITE_BYTE) {
      b->currentValue = (uint16_t)(*bufferByte(b) << 8);
    } else {
      uint16_t low = *bufferByte(b);
      if (!bufferAdvance(b)) return false;
      b->currentValue = (uint16_t)(low | *bufferByte(b) << 8);
    }
    jshSetOutputValue(b->pinFunction, mixedOutput(slot));
    return bufferAdvance(b);
  }
  default:
    return true;
  }
}

void jstUtilTimerInterruptHandler(void) {
  UtilTimerGuard guard;
  if (!utilTimerOn) {
    jshUtilTimerDisable();
    return;
  }
  JsSysTime now = jshGetSystemTime();
  while (utilTimerTasksHead != utilTimerTasksTail && utilTimerTasks[utilTimerTasksTail].time <= now) {
    UtilTimerTaskExec call = {0, 0};
    uint8_t slot = utilTimerTasksTail;
    bool alive = runTask(slot, &call);
    UtilTimerTask task = utilTimerTasks[slot];
    utilTimerTasksTail = TASK_INDEX(utilTimerTasksTail + 1);
    if (alive && task.repeatInterval) {
      JsSysTime p = task.repeatInterval, periods = (p + now - task.time) / p;
      task.time += p * (periods > 1 ? periods : 1);
      uint8_t pos = utilTimerTasksTail;
      while (pos != utilTimerTasksHead && utilTimerTasks[pos].time < task.time) pos = TASK_INDEX(pos + 1);
      /* the slot before pos is free: the due task was just taken off the tail */
      utilTimerTasksTail = TASK_INDEX(utilTimerTasksTail - 1);
      for (uint8_t i = utilTimerTasksTail; TASK_INDEX(i + 1) != pos; i = TASK_INDEX(i + 1))
        utilTimerTasks[i] = utilTimerTasks[TASK_INDEX(i + 1)];
      utilTimerTasks[TASK_INDEX(pos - 1)] = task;
    }
    if (call.fn) call.fn(now, call.userdata);
  }
  if (utilTimerTasksHead == utilTimerTasksTail) {
    utilTimerOn = false;
    jshUtilTimerDisable();
  } else {
    jshUtilTimerReschedule(delayUntil(utilTimerTasks[utilTimerTasksTail].time));
  }
}
