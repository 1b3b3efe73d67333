// The value printer: exact text of each flag set in use (JSON.stringify,
// console results, print, %j, the debugger, K.toJS) over a table of values.
#include <gtest/gtest.h>

#include <string>

#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"
#include "pool_fixture.h"

namespace {

const JSONFlags STRINGIFY = JSON_FLAGS_STRINGIFY;  // 208
// 813 contains bit 8, which 45 also has while 261 and 37 lack it; DEBUGGER is exactly FORMAT plus
// that bit.
const JSONFlags CONSOLE = JSON_FLAGS_CONSOLE_RESULT;  // 813
const JSONFlags PRINT = JSON_FLAGS_PRINT;  // 261
const JSONFlags FORMAT = JSON_FLAGS_FORMAT;  // 37
const JSONFlags DEBUGGER = JSON_FLAGS_DEBUGGER;  // 45
const JSONFlags TOJS = JSON_FLAGS_TOJS;  // 704

// Pins the numeric value of each set, so a changed flag fails the build here instead of surfacing
// as a puzzling text mismatch in the table below.
static_assert(JSON_FLAGS_STRINGIFY == 208 && JSON_FLAGS_CONSOLE_RESULT == 813 && JSON_FLAGS_PRINT == 261 &&
                  JSON_FLAGS_FORMAT == 37 && JSON_FLAGS_DEBUGGER == 45 && JSON_FLAGS_TOJS == 704,
              "flag sets");

/* Sources printed here define globals that live until the executor stops. */
class JsonPrinterTest : public ExecutorPoolTest {
 protected:
  JsonPrinterTest() { keepsGlobals = true; }
  // Lets the printer append to a fresh string variable and copies the text out before unlocking
  // it. The lock on v stays with the caller. A null whitespace leaves the indentation text to the
  // printer.
  std::string print(JsVar *v, JSONFlags flags, const char *whitespace = 0) {
    JsVar *s = jsvNewFromEmptyString();
    jsfGetJSONWhitespace(v, s, flags, whitespace);
    std::string r = text(s);
    jsvUnLock(s);
    return r;
  }
  std::string printSource(const char *source, JSONFlags flags) {
    JsVar *v = jspEvaluate(source, false);
    // A non-fatal check, as the fatal macros cannot be used in a function that returns a value.
    // After a failed evaluation the printing still goes on, and the message names the source.
    EXPECT_FALSE(jspHasError()) << source;
    std::string r = print(v, flags);
    jsvUnLock(v);
    return r;
  }
  // A typed-array view of the given kind over a copy of bytes.
  JsVar *typedArray(JsVarDataArrayBufferViewType type, const char *bytes, unsigned int byteLength) {
    // The bytes are copied into the pool, so the caller's array need not outlive the view.
    JsVar *backing = jsvNewStringOfLength(byteLength, bytes);
    JsVar *view = jsvNewWithFlags(JSV_ARRAYBUFFER);
    view->varData.arraybuffer.type = type;
    view->varData.arraybuffer.byteOffset = 0;
    // The length counts elements, not bytes: 4 bytes viewed as 16-bit integers give 2.
    view->varData.arraybuffer.length = (uint16_t)(byteLength / JSV_ARRAYBUFFER_GET_SIZE(type));
    // The child link needs a counted reference of its own. Once the creation lock is dropped on
    // the next line, that reference is what keeps the backing string alive for as long as the
    // view.
    jsvSetFirstChild(view, jsvGetRef(jsvRef(backing)));
    jsvUnLock(backing);
    return view;
  }
};

struct Case {
  const char *source;
  JSONFlags flags;
  const char *expected;
};

// Sources pass through two levels of escaping, first C++ and then the script's own. Where a limit
// matters the rows sit on both sides of it: 15 numbers print whole on the console while 20 keep
// five from each end; a 40-character string prints whole while one of 50 keeps 17 from each end; a
// 14-character key stays unquoted while one of 15 is quoted. Infinity and NaN print by name,
// unlike standard JSON, which writes null.
const Case cases[] = {
    // JSON.stringify's form
    {"({a:1,b:'x',c:[1,2]})", STRINGIFY, "{\"a\":1,\"b\":\"x\",\"c\":[1,2]}"},
    {"[1,,3]", STRINGIFY, "[1,null,3]"},
    {"({f:function(){}, u:undefined})", STRINGIFY, "{}"},
    {"[function(){}, undefined]", STRINGIFY, "[null,null]"},
    {"[[], {}]", STRINGIFY, "[[],{}]"},
    {"var a=[1,2]; a.x='y'; a", STRINGIFY, "[1,2]"},
    {"'q\"b\\\\n\\n\\t\\x01\\xC8'", STRINGIFY, "\"q\\\"b\\\\n\\n\\t\\x01\\xC8\""},
    {"[0.1, 1e21, -0.5, 2147483648, NaN, Infinity]", STRINGIFY,
     "[0.1,1000000000000000000000,-0.5,2147483648,NaN,Infinity]"},
    {"[true,false,null]", STRINGIFY, "[true,false,null]"},
    {"var c={a:1}; c.self=c; c", STRINGIFY, "{\"a\":1,\"self\": ... }"},
    {"var c=[1]; c.push(c); c", STRINGIFY, "[1, ... ]"},
    {"({get g(){return 1}, h:2})", STRINGIFY, "{\"h\":2}"},
    {"function K(){}; K.prototype", STRINGIFY, "{}"},
    {"({5:'i', 'a-b':2})", STRINGIFY, "{\"5\":\"i\",\"a-b\":2}"},

    // no flags: functions and undefined printed
    {"(function(a,b){return a+b})", JSON_NONE, "function (a,b) {return a+b}"},
    {"(function(){})", JSON_NONE, "function () {}"},
    {"(function(x){\n  x++;\n  return x\n})", JSON_NONE, "function (x) {\n  x++;\n  return x\n}"},
    {"Math.sin", JSON_NONE, "function () { [native code] }"},
    {"[1,,3]", JSON_NONE, "[1,undefined,3]"},
    {"({u:undefined})", JSON_NONE, "{\"u\":undefined}"},
    {"undefined", JSON_NONE, "undefined"},
    {"null", JSON_NONE, "null"},

    // console results: some newlines, pretty, limit, devices, object names, unquoted keys
    {"({a:1,b:2})", CONSOLE, "{ a: 1, b: 2 }"},
    {"({a:1,b:'x',c:[1,2]})", CONSOLE, "{ a: 1,\n  b: \"x\",\n  c: [ 1, 2 ]\n}"},
    {"[]", CONSOLE, "[ ]"},
    {"({})", CONSOLE, "{ }"},
    {"['a','b']", CONSOLE, "[\n  \"a\",\n  \"b\"\n]"},
    {"[[1,2],[3]]", CONSOLE, "[\n  [ 1, 2 ],\n  [ 3 ]\n]"},
    {"({a:{b:{c:'d'}}})", CONSOLE, "{\n  a: {\n    b: {\n      c: \"d\"\n    }\n  }\n}"},
    {"var l=[]; for (var i=1;i<=20;i++) l.push(i); l", CONSOLE,
     "[ 1, 2, 3, 4, 5, ... 16, 17, 18, 19, 20 ]"},
    {"var l=[]; for (var i=1;i<=15;i++) l.push(i); l", CONSOLE,
     "[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 ]"},
    {"'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX'", CONSOLE,
     "\"abcdefghijklmnopq\" ... \"HIJKLMNOPQRSTUVWX\""},
    {"'0123456789012345678901234567890123456789'", CONSOLE, "\"0123456789012345678901234567890123456789\""},
    {"(function(a){return a})", CONSOLE, "function (a) { ... }"},
    {"({abc:1, 'a-b':2, 5:3, abcdefghijklmn:4, abcdefghijklmno:5, _x9:6, '9x':7})", CONSOLE,
     "{ abc: 1, \"a-b\": 2, 5: 3, abcdefghijklmn: 4,\n  \"abcdefghijklmno\": 5, _x9: 6, \"9x\": 7 }"},
    {"function Foo(){this.x=1}; new Foo()", CONSOLE, "Foo: { x: 1 }"},
    {"function Bar(){}; Bar.prototype.toString=function(){return 'BAR'}; new Bar()", CONSOLE, "Bar: BAR"},
    {"({toString:function(){return 'own'}})", CONSOLE, "own"},
    {"var a=[1,2]; a.x='y'; a", CONSOLE, "[ 1, 2,\n  x: \"y\"\n]"},
    {"var c={a:1}; c.self=c; c", CONSOLE, "{ a: 1,\n  self:  ... \n}"},
    {"var m=['b']; m.index=1; m.input='abc'; m", CONSOLE, "[\n  \"b\",\n  index: 1,\n  input: \"abc\"\n]"},

    // print(): names and layout, but quoted keys and no shortening
    {"function Foo(){this.x=1}; new Foo()", PRINT, "Foo: { \"x\": 1 }"},
    {"var l=[]; for (var i=1;i<=16;i++) l.push(i); l",
     PRINT, "[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 ]"},

    // %j: a line break at least every fifth member
    {"({a:1,b:2,c:3,d:4,e:5,f:6})", FORMAT, "{ \"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4,\n  \"e\": 5, \"f\": 6 }"},
    {"({a:1,b:2,c:3,d:4,e:5,f:6,g:7,h:8,i:9,j:10})", FORMAT,
     "{ \"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4,\n  \"e\": 5, \"f\": 6, \"g\": 7, \"h\": 8,\n  \"i\": 9, \"j\": 10 }"},
    {"function Foo(){this.x=1}; new Foo()", FORMAT, "{ \"x\": 1 }"},

    // the debugger shortens like the console
    {"(function(a){return a})", DEBUGGER, "function (a) { ... }"},

    // K.toJS: no undefined, arrays for buffers, unquoted keys, compact
    {"({a:undefined,b:[1,,2],c:'s'})", TOJS, "{b:[1,null,2],c:\"s\"}"},
    {"({f:function(x){return x}})", TOJS, "{f:function (x) {return x}}"},
};

TEST_F(JsonPrinterTest, FlagSets) {
  for (const Case &c : cases) {
    EXPECT_EQ(printSource(c.source, c.flags), c.expected) << c.source << " with flags " << c.flags;
    // Rows reuse global names such as a, c, l and Foo, so the interpreter is restarted after each
    // one to stop a value or prototype from reaching the next. It ends restarted, leaving a live
    // interpreter for the fixture to shut down.
    jspSoftKill();
    jspSoftInit();
  }
}

TEST_F(JsonPrinterTest, IndentText) {
  JsVar *v = jspEvaluate("({a:[1,{b:2}],c:{}})", false);
  // The stringify set has no layout of its own; these two flags add the line breaks and the space
  // after the colon. The empty object still stays on one line as {}.
  JSONFlags indented = JSON_FLAGS_STRINGIFY | JSON_ALL_NEWLINES | JSON_PRETTY;
  EXPECT_EQ(print(v, indented, "  "), "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ],\n  \"c\": {}\n}");
  EXPECT_EQ(print(v, indented, "\t"), "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": 2\n\t\t}\n\t],\n\t\"c\": {}\n}");
  // the nesting level rides in the flags
  EXPECT_EQ(print(v, JSON_FLAGS_STRINGIFY | JSON_ALL_NEWLINES | JSON_INDENT, "-"),
            "{\n--\"a\":[\n---1,\n---{\n----\"b\":2\n---}\n--],\n--\"c\":{}\n-}");
  jsvUnLock(v);
}

TEST_F(JsonPrinterTest, TypedArrays) {
  const char bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const char zeros[4] = {0, 0, 0, 0};
  JsVar *u8 = typedArray(ARRAYBUFFERVIEW_UINT8, bytes, 2);
  EXPECT_EQ(print(u8, STRINGIFY), "[1,2]");
  EXPECT_EQ(print(u8, CONSOLE), "new Uint8Array([1, 2])");
  jsvUnLock(u8);
  JsVar *zero = typedArray(ARRAYBUFFERVIEW_UINT8, zeros, 4);
  // Contents that are all zero are shortened to the constructor taking a length on the console,
  // while the stringify form below still lists every element.
  EXPECT_EQ(print(zero, CONSOLE), "new Uint8Array(4)");
  EXPECT_EQ(print(zero, STRINGIFY), "[0,0,0,0]");
  jsvUnLock(zero);
  JsVar *longer = typedArray(ARRAYBUFFERVIEW_UINT8, bytes, 20);
  // Typed arrays follow the same shortening as plain arrays, five elements from each end, and the
  // print set again shows them whole.
  EXPECT_EQ(print(longer, CONSOLE), "new Uint8Array([1, 2, 3, 4, 5, ... 16, 17, 18, 19, 20])");
  EXPECT_EQ(print(longer, PRINT),
            "new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20])");
  jsvUnLock(longer);
  // Read as little-endian 16-bit values, the bytes FF FF and 02 00 are -1 and 2. The casts are
  // needed because 0xFF does not fit a signed char inside braces.
  const char halves[4] = {(char)0xFF, (char)0xFF, 2, 0};
  JsVar *i16 = typedArray(ARRAYBUFFERVIEW_INT16, halves, 4);
  EXPECT_EQ(print(i16, JSON_NONE), "new Int16Array([-1,2])");
  jsvUnLock(i16);
  JsVar *plain = jsvNewArrayBufferWithData(2, (unsigned char *)bytes);
  // A bare buffer has no element type, so it is shown as the buffer of a byte view. The K.toJS
  // form keeps just the array.
  EXPECT_EQ(print(plain, CONSOLE), "new Uint8Array([1, 2]).buffer");
  EXPECT_EQ(print(plain, TOJS), "[1,2]");
  jsvUnLock(plain);
  JsVar *plainZero = jsvNewArrayBufferWithData(3, (unsigned char *)zeros);
  EXPECT_EQ(print(plainZero, CONSOLE), "new ArrayBuffer(3)");
  jsvUnLock(plainZero);
}

TEST_F(JsonPrinterTest, MarksClearedAndEscapes) {
  // The cycle closes two levels down, through the inner array, so the printer has to recognise an
  // outer object that it is still in the middle of printing.
  JsVar *v = jspEvaluate("var c={a:[1]}; c.a.push(c); c", false);
  EXPECT_EQ(print(v, STRINGIFY), "{\"a\":[1, ... ]}");
  // printing again gives the same text: no recursion mark was left behind
  EXPECT_EQ(print(v, STRINGIFY), "{\"a\":[1, ... ]}");
  jsvUnLock(v);
  // The explicit length stores exactly four raw bytes, covering a control code with a short
  // escape, one without, DEL, and a byte above 127.
  JsVar *s = jsvNewStringOfLength(4, "\x07\x1B\x7F\xFF");
  std::string quoted;
  // A lambda without captures converts to a plain function pointer, so the target string travels
  // through the user-data argument. Appending makes the test independent of how the text is split
  // into pieces.
  jsfGetEscapedString(s, [](const char *t, void *d) { static_cast<std::string *>(d)->append(t); }, &quoted);
  EXPECT_EQ(quoted, "\"\\a\\x1B\\x7F\\xFF\"");
  jsvUnLock(s);
}

TEST_F(JsonPrinterTest, DeepNestingEndsWithAnError) {
  // The nesting is built in a loop, so the script itself does not recurse; it is the printer that
  // has to go 50000 levels down.
  JsVar *v = jspEvaluate("var d=[]; for (var i=0;i<50000;i++) d=[d]; d", false);
  std::string out = print(v, STRINGIFY);
  EXPECT_TRUE(jspHasError());
  takeException();
  // The complete text would have 50001 opening and 50001 closing brackets, 100002 characters.
  // Staying below 100000 shows that printing stopped early instead of running to the end.
  EXPECT_LT(out.size(), 100000u);
  jsvUnLock(v);
}

}  // namespace
