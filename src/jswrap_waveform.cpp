/*
 * The Waveform class: samples streamed between a typed array and a pin at a
 * fixed rate by a buffer task of the utility timer, optionally
 * double-buffered, with "buffer" and "finish" events.
 *
 * Invariants: a waveform is in the hidden "wave" list from its start until
 * the idle pass has seen it finish, which keeps its buffers (whose blocks
 * the timer task walks directly) alive for as long as the task exists.
 */
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jstimer.h"
#include "jsvariterator.h"
#include "jswrapper.h"

// Returns the list locked, so the caller unlocks it. With create false the result is null until a
// first start has made the list, and callers treat that as nothing to do.
static JsVar *waveforms(bool create) {
  return jsvObjectGetChild(execInfo.hiddenRoot, "wave", create ? (JsVarFlags)JSV_ARRAY : (JsVarFlags)0);
}

// The timer identifies a task by the string holding the samples, not by the typed array wrapped
// around it, so lookups, starts and stops go through this. Null when the member is missing or is
// no array buffer; otherwise the caller unlocks the result.
static JsVar *backingString(JsVar *waveform, const char *member) {
  JsVar *arr = jsvObjectGetChild(waveform, member, 0);
  JsVar *str = jsvIsArrayBuffer(arr) ? jsvGetArrayBufferBackingString(arr) : nullptr;
  jsvUnLock(arr);
  return str;
}

//@jsw constructor Waveform Waveform int,jsvar -> jsvar
JsVar *jswrap_waveform_constructor(JsVarInt samples, JsVar *options) {
  if (samples <= 0) {
    jsExceptionHere(JSET_ERROR, "Samples must be greater than 0");
    return nullptr;
  }
  bool doubleBuffer = false;
  bool use16bit = false;
  if (jsvIsObject(options)) {
    doubleBuffer = jsvGetBoolAndUnLock(jsvObjectGetChild(options, "doubleBuffer", 0));
    JsVarInt bits = jsvGetIntegerAndUnLock(jsvObjectGetChild(options, "bits", 0));
    // An absent "bits" reads as 0, which selects the 8 bit default.
    if (bits != 0 && bits != 8 && bits != 16) {
      jsExceptionHere(JSET_ERROR, "Invalid number of bits");
      return nullptr;
    }
    use16bit = bits == 16;
  } else if (!jsvIsUndefined(options)) {
    jsExceptionHere(JSET_ERROR, "Expecting options to be undefined or an Object, not %t", options);
  }
  JsVarDataArrayBufferViewType type = use16bit ? ARRAYBUFFERVIEW_UINT16 : ARRAYBUFFERVIEW_UINT8;
  JsVar *buffer = jsvNewTypedArray(type, samples);
  JsVar *buffer2 = doubleBuffer ? jsvNewTypedArray(type, samples) : nullptr;
  JsVar *wave = jspNewObject(0, "Waveform");
  // Any of the three allocations can fail on its own, so whatever did succeed is released
  // together. A null buffer2 is only a failure when double buffering was asked for.
  if (!buffer || (doubleBuffer && !buffer2) || !wave) {
    jsvUnLock3(buffer, buffer2, wave);
    return nullptr;
  }
  jsvObjectSetChildAndUnLock(wave, "buffer", buffer);
  if (buffer2) jsvObjectSetChildAndUnLock(wave, "buffer2", buffer2);
  return wave;
}

static void queueEvent(JsVar *waveform, const char *event, const char *bufferName) {
  JsVar *arg = jsvObjectGetChild(waveform, bufferName, 0);
  jsiQueueObjectCallbacks(waveform, event, &arg, 1);
  jsvUnLock(arg);
}

/* One waveform's idle step; false once it has finished. */
static bool checkWaveform(JsVar *waveform) {
  // An entry whose flag is already clear is dropped from the list without a second finish event.
  if (!jsvGetBoolAndUnLock(jsvObjectGetChild(waveform, "running", 0))) return false;
  JsVar *buffer = backingString(waveform, "buffer");
  UtilTimerTask task;
  bool exists = buffer && jstGetLastBufferTimerTask(buffer, &task);
  if (exists) {
    const UtilTimerTaskBuffer *b = &task.data.buffer;
    // Only double-buffered repeat gets past this test: a one-shot run has no next buffer, and a
    // single repeating buffer is its own next.
    if (b->nextBuffer && b->nextBuffer != b->currentBuffer) {
      // 0 while "buffer" is in use, 1 while "buffer2" is. The event carries the other one, which
      // the script can refill or read: when current turns 1, the handler receives "buffer". With
      // no stored value yet, the first pass counts as a change and hands over "buffer2".
      int current = b->currentBuffer != jsvGetRef(buffer) ? 1 : 0;
      JsVar *currentVar = jsvObjectGetChild(waveform, "currentBuffer", 0);
      bool changed = !currentVar || jsvGetInteger(currentVar) != current;
      jsvUnLock(currentVar);
      if (changed) {
        jsvObjectSetChildAndUnLock(waveform, "currentBuffer", jsvNewFromInteger(current));
        queueEvent(waveform, "#onbuffer", current ? "buffer" : "buffer2");
      }
    }
  } else {
    queueEvent(waveform, "#onfinish", "buffer");
    // Cleared in the same pass that drops the list entry, so start accepts the waveform again and
    // lists it afresh.
    jsvObjectSetChildAndUnLock(waveform, "running", jsvNewFromBool(false));
  }
  jsvUnLock(buffer);
  return exists;
}

//@jsw idle jswrap_waveform_idle
bool jswrap_waveform_idle(void) {
  JsVar *list = waveforms(false);
  if (!list) return false;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, list);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *waveform = jsvObjectIteratorGetValue(&it);
    bool keep = checkWaveform(waveform);
    jsvUnLock(waveform);
    if (keep) {
      jsvObjectIteratorNext(&it);
    } else {
      // The key is taken and the iterator moved on before the removal, since the iterator must not
      // be left standing on an entry that is gone.
      JsVar *name = jsvObjectIteratorGetKey(&it);
      jsvObjectIteratorNext(&it);
      jsvRemoveChild(list, name);
      jsvUnLock(name);
    }
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(list);
  // A playing waveform does not count as busy work for jswIdle.
  return false;
}

//@jsw kill jswrap_waveform_kill
void jswrap_waveform_kill(void) {
  JsVar *list = waveforms(false);
  if (!list) return;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, list);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *waveform = jsvObjectIteratorGetValue(&it);
    if (jsvGetBoolAndUnLock(jsvObjectGetChild(waveform, "running", 0))) {
      JsVar *buffer = backingString(waveform, "buffer");
      if (!buffer || !jstStopBufferTimerTask(buffer)) jsExceptionHere(JSET_ERROR, "Waveform couldn't be stopped");
      jsvUnLock(buffer);
    }
    jsvUnLock(waveform);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  // Emptied only after the loop has asked for each task to stop, because this list is what keeps
  // the buffers referenced.
  jsvRemoveAllChildren(list);
  jsvUnLock(list);
}

static void start(JsVar *waveform, Pin pin, JsVarFloat freq, JsVar *options, bool isWriting) {
  if (jsvGetBoolAndUnLock(jsvObjectGetChild(waveform, "running", 0))) {
    jsExceptionHere(JSET_ERROR, "Waveform is already running");
    return;
  }
  if (!jshIsPinValid(pin)) {
    jsExceptionHere(JSET_ERROR, "Invalid pin");
    return;
  }
  // The isfinite test also catches NaN, which a plain comparison lets through. The lower limit
  // caps the period at 1000 / 0.001 = 1000000 ms.
  if (!isfinite(freq) || freq < 0.001) {
    jsExceptionHere(JSET_ERROR, "Frequency must be above 0.001Hz");
    return;
  }
  JsSysTime startTime = jshGetSystemTime();
  bool repeat = false;
  if (jsvIsObject(options)) {
    JsVarFloat t = jsvGetFloatAndUnLock(jsvObjectGetChild(options, "time", 0));
    // "time" is in seconds on the system clock, not a delay from now. A missing, zero or negative
    // value keeps the current time as the start.
    if (isfinite(t) && t > 0) startTime = jshGetTimeFromMilliseconds(t * 1000);
    repeat = jsvGetBoolAndUnLock(jsvObjectGetChild(options, "repeat", 0));
  } else if (!jsvIsUndefined(options)) {
    jsExceptionHere(JSET_ERROR, "Expecting options to be undefined or an Object, not %t", options);
  }
  JsVar *buffer = backingString(waveform, "buffer");
  JsVar *buffer2 = backingString(waveform, "buffer2");
  JsVar *arr = jsvObjectGetChild(waveform, "buffer", 0);
  bool is16 = jsvIsArrayBuffer(arr) && JSV_ARRAYBUFFER_GET_SIZE(arr->varData.arraybuffer.type) == 2;
  jsvUnLock(arr);
  // What plays after the first buffer: nothing without repeat, the second buffer when there is
  // one, otherwise the same buffer again.
  JsVar *next = repeat ? (buffer2 ? buffer2 : buffer) : nullptr;
  UtilTimerEventType type = isWriting ? (is16 ? UET_WRITE_SHORT : UET_WRITE_BYTE)
                                      : (is16 ? UET_READ_SHORT : UET_READ_BYTE);
  // Time between samples: 8000 Hz gives 0.125 ms.
  JsSysTime period = jshGetTimeFromMilliseconds(1000.0 / freq);
  // Failure only warns. The waveform is still marked running and listed below, and the next idle
  // pass, finding no task, queues its finish event and removes it.
  if (!jstStartSignal(startTime, period, pin, buffer, next, type)) jsWarn("Unable to schedule a timer");
  jsvUnLock2(buffer, buffer2);
  jsvObjectSetChildAndUnLock(waveform, "running", jsvNewFromBool(true));
  jsvObjectSetChildAndUnLock(waveform, "freq", jsvNewFromFloat(freq));
  JsVar *list = waveforms(true);
  // From here the list holds the waveform, and through it the buffers, even if the script drops
  // its own reference.
  if (list) jsvArrayPush(list, waveform);
  jsvUnLock(list);
}

//@jsw method Waveform startOutput this,pin,float,jsvar -> void
void jswrap_waveform_startOutput(JsVar *waveform, Pin pin, JsVarFloat freq, JsVar *options) {
  start(waveform, pin, freq, options, true);
}

//@jsw method Waveform startInput this,pin,float,jsvar -> void
void jswrap_waveform_startInput(JsVar *waveform, Pin pin, JsVarFloat freq, JsVar *options) {
  // An invalid pin falls through so that start raises the error for it. A valid pin with a
  // negative analog reading ends the call before anything is scheduled.
  if (jshIsPinValid(pin) && jshPinAnalog(pin) < 0) return;
  start(waveform, pin, freq, options, false);
}

//@jsw method Waveform stop this -> void
void jswrap_waveform_stop(JsVar *waveform) {
  if (!jsvGetBoolAndUnLock(jsvObjectGetChild(waveform, "running", 0))) {
    jsExceptionHere(JSET_ERROR, "Waveform is not running");
    return;
  }
  JsVar *buffer = backingString(waveform, "buffer");
  UtilTimerTask task;
  /* a task that has just played its last sample is finished, not stuck */
  bool stillQueued = buffer && jstGetLastBufferTimerTask(buffer, &task);
  if (stillQueued && !jstStopBufferTimerTask(buffer)) jsExceptionHere(JSET_ERROR, "Waveform couldn't be stopped");
  jsvUnLock(buffer);
  // Running the idle pass now, rather than waiting for the next one, queues the finish event and
  // clears "running" before returning, so a script can start the waveform again straight after
  // stop. The pass also steps the other listed waveforms.
  jswrap_waveform_idle();
}
