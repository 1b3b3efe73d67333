/*
 * Promise: then/catch handlers, Promise.all, Promise.resolve and
 * Promise.reject, settled through the event loop's callback queue.
 *
 * A promise is an object of class Promise holding at most one list of
 * fulfilment handlers (hidden "thn"), one of rejection handlers (hidden
 * "cat") and one chained promise ("chain", the one then/catch returned).
 * Settling walks down "chain" to the first promise with a handler of the
 * right kind.
 *
 * Invariants:
 *  - settling never runs a handler at once: it queues a native settle step,
 *    and handlers run when the event loop reaches it;
 *  - "done" is set by the first settle step; later ones change nothing;
 *  - a fulfilled promise keeps its value in "resolved" and a rejected one
 *    its reason in hidden "rej", so a handler added after settlement still
 *    runs (from the queue) and still settles the promise it chained;
 *  - every native made here is bound to its promise through the hidden
 *    `this` member; like every native made at run time it does not outlive
 *    the process (a pending promise in an image loaded after a restart
 *    reports "Native function is not available after a restart").
 */
#include "jswrap_promise.h"

#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

#define PROMISE_THEN "\xFF" "thn"
#define PROMISE_CATCH "\xFF" "cat"
#define PROMISE_REJECTED "\xFF" "rej"
#define PROMISE_ALL_RESULTS "\xFF" "res"
#define PROMISE_ALL_LEFT "\xFF" "left"

static const uint16_t SPEC_THIS_VALUE = JSWAT_THIS_ARG | JSWAT_ARG(1, JSWAT_JSVAR);
static const uint16_t SPEC_THIS_INDEX_VALUE = JSWAT_THIS_ARG | JSWAT_ARG(1, JSWAT_JSVAR) | JSWAT_ARG(2, JSWAT_JSVAR);

void _jswrap_promise_queueresolve(JsVar *promise, JsVar *value);
void _jswrap_promise_queuereject(JsVar *promise, JsVar *value);
void _jswrap_promise_resolve(JsVar *promise, JsVar *value);
void _jswrap_promise_reject(JsVar *promise, JsVar *value);
void jswrap_promise_all_resolve(JsVar *promise, JsVar *index, JsVar *value);
void jswrap_promise_all_reject(JsVar *promise, JsVar *value);
static void promiseAdoptResolve(JsVar *promise, JsVar *value);
static void promiseAdoptReject(JsVar *promise, JsVar *value);
static void promiseRunLateResolve(JsVar *promise, JsVar *value);
static void promiseRunLateReject(JsVar *promise, JsVar *value);

static bool isPromise(JsVar *v) { return jsvIsObject(v) && jsvIsInstanceOf(v, "Promise"); }

/* A native function whose `this` is always promise. */
static JsVar *newBoundNative(JsnFunction fn, uint16_t argTypes, JsVar *promise) {
  JsVar *native = jsvNewNativeFunction(fn, argTypes);
  if (native) jsvObjectSetChild(native, JSPARSE_FUNCTION_THIS_NAME, promise);
  return native;
}

static void queueBoundCall(JsnFunction fn, JsVar *promise, JsVar *value) {
  JsVar *native = newBoundNative(fn, SPEC_THIS_VALUE, promise);
  if (native) jsiQueueEvents(0, native, &value, 1);
  jsvUnLock(native);
}

/* The pending exception, taken so that it no longer propagates. */
static JsVar *takeException(void) {
  jspExecuteReplaceBits(EXEC_EXCEPTION | EXEC_ERROR_LINE_REPORTED, EXEC_YES);
  return jspGetException();
}

JsVar *jspromise_create(void) { return jspNewObject(0, "Promise"); }

void jspromise_resolve(JsVar *promise, JsVar *value) {
  queueBoundCall((JsnFunction)_jswrap_promise_resolve, promise, value);
}

void jspromise_reject(JsVar *promise, JsVar *value) {
  queueBoundCall((JsnFunction)_jswrap_promise_reject, promise, value);
}

void _jswrap_promise_queueresolve(JsVar *promise, JsVar *value) { jspromise_resolve(promise, value); }

void _jswrap_promise_queuereject(JsVar *promise, JsVar *value) { jspromise_reject(promise, value); }

/* Adds fn to the handler member: one function as it is, then an array. */
static void addHandler(JsVar *promise, const char *member, JsVar *fn) {
  JsVar *existing = jsvObjectGetChild(promise, member, 0);
  if (!existing) {
    jsvObjectSetChild(promise, member, fn);
  } else if (jsvIsArray(existing)) {
    jsvArrayPush(existing, fn);
  } else {
    JsVar *both = jsvNewEmptyArray();
    if (both) {
      jsvArrayPush(both, existing);
      jsvArrayPush(both, fn);
      jsvObjectSetChildAndUnLock(promise, member, both);
    }
  }
  jsvUnLock(existing);
}

static JsVar *getOrMakeChain(JsVar *promise) {
  JsVar *chain = jsvObjectGetChild(promise, "chain", 0);
  if (chain) return chain;
  chain = jspromise_create();
  if (chain) jsvObjectSetChild(promise, "chain", chain);
  return chain;
}

/* Adds handlers as `then` does; a side that has already settled queues a
 * run of its handlers, so late handlers still settle the chained promise. */
static void addHandlers(JsVar *promise, JsVar *onFulfilled, JsVar *onRejected) {
  if (onFulfilled) {
    addHandler(promise, PROMISE_THEN, onFulfilled);
    JsVar *resolved = jsvFindChildFromString(promise, "resolved", false);
    if (resolved) {
      JsVar *value = jsvSkipName(resolved);
      queueBoundCall((JsnFunction)promiseRunLateResolve, promise, value);
      jsvUnLock2(value, resolved);
    }
  }
  if (onRejected) {
    addHandler(promise, PROMISE_CATCH, onRejected);
    JsVar *rejected = jsvFindChildFromString(promise, PROMISE_REJECTED, false);
    if (rejected) {
      JsVar *value = jsvSkipName(rejected);
      queueBoundCall((JsnFunction)promiseRunLateReject, promise, value);
      jsvUnLock2(value, rejected);
    }
  }
}

/* Makes target follow source: target settles as source does. */
static void followPromise(JsVar *target, JsVar *source, JsnFunction onResolve, JsnFunction onReject) {
  JsVar *resolve = newBoundNative(onResolve, SPEC_THIS_VALUE, target);
  JsVar *reject = newBoundNative(onReject, SPEC_THIS_VALUE, target);
  if (resolve && reject) addHandlers(source, resolve, reject);
  jsvUnLock2(resolve, reject);
}

static void _jswrap_promise_resolve_or_reject(JsVar *promise, JsVar *value, JsVar *handlers) {
  JsVar *result = 0;
  bool first = true;
  JsvObjectIterator it;
  bool many = jsvIsArray(handlers);
  if (many) jsvObjectIteratorNew(&it, handlers);
  while (many ? jsvObjectIteratorHasValue(&it) : first) {
    JsVar *handler = many ? jsvObjectIteratorGetValue(&it) : jsvLockAgainSafe(handlers);
    JsVar *r = jspExecuteFunction(handler, promise, 1, &value);
    if (first) result = r;
    else jsvUnLock(r);
    first = false;
    jsvUnLock(handler);
    if (many) jsvObjectIteratorNext(&it);
    if (jspHasError()) break;
  }
  if (many) jsvObjectIteratorFree(&it);

  jsvObjectRemoveChild(promise, PROMISE_THEN);
  jsvObjectRemoveChild(promise, PROMISE_CATCH);
  JsVar *chain = jsvObjectGetChild(promise, "chain", 0);
  jsvObjectRemoveChild(promise, "chain");

  if (jspGetExecute() & EXEC_EXCEPTION) {
    JsVar *exception = takeException();
    if (!chain) chain = jspromise_create();
    if (chain) jspromise_reject(chain, exception);
    jsvUnLock(exception);
  } else if (chain && !jspHasError()) {
    if (isPromise(result))
      followPromise(chain, result, (JsnFunction)_jswrap_promise_queueresolve,
                    (JsnFunction)_jswrap_promise_queuereject);
    else
      jspromise_resolve(chain, result);
  }
  jsvUnLock2(result, chain);
}

/* Runs the handlers named member of the first promise along the chain that
 * has them; false when none has. Every promise on the way has settled the
 * same way, so each keeps the value (under keep) for handlers added later. */
static bool runFirstHandlersOnChain(JsVar *promise, JsVar *value, const char *member, const char *keep) {
  JsVar *p = jsvLockAgain(promise);
  while (p) {
    JsVar *kept = jsvFindChildFromString(p, keep, true);
    if (kept) jsvSetValueOfName(kept, value);
    jsvUnLock(kept);
    if (p != promise) jsvObjectSetChildAndUnLock(p, "done", jsvNewFromBool(true));
    JsVar *handlers = jsvObjectGetChild(p, member, 0);
    if (handlers) {
      _jswrap_promise_resolve_or_reject(p, value, handlers);
      jsvUnLock2(handlers, p);
      return true;
    }
    JsVar *next = jsvObjectGetChild(p, "chain", 0);
    jsvUnLock(p);
    p = next;
  }
  return false;
}

static void fulfil(JsVar *promise, JsVar *value) {
  if (isPromise(value) && value != promise)
    followPromise(promise, value, (JsnFunction)promiseAdoptResolve, (JsnFunction)promiseAdoptReject);
  else
    runFirstHandlersOnChain(promise, value, PROMISE_THEN, "resolved");
}

static void rejectNow(JsVar *promise, JsVar *value) {
  if (!runFirstHandlersOnChain(promise, value, PROMISE_CATCH, PROMISE_REJECTED))
    jsExceptionHere(JSET_ERROR, "Unhandled promise rejection: %v", value);
}

/* True the first time: marks the promise settled. */
static bool markDone(JsVar *promise) {
  if (jsvGetBoolAndUnLock(jsvObjectGetChild(promise, "done", 0))) return false;
  jsvObjectSetChildAndUnLock(promise, "done", jsvNewFromBool(true));
  return true;
}

void _jswrap_promise_resolve(JsVar *promise, JsVar *value) {
  if (markDone(promise)) fulfil(promise, value);
}

void _jswrap_promise_reject(JsVar *promise, JsVar *value) {
  if (markDone(promise)) rejectNow(promise, value);
}

/* A promise resolved with another promise settles as that one does; it is
 * already "done", so these skip that check. */
static void promiseAdoptResolve(JsVar *promise, JsVar *value) { fulfil(promise, value); }
static void promiseAdoptReject(JsVar *promise, JsVar *value) { rejectNow(promise, value); }

/* Handlers added after settlement: run whatever is there now (an earlier
 * late run may already have taken them). */
static void promiseRunLate(JsVar *promise, JsVar *value, const char *member) {
  JsVar *handlers = jsvObjectGetChild(promise, member, 0);
  if (handlers) _jswrap_promise_resolve_or_reject(promise, value, handlers);
  jsvUnLock(handlers);
}
static void promiseRunLateResolve(JsVar *promise, JsVar *value) { promiseRunLate(promise, value, PROMISE_THEN); }
static void promiseRunLateReject(JsVar *promise, JsVar *value) { promiseRunLate(promise, value, PROMISE_CATCH); }

//@jsw constructor Promise Promise jsvar -> jsvar
JsVar *jswrap_promise_constructor(JsVar *executor) {
  JsVar *promise = jspromise_create();
  if (!promise || !executor) return promise;
  JsVar *args[2] = {newBoundNative((JsnFunction)_jswrap_promise_queueresolve, SPEC_THIS_VALUE, promise),
                    newBoundNative((JsnFunction)_jswrap_promise_queuereject, SPEC_THIS_VALUE, promise)};
  if (args[0] && args[1]) {
    uint32_t savedExecute = jspGetExecute();
    jsvUnLock(jspExecuteFunction(executor, promise, 2, args));
    if (jspGetExecute() & EXEC_EXCEPTION) {
      JsVar *exception = takeException();
      jspromise_reject(promise, exception);
      jsvUnLock(exception);
    }
    jspRestoreExecuteAfterStretch(savedExecute);
  }
  jsvUnLock2(args[0], args[1]);
  return promise;
}

static bool checkCallback(JsVar *fn) {
  if (jsvIsFunction(fn)) return true;
  jsExceptionHere(JSET_TYPEERROR, "Callback must be a function, got %t", fn);
  return false;
}

//@jsw method Promise then this,jsvar,jsvar -> jsvar
JsVar *jswrap_promise_then(JsVar *parent, JsVar *onFulfilled, JsVar *onRejected) {
  bool fulfilledOk = checkCallback(onFulfilled);
  bool rejectedOk = !onRejected || checkCallback(onRejected);
  addHandlers(parent, fulfilledOk ? onFulfilled : 0, onRejected && rejectedOk ? onRejected : 0);
  return getOrMakeChain(parent);
}

//@jsw method Promise catch this,jsvar -> jsvar
JsVar *jswrap_promise_catch(JsVar *parent, JsVar *onRejected) {
  if (checkCallback(onRejected)) addHandlers(parent, 0, onRejected);
  return getOrMakeChain(parent);
}

//@jsw static Promise resolve jsvar -> jsvar
JsVar *jswrap_promise_resolve(JsVar *value) {
  if (isPromise(value)) return jsvLockAgain(value);
  if (jsvIsObject(value)) {
    JsVar *then = jspGetNamedField(value, "then", false);
    bool thenable = jsvIsFunction(then);
    if (thenable) {
      JsVar *noArgs = jsvNewEmptyArray();
      JsVar *bound = noArgs ? jswrap_function_bind(then, value, noArgs) : 0;
      JsVar *promise = jswrap_promise_constructor(bound);
      jsvUnLock3(bound, noArgs, then);
      return promise;
    }
    jsvUnLock(then);
  }
  JsVar *promise = jspromise_create();
  if (promise) jspromise_resolve(promise, value);
  return promise;
}

//@jsw static Promise reject jsvar -> jsvar
JsVar *jswrap_promise_reject(JsVar *value) {
  JsVar *promise = jspromise_create();
  if (promise) jspromise_reject(promise, value);
  return promise;
}

void jswrap_promise_all_resolve(JsVar *promise, JsVar *index, JsVar *value) {
  JsVar *results = jsvObjectGetChild(promise, PROMISE_ALL_RESULTS, 0);
  if (!results) return;
  jsvSetArrayItem(results, jsvGetInteger(index), value);
  JsVarInt left = jsvGetIntegerAndUnLock(jsvObjectGetChild(promise, PROMISE_ALL_LEFT, 0)) - 1;
  jsvObjectSetChildAndUnLock(promise, PROMISE_ALL_LEFT, jsvNewFromInteger(left));
  if (left == 0) jspromise_resolve(promise, results);
  jsvUnLock(results);
}

void jswrap_promise_all_reject(JsVar *promise, JsVar *value) {
  JsVar *results = jsvObjectGetChild(promise, PROMISE_ALL_RESULTS, 0);
  if (!results) return;
  jsvUnLock(results);
  jsvObjectRemoveChild(promise, PROMISE_ALL_RESULTS);
  jspromise_reject(promise, value);
}

//@jsw static Promise all jsvar -> jsvar
JsVar *jswrap_promise_all(JsVar *iterable) {
  if (!jsvIsIterable(iterable)) {
    jsExceptionHere(JSET_TYPEERROR, "Expecting something iterable, got %t", iterable);
    return 0;
  }
  JsVar *all = jspromise_create();
  JsVar *reject = all ? newBoundNative((JsnFunction)jswrap_promise_all_reject, SPEC_THIS_VALUE, all) : 0;
  JsVar *results = jsvNewEmptyArray();
  if (!reject || !results) {
    jsvUnLock3(all, reject, results);
    return 0;
  }
  JsVarInt pending = 0;
  JsVarInt index = 0;
  JsvIterator it;
  jsvIteratorNew(&it, iterable, JSIF_EVERY_ARRAY_ELEMENT);
  while (jsvIteratorHasElement(&it)) {
    JsVar *element = jsvIteratorGetValue(&it);
    if (isPromise(element)) {
      JsVar *resolve = newBoundNative((JsnFunction)jswrap_promise_all_resolve, SPEC_THIS_INDEX_VALUE, all);
      if (resolve) {
        JsVar *boundIndex = jsvNewFromInteger(index);
        jsvAddFunctionParameter(resolve, 0, boundIndex);
        jsvUnLock(boundIndex);
        addHandlers(element, resolve, reject);
        jsvUnLock2(resolve, getOrMakeChain(element));
      }
      pending++;
    } else {
      jsvSetArrayItem(results, index, element);
    }
    jsvUnLock(element);
    index++;
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  jsvObjectSetChild(all, PROMISE_ALL_RESULTS, results);
  jsvObjectSetChildAndUnLock(all, PROMISE_ALL_LEFT, jsvNewFromInteger(pending));
  if (pending == 0) jspromise_resolve(all, results);
  jsvUnLock2(reject, results);
  return all;
}
