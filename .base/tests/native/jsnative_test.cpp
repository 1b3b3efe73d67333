// Native calls: argument conversion by argument specification word, result wrapping,
// the self-test, and stable native function ids.
#include <gtest/gtest.h>

#include <cmath>

#include "jsnative.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"
#include "pool_fixture.h"

namespace {

/* Classes made global by a test hold reference cycles. */
class JsnTest : public ExecutorPoolTest {
 protected:
  JsnTest() { collectFirst = true; }
};

// What the test natives saw, reset before every call.
struct Seen {
  // Counted by nativeVoid alone. The other natives prove they ran through the values they record
  // or return.
  int calls;
  // Borrowed pointers: the natives store them without taking a lock, so a test may compare them
  // only while it still holds its own lock on the value.
  JsVar *a;
  JsVar *b;
  JsVarInt i;
  JsVarFloat f;
  bool flag;
  Pin pin;
  // nativeVarAndArray writes -1 here when its second parameter is no array, which keeps that case
  // apart from an empty array, whose length is 0.
  int arrayLength;
};
Seen seen;

void nativeVoid() { seen.calls++; }
JsVar *nativeJsVar() { return jsvNewFromInteger(7); }
void nativeThisOnly(JsVar *t) { seen.a = t; }
// Returns its argument with an extra lock, because the caller of a native receives a result it
// must unlock. With a null argument the result is null as well.
JsVar *nativeThisArg(JsVar *t, JsVar *a) {
  seen.a = t;
  seen.b = a;
  return jsvLockAgainSafe(a);
}
JsVarInt nativeInt(JsVarInt i) { return i * 2; }
JsVarFloat nativeFloat(JsVarFloat f) {
  seen.f = f;
  return f / 2;
}
// Expects the first argument by itself and the remaining ones packed into one array. The item read
// from that array comes back locked and is released here, while first and rest stay the caller's.
void nativeVarAndArray(JsVar *first, JsVar *rest) {
  seen.a = first;
  seen.arrayLength = jsvIsArray(rest) ? jsvGetArrayLength(rest) : -1;
  JsVar *item = jsvGetArrayItem(rest, 0);
  seen.i = jsvGetInteger(item);
  jsvUnLock(item);
}
bool nativeBool(bool b) {
  seen.flag = b;
  return !b;
}
Pin nativePin(Pin p) {
  seen.pin = p;
  return 16;
}
// Gives each argument its own pair of decimal digits, so a swapped or wrongly converted argument
// shows in the result: 56 + 34.0 * 100 + 12 * 10000 = 123456.
JsVarInt nativeMixed(JsVarInt a, JsVarFloat b, JsVarInt c) { return a + (JsVarInt)(b * 100) + c * 10000; }
JsVarInt nativeFour(JsVarInt a, JsVarInt b, JsVarInt c, JsVarInt d) { return a * 1000 + b * 100 + c * 10 + d; }

// Runs a native through jsnCallFunction the way the interpreter would. The cast to JsnFunction has
// erased the real signature, so argSpec is the one description of it and must match the function
// passed. The caller keeps its locks on the arguments and must unlock the result.
JsVar *call(JsnFunction fn, uint16_t argSpec, JsVar *thisArg, std::initializer_list<JsVar *> args) {
  std::vector<JsVar *> v(args);
  // Clearing here means an expectation after the call cannot be met by a value left over from the
  // call before.
  seen = Seen{};
  return jsnCallFunction(fn, argSpec, thisArg, v.data(), (int)v.size());
}

TEST_F(JsnTest, DirectForms) {
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeVoid), JSWAT_VOID, 0, {});
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(seen.calls, 1);

  r = call(reinterpret_cast<JsnFunction>(nativeJsVar), JSWAT_JSVAR, 0, {});
  EXPECT_EQ(jsvGetInteger(r), 7);
  jsvUnLock(r);

  JsVar *obj = jsvNewObject();
  r = call(reinterpret_cast<JsnFunction>(nativeThisOnly), JSWAT_THIS_ARG, obj, {});
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(seen.a, obj);
  jsvUnLock(obj);
}

// With JSWAT_THIS_ARG the object takes the first C parameter and script argument 1 moves to the
// second.
TEST_F(JsnTest, ThisComesFirst) {
  JsVar *obj = jsvNewObject();
  JsVar *arg = jsvNewFromString("x");
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeThisArg), JSWAT_JSVAR | JSWAT_THIS_ARG | JSWAT_ARG(1, JSWAT_JSVAR),
                  obj, {arg});
  EXPECT_EQ(seen.a, obj);
  EXPECT_EQ(seen.b, arg);
  EXPECT_EQ(r, arg);
  // r and arg are the same variable holding two locks, one from its creation and one from
  // nativeThisArg, so it is unlocked under both names.
  jsvUnLock3(r, arg, obj);
}

// Too few arguments is no error: a missing one is converted as undefined would be, giving 0 for an
// integer, NaN for a float and a null pointer for a JsVar.
TEST_F(JsnTest, MissingArgumentsConvertFromUndefined) {
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeInt), JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32), 0, {});
  EXPECT_TRUE(jsvIsInt(r));
  EXPECT_EQ(jsvGetInteger(r), 0);
  jsvUnLock(r);

  r = call(reinterpret_cast<JsnFunction>(nativeFloat), JSWAT_JSVARFLOAT | JSWAT_ARG(1, JSWAT_JSVARFLOAT), 0, {});
  EXPECT_TRUE(std::isnan(seen.f));
  jsvUnLock(r);

  r = call(reinterpret_cast<JsnFunction>(nativeThisArg), JSWAT_JSVAR | JSWAT_THIS_ARG | JSWAT_ARG(1, JSWAT_JSVAR), 0,
           {});
  EXPECT_EQ(seen.b, nullptr);
  EXPECT_EQ(r, nullptr);
}

TEST_F(JsnTest, ConversionsAndResults) {
  JsVar *text = jsvNewFromString("21");
  // The text "21" becomes the integer 21 before the call, and the native doubles it to 42.
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeInt), JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32), 0, {text});
  EXPECT_EQ(jsvGetInteger(r), 42);
  jsvUnLock2(r, text);

  JsVar *three = jsvNewFromInteger(3);
  r = call(reinterpret_cast<JsnFunction>(nativeFloat), JSWAT_JSVARFLOAT | JSWAT_ARG(1, JSWAT_JSVARFLOAT), 0, {three});
  EXPECT_TRUE(jsvIsFloat(r));
  EXPECT_DOUBLE_EQ(jsvGetFloat(r), 1.5);
  jsvUnLock(r);

  // Any non-zero integer converts to true, so 3 arrives as true. The negated result must come back
  // as a real boolean, not as the integer 0.
  r = call(reinterpret_cast<JsnFunction>(nativeBool), JSWAT_BOOL | JSWAT_ARG(1, JSWAT_BOOL), 0, {three});
  EXPECT_TRUE(seen.flag);
  EXPECT_TRUE(jsvIsBoolean(r));
  EXPECT_FALSE(jsvGetBool(r));
  jsvUnLock(r);

  JsVar *pinText = jsvNewFromString("D5");
  // The pin name is resolved to a number before the call. The native returns 16 instead of 5, so
  // the check on the result cannot pass by echoing the argument.
  r = call(reinterpret_cast<JsnFunction>(nativePin), JSWAT_PIN | JSWAT_ARG(1, JSWAT_PIN), 0, {pinText});
  EXPECT_EQ(seen.pin, 5);
  EXPECT_TRUE(jsvIsPin(r));
  EXPECT_EQ(jsvGetInteger(r), 16);
  jsvUnLock3(r, pinText, three);
}

// JSWAT_ARGUMENT_ARRAY collects whatever the earlier parameters did not take: of 1, 2, 3, 4 the
// first goes to its own parameter, and the array holds the other three, starting with 2.
TEST_F(JsnTest, ArgumentArrayTakesTheRest) {
  JsVar *a[4] = {jsvNewFromInteger(1), jsvNewFromInteger(2), jsvNewFromInteger(3), jsvNewFromInteger(4)};
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeVarAndArray),
                  JSWAT_VOID | JSWAT_ARG(1, JSWAT_JSVAR) | JSWAT_ARG(2, JSWAT_ARGUMENT_ARRAY), 0, {a[0], a[1], a[2], a[3]});
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(seen.a, a[0]);
  EXPECT_EQ(seen.arrayLength, 3);
  EXPECT_EQ(seen.i, 2);

  call(reinterpret_cast<JsnFunction>(nativeVarAndArray),
       JSWAT_VOID | JSWAT_ARG(1, JSWAT_JSVAR) | JSWAT_ARG(2, JSWAT_ARGUMENT_ARRAY), 0, {a[0]});
  // With nothing left over the native still gets an array, an empty one, rather than a null
  // pointer; that would have recorded -1.
  EXPECT_EQ(seen.arrayLength, 0);
  for (JsVar *v : a) jsvUnLock(v);
}

TEST_F(JsnTest, SeveralArgumentsInDeclarationOrder) {
  JsVar *args[4] = {jsvNewFromInteger(56), jsvNewFromFloat(34.0), jsvNewFromInteger(12), jsvNewFromInteger(9)};
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeMixed),
                  JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32) | JSWAT_ARG(2, JSWAT_JSVARFLOAT) | JSWAT_ARG(3, JSWAT_INT32), 0,
                  {args[0], args[1], args[2]});
  EXPECT_EQ(jsvGetInteger(r), 123456);
  jsvUnLock(r);
  // A four-argument form that no table uses is missing from the dispatch and
  // reported instead of being called through a wrong type.
  uint16_t four = JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32) | JSWAT_ARG(2, JSWAT_INT32) | JSWAT_ARG(3, JSWAT_INT32) |
                  JSWAT_ARG(4, JSWAT_INT32);
  JsnArg in[4], out;
  if (jsnDispatch(four, reinterpret_cast<JsnFunction>(nativeFour), in, &out)) {
    // The arguments are 9, 12, 56 and 9, which nativeFour weights by 1000, 100, 10 and 1.
    r = call(reinterpret_cast<JsnFunction>(nativeFour), four, 0, {args[3], args[2], args[0], args[3]});
    EXPECT_EQ(jsvGetInteger(r), 9000 + 1200 + 560 + 9);
    jsvUnLock(r);
  } else {
    // Without a matching form the call returns null and leaves a pending exception object. The
    // error state is then cleared by hand, so that it does not stay set for the rest of the test.
    r = call(reinterpret_cast<JsnFunction>(nativeFour), four, 0, {args[3], args[2], args[0], args[3]});
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(jspHasError());
    JsVar *e = jspGetException();
    EXPECT_TRUE(jsvIsObject(e));
    jsvUnLock(e);
    jspExecuteClearBits(EXEC_ERROR_MASK);
    // Raising the error made the class a global.
    jsvObjectRemoveChild(execInfo.root, "InternalError");
    jspExecuteSetBits(EXEC_YES);
  }
  for (JsVar *v : args) jsvUnLock(v);
}

TEST_F(JsnTest, GetterSpecsCallLikeTheirArguments) {
  EXPECT_EQ(jsnNormaliseSpec(JSWAT_EXECUTE_IMMEDIATELY | JSWAT_JSVARFLOAT), JSWAT_JSVARFLOAT);
  EXPECT_EQ(jsnNormaliseSpec(JSWAT_EXECUTE_IMMEDIATELY | JSWAT_JSVAR | JSWAT_THIS_ARG), JSWAT_JSVAR | JSWAT_THIS_ARG);
  // The argument list ends at the first empty slot: argument 2 is absent, so argument 3 is dropped
  // from the normalised form.
  EXPECT_EQ(jsnNormaliseSpec(JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32) | JSWAT_ARG(3, JSWAT_INT32)),
            JSWAT_INT32 | JSWAT_ARG(1, JSWAT_INT32));
  EXPECT_TRUE(jsnIsGetterSpec(JSWAT_EXECUTE_IMMEDIATELY | JSWAT_THIS_ARG | JSWAT_JSVAR));
  // The getter mark shares one 16-bit word with the argument slots, so a float in the fourth slot
  // must not be read as that mark.
  EXPECT_FALSE(jsnIsGetterSpec(JSWAT_INT32 | JSWAT_ARG(4, JSWAT_JSVARFLOAT)));

  JsVar *obj = jsvNewObject();
  JsVar *r = call(reinterpret_cast<JsnFunction>(nativeThisOnly), JSWAT_EXECUTE_IMMEDIATELY | JSWAT_THIS_ARG, obj, {});
  EXPECT_EQ(seen.a, obj);
  EXPECT_EQ(r, nullptr);
  jsvUnLock(obj);
}

TEST_F(JsnTest, SanityTestRuns) { jsnSanityTest(); }

TEST_F(JsnTest, IdsOfGeneratedFunctionsAreTableIndices) {
  // A fatal check, since an empty table would let the loop below pass without testing anything.
  ASSERT_GT(jswNativeFunctionCount, 0u);
  for (uint32_t i = 0; i < jswNativeFunctionCount; i++) {
    JsnFunction fn = jswNativeFunctions[i];
    uint32_t id = jsnGetIdFromFunction(fn);
    // A function listed twice keeps its first id.
    EXPECT_LE(id, i + 1);
    // Looking up the id must give the same pointer even for a repeated entry. Ids start at 1,
    // leaving 0 for the null function, and an id past the known range gives null.
    EXPECT_EQ(jsnGetFunctionFromId(id), fn);
  }
  EXPECT_EQ(jsnGetIdFromFunction(nullptr), 0u);
  EXPECT_EQ(jsnGetFunctionFromId(0), nullptr);
  EXPECT_EQ(jsnGetFunctionFromId(0xFFFFFFF0u), nullptr);
}

TEST_F(JsnTest, IdsOfOtherFunctionsAreRegisteredOnce) {
  uint32_t a = jsnGetIdFromFunction(reinterpret_cast<JsnFunction>(nativeVoid));
  uint32_t b = jsnGetIdFromFunction(reinterpret_cast<JsnFunction>(nativeInt));
  // Functions outside the generated table get ids above its size. The exact number is not checked,
  // only that it is distinct and stays the same when asked for again.
  EXPECT_GT(a, jswNativeFunctionCount);
  EXPECT_NE(a, b);
  EXPECT_EQ(jsnGetIdFromFunction(reinterpret_cast<JsnFunction>(nativeVoid)), a);
  EXPECT_EQ(jsnGetFunctionFromId(a), reinterpret_cast<JsnFunction>(nativeVoid));
  EXPECT_EQ(jsnGetFunctionFromId(b), reinterpret_cast<JsnFunction>(nativeInt));

  // Many registrations grow the lookup without losing earlier ids.
  static JsnFunction many[] = {
      reinterpret_cast<JsnFunction>(nativeJsVar), reinterpret_cast<JsnFunction>(nativeThisOnly),
      reinterpret_cast<JsnFunction>(nativeThisArg), reinterpret_cast<JsnFunction>(nativeFloat),
      reinterpret_cast<JsnFunction>(nativeVarAndArray), reinterpret_cast<JsnFunction>(nativeBool),
      reinterpret_cast<JsnFunction>(nativePin), reinterpret_cast<JsnFunction>(nativeMixed),
      reinterpret_cast<JsnFunction>(nativeFour)};
  for (JsnFunction fn : many) EXPECT_EQ(jsnGetFunctionFromId(jsnGetIdFromFunction(fn)), fn);
  EXPECT_EQ(jsnGetIdFromFunction(reinterpret_cast<JsnFunction>(nativeVoid)), a);

  // A native function block stores the id and gives the pointer back.
  JsVar *fn = jsvNewNativeFunction(reinterpret_cast<JsnFunction>(nativeInt), JSWAT_INT32);
  // The block holds the id and not the address. It equals b because nativeInt was registered
  // above, and creating the block reuses that entry.
  EXPECT_EQ(fn->varData.native.ptr, b);
  EXPECT_EQ(jsvGetNativeFunctionPtr(fn), reinterpret_cast<JsnFunction>(nativeInt));
  jsvUnLock(fn);
}

}  // namespace
