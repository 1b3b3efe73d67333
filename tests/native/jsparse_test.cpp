/*
 * Unit tests of the executor's state machinery: the shared execution word
 * under concurrent updates, the execution-off pattern, scopes, exceptions
 * with their traces, nested evaluation entry points, modules, and the
 * tokenised function-body form (same results with it on and off).
 * Every test starts from a fresh pool and must end with nothing left in use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "jsflags.h"
#include "jsnative.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrap_json.h"

namespace {

// Runs small programs and direct calls against the executor and compares the outcome, mostly as
// text. ExecutorTest brings up the variable pool and then the parser for each test and takes them
// down in the opposite order; in between, the tests work on the global execution word, execInfo
// and jsFlags. The usual path is run: it evaluates, turns the result into JSON through json and
// text, or the exception into a "!" string, and then clears the error bits. A test that makes an
// error without run has to take the exception and clear those bits itself before it can evaluate
// again.
std::string text(JsVar *v) {
  JsVar *s = jsvAsString(v);
  std::string r;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, s, 0);
  while (jsvStringIteratorHasChar(&it)) {
    r += jsvStringIteratorGetChar(&it);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  jsvUnLock(s);
  return r;
}

std::string json(JsVar *v) {
  JsVar *s = jsvNewFromEmptyString();
  jsfGetJSON(v, s, JSON_NONE);
  std::string r = text(s);
  jsvUnLock(s);
  return r;
}

class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jsvInit(0);
    jspInit();
    jsFlags = JSF_NONE;
  }
  void TearDown() override {
    // A pending exception and its trace hold blocks, so both are taken and dropped before the
    // count. The garbage collection after jspKill frees what only cycles still held, and the count
    // has to be read before jsvKill ends the pool.
    jsvUnLock(jspGetException());
    jsvUnLock(jspGetStackTrace());
    jsFlags = JSF_NONE;
    jspKill();
    jsvGarbageCollect();
    EXPECT_EQ(jsvGetMemoryUsage(), 0u) << "blocks leaked";
    jsvKill();
  }
  /* Result of evaluating code as JSON, or "!" and the exception's text. */
  std::string run(const char *code) {
    JsVar *v = jspEvaluate(code, false);
    std::string r;
    JsVar *e = jspGetException();
    if (e) {
      // Code can throw any value: an object with a message gives that message, anything else is
      // shown as itself, so throw 42 would give !42.
      JsVar *msg = jsvIsObject(e) ? jsvObjectGetChild(e, "message", 0) : 0;
      r = "!" + text(msg ? msg : e);
      jsvUnLock2(msg, e);
    } else {
      r = json(v);
    }
    jsvUnLock(v);
    jsvUnLock(jspGetStackTrace());
    // With the error bits left set, a second run in the same test would not execute.
    jspExecuteClearBits(EXEC_ERROR_MASK | EXEC_ERROR_LINE_REPORTED);
    return r;
  }
};

/* ------------------------------------------------------- execution word */

TEST_F(ExecutorTest, ConcurrentCtrlCBitsAreNeverLost) {
  // The input thread sets Ctrl-C bits while the interpreter keeps switching
  // execution off and on; a plain read-modify-write would drop some of them.
  for (int round = 0; round < 20; round++) {
    jspExecuteClearBits(EXEC_CTRL_C_MASK);
    std::atomic<bool> go{false};
    std::thread input([&] {
      while (!go) {}
      for (int i = 0; i < 2000; i++) {}
      jspExecuteSetBits(EXEC_CTRL_C);
    });
    go = true;
    for (int i = 0; i < 20000; i++) {
      // The word is read, execution switched off and the old pattern put back, as for a skipped
      // branch. A Ctrl-C bit that arrives in between is missing from `old`, so the restore must
      // merge it in and not simply write `old` back.
      uint32_t old = jspGetExecute();
      jspExecuteClearBits(EXEC_RUN_MASK);
      jspRestoreExecuteAfterStretch(old);
      jspExecuteSetBits(EXEC_IN_LOOP);
      jspExecuteClearBits(EXEC_IN_LOOP);
    }
    // The thread has set its bit by the time join returns, so from here a missing bit means a lost
    // one.
    input.join();
    ASSERT_TRUE(jspGetExecute() & EXEC_CTRL_C) << "round " << round;
  }
  jspExecuteClearBits(EXEC_CTRL_C_MASK);
}

TEST_F(ExecutorTest, StretchWithExecutionOffKeepsRaisedErrors) {
  struct Case {
    uint32_t raised;
  } cases[] = {{EXEC_INTERRUPTED}, {EXEC_EXCEPTION}, {EXEC_ERROR}};
  for (auto &c : cases) {
    jspExecuteReplaceBits(~0u, EXEC_YES | EXEC_IN_LOOP);
    uint32_t old = jspGetExecute();
    jspExecuteClearBits(EXEC_RUN_MASK);
    jspExecuteSetBits(c.raised);
    jspRestoreExecuteAfterStretch(old);
    uint32_t now = jspGetExecute();
    EXPECT_TRUE(now & c.raised) << c.raised;
    EXPECT_FALSE(jspIsExecuting()) << c.raised;
    EXPECT_TRUE(now & EXEC_IN_LOOP) << "the rest of the pattern stays";
  }
  jspExecuteReplaceBits(~0u, EXEC_YES);
}

TEST_F(ExecutorTest, SyntaxErrorInSkippedBranchSurvives) {
  // The branch is not run, but its tokens are still parsed, so the error is raised while execution
  // is off and has to outlast the end of the branch.
  EXPECT_EQ(run("if (0) x = 1 + ; 5"), "!Got ';' expected EOF");
  EXPECT_EQ(run("false && (1 + ); 7"), "!Got ')' expected EOF");
}

/* ---------------------------------------------------------------- scopes */

TEST_F(ExecutorTest, ScopeChainLimit) {
  // Each call enters a closure one level deeper, and its scope chain grows by the levels around
  // it. Nine nested functions go past the limit, seven still work.
  EXPECT_EQ(run("function a(){return function(){return function(){return function(){return function(){"
                "return function(){return function(){return function(){return function(){return 1}}}}}}}}};"
                "a()()()()()()()()()"),
            "!Maximum number of scopes exceeded");
  EXPECT_EQ(run("function a(){return function(){return function(){return function(){return function(){"
                "return function(){return function(){return 7}}}}}}};a()()()()()()()"),
            "7");
  EXPECT_EQ(execInfo.scopeCount, 0);
}

TEST_F(ExecutorTest, ScopesAsVarRoundTrip) {
  JsVar *a = jsvNewObject(), *b = jsvNewObject();
  EXPECT_EQ(jspeiGetScopesAsVar(), nullptr);
  ASSERT_TRUE(jspeiAddScope(a));
  // The form depends on the depth: no scope gives null, a single one gives that object itself with
  // a new lock, and two give an array in the order they were added.
  JsVar *one = jspeiGetScopesAsVar();
  EXPECT_EQ(one, a);
  ASSERT_TRUE(jspeiAddScope(b));
  JsVar *two = jspeiGetScopesAsVar();
  EXPECT_TRUE(jsvIsArray(two));
  EXPECT_EQ(jsvGetArrayLength(two), 2);
  jspeiRemoveScope();
  jspeiRemoveScope();
  jspeiLoadScopesFromVar(two);
  EXPECT_EQ(execInfo.scopeCount, 2);
  EXPECT_EQ(execInfo.scopes[0], a);
  EXPECT_EQ(execInfo.scopes[1], b);
  jspeiRemoveScope();
  jspeiRemoveScope();
  jspeiRemoveScope();
  JsVar *e = jspGetException();
  EXPECT_EQ(text(e), "InternalError: Too many scopes removed");
  jsvUnLock(e);
  jspExecuteClearBits(EXEC_ERROR_MASK);
  jsvUnLock4(a, b, one, two);
}

TEST_F(ExecutorTest, CallScopeHoldsPlainParameterNames) {
  // The returned closure keeps the call scope as its saved scope: its members
  // are the parameters without their prefix, in order, then the arguments
  // past them with empty names, each a parameter name whose unused
  // characters are zero, as the debugger and trace() show them.
  JsVar *inner = jspEvaluate(
      "function f(a, bc, def, ghij, klmno, pqrstuvwxy) { var local = 0; return function() { return a } }"
      "f(1, 'two', {}, 4.5, f, 6, 7, 'x')",
      false);
  ASSERT_TRUE(jsvIsFunction(inner));
  JsVar *scope = jsvObjectGetChild(inner, "\xFF" "sco", 0);
  ASSERT_TRUE(jsvIsFunction(scope));
  struct Expected {
    const char *name;
    const char *value;
  } expected[] = {
      {"a", "1"},     {"bc", "\"two\""},  {"def", "{}"}, {"ghij", "4.5"},
      {"klmno", ""},  {"pqrstuvwxy", "6"}, {"", "7"},     {"", "\"x\""},
  };
  size_t count = 0;
  // The list is walked by references, and each parameter is locked just while it is read; its
  // sibling has to be fetched before the unlock.
  JsVarRef ref = jsvGetFirstChild(scope);
  while (ref && count < sizeof(expected) / sizeof(expected[0])) {
    JsVar *param = jsvLock(ref);
    const Expected &e = expected[count++];
    EXPECT_TRUE(jsvIsFunctionParameter(param)) << e.name;
    EXPECT_EQ(text(param), e.name);
    size_t len = strlen(e.name);
    for (size_t i = len; i < JSVAR_DATA_STRING_NAME_LEN; i++) EXPECT_EQ(param->varData.str[i], 0) << e.name << " " << i;
    JsVar *value = jsvSkipName(param);
    // An empty expected value means the JSON is not compared: klmno holds the function f, which is
    // checked by its type below.
    if (*e.value) {
      EXPECT_EQ(json(value), e.value) << e.name;
    }
    if (!strcmp(e.name, "klmno")) {
      EXPECT_TRUE(jsvIsFunction(value));
    }
    jsvUnLock(value);
    ref = jsvGetNextSibling(param);
    jsvUnLock(param);
  }
  EXPECT_EQ(count, sizeof(expected) / sizeof(expected[0]));
  JsVar *ret = jsvFindChildFromString(scope, "return", false);
  EXPECT_EQ(ret, nullptr) << "what `return` gives is kept beside the call, not in its scope";
  jsvUnLock3(ret, scope, inner);
}

/* ------------------------------------------------------------ exceptions */

TEST_F(ExecutorTest, FirstErrorWinsAndCarriesItsStack) {
  jsvUnLock(jspEvaluate("\nnew Error('first');\nthrow new Error('first')", false));
  JsVar *second = jsvNewFromString("second");
  // The first exception is still pending here, so this one must be dropped and leave message and
  // stack of the first as they were.
  jsExceptionHere(JSET_ERROR, "second");
  jsvUnLock(second);
  JsVar *e = jspGetException();
  ASSERT_TRUE(jsvIsObject(e));
  JsVar *msg = jsvObjectGetChild(e, "message", 0);
  EXPECT_EQ(text(msg), "first");
  JsVar *stack = jsvObjectGetChild(e, "stack", 0);
  std::string s = text(stack);
  EXPECT_EQ(s.rfind(" at line 3 col ", 0), 0u) << s;
  EXPECT_NE(s.find("throw new Error('first')\n"), std::string::npos) << s;
  EXPECT_NE(s.find("^\n"), std::string::npos) << s;
  jsvUnLock3(msg, stack, e);
  jspExecuteClearBits(EXEC_ERROR_MASK | EXEC_ERROR_LINE_REPORTED);
}

TEST_F(ExecutorTest, ErrorInCallbackStaysPendingInCaller) {
  JsVar *fn = jspEvaluate("(function(a){ throw a+1 })", false);
  ASSERT_TRUE(jsvIsFunction(fn));
  JsVar *arg = jsvNewFromInteger(41);
  // The callback throws 41 + 1, so nothing is returned and the value 42, not an Error object, is
  // the exception that waits for the caller.
  JsVar *r = jspExecuteFunction(fn, 0, 1, &arg);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(jspGetExecute() & EXEC_EXCEPTION);
  JsVar *e = jspGetException();
  EXPECT_EQ(jsvGetInteger(e), 42);
  JsVar *trace = jspGetStackTrace();
  EXPECT_EQ(trace, nullptr) << "the trace is consumed with the exception";
  jsvUnLock4(e, trace, arg, fn);
  jspExecuteClearBits(EXEC_ERROR_MASK | EXEC_ERROR_LINE_REPORTED);
  EXPECT_EQ(execInfo.scopeCount, 0);
  EXPECT_EQ(execInfo.thisVar, nullptr);
}

TEST_F(ExecutorTest, ErrorLeavingFunctionRecordsCaller) {
  // With a line offset (a file), functions remember where their body starts,
  // so every position is a line and column of the file.
  JsVar *code = jsvNewFromString("function inner(){ null.x.y }\nfunction outer(){ inner() }\nouter()");
  jsvUnLock2(jspEvaluateVar(code, 0, 1), code);
  JsVar *trace = jspGetStackTrace();
  std::string s = text(trace);
  // Column 25 is the second dot of null.x.y, six characters into the line as shown. For the
  // callers the column is that of the closing bracket: inner() starts at 19 and ends at 25.
  EXPECT_EQ(s.rfind(" at line 1 col 25\nnull.x.y\n      ^\n", 0), 0u) << s;
  EXPECT_NE(s.find("in function \"inner\" called from line 2 col 25\ninner()\n"), std::string::npos) << s;
  EXPECT_NE(s.find("in function \"outer\" called from line 3 col 7\n"), std::string::npos) << s;
  jsvUnLock2(trace, jspGetException());
  jspExecuteClearBits(EXEC_ERROR_MASK | EXEC_ERROR_LINE_REPORTED);
}

TEST_F(ExecutorTest, EmptyTextChangesNothing) {
  uint32_t before = jspGetExecute();
  JsVar *v = jspEvaluate("  // nothing\n", false);
  EXPECT_EQ(v, nullptr);
  // Text with no statement gives null, not an error, and must leave no execution bits behind.
  EXPECT_EQ(jspGetExecute(), before);
}

/* ----------------------------------------------------- entry points */

TEST_F(ExecutorTest, EvaluateWithScopeSeesItsMembers) {
  JsVar *scope = jsvNewObject();
  jsvObjectSetChildAndUnLock(scope, "q", jsvNewFromInteger(20));
  JsVar *code = jsvNewFromString("q*2+1");
  JsVar *v = jspEvaluateVar(code, scope, 0);
  EXPECT_EQ(jsvGetInteger(v), 41);
  EXPECT_EQ(execInfo.scopeCount, 0);
  jsvUnLock3(v, code, scope);
}

TEST_F(ExecutorTest, ModuleExportsBothForms) {
  JsVar *m1 = jsvNewFromString("exports.a = 1; this.b = 2;");
  JsVar *r1 = jspEvaluateModule(m1);
  // a is set through exports and b through this, so both names must stand for the same object.
  EXPECT_EQ(json(r1), "{\"a\":1,\"b\":2}");
  JsVar *m2 = jsvNewFromString("module.exports = function(){ return 3 };");
  JsVar *r2 = jspEvaluateModule(m2);
  EXPECT_TRUE(jsvIsFunction(r2));
  JsVar *r3 = jspExecuteFunction(r2, 0, 0, 0);
  EXPECT_EQ(jsvGetInteger(r3), 3);
  jsvUnLock3(m1, r1, m2);
  jsvUnLock2(r2, r3);
}

TEST_F(ExecutorTest, CallNamedFunctionUsesObjectAsThis) {
  JsVar *o = jspEvaluate("({v:5, m:function(x){ return this.v * x }})", false);
  JsVar *arg = jsvNewFromInteger(3);
  JsVar *r = jspCallNamedFunction(o, "m", 1, &arg);
  EXPECT_EQ(jsvGetInteger(r), 15);
  JsVar *none = jspCallNamedFunction(o, "v", 0, 0);
  EXPECT_EQ(none, nullptr) << "not a function: nothing is called";
  jsvUnLock3(o, arg, r);
}

TEST_F(ExecutorTest, NewObjectOfBuiltinClass) {
  JsVar *e = jspNewObject(0, "Error");
  JsVar *ctor = jspGetConstructor(e);
  EXPECT_TRUE(jspIsConstructor(ctor, "Error"));
  EXPECT_FALSE(jspIsConstructor(ctor, "Array"));
  // Given a name, the call gives back the name and puts the object into the global scope, where
  // the code below finds it; with 0 in its place the object stays without one.
  JsVar *named = jspNewObject("myErr", "Error");
  EXPECT_TRUE(jsvIsName(named));
  EXPECT_EQ(run("myErr instanceof Error"), "true");
  jsvUnLock3(e, ctor, named);
}

TEST_F(ExecutorTest, StackGuardLeavesRoomAtTop) {
  EXPECT_TRUE(jspCheckStackPosition());
  EXPECT_GT(jspGetFreeStack(), (size_t)100000);
}

/* ------------------------------------------------------ interpreter flags */

TEST_F(ExecutorTest, FlagsByName) {
  JsVar *flags = jsfGetFlags();
  EXPECT_EQ(json(flags), "{\"deepSleep\":0,\"pretokenise\":0,\"unsafeFlash\":0,\"unsyncFiles\":0}");
  jsvUnLock(flags);
  JsVar *set = jspEvaluate("({pretokenise:1, unsyncFiles:true, unknown:1})", false);
  jsfSetFlags(set);
  jsvUnLock(set);
  EXPECT_EQ(jsFlags, JSF_PRETOKENISE | JSF_UNSYNC_FILES);
  JsVar *clear = jspEvaluate("({unsyncFiles:0})", false);
  jsfSetFlags(clear);
  jsvUnLock(clear);
  EXPECT_EQ(jsFlags, JSF_PRETOKENISE) << "absent names are left alone";
  JsVar *notObject = jsvNewFromInteger(0);
  jsfSetFlags(notObject);
  jsvUnLock(notObject);
  EXPECT_EQ(jsfGetFlag(JSF_PRETOKENISE), 1);
  EXPECT_EQ(jsfGetFlag(JSF_DEEP_SLEEP), 0);
}

/* ------------------------------------------------- tokenised bodies */

TEST_F(ExecutorTest, TokenisedBodiesGiveSameResults) {
  const char *programs[] = {
      "function f(a,b){ var s=''; for (var i=a;i<b;i++) { if (i%2) continue; s+=i+','; } return s } f(0,9)",
      "function g(x){ return x => x - -1 }; g()(4)",
      "function h(t){ return `a${t+1}b${'c'}` }; h(1)",
      "function k(){ return /a+b/.source }; typeof k",
      "function m(o){ var r=[]; for (var k in o) r.push(k); return r.join(typeof o) }; m({a:1,b:2})",
      "function n(){ try { throw new Error('e') } catch(err) { return err.message + 1 } }; n()",
      "function p(v){ switch(v){ case 1: return 'one'; default: return 'other' } }; [p(1),p(2)]",
      "class A { constructor(x){ this.x = x } get d(){ return this.x * 2 } }; new A(21).d",
      "function q(a){ return a + +a }; q('1')",
      "function w(){ var i=0; do { i++ } while(i<5); return i }; w()",
      "function z(){ return typeof undefined + (void 0) + (null===null) }; z()",
  };
  for (const char *program : programs) {
    jsFlags = JSF_NONE;
    std::string plain = run(program);
    // The pool is rebuilt between the two runs, so no function stored in plain form can serve the
    // tokenised one. `plain` is a std::string and outlives it.
    jspKill();
    jsvKill();
    jsvInit(0);
    jspInit();
    jsFlags = JSF_PRETOKENISE;
    std::string tokenised = run(program);
    EXPECT_EQ(plain, tokenised) << program;
    // Two equal errors would pass the comparison above, so the plain result must not be one.
    EXPECT_EQ(plain.rfind("!", 0), std::string::npos) << program << " -> " << plain;
  }
}

TEST_F(ExecutorTest, TokenisedBodyKeepsAccessorDefinitions) {
  // `get x()` and `set x(v)` put two identifiers side by side, which is
  // valid JavaScript inside a function body that gets tokenised.
  const char *program =
      "function make(){ var o = { get x() { return 1 }, set y(v) { this.z = v } }; o.y = 2; return o.x + o.z }"
      "function cls(){ return new (class { get k() { return 4 } })().k }"
      "make() + cls()";
  jsFlags = JSF_PRETOKENISE;
  // The setter stores 2 in z and the getter gives 1, so make() is 3; cls() adds 4.
  EXPECT_EQ(run(program), "7");
}

TEST_F(ExecutorTest, TokenisedBodyIsShorter) {
  jsFlags = JSF_PRETOKENISE;
  JsVar *f = jspEvaluate("(function(a){ return   a   instanceof   Object ; })", false);
  // The literal is split because the c of cod would otherwise be read as part of the hex escape.
  JsVar *code = jsvObjectGetChild(f, "\xFF" "cod", 0);
  // The nine are 1 for a, 1 for instanceof, 6 for Object and 1 for the semicolon; the leading
  // return is not among them.
  EXPECT_EQ(jsvGetStringLength(code), 9u) << "a, the instanceof byte, Object and ';'";
  jsvUnLock2(code, f);
}

TEST_F(ExecutorTest, NativeFunctionWithUnknownIdRaisesInsteadOfCalling) {
  // A damaged saved state could carry a native id that names no function.
  JsVar *fn = jsvNewNativeFunction((void (*)(void))jswrap_json_parse, JSWAT_JSVAR);
  // The variable is made from a real function first, so nothing but its id is wrong when the call
  // looks it up.
  fn->varData.native.ptr = 0x7FFFFFF0u;
  jsvObjectSetChildAndUnLock(execInfo.root, "broken", fn);
  EXPECT_EQ(run("broken(1)"), "!Native function is not available");
}

}  // namespace
