/*
 * Pipes: fs.pipe, K.pipe and the pipe method of stream objects. Each pipe
 * is an object in the hidden root's "pipes" array with "source",
 * "destination", "chunkSize", "end", "position" and, while the destination
 * asks to wait, "drainWait"; its "complete" callback is "#oncomplete".
 *
 * Invariants:
 *  - one pass of the idle hook reads at most one chunk per pipe, so a long
 *    copy never blocks the loop and holds one chunk at a time;
 *  - a pipe waiting for "drain" is not read from;
 *  - a pipe is removed the moment it finishes, so a failing pipe reports
 *    its error once;
 *  - a pipe finishes when its source ends or either end closes.
 */
#include "jswrap_pipe.h"

#include <vector>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_object.h"
#include "jswrapper.h"

#define PIPE_DEFAULT_CHUNK 64

void jswrap_pipe_drain_listener(JsVar *destination);
void jswrap_pipe_close_listener(JsVar *object);
void jswrap_pipe_end_listener(JsVar *source);

static JsVar *getPipes(bool create) {
  return jsvObjectGetChild(execInfo.hiddenRoot, "pipes", create ? (JsVarFlags)JSV_ARRAY : (JsVarFlags)0);
}

static bool hasMethod(JsVar *object, const char *name) {
  JsVar *method = jspGetNamedField(object, name, false);
  bool isFunction = jsvIsFunction(method);
  jsvUnLock(method);
  return isFunction;
}

static void callMethodIfAny(JsVar *object, const char *name) {
  if (hasMethod(object, name)) jsvUnLock(jspCallNamedFunction(object, name, 0, 0));
}

static JsVarInt lengthOf(JsVar *data) { return jsvIsString(data) ? (JsVarInt)jsvGetStringLength(data) : jsvGetLength(data); }

static void addToPosition(JsVar *pipe, JsVarInt chars) {
  JsVarInt position = jsvGetIntegerAndUnLock(jsvObjectGetChild(pipe, "position", 0));
  jsvObjectSetChildAndUnLock(pipe, "position", jsvNewFromInteger(position + chars));
}

static bool isListed(JsVar *pipe) {
  JsVar *pipes = getPipes(false);
  JsVar *index = pipes ? jsvGetIndexOf(pipes, pipe, true) : 0;
  jsvUnLock2(index, pipes);
  return index != 0;
}

static void removeFromPipes(JsVar *pipe) {
  JsVar *pipes = getPipes(false);
  JsVar *index = pipes ? jsvGetIndexOf(pipes, pipe, true) : 0;
  if (index) jsvRemoveChild(pipes, index);
  jsvUnLock2(index, pipes);
}

static void handlePipeClose(JsVar *pipe) {
  jsiQueueObjectCallbacks(pipe, "#oncomplete", &pipe, 1);
  JsVar *source = jsvObjectGetChild(pipe, "source", 0);
  JsVar *destination = jsvObjectGetChild(pipe, "destination", 0);
  JsVar *left = source ? jsvObjectGetChild(source, "\xFF" "buf", 0) : 0;
  if (jsvIsString(left) && destination) {
    jsvObjectRemoveChild(source, "\xFF" "buf");
    jsvUnLock(jspCallNamedFunction(destination, "write", 1, &left));
    addToPosition(pipe, lengthOf(left));
  }
  jsvUnLock(left);
  if (jsvGetBoolAndUnLock(jsvObjectGetChild(pipe, "end", 0))) {
    if (destination) {
      jswrap_object_removeAllListeners_cstr(destination, "drain");
      jswrap_object_removeAllListeners_cstr(destination, "close");
      callMethodIfAny(destination, "end");
      callMethodIfAny(destination, "close");
    }
    if (source) {
      jswrap_object_removeAllListeners_cstr(source, "close");
      callMethodIfAny(source, "close");
    }
  }
  removeFromPipes(pipe);
  jsvUnLock2(source, destination);
}

/* The pipes whose member `role` is object (any role when role is null). */
static std::vector<JsVar *> findPipes(JsVar *object, const char *role) {
  std::vector<JsVar *> found;
  JsVar *pipes = getPipes(false);
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, pipes);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *pipe = jsvObjectIteratorGetValue(&it);
    JsVar *source = jsvObjectGetChild(pipe, "source", 0);
    JsVar *destination = jsvObjectGetChild(pipe, "destination", 0);
    bool match = role ? (strcmp(role, "source") == 0 ? source : destination) == object
                      : (source == object || destination == object);
    jsvUnLock2(source, destination);
    if (match) found.push_back(pipe);
    else jsvUnLock(pipe);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(pipes);
  return found;
}

void jswrap_pipe_drain_listener(JsVar *destination) {
  for (JsVar *pipe : findPipes(destination, "destination")) {
    jsvObjectRemoveChild(pipe, "drainWait");
    jsvUnLock(pipe);
  }
}

void jswrap_pipe_close_listener(JsVar *object) {
  for (JsVar *pipe : findPipes(object, 0)) {
    handlePipeClose(pipe);
    jsvUnLock(pipe);
  }
}

/* A source that raises "end" (a request whose body is whole, a socket whose
 * peer closed) has nothing more to give, though its read still answers an
 * empty string. Waiting for its "close" instead would wait for ever when
 * that close waits for the destination to end: an HTTP request piped into
 * its own response. */
void jswrap_pipe_end_listener(JsVar *source) {
  for (JsVar *pipe : findPipes(source, "source")) {
    handlePipeClose(pipe);
    jsvUnLock(pipe);
  }
}

/* One chunk of one pipe; false when the pipe is finished. *moved tells
 * whether any data went across. */
static bool pipeOneChunk(JsVar *pipe, bool *moved) {
  JsVar *source = jsvObjectGetChild(pipe, "source", 0);
  JsVar *destination = jsvObjectGetChild(pipe, "destination", 0);
  JsVar *chunkSize = jsvObjectGetChild(pipe, "chunkSize", 0);
  JsVar *position = jsvObjectGetChild(pipe, "position", 0);
  bool running = source && destination && chunkSize && position;
  if (running) {
    bool canRead = hasMethod(source, "read");
    bool canWrite = hasMethod(destination, "write");
    if (!canRead) jsExceptionHere(JSET_ERROR, "Source Stream does not implement the required read(length) method.");
    if (!canWrite)
      jsExceptionHere(JSET_ERROR, "Destination Stream does not implement the required write(buffer) method.");
    running = canRead && canWrite;
  }
  if (running) {
    JsVar *data = jspCallNamedFunction(source, "read", 1, &chunkSize);
    if (!data || jspHasError()) {
      running = false;
    } else if (lengthOf(data) > 0) {
      JsVar *written = jspCallNamedFunction(destination, "write", 1, &data);
      if (jsvIsBoolean(written) && !jsvGetBool(written))
        jsvObjectSetChildAndUnLock(pipe, "drainWait", jsvNewFromBool(true));
      jsvUnLock(written);
      addToPosition(pipe, lengthOf(data));
      running = !jspHasError();
      *moved = true;
    }
    jsvUnLock(data);
  }
  jsvUnLock4(source, destination, chunkSize, position);
  return running;
}

//@jsw idle jswrap_pipe_idle
bool jswrap_pipe_idle(void) {
  JsVar *pipes = getPipes(false);
  if (!pipes) return false;
  std::vector<JsVar *> due;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, pipes);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *pipe = jsvObjectIteratorGetValue(&it);
    if (jsvGetBoolAndUnLock(jsvObjectGetChild(pipe, "drainWait", 0))) jsvUnLock(pipe);
    else due.push_back(pipe);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(pipes);
  /* Only a pipe that moved data or finished is work: one whose source has
   * nothing yet must let the loop sleep until input comes. */
  bool worked = false;
  for (JsVar *pipe : due) {
    /* A pipe finished by an earlier one's chunk (a shared end closed) is gone. */
    if (isListed(pipe) && !pipeOneChunk(pipe, &worked)) {
      handlePipeClose(pipe);
      worked = true;
    }
    jsvUnLock(pipe);
  }
  return worked;
}

//@jsw kill jswrap_pipe_kill
void jswrap_pipe_kill(void) {
  JsVar *pipes = getPipes(false);
  if (pipes) jsvRemoveAllChildren(pipes);
  jsvUnLock(pipes);
}

//@jsw static K pipe jsvar,jsvar,jsvar -> void
//@jsw static fs pipe jsvar,jsvar,jsvar -> void
void jswrap_pipe(JsVar *source, JsVar *destination, JsVar *options) {
  if (!source || !destination) return;
  if (!hasMethod(source, "read")) {
    jsExceptionHere(JSET_ERROR, "Source object does not implement the required read(buffer, length, position) method.");
    return;
  }
  if (!hasMethod(destination, "write")) {
    jsExceptionHere(JSET_ERROR,
                    "Destination object does not implement the required write(buffer, length, position) method.");
    return;
  }
  JsVar *pipe = jsvNewObject();
  JsVar *pipes = getPipes(true);
  if (!pipe || !pipes) {
    jsvUnLock2(pipe, pipes);
    return;
  }
  JsVarInt chunkSize = PIPE_DEFAULT_CHUNK;
  bool end = true;
  if (jsvIsObject(options)) {
    JsVar *complete = jsvObjectGetChild(options, "complete", 0);
    if (complete) jsvObjectSetChild(pipe, "#oncomplete", complete);
    jsvUnLock(complete);
    JsVar *endOption = jsvObjectGetChild(options, "end", 0);
    if (endOption) end = jsvGetBool(endOption);
    jsvUnLock(endOption);
    JsVar *size = jsvObjectGetChild(options, "chunkSize", 0);
    if (size) {
      if (jsvIsNumeric(size) && jsvGetFloat(size) >= 1)
        chunkSize = jsvGetInteger(size);
      else
        jsExceptionHere(JSET_TYPEERROR, "chunkSize must be an integer > 0");
    }
    jsvUnLock(size);
  } else if (options) {
    jsExceptionHere(JSET_TYPEERROR, "'options' must be an object, or undefined");
  }
  jswrap_object_addEventListener(source, "close", (JsnFunction)jswrap_pipe_close_listener, JSWAT_THIS_ARG);
  jswrap_object_addEventListener(source, "end", (JsnFunction)jswrap_pipe_end_listener, JSWAT_THIS_ARG);
  jswrap_object_addEventListener(destination, "drain", (JsnFunction)jswrap_pipe_drain_listener, JSWAT_THIS_ARG);
  jswrap_object_addEventListener(destination, "close", (JsnFunction)jswrap_pipe_close_listener, JSWAT_THIS_ARG);
  jsvObjectSetChildAndUnLock(pipe, "chunkSize", jsvNewFromInteger(chunkSize));
  jsvObjectSetChildAndUnLock(pipe, "end", jsvNewFromBool(end));
  jsvObjectSetChildAndUnLock(pipe, "position", jsvNewFromInteger(0));
  jsvObjectSetChild(pipe, "source", source);
  jsvObjectSetChild(pipe, "destination", destination);
  jsvArrayPush(pipes, pipe);
  jsvUnLock2(pipe, pipes);
}
