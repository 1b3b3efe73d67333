/*
 * Iterators: object and full-array walks, typed-array element encodings
 * through the ArrayBuffer iterator, the generic iterator over every kind of
 * container, and the iterate callbacks (byte streams, repetitions, errors,
 * values that contain themselves, deep nesting).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "pool_fixture.h"

namespace {

class Iter : public ExecutorPoolTest {};

// Each pushed value is unlocked at once, so the array alone keeps it. The array comes back locked
// and the caller must unlock it.
JsVar *intArray(std::initializer_list<int> values) {
  JsVar *arr = jsvNewEmptyArray();
  for (int v : values) jsvArrayPushAndUnLock(arr, jsvNewFromInteger(v));
  return arr;
}

/* A view of the given type over a shared plain buffer. */
JsVar *viewOver(JsVar *buffer, JsVarDataArrayBufferViewType type, int length) {
  // Sets up the view by hand. The length counts elements, not bytes, and is cut to 16 bits. The
  // byte offset is not set here, so a test that wants one writes it afterwards.
  JsVar *view = jsvNewWithFlags(JSV_ARRAYBUFFER);
  view->varData.arraybuffer.type = type;
  view->varData.arraybuffer.length = (uint16_t)length;
  // The view needs a reference of its own on the buffer, since several views share one. The caller
  // keeps its lock and still has to release it.
  jsvSetFirstChild(view, jsvGetRef(jsvRef(buffer)));
  return view;
}

// Reads the raw storage behind a buffer or a view through its backing string, so tests can check
// the stored layout apart from the element readers. The cast to unsigned char makes a stored 200
// come out as 200 and not as -56.
std::vector<int> bytesOf(JsVar *buffer) {
  std::vector<int> out;
  JsVar *backing = jsvGetArrayBufferBackingString(buffer);
  for (size_t i = 0; i < jsvGetStringLength(backing); i++) out.push_back((unsigned char)jsvGetCharInString(backing, i));
  jsvUnLock(backing);
  return out;
}

// The data pointer must be a std::vector<int>. Items are appended, so a test that reuses its
// vector has to clear it between walks.
void collect(int item, void *data) { static_cast<std::vector<int> *>(data)->push_back(item); }

}  // namespace

// The array holds elements 0 and 2, a hole at 1 and a named property. One walk visits the indices
// 0 to 2 and leaves the property out, the other visits stored children and leaves the hole out.
TEST_F(Iter, FullArrayYieldsHolesDefinedYieldsNames) {
  JsVar *arr = jsvNewEmptyArray();
  JsVar *a = jsvNewFromString("a"), *c = jsvNewFromString("c");
  jsvSetArrayItem(arr, 0, a);
  jsvSetArrayItem(arr, 2, c);
  jsvObjectSetChildAndUnLock(arr, "prop", jsvNewFromInteger(1));

  std::string seen;
  JsvIterator it;
  jsvIteratorNew(&it, arr, JSIF_EVERY_ARRAY_ELEMENT);
  while (jsvIteratorHasElement(&it)) {
    JsVar *key = jsvIteratorGetKey(&it);
    EXPECT_TRUE(jsvIsSimpleInt(key));  // a plain integer, not a name
    // The hole yields a null value, which has to be told apart before text() is called on it.
    JsVar *value = jsvIteratorGetValue(&it);
    seen += std::to_string(jsvGetInteger(key)) + "=" + (value ? text(value) : "undefined") + " ";
    jsvUnLock2(key, value);
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  EXPECT_EQ(seen, "0=a 1=undefined 2=c ");

  int names = 0;
  jsvIteratorNew(&it, arr, JSIF_DEFINED_ARRAY_ElEMENTS);
  // The loop counts stored names: 0, 2 and "prop" make three, while the missing index 1 adds
  // nothing.
  for (; jsvIteratorHasElement(&it); jsvIteratorNext(&it)) {
    JsVar *key = jsvIteratorGetKey(&it);
    EXPECT_TRUE(jsvIsName(key));
    jsvUnLock(key);
    names++;
  }
  jsvIteratorFree(&it);
  EXPECT_EQ(names, 3);  // elements 0 and 2 and the property

  /* writing through the full-array iterator fills the hole */
  jsvIteratorNew(&it, arr, JSIF_EVERY_ARRAY_ELEMENT);
  // One step from index 0 lands on the hole at index 1, where no child exists yet, so the write
  // below has to create it.
  jsvIteratorNext(&it);
  JsVar *b = jsvNewFromString("b");
  // The call hands back the pointer it was given. That result needs no unlock of its own: b is
  // released once at the end, along with the separate lock that jsvGetArrayItem takes for got.
  EXPECT_EQ(jsvIteratorSetValue(&it, b), b);
  jsvIteratorFree(&it);
  JsVar *got = jsvGetArrayItem(arr, 1);
  EXPECT_EQ(got, b);
  jsvUnLock4(got, a, b, c);
  jsvUnLock(arr);
}

// Small integers and booleans can be read as numbers without building a value for them. The
// boolean true reads as 1 and as 1.0.
TEST_F(Iter, InlineValuesReadWithoutBlocks) {
  JsVar *arr = intArray({5, -6});
  JsVar *t = jsvNewFromBool(true);
  jsvArrayPush(arr, t);
  jsvUnLock(t);
  JsvIterator it;
  jsvIteratorNew(&it, arr, JSIF_EVERY_ARRAY_ELEMENT);
  // Usage is taken after the iterator is set up, so whatever the iterator itself holds is not
  // counted and a difference after the loop can come only from the reads.
  unsigned int used = jsvGetMemoryUsage();
  std::vector<int> ints;
  std::vector<double> floats;
  for (; jsvIteratorHasElement(&it); jsvIteratorNext(&it)) {
    ints.push_back(jsvIteratorGetIntegerValue(&it));
    floats.push_back(jsvIteratorGetFloatValue(&it));
  }
  EXPECT_EQ(jsvGetMemoryUsage(), used);
  jsvIteratorFree(&it);
  EXPECT_EQ(ints, (std::vector<int>{5, -6, 1}));
  EXPECT_EQ(floats, (std::vector<double>{5, -6, 1}));
  jsvUnLock(arr);
}

// Starts with a, b and c, steps to b, clones there and removes b through the first iterator. That
// iterator moves on to c while the clone must stay usable on b.
TEST_F(Iter, ObjectIteratorRemoveAndClone) {
  JsVar *obj = jsvNewObject();
  for (const char *k : {"a", "b", "c"}) jsvObjectSetChildAndUnLock(obj, k, jsvNewFromString(k));
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, obj);
  jsvObjectIteratorNext(&it);
  JsvObjectIterator copy;
  jsvObjectIteratorClone(&copy, &it);
  jsvObjectIteratorRemoveAndGotoNext(&it, obj);  // removes b
  JsVar *v = jsvObjectIteratorGetValue(&it);
  EXPECT_EQ(text(v), "c");
  jsvUnLock(v);
  JsVar *n = jsvNewFromInteger(3);
  // Replaces the string held under "c" with the integer 3. The lookup by name further down proves
  // that the change reached the object and not just the iterator.
  jsvObjectIteratorSetValue(&it, n);
  jsvUnLock(n);
  jsvObjectIteratorFree(&it);
  // The removed name is gone from the object but must not be reused while the clone stands on it,
  // so the clone has to be freed as well.
  JsVar *k = jsvObjectIteratorGetKey(&copy);
  EXPECT_EQ(text(k), "b");  // the clone still stands on the removed name
  jsvUnLock(k);
  jsvObjectIteratorFree(&copy);
  EXPECT_EQ(jsvGetChildren(obj), 2);
  EXPECT_EQ(jsvGetIntegerAndUnLock(jsvObjectGetChild(obj, "c", 0)), 3);
  jsvUnLock(obj);

  /* an iterator over something without members is empty */
  JsVar *num = jsvNewFromInteger(1);
  // A plain integer has no children to walk. The iterator is still a valid one that reports no
  // value and is freed like the others.
  jsvObjectIteratorNew(&it, num);
  EXPECT_FALSE(jsvObjectIteratorHasValue(&it));
  jsvObjectIteratorFree(&it);
  jsvUnLock(num);
}

TEST_F(Iter, TypedElementEncodings) {
  // Each row writes one number into element 0 through one type, compares the raw bytes, then reads
  // element 0 through a second type. Writing 200 as UINT8 and reading INT8 gives 200 - 256 = -56.
  // Writing 300 unclamped keeps 300 - 256 = 44, while clamped it stops at 255. UINT32 4294967295
  // does not fit a signed 32-bit integer, so it is read as a float.
  const struct {
    JsVarDataArrayBufferViewType writeType;
    double written;
    JsVarDataArrayBufferViewType readType;
    const char *expected;  // "I:n" integer block, "F:x" float block
    // Lists the whole eight-byte buffer, so a write that spills past its own element shows up as a
    // non-zero byte.
    std::vector<int> bytes;
  } cases[] = {
    {ARRAYBUFFERVIEW_UINT8, 200, ARRAYBUFFERVIEW_INT8, "I:-56", {200, 0, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT8, 300, ARRAYBUFFERVIEW_UINT8, "I:44", {44, 0, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED, 300, ARRAYBUFFERVIEW_UINT8, "I:255", {255, 0, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED, -5, ARRAYBUFFERVIEW_UINT8, "I:0", {0, 0, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED, 1.7, ARRAYBUFFERVIEW_UINT8, "I:1", {1, 0, 0, 0, 0, 0, 0, 0}},
    /* clamping works on the value itself, which must not wrap first */
    {ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED, 3e9, ARRAYBUFFERVIEW_UINT8, "I:255", {255, 0, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT16, 258, ARRAYBUFFERVIEW_UINT16, "I:258", {2, 1, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT16 | ARRAYBUFFERVIEW_BIG_ENDIAN, 258, ARRAYBUFFERVIEW_UINT16 | ARRAYBUFFERVIEW_BIG_ENDIAN,
     "I:258", {1, 2, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_INT16, -2, ARRAYBUFFERVIEW_UINT16, "I:65534", {254, 255, 0, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT24, 0x123456, ARRAYBUFFERVIEW_UINT24, "I:1193046", {0x56, 0x34, 0x12, 0, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT32, -1, ARRAYBUFFERVIEW_UINT32, "F:4294967295", {255, 255, 255, 255, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_UINT32, -1, ARRAYBUFFERVIEW_INT32, "I:-1", {255, 255, 255, 255, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_FLOAT32, 1.5, ARRAYBUFFERVIEW_FLOAT32, "F:1.5", {0, 0, 0xc0, 0x3f, 0, 0, 0, 0}},
    {ARRAYBUFFERVIEW_FLOAT64, -2, ARRAYBUFFERVIEW_FLOAT64, "F:-2", {0, 0, 0, 0, 0, 0, 0, 0xc0}},
    {ARRAYBUFFERVIEW_FLOAT64, 0.1, ARRAYBUFFERVIEW_FLOAT32, "F:-1.5881868392106856e-23", {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}},
  };
  for (auto &c : cases) {
    JsVar *buffer = jsvNewTypedArray(ARRAYBUFFERVIEW_ARRAYBUFFER, 8);
    // The masked part of the type is the element size in bytes. For a UINT16 row it is 2, so the
    // view over eight bytes gets 8 / 2 = 4 elements. Flags such as clamped or big endian must be
    // masked off before the division.
    int size = c.writeType & ARRAYBUFFERVIEW_MASK_SIZE;
    JsVar *writer = viewOver(buffer, c.writeType, 8 / size);
    JsVar *reader = viewOver(buffer, c.readType, 8 / (c.readType & ARRAYBUFFERVIEW_MASK_SIZE));
    JsVar *value = jsvNewFromFloat(c.written);
    jsvArrayBufferSet(writer, 0, value);
    EXPECT_EQ(bytesOf(buffer), c.bytes) << c.written << " as " << c.writeType;
    JsVar *read = jsvArrayBufferGet(reader, 0);
    char got[64];
    // Seventeen significant digits identify a double exactly, so the text comparison is as strict
    // as comparing the values. The prefix also checks which kind of block the read produced.
    if (jsvIsFloat(read)) snprintf(got, sizeof(got), "F:%.17g", jsvGetFloatData(read));
    else snprintf(got, sizeof(got), "I:%d", jsvGetInteger(read));
    EXPECT_STREQ(got, c.expected) << c.written << " as " << c.writeType << " read as " << c.readType;
    jsvUnLock4(read, value, reader, writer);
    jsvUnLock(buffer);
  }
}

// Follows one three-element UINT16 view through several iterators, because reading or writing an
// element also moves the position. The variants that rewind are for staying on the same element.
TEST_F(Iter, ArrayBufferIteratorPositions) {
  JsVar *view = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT16, 3);
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, view, 0);
  for (int i = 0; jsvArrayBufferIteratorHasElement(&it); i++) {
    jsvArrayBufferIteratorSetIntegerValue(&it, 1000 + i);  // moves past the element itself
    jsvArrayBufferIteratorNext(&it);                       // ...so this does not move again
  }
  jsvArrayBufferIteratorFree(&it);

  // Starts at element 1, which holds 1001. The rewinding read leaves the iterator there, so the
  // index is still 1 and the rewinding write replaces that same element with 9.
  jsvArrayBufferIteratorNew(&it, view, 1);
  JsVar *again = jsvArrayBufferIteratorGetValueAndRewind(&it);
  EXPECT_EQ(jsvGetInteger(again), 1001);
  jsvUnLock(again);
  JsVar *index = jsvArrayBufferIteratorGetIndex(&it);
  EXPECT_EQ(jsvGetInteger(index), 1);
  jsvUnLock(index);
  JsVar *nine = jsvNewFromInteger(9);
  jsvArrayBufferIteratorSetValueAndRewind(&it, nine);
  jsvUnLock(nine);
  EXPECT_EQ(jsvArrayBufferIteratorGetIntegerValue(&it), 9);
  // After the read of 9 this step ends on element 2, not beyond it, so the next read gives 1002.
  // One more step then runs off the end.
  jsvArrayBufferIteratorNext(&it);
  EXPECT_EQ(jsvArrayBufferIteratorGetFloatValue(&it), 1002.0);
  jsvArrayBufferIteratorNext(&it);
  EXPECT_FALSE(jsvArrayBufferIteratorHasElement(&it));
  jsvArrayBufferIteratorFree(&it);

  /* starting past the end: nothing to read, writes ignored */
  jsvArrayBufferIteratorNew(&it, view, 3);
  EXPECT_FALSE(jsvArrayBufferIteratorHasElement(&it));
  EXPECT_EQ(jsvArrayBufferIteratorGetValue(&it), nullptr);
  EXPECT_EQ(jsvArrayBufferIteratorGetIntegerValue(&it), 0);
  jsvArrayBufferIteratorSetIntegerValue(&it, 5);
  jsvArrayBufferIteratorFree(&it);
  // At two bytes an element this start lies at byte 2147483648, one more than a signed 32-bit
  // integer can hold. It must still count as past the end and not wrap back into the view.
  jsvArrayBufferIteratorNew(&it, view, 1u << 30);
  EXPECT_FALSE(jsvArrayBufferIteratorHasElement(&it));
  jsvArrayBufferIteratorFree(&it);
  // The low byte comes first: 1000 is 0x3e8 and gives e8 03, the rewritten element gives 09 00,
  // and 1002 is 0x3ea and gives ea 03. The ignored 5 appears nowhere.
  EXPECT_EQ(bytesOf(view), (std::vector<int>{0xe8, 3, 9, 0, 0xea, 3}));

  /* byte writes apply to one-byte types only */
  JsVar *bytes = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, 2);
  jsvArrayBufferIteratorNew(&it, bytes, 1);
  jsvArrayBufferIteratorSetByteValue(&it, 'z');
  jsvArrayBufferIteratorFree(&it);
  jsvArrayBufferIteratorNew(&it, view, 0);
  // The view has two-byte elements, so this write is dropped and the low byte of 1000 stays 0xe8.
  jsvArrayBufferIteratorSetByteValue(&it, 'z');
  jsvArrayBufferIteratorFree(&it);
  EXPECT_EQ(bytesOf(bytes), (std::vector<int>{0, 'z'}));
  EXPECT_EQ(bytesOf(view)[0], 0xe8);
  jsvUnLock2(bytes, view);
}

TEST_F(Iter, GenericIteratorOverStringsAndBuffers) {
  // The length is passed explicitly because the text has a NUL in the middle, where a plain C
  // string would end.
  JsVar *str = jsvNewStringOfLength(3, "a\0c");
  JsvIterator it;
  jsvIteratorNew(&it, str, JSIF_EVERY_ARRAY_ELEMENT);
  std::vector<int> codes;
  for (; jsvIteratorHasElement(&it); jsvIteratorNext(&it)) {
    JsVar *key = jsvIteratorGetKey(&it);
    EXPECT_TRUE(jsvIsName(key));
    // The code is pushed after this check, so the size of codes equals the index of the current
    // character.
    EXPECT_EQ(key->varData.integer, (int)codes.size());
    JsVar *ch = jsvIteratorGetValue(&it);
    EXPECT_EQ(jsvGetStringLength(ch), 1u);  // also for the NUL character
    codes.push_back(jsvIteratorGetIntegerValue(&it));
    jsvUnLock2(key, ch);
  }
  jsvIteratorFree(&it);
  EXPECT_EQ(codes, (std::vector<int>{'a', 0, 'c'}));

  jsvIteratorNew(&it, str, JSIF_EVERY_ARRAY_ELEMENT);
  JsVar *x = jsvNewFromString("xyz"), *n = jsvNewFromInteger(0x142);
  // One string position takes one character: of "xyz" just the x is stored. A number is cut to its
  // low byte, so 0x142 becomes 0x42, the letter B, and "a\0c" ends up as "xBc".
  jsvIteratorSetValue(&it, x);
  jsvIteratorNext(&it);
  jsvIteratorSetValue(&it, n);
  jsvIteratorFree(&it);
  EXPECT_EQ(text(str), std::string("xBc"));
  jsvUnLock3(x, n, str);

  JsVar *view = jsvNewTypedArray(ARRAYBUFFERVIEW_INT16, 2);
  jsvIteratorNew(&it, view, JSIF_DEFINED_ARRAY_ElEMENTS);
  JsVar *m = jsvNewFromInteger(-300);
  jsvIteratorSetValue(&it, m);  // the generic iterator stays on the element
  EXPECT_EQ(jsvIteratorGetIntegerValue(&it), -300);
  EXPECT_EQ(jsvIteratorGetFloatValue(&it), -300.0);
  JsVar *key = jsvIteratorGetKey(&it);
  EXPECT_TRUE(jsvIsName(key));
  JsvIterator copy;
  // The clone keeps its own position. The original moves on to the untouched second element and
  // reads 0, while the clone still reads -300.
  jsvIteratorClone(&copy, &it);
  jsvIteratorNext(&it);
  EXPECT_EQ(jsvIteratorGetIntegerValue(&it), 0);
  EXPECT_EQ(jsvIteratorGetIntegerValue(&copy), -300);
  jsvIteratorFree(&copy);
  jsvIteratorFree(&it);
  jsvUnLock3(key, m, view);

  /* values that cannot be iterated give an empty iterator */
  JsVar *num = jsvNewFromInteger(4);
  // Setting up an iterator on a number is allowed and gives no elements, so callers can loop
  // without checking the type first.
  jsvIteratorNew(&it, num, JSIF_EVERY_ARRAY_ELEMENT);
  EXPECT_FALSE(jsvIteratorHasElement(&it));
  jsvIteratorFree(&it);
  jsvUnLock(num);
}

// The array flattens to 1, then 97 and 98 from "ab", then 3, 4, 3, 4 from the repetition, seven
// items in total.
TEST_F(Iter, CallbackToBytesWithRepetitions) {
  JsVar *rep = jsvNewObject();
  jsvObjectSetChildAndUnLock(rep, "data", intArray({3, 4}));
  jsvObjectSetChildAndUnLock(rep, "count", jsvNewFromInteger(2));
  JsVar *arr = intArray({1});
  jsvArrayPushAndUnLock(arr, jsvNewFromString("ab"));
  jsvArrayPush(arr, rep);
  unsigned char buf[4] = {0};
  // The buffer is shorter than the data on purpose. The result is the full count of 7 although
  // just four bytes are stored, so a caller can compare it with the buffer size to notice
  // truncation.
  EXPECT_EQ(jsvIterateCallbackToBytes(arr, buf, 4), 7u);
  EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{1, 97, 98, 3}));
  EXPECT_EQ(jsvIterateCallbackCount(arr), 7);

  /* a numeric repetition and numbers beyond a byte */
  JsVar *numRep = jsvNewObject();
  // 0x1ff is 511 and does not fit a byte. The callback must receive it whole, since cutting to
  // bytes belongs to the byte-collecting call and not to the walk.
  jsvObjectSetChildAndUnLock(numRep, "data", jsvNewFromInteger(0x1ff));
  jsvObjectSetChildAndUnLock(numRep, "count", jsvNewFromInteger(3));
  std::vector<int> items;
  EXPECT_TRUE(jsvIterateCallback(numRep, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{0x1ff, 0x1ff, 0x1ff}));
  jsvUnLock3(numRep, arr, rep);
}

TEST_F(Iter, CallbackOverBuffersAndViews) {
  JsVar *bytes = jsvNewArrayBufferWithData(4, (unsigned char *)"\x01\xff\x10\x20");
  std::vector<int> items;
  // A plain buffer is walked as unsigned bytes, so 0xff arrives as 255.
  EXPECT_TRUE(jsvIterateCallback(bytes, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{1, 255, 16, 32}));

  // The same four bytes seen as INT16 pair up low byte first: 01 ff is 0xff01, or 65281 - 65536 =
  // -255, and 10 20 is 0x2010.
  JsVar *shorts = viewOver(bytes, ARRAYBUFFERVIEW_INT16, 2);
  items.clear();
  EXPECT_TRUE(jsvIterateCallback(shorts, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{-255, 0x2010}));

  JsVar *offsetView = viewOver(bytes, ARRAYBUFFERVIEW_UINT8, 2);
  // Moves the two-element view to the last two bytes. The walk has to respect both the offset and
  // the length, giving 16 and 32.
  offsetView->varData.arraybuffer.byteOffset = 2;
  items.clear();
  EXPECT_TRUE(jsvIterateCallback(offsetView, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{16, 32}));

  JsVar *floats = jsvNewTypedArray(ARRAYBUFFERVIEW_FLOAT32, 2);
  // Float elements are handed to the integer callback cut towards zero, so -2.75 arrives as -2 and
  // not -3. Element 0 was never written and gives 0.
  JsVar *v = jsvNewFromFloat(-2.75);
  jsvArrayBufferSet(floats, 1, v);
  items.clear();
  EXPECT_TRUE(jsvIterateCallback(floats, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{0, -2}));
  jsvUnLock4(v, floats, offsetView, shorts);
  jsvUnLock(bytes);
}

TEST_F(Iter, CallbackErrors) {
  JsVar *noCount = jsvNewObject();
  jsvObjectSetChildAndUnLock(noCount, "data", jsvNewFromInteger(1));
  EXPECT_EQ(jsvIterateCallbackCount(noCount), 0);
  // rfind with position 0 can match just at the start, so this checks the beginning of the message
  // and leaves the printed value after it open.
  EXPECT_EQ(takeException().rfind("If specifying an object, it must be of the form {data : ..., count : N} - got ", 0), 0u);
  /* that error still lets the rest of an array through */
  JsVar *arr = intArray({5});
  // The array is now 5, the bad object, 6. The walk reports success and skips the object, unlike
  // the hole further down, which stops it.
  jsvArrayPush(arr, noCount);
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(6));
  std::vector<int> items;
  EXPECT_TRUE(jsvIterateCallback(arr, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{5, 6}));
  // Takes the pending error away so that the next check sees its own message.
  takeException();

  JsVar *holed = intArray({1});
  // Raising the length to 2 leaves a hole at index 1, and the push puts 3 at index 2. The walk
  // fails on the hole, so 1 is collected and 3 is never reached.
  jsvSetArrayLength(holed, 2, false);
  jsvArrayPushAndUnLock(holed, jsvNewFromInteger(3));
  items.clear();
  EXPECT_FALSE(jsvIterateCallback(holed, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{1}));
  EXPECT_EQ(takeException(), "Expecting a number or something iterable, got undefined");
  // A null pointer stands for undefined and gives the same message as the hole.
  EXPECT_FALSE(jsvIterateCallback(nullptr, collect, &items));
  EXPECT_EQ(takeException(), "Expecting a number or something iterable, got undefined");
  jsvUnLock3(holed, arr, noCount);
}

// The walk marks values it is inside of with JSV_IS_RECURSING. Meeting a marked value again is a
// cycle and ends the walk, and the marks must be gone afterwards even though it failed.
TEST_F(Iter, ValuesContainingThemselvesEndWithAnError) {
  JsVar *self = intArray({1});
  jsvArrayPush(self, self);
  std::vector<int> items;
  EXPECT_FALSE(jsvIterateCallback(self, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{1}));
  EXPECT_EQ(takeException(), "Can't iterate over a value that contains itself");
  EXPECT_EQ(self->flags & JSV_IS_RECURSING, 0u);

  JsVar *rep = jsvNewObject();
  jsvObjectSetChildAndUnLock(rep, "count", jsvNewFromInteger(2));
  JsVar *wrapper = jsvNewEmptyArray();
  jsvArrayPush(wrapper, rep);
  // Here the cycle runs through a repetition: rep holds wrapper as its data and wrapper holds rep.
  jsvObjectSetChild(rep, "data", wrapper);
  EXPECT_EQ(jsvIterateCallbackCount(rep), 0);
  EXPECT_EQ(takeException(), "Can't iterate over a value that contains itself");
  EXPECT_EQ(rep->flags & JSV_IS_RECURSING, 0u);
  EXPECT_EQ(wrapper->flags & JSV_IS_RECURSING, 0u);

  /* the same array twice side by side is no cycle */
  JsVar *inner = intArray({7});
  JsVar *twice = jsvNewEmptyArray();
  jsvArrayPush(twice, inner);
  jsvArrayPush(twice, inner);
  EXPECT_EQ(jsvIterateCallbackCount(twice), 2);

  // These values keep each other referenced, so unlocking alone would not free them. Emptying the
  // arrays breaks the cycles first.
  jsvRemoveAllChildren(self);
  jsvRemoveAllChildren(wrapper);
  jsvUnLock4(self, rep, wrapper, inner);
  jsvUnLock(twice);
}

TEST_F(Iter, DeepNestingUsesNoNativeStack) {
  JsVar *cur;
  // Returns the outermost array and stores the innermost one, locked, in cur. At 300000 levels a
  // walk that called itself for each level would exhaust the native stack, and so would freeing
  // the arrays that way at the end.
  JsVar *outer = nestedArrays(300000, &cur);
  jsvArrayPushAndUnLock(cur, jsvNewFromInteger(42));
  jsvUnLock(cur);
  std::vector<int> items;
  EXPECT_TRUE(jsvIterateCallback(outer, collect, &items));
  EXPECT_EQ(items, (std::vector<int>{42}));
  jsvUnLock(outer);
}
