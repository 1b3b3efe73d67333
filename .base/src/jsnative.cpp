/*
 * Native function calls and native function ids.
 *
 * jsnCallFunction converts the script arguments as the argument specification word
 * says and calls the built-in through the generated per-signature dispatch
 * (jsnDispatch), so every call goes through a pointer of the function's
 * exact C++ type.
 *
 * Ids: generated functions are looked up in an open-addressing hash built on
 * first use; any other native (made at run time, e.g. `quit`) is appended to
 * a registry the first time its id is asked for, so ids follow the order in
 * which a run creates them.
 */
#include "jsnative.h"

#include <vector>

#include "jsvar.h"
#include "jspin.h"
#include "jsinteractive.h"

// Carries built-in calls from script to C++ and keeps a two-way mapping between function pointers
// and numeric ids. A call is decoded three bits at a time into a JsnArg array, handed to
// jsnDispatch, and the raw result is wrapped as a script value; the sanity test sends known values
// down that same path. The id half shares jsnIdHash and jsnRegistry: ids come from a function's
// position in the generated list or the registry, so the hash can be rebuilt from those two
// without changing an id.
JsVar *jsnCallFunction(JsnFunction function, uint16_t argumentSpecifier, JsVar *thisParam, JsVar **paramData,
                       int paramCount) {
  if (argumentSpecifier == JSWAT_VOID) {
    function();
    return 0;
  }
  if (argumentSpecifier == JSWAT_JSVAR) return reinterpret_cast<JsVar *(*)(void)>(function)();
  if (argumentSpecifier == JSWAT_THIS_ARG) {
    reinterpret_cast<void (*)(JsVar *)>(function)(thisParam);
    return 0;
  }

  uint16_t argSpec = jsnNormaliseSpec(argumentSpecifier);
  // One slot more than the four type fields, for the receiver.
  JsnArg args[JSWAT_MAX_ARGS + 1];
  int argCount = 0;
  if (argSpec & JSWAT_THIS_ARG) args[argCount++].var = thisParam;

  JsVar *argArray = 0;
  int paramIdx = 0;
  for (int field = 1; field <= JSWAT_MAX_ARGS; field++) {
    unsigned int type = (argSpec >> (JSWAT_BITS * field)) & JSWAT_MASK;
    if (type == JSWAT_FINISH) break;
    JsVar *param = paramIdx < paramCount ? paramData[paramIdx] : 0;
    paramIdx++;
    JsnArg *arg = &args[argCount++];
    switch (type) {
      case JSWAT_JSVAR: arg->var = param; break;
      case JSWAT_ARGUMENT_ARRAY: {
        // paramIdx has already moved on, so paramIdx - 1 is this field's own position: with 5
        // parameters and the array as second field, rest is 5 - 1 = 4.
        int rest = paramCount - (paramIdx - 1);
        argArray = jsvNewArray(rest > 0 ? &paramData[paramIdx - 1] : 0, rest > 0 ? rest : 0);
        arg->var = argArray;
        // Uses up the remaining parameters, so a field after the array reads as missing.
        paramIdx = paramCount;
        break;
      }
      case JSWAT_BOOL: arg->b = jsvGetBool(param); break;
      case JSWAT_INT32: arg->i = jsvGetInteger(param); break;
      case JSWAT_PIN: arg->pin = jshGetPinFromVar(param); break;
      default: arg->f = jsvGetFloat(param); break;
    }
  }

  JsnArg result;
  result.var = 0;
  if (!jsnDispatch(argSpec, function, args, &result)) {
    jsvUnLock(argArray);
    jsExceptionHere(JSET_INTERNALERROR, "No native call form for argument specification %d", (int)argSpec);
    return 0;
  }
  // The array was made here for the call, so its lock is dropped here; the caller's own parameters
  // are only borrowed and stay locked.
  jsvUnLock(argArray);

  switch (argSpec & JSWAT_MASK) {
    case JSWAT_JSVAR:
    case JSWAT_ARGUMENT_ARRAY: return result.var;
    case JSWAT_BOOL: return jsvNewFromBool(result.b);
    case JSWAT_INT32: return jsvNewFromInteger(result.i);
    case JSWAT_PIN: return jsvNewFromPin(result.pin);
    case JSWAT_JSVARFLOAT: return jsvNewFromFloat(result.f);
    default: return 0;
  }
}

uint16_t jsnNormaliseSpec(uint16_t argTypes) {
  uint16_t argSpec = argTypes & (JSWAT_MASK | JSWAT_THIS_ARG);
  for (int field = 1; field <= JSWAT_MAX_ARGS; field++) {
    unsigned int type = (argTypes >> (JSWAT_BITS * field)) & JSWAT_MASK;
    // A getter's marker puts 7 in field 4 (28672 >> 12), which is above JSWAT__LAST, so it is
    // dropped and the getter gets the same key as a plain function.
    if (type == JSWAT_FINISH || type > JSWAT__LAST) break;
    argSpec |= (uint16_t)(type << (JSWAT_BITS * field));
  }
  return argSpec;
}

/* ------------------------------------------------------------ sanity test */

static JsVarFloat jsnSanityDouble(void) { return 3.141592; }
static JsVarInt jsnSanityInt(JsVarInt a) { return a * 10 + 5; }
// Each argument lands in its own digits, so a mixed-up one shows: 56 + 3400 + 120000 = 123456.
static JsVarInt jsnSanityIntFloatInt(JsVarInt a, JsVarFloat b, JsVarInt c) {
  return a + (JsVarInt)(b * 100) + c * 10000;
}

void jsnSanityTest(void) {
  JsVar *r = jsnCallFunction(reinterpret_cast<JsnFunction>(jsnSanityDouble), JSWAT_JSVARFLOAT, 0, 0, 0);
  if (jsvGetFloat(r) != 3.141592) jsiConsolePrintf("WARNING: jsnative sanity check failed (returning double values)\n");
  jsvUnLock(r);

  JsVar *arg = jsvNewFromInteger(1234);
  r = jsnCallFunction(reinterpret_cast<JsnFunction>(jsnSanityInt), JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32), 0,
                      &arg, 1);
  jsvUnLock(arg);
  if (jsvGetInteger(r) != 12345) jsiConsolePrintf("WARNING: jsnative sanity check failed (simple integer passing)\n");
  jsvUnLock(r);

  JsVar *args[3] = {jsvNewFromInteger(56), jsvNewFromFloat(34.0), jsvNewFromInteger(12)};
  r = jsnCallFunction(reinterpret_cast<JsnFunction>(jsnSanityIntFloatInt),
                      JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32) | JSWAT_ARG(2, JSWAT_JSVARFLOAT) |
                          JSWAT_ARG(3, JSWAT_INT32),
                      0, args, 3);
  jsvUnLock(args[0]);
  jsvUnLock(args[1]);
  jsvUnLock(args[2]);
  if (jsvGetInteger(r) != 123456) jsiConsolePrintf("WARNING: jsnative sanity check failed (int-float-int passing)\n");
  jsvUnLock(r);
}

/* ------------------------------------------------------------------- ids */

typedef struct {
  JsnFunction fn;
  uint32_t id;
} JsnIdSlot;

// A null fn marks a free slot; the power-of-two size lets a mask replace the modulo when probing
// wraps.
static std::vector<JsnIdSlot> jsnIdHash;     // open addressing, power-of-two size
static std::vector<JsnFunction> jsnRegistry; // ids jswNativeFunctionCount+1...

static inline size_t jsnHashOf(JsnFunction fn, size_t mask) {
  // The upper half of the product is used because the low bits of function addresses tend to be
  // alike through alignment.
  uint64_t h = (uint64_t)reinterpret_cast<uintptr_t>(fn) * 0x9E3779B97F4A7C15ull;
  return (size_t)(h >> 32) & mask;
}

// Needs at least one free slot, or the probe would never end; callers keep the table at most half
// full.
static void jsnIdHashInsert(JsnFunction fn, uint32_t id) {
  size_t mask = jsnIdHash.size() - 1;
  size_t i = jsnHashOf(fn, mask);
  while (jsnIdHash[i].fn) {
    if (jsnIdHash[i].fn == fn) return;  // the same function under two entries keeps its first id
    i = (i + 1) & mask;
  }
  jsnIdHash[i].fn = fn;
  jsnIdHash[i].id = id;
}

// Rebuilds the whole table at no less than twice the entries: 100 entries give 64, 128, then 256
// slots.
static void jsnIdHashGrow(size_t entries) {
  size_t size = 64;
  while (size < entries * 2) size *= 2;
  jsnIdHash.assign(size, JsnIdSlot{0, 0});
  for (uint32_t i = 0; i < jswNativeFunctionCount; i++) jsnIdHashInsert(jswNativeFunctions[i], i + 1);
  for (size_t i = 0; i < jsnRegistry.size(); i++)
    jsnIdHashInsert(jsnRegistry[i], (uint32_t)(jswNativeFunctionCount + 1 + i));
}

uint32_t jsnGetIdFromFunction(void (*fn)(void)) {
  if (!fn) return 0;
  if (jsnIdHash.empty()) jsnIdHashGrow(jswNativeFunctionCount + 16);
  size_t mask = jsnIdHash.size() - 1;
  for (size_t i = jsnHashOf(fn, mask); jsnIdHash[i].fn; i = (i + 1) & mask)
    if (jsnIdHash[i].fn == fn) return jsnIdHash[i].id;
  jsnRegistry.push_back(fn);
  uint32_t id = (uint32_t)(jswNativeFunctionCount + jsnRegistry.size());
  size_t entries = jswNativeFunctionCount + jsnRegistry.size();
  // The new function is already in the registry, so a rebuild inserts it too and only the other
  // branch has to do so itself.
  if (entries * 2 > jsnIdHash.size())
    jsnIdHashGrow(entries);
  else
    jsnIdHashInsert(fn, id);
  return id;
}

void (*jsnGetFunctionFromId(uint32_t id))(void) {
  if (id == 0) return 0;
  if (id <= jswNativeFunctionCount) return jswNativeFunctions[id - 1];
  // With 500 generated functions, id 501 is registry index 0; an id beyond the registry yields
  // null.
  size_t idx = id - jswNativeFunctionCount - 1;
  return idx < jsnRegistry.size() ? jsnRegistry[idx] : 0;
}
