/*
 * Native function calls: the bridge between script values and built-in C++
 * functions with plain signatures, driven by a 16-bit argument
 * argument specification (argTypes), and the stable ids under which native function
 * blocks store their code.
 *
 * Invariants:
 *  - argTypes alone fixes a built-in's C++ type: jsvar/argarray/this are
 *    JsVar*, bool is bool, int is JsVarInt, pin is Pin, float is JsVarFloat,
 *    and the return type likewise (void for JSWAT_VOID). Calls always go
 *    through a pointer of exactly that type (generated per-signature
 *    dispatch), never a mismatched one.
 *  - Ids are stable for one build: generated functions have id = index in
 *    the generated function list + 1; natives made outside the tables are
 *    registered at run time, in the order they are first seen, above those.
 *    Id 0 means "no function". jswBuildHash changes whenever the meaning of
 *    the generated ids changes, so a saved pool image can be checked.
 */
#pragma once

#include <stdint.h>

#include "jsutils.h"

enum JsnArgumentType : uint16_t {
  JSWAT_FINISH = 0,
  JSWAT_VOID = 0,
  JSWAT_JSVAR = 1,
  JSWAT_ARGUMENT_ARRAY = 2,
  JSWAT_BOOL = 3,
  JSWAT_INT32 = 4,
  JSWAT_PIN = 5,
  JSWAT_JSVARFLOAT = 6,
  JSWAT__LAST = 6,
  JSWAT_MASK = 7,
  JSWAT_ARGUMENTS_MASK = 32760,
  JSWAT_EXECUTE_IMMEDIATELY = 28672,
  JSWAT_EXECUTE_IMMEDIATELY_MASK = 32256,
  JSWAT_THIS_ARG = 32768,
};

/* Width of one type field, and the most argument fields a word holds. */
#define JSWAT_BITS 3
#define JSWAT_MAX_ARGS 4

/* The argument specification of argument n (1-based) of type t. */
#define JSWAT_ARG(n, t) ((uint16_t)((t) << (JSWAT_BITS * (n))))

static inline bool jsnIsGetterSpec(uint16_t argTypes) {
  return (argTypes & JSWAT_EXECUTE_IMMEDIATELY_MASK) == JSWAT_EXECUTE_IMMEDIATELY;
}

typedef void (*JsnFunction)(void);

/* One converted native argument or result. */
typedef union {
  JsVar *var;
  bool b;
  JsVarInt i;
  Pin pin;
  JsVarFloat f;
} JsnArg;

/* Calls `function` with the script arguments converted as argumentSpecifier
 * says (the receiver first when JSWAT_THIS_ARG is set) and wraps its result.
 * paramData holds paramCount borrowed blocks; a missing one reads as
 * undefined. Returns a locked block or undefined. */
JsVar *jsnCallFunction(JsnFunction function, uint16_t argumentSpecifier, JsVar *thisParam, JsVar **paramData,
                       int paramCount);

/* Self-test of the calling mechanism; prints a warning for each failure. */
void jsnSanityTest(void);

/* argTypes with every field after the first empty argument field cleared
 * (a getter's marker field included): the key of the call forms. */
uint16_t jsnNormaliseSpec(uint16_t argTypes);

/* Generated per-signature dispatch: calls fn through its exact C++ type for
 * the normalised argSpec, args in declaration order. False if this build has no
 * call form for the argSpec. */
bool jsnDispatch(uint16_t normalisedSpec, JsnFunction fn, const JsnArg *args, JsnArg *result);

uint32_t jsnGetIdFromFunction(void (*fn)(void));
void (*jsnGetFunctionFromId(uint32_t id))(void);

/* Generated: the functions that have fixed ids (index = id - 1). */
extern const JsnFunction jswNativeFunctions[];
extern const uint32_t jswNativeFunctionCount;
/* Generated: 32-bit hash over the generated tables and id assignment. */
extern const uint32_t jswBuildHash;
