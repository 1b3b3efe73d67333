/*
 * The utility timer: a queue of at most 15 hardware actions that must
 * happen at exact instants, independent of the event loop (pins set at a
 * given time, samples streamed between a pin and a buffer, native calls).
 *
 * Producers on the main thread insert tasks; the hardware layer's timer
 * calls jstUtilTimerInterruptHandler when the earliest falls due (on Linux
 * from a timer thread). Invariants: the 16-slot ring holds its tasks sorted
 * by time from tail (earliest) to head; every edit and walk happens under
 * the queue's lock, which the handler holds while it runs; the handler
 * touches the pool only through the direct block pointers of buffer tasks,
 * whose strings their producer keeps alive, and never allocates.
 */
#pragma once

#include "jsutils.h"
#include "jsvar.h"

typedef enum : uint8_t {
  UET_WAKEUP = 0,
  UET_SET = 1,
  UET_EXECUTE = 2,
  UET_WRITE_BYTE = 3,
  UET_READ_BYTE = 4,
  UET_WRITE_SHORT = 5,
  UET_READ_SHORT = 6,
} UtilTimerEventType;

#define UTILTIMERTASK_PIN_COUNT 4
#define UTILTIMERTASK_TASKS 16

typedef struct {
  Pin pins[UTILTIMERTASK_PIN_COUNT]; /* ends at the first PIN_UNDEFINED */
  uint8_t value;                     /* pin j gets bit j */
} UtilTimerTaskSet;

typedef struct {
  JsVar *var; /* the block of the current buffer being walked */
  JsVarRef currentBuffer;
  JsVarRef nextBuffer;
  uint16_t currentValue;
  uint16_t charIdx; /* byte position within var's block */
  uint16_t endIdx;  /* just past that block's last character */
  union {
    uint16_t pinFunction; /* output tasks */
    Pin pin;              /* input tasks */
  };
} UtilTimerTaskBuffer;

typedef void (*UtilTimerTaskExecFn)(JsSysTime time, void *userdata);

typedef struct {
  UtilTimerTaskExecFn fn;
  void *userdata;
} UtilTimerTaskExec;

typedef union {
  UtilTimerTaskSet set;
  UtilTimerTaskBuffer buffer;
  UtilTimerTaskExec execute;
} UtilTimerTaskData;

typedef struct {
  JsSysTime time;
  uint32_t repeatInterval; /* 0: one shot */
  UtilTimerTaskData data;
  UtilTimerEventType type;
} UtilTimerTask;

/* False when the queue is full. */
bool utilTimerInsertTask(UtilTimerTask *task);
/* A UET_SET task for up to four pins; waits (bounded) for room, raising
 * "Timeout on Utility Timer" when none comes. */
bool jstPinOutputAtTime(JsSysTime time, Pin *pins, int pinCount, uint8_t value);
/* A repeating buffer task (types 3 to 6) every period, starting at
 * startTime + period; false for a bad pin or type. */
bool jstStartSignal(JsSysTime startTime, JsSysTime period, Pin pin, JsVar *currentData, JsVar *nextData,
                    UtilTimerEventType type);
bool jstStopBufferTimerTask(JsVar *var);
bool jstGetLastPinTimerTask(Pin pin, UtilTimerTask *task);
bool jstGetLastBufferTimerTask(JsVar *var, UtilTimerTask *task);
/* How many tasks are queued. */
int jstGetTaskCount(void);
/* Drops every task and disarms the hardware timer. */
void jstReset(void);
void jstUtilTimerInterruptHandler(void);
