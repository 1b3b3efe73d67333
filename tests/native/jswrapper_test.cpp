// Built-in tables: the generated data, the lookups over it, class names,
// modules, and the generator's checks on its annotations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "jsnative.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"
#include "pool_fixture.h"

namespace {

/* Classes made global by a test hold reference cycles. */
class JswTest : public ExecutorPoolTest {
 protected:
  JswTest() { collectFirst = true; }
};

// Looks a name up with no parent value, which means among the globals. A name that is there comes
// back locked and the caller must unlock it; an unknown one gives null.
JsVar *global(const char *name) { return jswFindBuiltInFunction(0, name); }

TEST_F(JswTest, TablesAreSortedWithoutDuplicates) {
  for (int t = 0; t < JSW_TABLE_COUNT; t++) {
    const JswSymList *list = &jswSymbolTables[t];
    // Comparing each name with the one before it tests order and uniqueness together: strcmp must
    // be below zero, and 0 means a repeated name. Byte order counts, so capitals come before small
    // letters.
    for (int i = 1; i < list->symbolCount; i++) {
      int cmp = strcmp(jswGetSymbolName(list, i - 1), jswGetSymbolName(list, i));
      // OneWire has two methods called search, one taking just the receiver and one with an
      // integer too, so that name may stand next to itself in that table. A repeat anywhere else
      // fails.
      bool allowedDuplicate = t == JSWT_ONEWIRE_PROTO && !strcmp(jswGetSymbolName(list, i), "search");
      EXPECT_TRUE(cmp < 0 || (cmp == 0 && allowedDuplicate))
          << "table " << t << ": " << jswGetSymbolName(list, i - 1) << " / " << jswGetSymbolName(list, i);
    }
    for (int i = 0; i < list->symbolCount; i++) {
      EXPECT_NE(list->symbols[i].functionPtr, nullptr);
      // Function ids run from 1 to jswNativeFunctionCount; 0 stands for a function without an id,
      // which no table entry may have.
      EXPECT_NE(jsnGetIdFromFunction(list->symbols[i].functionPtr), 0u);
      EXPECT_LE(jsnGetIdFromFunction(list->symbols[i].functionPtr), jswNativeFunctionCount);
    }
  }
  /* the 109 names of the global table, and quit and interrupt, which are
   * built-ins so that they exist in every mode and after load() */
  EXPECT_LE(jswSymbolTables[JSWT_GLOBAL].symbolCount, 111);
}

TEST_F(JswTest, EveryTableEntryIsFound) {
  for (int t = 0; t < JSW_TABLE_COUNT; t++) {
    const JswSymList *list = &jswSymbolTables[t];
    for (int i = 0; i < list->symbolCount; i++) {
      const JswSymPtr *sym = jswFindSymbol(list, jswGetSymbolName(list, i));
      ASSERT_NE(sym, nullptr) << jswGetSymbolName(list, i);
      // The found pointer lies inside list->symbols, so subtracting the array's start gives its
      // index. Names are compared, not positions, because a search for the doubled OneWire name
      // may land on either of its two entries.
      EXPECT_STREQ(jswGetSymbolName(list, (int)(sym - list->symbols)), jswGetSymbolName(list, i));
    }
    // The tilde is 0x7E in ASCII, above letters, digits, $ and _, so this probe sorts after such
    // names and takes the search to the upper end of the table.
    EXPECT_EQ(jswFindSymbol(list, "~not a member"), nullptr);
    EXPECT_EQ(jswFindSymbol(list, ""), nullptr);
  }
}

/* The set that rules members out before the tables are chosen must hold
 * every name of every table, or that built-in would read as undefined. */
TEST_F(JswTest, NoTableNameIsRuledOut) {
  // Counts the names actually visited, so that the test can't pass by having looked at nothing;
  // the check after the loop wants more than 300.
  int names = 0;
  for (int t = 0; t < JSW_TABLE_COUNT; t++) {
    const JswSymList *list = &jswSymbolTables[t];
    for (int i = 0; i < list->symbolCount; i++, names++)
      EXPECT_TRUE(jswMayBeBuiltInMemberName(jswGetSymbolName(list, i))) << "table " << t << ": " << jswGetSymbolName(list, i);
  }
  EXPECT_GT(names, 300);
  // The answer is one-sided: false must be certain, while true just means that the tables have to
  // be searched. So up to two of these ten names may be let through, but a set that said true to
  // everything would leave this at 0 and fail.
  int ruledOut = 0;
  const char *plain[] = {"x", "y", "vx", "bounces", "step", "total", "left", "right", "counter", "~"};
  for (const char *name : plain) ruledOut += !jswMayBeBuiltInMemberName(name);
  EXPECT_GE(ruledOut, 8) << "the set should tell most plain names apart";
}

TEST_F(JswTest, BuiltInObjectsAreNativeFunctionsWithStaticTables) {
  JsVar *object = global("Object");
  ASSERT_TRUE(jsvIsNativeFunction(object));
  EXPECT_EQ(jswGetSymbolListForObject(object), &jswSymbolTables[JSWT_OBJECT]);
  JsVar *keys = jswFindBuiltInFunction(object, "keys");
  EXPECT_TRUE(jsvIsNativeFunction(keys));
  // The object's own static members come before the Function.prototype ones.
  JsVar *apply = jswFindBuiltInFunction(object, "apply");
  EXPECT_TRUE(jsvIsNativeFunction(apply));
  EXPECT_EQ(jswFindBuiltInFunction(object, "nosuch"), nullptr);
  jsvUnLock3(object, keys, apply);

  // Takes a lock of its own on the root, so that the unlock at the end gives back this one and not
  // the one execInfo relies on.
  JsVar *root = jsvLockAgain(execInfo.root);
  // The root object has the global table, so a lookup on it finds the same built-ins as a lookup
  // with no parent.
  EXPECT_EQ(jswGetSymbolListForObject(root), &jswSymbolTables[JSWT_GLOBAL]);
  JsVar *viaRoot = jswFindBuiltInFunction(root, "Object");
  EXPECT_TRUE(jsvIsNativeFunction(viaRoot));
  jsvUnLock2(viaRoot, root);
}

TEST_F(JswTest, GlobalLookupGivesPinsAndGetters) {
  JsVar *pin = global("D7");
  ASSERT_TRUE(jsvIsPin(pin));
  EXPECT_EQ(jsvGetInteger(pin), 7);
  jsvUnLock(pin);
  EXPECT_EQ(global("nosuchglobal"), nullptr);

  JsVar *nan = global("NaN");
  // NaN is unequal to itself, so an equality check would fail here even with the right value.
  EXPECT_TRUE(jsvIsFloat(nan) && std::isnan(jsvGetFloat(nan)));
  JsVar *high = global("HIGH");
  EXPECT_EQ(jsvGetInteger(high), 1);
  JsVar *led = global("LED1");
  EXPECT_TRUE(jsvIsPin(led));
  EXPECT_EQ(jsvGetInteger(led), 16);
  JsVar *g = global("global");
  // The getter hands back the root object itself, not a copy, so the pointers match. It still
  // comes with a lock, released below with the others.
  EXPECT_EQ(g, execInfo.root);
  jsvUnLock4(nan, high, led, g);
}

TEST_F(JswTest, MemberLookupByKind) {
  struct Case {
    JsVar *value;
    const char *member;
    bool found;
  };
  JsVar *num = jsvNewFromInteger(5);
  JsVar *flt = jsvNewFromFloat(2.5);
  JsVar *str = jsvNewFromString("ab");
  JsVar *obj = jsvNewObject();
  JsVar *fn = jsvNewWithFlags(JSV_FUNCTION);
  // Number methods are found on integers and floats alike, apply and bind on functions, and
  // hasOwnProperty, an Object.prototype member, on numbers and strings too. The false rows check
  // that one kind's table doesn't show through on another: a number has no apply and a function no
  // toFixed.
  Case cases[] = {
      {num, "toFixed", true},   {flt, "toFixed", true},       {num, "hasOwnProperty", true}, {num, "apply", false},
      {fn, "apply", true},      {fn, "bind", true},           {fn, "toFixed", false},         {obj, "on", true},
      {obj, "apply", false},    {str, "hasOwnProperty", true}, {obj, "nosuch", false},
  };
  for (const Case &c : cases) {
    JsVar *m = jswFindBuiltInFunction(c.value, c.member);
    EXPECT_EQ(m != nullptr, c.found) << jswGetBasicObjectName(c.value) << "." << c.member;
    // Rows that expect nothing hold null here, which jsvUnLock accepts.
    jsvUnLock(m);
  }
  // The Object.prototype getter answers with the receiver's length.
  JsVar *len = jswFindBuiltInFunction(fn, "length");
  EXPECT_TRUE(jsvIsInt(len));
  EXPECT_EQ(jsvGetInteger(len), 0);
  jsvUnLock(len);
  // No value is asserted for a plain object; the call checks that the lookup runs on it and that
  // its result, if there is one, can be released.
  jsvUnLock(jswFindBuiltInFunction(obj, "length"));
  jsvUnLock4(num, flt, str, obj);
  jsvUnLock(fn);
}

TEST_F(JswTest, InstancesFindTheirClassThroughTheProtoChain) {
  JsVar *error = global("Error");
  ASSERT_TRUE(jsvIsNativeFunction(error));
  // A built-in constructor leads to the table of its instances' members. The chain walk below
  // needs this step once it meets a constructor child.
  EXPECT_EQ(jswGetSymbolListForConstructorProto(error), &jswSymbolTables[JSWT_ERROR_PROTO]);
  JsVar *object = global("Object");
  EXPECT_EQ(jswGetSymbolListForConstructorProto(object), nullptr);  // found by kind instead
  jsvUnLock(object);

  // instance -> middle -> proto(constructor Error)
  JsVar *proto = jsvNewObject();
  jsvObjectSetChild(proto, "constructor", error);
  JsVar *middle = jsvNewObject();
  jsvObjectSetChild(middle, "__proto__", proto);
  JsVar *instance = jsvNewObject();
  jsvObjectSetChild(instance, "__proto__", middle);
  JsVar *toString = jswFindBuiltInFunction(instance, "toString");
  ASSERT_TRUE(jsvIsNativeFunction(toString));
  // Error and Object both have a toString, so finding one proves little; the function pointer
  // tells which table answered. The walk had to pass middle, which has no constructor child, and
  // reach proto two steps up.
  EXPECT_EQ(jsvGetNativeFunctionPtr(toString), reinterpret_cast<JsnFunction>(jswrap_error_toString));
  jsvUnLock(toString);
  EXPECT_EQ(jswGetSymbolListForObjectProto(proto), &jswSymbolTables[JSWT_ERROR_PROTO]);

  // A cycle on the chain ends the walk.
  jsvObjectSetChild(proto, "constructor", 0);
  // This closes the ring instance, middle, proto, instance. With the constructor cleared no class
  // is left on it, so toString must now come from Object.prototype, the fallback by kind.
  jsvObjectSetChild(proto, "__proto__", instance);
  toString = jswFindBuiltInFunction(instance, "toString");
  EXPECT_EQ(jsvGetNativeFunctionPtr(toString), reinterpret_cast<JsnFunction>(jswrap_object_toString));
  jsvUnLock(toString);
  // A name that is nowhere goes through the whole ring and must still come back as null; a walk
  // without an end condition would hang here.
  EXPECT_EQ(jswFindBuiltInFunction(instance, "nosuch"), nullptr);
  // Breaks the ring before the unlocks, so that the reference counts can fall to zero and free the
  // three objects without a collection.
  jsvObjectRemoveChild(proto, "__proto__");
  jsvUnLock4(instance, middle, proto, error);
}

TEST_F(JswTest, PrototypeTablesForListing) {
  JsVar *arr = jsvNewEmptyArray();
  JsVar *str = jsvNewFromString("s");
  JsVar *obj = jsvNewObject();
  JsVar *fn = jsvNewWithFlags(JSV_FUNCTION);
  // None of these values was given a __proto__ or constructor child, so the table has to be picked
  // from the kind of value alone.
  EXPECT_EQ(jswGetSymbolListForObjectProto(arr), &jswSymbolTables[JSWT_ARRAY_PROTO]);
  EXPECT_EQ(jswGetSymbolListForObjectProto(str), &jswSymbolTables[JSWT_STRING_PROTO]);
  EXPECT_EQ(jswGetSymbolListForObjectProto(obj), &jswSymbolTables[JSWT_OBJECT_PROTO]);
  EXPECT_EQ(jswGetSymbolListForObjectProto(fn), &jswSymbolTables[JSWT_FUNCTION_PROTO]);
  JsVar *function = global("Function");
  EXPECT_EQ(jswGetSymbolListForObjectProto(function), &jswSymbolTables[JSWT_FUNCTION_PROTO]);
  jsvUnLock4(arr, str, obj, fn);
  jsvUnLock(function);
}

TEST_F(JswTest, BasicObjectNames) {
  struct Case {
    JsVar *value;
    const char *name;
  };
  // Each value is created locked inside the array and released at the end of its loop pass. The
  // names don't follow typeof: booleans report Number, pins have a name of their own and null has
  // none. Uint8ClampedArray is the Uint8 type with the clamped flag added, so losing the flag
  // would turn its name into Uint8Array.
  Case cases[] = {
      {jsvNewFromInteger(1), "Number"},
      {jsvNewFromFloat(1.5), "Number"},
      {jsvNewFromBool(true), "Number"},
      {jsvNewFromPin(3), "Pin"},
      {jsvNewFromString("x"), "String"},
      {jsvNewEmptyArray(), "Array"},
      {jsvNewObject(), "Object"},
      {jsvNewWithFlags(JSV_FUNCTION), "Function"},
      {jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, 2), "Uint8Array"},
      {jsvNewTypedArray((JsVarDataArrayBufferViewType)(ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED), 2),
       "Uint8ClampedArray"},
      {jsvNewTypedArray(ARRAYBUFFERVIEW_INT16, 2), "Int16Array"},
      {jsvNewTypedArray(ARRAYBUFFERVIEW_FLOAT64, 2), "Float64Array"},
      {jsvNewNull(), nullptr},
  };
  for (const Case &c : cases) {
    const char *name = jswGetBasicObjectName(c.value);
    if (c.name)
      EXPECT_STREQ(name, c.name);
    else
      EXPECT_EQ(name, nullptr);
    jsvUnLock(c.value);
  }
  EXPECT_EQ(jswGetBasicObjectName(nullptr), nullptr);

  // Following the answers from Float32Array gives ArrayBufferView, then Object, then null, which
  // ends the chain.
  EXPECT_STREQ(jswGetBasicObjectPrototypeName("Uint24Array"), "ArrayBufferView");
  EXPECT_STREQ(jswGetBasicObjectPrototypeName("Float32Array"), "ArrayBufferView");
  EXPECT_STREQ(jswGetBasicObjectPrototypeName("Array"), "Object");
  EXPECT_STREQ(jswGetBasicObjectPrototypeName("ArrayBufferView"), "Object");
  EXPECT_EQ(jswGetBasicObjectPrototypeName("Object"), nullptr);
  EXPECT_EQ(jswGetBasicObjectPrototypeName(nullptr), nullptr);
}

TEST_F(JswTest, BuiltInObjectNamesAndModules) {
  for (const char *name : {"Array", "Math", "K", "AES", "httpCRs", "Uint8ClampedArray", "Boolean", "url"})
    EXPECT_TRUE(jswIsBuiltInObject(name)) << name;
  // None of these counts as a built-in object, though several exist as something else: print is a
  // function, NaN a value, Storage and fs are modules. Mat and array show that the whole name must
  // match, case included.
  for (const char *name : {"print", "NaN", "Storage", "fs", "Serial1", "", "array", "Mat"})
    EXPECT_FALSE(jswIsBuiltInObject(name)) << name;
  // Strictly ascending order rules out duplicates as well. Starting at 1 keeps i - 1 valid, even
  // for an empty list.
  for (unsigned int i = 1; i < jswBuiltInObjectNameCount; i++)
    EXPECT_LT(strcmp(jswBuiltInObjectNames[i - 1], jswBuiltInObjectNames[i]), 0);

  // The whole string is compared, so adding or moving a module, or putting a space after a comma,
  // means changing this line too.
  EXPECT_STREQ(jswGetBuiltInLibraryNames(), "Flash,Storage,heatshrink,fs,net,dgram,tls,http,NetworkJS,TelnetServer,crypto");
  EXPECT_EQ(jswGetBuiltInLibrary("nosuch"), nullptr);
  // Math is a built-in object but no module, so the module lookup must not offer it.
  EXPECT_EQ(jswGetBuiltInLibrary("Math"), nullptr);
  EXPECT_EQ(jswGetBuiltInJSLibrary("anything"), nullptr);
  // Every module present in this build is a native function with its own table.
  for (unsigned int i = 0; i < jswBuiltInLibraryCount; i++) {
    // The maker is wrapped as a native function value but never called here; the symbol table must
    // be found from the wrapper alone.
    JsnFunction maker = jswGetBuiltInLibrary(jswBuiltInLibraries[i].name);
    ASSERT_NE(maker, nullptr);
    JsVar *module = jsvNewNativeFunction(maker, 0);
    EXPECT_NE(jswGetSymbolListForObject(module), nullptr) << jswBuiltInLibraries[i].name;
    jsvUnLock(module);
  }
}

/* ---------------------------------------------------------------- generator */

std::string repoRoot() {
  std::string file = __FILE__;
  // Drops the file name and two directories: /r/tests/native/x.cpp becomes /r/tests/native,
  // /r/tests, then /r. Moving this file to another depth means changing the 3, and __FILE__ must
  // hold enough of the path.
  for (int i = 0; i < 3; i++) file = file.substr(0, file.rfind('/'));
  return file;
}

struct GenResult {
  int status;
  std::string output;  // stderr of the run
  std::string cpp;     // generated tables
};

// Runs the generator script on one source text in a temporary directory and brings back its exit
// status, messages and tables. It needs python3 and a POSIX shell. Both files are read into the
// result before the directory is deleted.
GenResult runGenerator(const std::string &source) {
  // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/kavoro-wrapgen-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script reads it.
  std::ofstream(d + "/jswrap_case.cpp") << source;
  std::string cmd = "python3 " + repoRoot() + "/gen/build_jswrapper.py --out " + d + "/out " + d +
                    "/jswrap_case.cpp 2>" + d + "/err";
  GenResult r;
  int rc = system(cmd.c_str());
  // A run ended by a signal has no exit code; -1 matches neither the 0 nor the 1 that the tests
  // expect.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream err(d + "/err");
  r.output.assign(std::istreambuf_iterator<char>(err), {});
  std::ifstream cpp(d + "/out/jswrapper.cpp");
  r.cpp.assign(std::istreambuf_iterator<char>(cpp), {});
  std::string clean = "rm -rf " + d;
  EXPECT_EQ(system(clean.c_str()), 0);
  return r;
}

TEST(WrapperGenerator, RejectsBadAnnotations) {
  struct Case {
    const char *source;
    const char *message;
  };
  // Each source breaks one rule, and the message is a fragment of the complaint it must cause. In
  // the last row two annotations share one function, one without arguments and one with an int,
  // which can't both be its signature.
  const Case cases[] = {
      {"//@jsw method Nope x this -> void\nvoid a(JsVar *t) {}\n", "unknown owner"},
      {"//@jsw static Math x - -> void\nvoid a() {}\n//@jsw static Math x - -> void\nvoid b() {}\n", "duplicate"},
      {"//@jsw method Array x jsvar,this -> void\nvoid a(JsVar *, JsVar *) {}\n", "must be the first"},
      {"//@jsw static Math x int,int,int,int,int -> void\nvoid a() {}\n", "at most 4"},
      {"//@jsw getter Math x int,int,int -> int\nint a() {}\n", "at most 2"},
      {"//@jsw static Math x double -> void\nvoid a(double) {}\n", "unknown argument type"},
      {"//@jsw static Math x - -> string\nvoid a() {}\n", "unknown return type"},
      {"//@jsw frobnicate Math x - -> void\n", "unknown kind"},
      {"//@jsw static Math x - -> void\n", "without a following function"},
      {"//@jsw static Math x - -> void\nstatic void a() {}\n", "non-static"},
      {"//@jsw function Math x - -> void\nvoid a() {}\n", "belongs to `global`"},
      {"//@jsw constructor Array Arr - -> jsvar\nJsVar *a() {}\n", "repeats its class name"},
      {"//@jsw library Math\n", "not a module"},
      {"//@jsw object Nope\n", "unknown built-in"},
      {"//@jsw static Math x - -> void\n//@jsw static Math y int -> void\nvoid a() {}\n", "disagree"},
  };
  for (const Case &c : cases) {
    GenResult r = runGenerator(c.source);
    // An uncaught Python exception exits with 1 as well, so the message check after this one is
    // what shows that the intended rule fired.
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.source << " gave: " << r.output;
  }
}

TEST(WrapperGenerator, BuildsSortedTablesAndStableHash) {
  // The Math names are deliberately out of order. Entries ending in a colon and a value have no
  // function after them, so the generator writes one, named gen_jswrap_ plus owner and name. The
  // two search methods must pass, unlike the duplicate static in the test above.
  const char *source =
      "//@jsw static Math zeta - -> int : 1\n"
      "//@jsw static Math Alpha - -> int : 2\n"
      "//@jsw static Math beta float -> float\n"
      "JsVarFloat jswrap_math_beta(JsVarFloat x) { return x; }\n"
      "//@jsw method OneWire search this -> jsvar\n"
      "JsVar *ow0(JsVar *t) { return t; }\n"
      "//@jsw method OneWire search this,int -> jsvar\n"
      "JsVar *ow1(JsVar *t, JsVarInt) { return t; }\n";
  GenResult a = runGenerator(source);
  ASSERT_EQ(a.status, 0) << a.output;
  // The closing brace and comma in the search text pick out the table rows, not the functions'
  // definitions. Their positions in the output then give the table order: Alpha, beta, zeta.
  size_t alpha = a.cpp.find("gen_jswrap_Math_Alpha},");
  size_t beta = a.cpp.find("jswrap_math_beta},");
  size_t zeta = a.cpp.find("gen_jswrap_Math_zeta},");
  ASSERT_NE(alpha, std::string::npos);
  EXPECT_LT(alpha, beta);
  EXPECT_LT(beta, zeta);
  EXPECT_NE(a.cpp.find("JsVar *gen_jswrap_Math_Math(void)"), std::string::npos);  // implied object maker

  // The marker is 15 characters long, so 26 characters take in the first 11 of what follows it. If
  // the marker is absent, find gives npos and substr throws, so two outputs without a hash can't
  // pass as equal.
  auto hashOf = [](const std::string &cpp) { return cpp.substr(cpp.find("jswBuildHash = "), 26); };
  // The second run gets a new random directory, so equal hashes also mean that the path of the
  // source doesn't enter into them.
  GenResult same = runGenerator(source);
  EXPECT_EQ(hashOf(a.cpp), hashOf(same.cpp));
  GenResult changed = runGenerator(std::string(source) + "//@jsw static Math gamma - -> int : 3\n");
  ASSERT_EQ(changed.status, 0) << changed.output;
  EXPECT_NE(hashOf(a.cpp), hashOf(changed.cpp));
}

}  // namespace
