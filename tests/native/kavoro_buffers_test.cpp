/*
 * K's buffer routines fed with typed arrays of every element kind: strings
 * made from views (and the backing string handed back unchanged), sums,
 * variance, convolution, the FFT writing into float views, interpolation,
 * and bit re-packing from wide, signed and float elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"
#include "pool_fixture.h"

namespace {

// The helpers carry plain doubles into typed arrays and back, so that a test can state input and
// result as lists of numbers. The tests call the jswrap functions directly, without running any
// script, and must unlock every value they create or get back.
class KavoroBuffers : public ExecutorPoolTest {
 protected:
  // Each number passes through a float variable, and storing it converts it to the element type.
  // Doubles hold all 32-bit integers exactly, so 4000000000 reaches a uint32 element unharmed. The
  // array is returned locked.
  JsVar *typed(JsVarDataArrayBufferViewType type, const std::vector<double> &values) {
    JsVar *arr = jsvNewTypedArray(type, (JsVarInt)values.size());
    for (size_t i = 0; i < values.size(); i++) {
      JsVar *v = jsvNewFromFloat(values[i]);
      jsvArrayBufferSet(arr, i, v);
      jsvUnLock(v);
    }
    return arr;
  }
  std::vector<double> values(JsVar *arr) {
    std::vector<double> out;
    JsvArrayBufferIterator it;
    jsvArrayBufferIteratorNew(&it, arr, 0);
    for (; jsvArrayBufferIteratorHasElement(&it); jsvArrayBufferIteratorNext(&it))
      out.push_back(jsvArrayBufferIteratorGetFloatValue(&it));
    jsvArrayBufferIteratorFree(&it);
    return out;
  }
  /* K.toString with the given values as its arguments. */
  JsVar *toString(std::initializer_list<JsVar *> args) {
    // The argument array is temporary: the callers keep their own locks on the arguments and
    // release them later, along with the result.
    JsVar *arr = jsvNewEmptyArray();
    for (JsVar *a : args) jsvArrayPush(arr, a);
    JsVar *s = jswrap_kavoro_toString(arr);
    jsvUnLock(arr);
    return s;
  }
};

void expectNear(const std::vector<double> &got, const std::vector<double> &want) {
  // A fatal assertion leaves just this helper, not the calling test, but that is enough to keep
  // the loop from reading past the end of got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5) << "element " << i;
}

TEST_F(KavoroBuffers, ToStringHandsBackAWholeByteViewsString) {
  for (JsVarDataArrayBufferViewType type : {ARRAYBUFFERVIEW_UINT8, ARRAYBUFFERVIEW_INT8, ARRAYBUFFERVIEW_ARRAYBUFFER}) {
    JsVar *view = jsvNewTypedArray(type, 200);
    JsVar *backing = jsvGetArrayBufferBackingString(view);
    ASSERT_TRUE(jsvIsFlatString(backing));
    JsVar *s = toString({view});
    // Pointer equality shows that nothing was copied. s and backing are then one variable locked
    // twice, which is why both are unlocked.
    EXPECT_EQ(s, backing) << "type " << type;
    jsvUnLock3(s, backing, view);
  }
}

TEST_F(KavoroBuffers, ToStringHandsBackAFlatStringAndCopiesOthers) {
  JsVar *flat = jsvNewFlatStringOfLength(100);
  JsVar *same = toString({flat});
  EXPECT_EQ(same, flat);
  JsVar *chained = jsvNewFromString("short");
  JsVar *copy = toString({chained});
  EXPECT_NE(copy, chained);
  EXPECT_EQ(text(copy), "short");
  jsvUnLock2(same, flat);
  jsvUnLock2(copy, chained);
}

TEST_F(KavoroBuffers, ToStringCopiesWideAndPartialViews) {
  // Each element gives one character from its low byte: 0x141 becomes 0x41, A, and 0x42 is B. In
  // the float view below, 67.9 is cut to 67, C, and not rounded up to D.
  JsVar *wide = typed(ARRAYBUFFERVIEW_UINT16, {0x141, 0x42});
  JsVar *s = toString({wide});
  EXPECT_EQ(text(s), "AB");
  JsVar *floats = typed(ARRAYBUFFERVIEW_FLOAT32, {67.9, 68});
  JsVar *joined = toString({wide, floats});
  EXPECT_EQ(text(joined), "ABCD");
  // The view itself serves as the argument list here, without an array around it, and its elements
  // become the bytes.
  JsVar *bytes = jswrap_kavoro_toUint8Array(floats);
  EXPECT_EQ(values(bytes), (std::vector<double>{67, 68}));
  JsVar *backing = jsvNewFlatStringOfLength(100);
  // A view of 10 bytes over a string of 100. Handing back the backing string would give 100
  // characters, so this case has to copy.
  JsVar *part = jsvNewArrayBufferFromString(backing, 10);
  JsVar *partText = toString({part});
  EXPECT_NE(partText, backing);
  EXPECT_EQ(jsvGetStringLength(partText), 10u);
  jsvUnLock3(partText, part, backing);
  jsvUnLock3(s, joined, bytes);
  jsvUnLock2(wide, floats);
}

TEST_F(KavoroBuffers, SumsOverEveryElementKind) {
  struct Case {
    JsVarDataArrayBufferViewType type;
    std::vector<double> in;
    // The values sit where a wrong element type would show: -128 and -1 need a signed read, and
    // 4000000000 is above the largest signed 32-bit integer.
    double sum;
  } cases[] = {
      {ARRAYBUFFERVIEW_INT16, {-5, 10, 300}, 305},
      {ARRAYBUFFERVIEW_INT8, {-128, 127, -1}, -2},
      {ARRAYBUFFERVIEW_UINT32, {4000000000.0, 1}, 4000000001.0},
      {ARRAYBUFFERVIEW_FLOAT32, {0.5, 0.25}, 0.75},
      {ARRAYBUFFERVIEW_FLOAT64, {1e10, -0.5}, 1e10 - 0.5},
  };
  for (const Case &c : cases) {
    JsVar *arr = typed(c.type, c.in);
    EXPECT_DOUBLE_EQ(jswrap_kavoro_sum(arr), c.sum) << "type " << c.type;
    // The expected variance is the plain sum of squared distances, not divided by the count. For
    // 0.5 and 0.25 the mean is 0.375 and the result 0.015625 twice, 0.03125.
    double mean = c.sum / (double)c.in.size(), variance = 0;
    for (double x : c.in) variance += (x - mean) * (x - mean);
    EXPECT_NEAR(jswrap_kavoro_variance(arr, mean), variance, variance * 1e-12) << "type " << c.type;
    jsvUnLock(arr);
  }
}

TEST_F(KavoroBuffers, ConvolveAcrossKinds) {
  JsVar *a = typed(ARRAYBUFFERVIEW_INT8, {-1, 2, 3});
  JsVar *b = typed(ARRAYBUFFERVIEW_FLOAT32, {0.5, 2});
  // The offset shifts the start in b, and b wraps round when it is shorter: with offset 1 its
  // indexes run 1, 0, 1, which gives -2 + 1 + 6 = 5.
  EXPECT_DOUBLE_EQ(jswrap_kavoro_convolve(a, b, 1), -1 * 2 + 2 * 0.5 + 3 * 2);
  JsVar *empty = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, 0);
  // With no elements there is nothing to wrap round to, so an empty operand must give 0 before any
  // remainder by its length is taken.
  EXPECT_EQ(jswrap_kavoro_convolve(a, empty, 7), 0);
  jsvUnLock3(a, b, empty);
}

TEST_F(KavoroBuffers, FFTWritesIntoFloatViews) {
  JsVar *re = typed(ARRAYBUFFERVIEW_FLOAT32, {1, 2, 3, 4});
  JsVar *im = typed(ARRAYBUFFERVIEW_FLOAT64, {0, 0, 0, 0});
  jswrap_kavoro_FFT(re, im, false);
  // The forward transform divides by the length: the first bin is (1 + 2 + 3 + 4) / 4 = 2.5. The
  // inverse below doesn't divide, so the pair restores the input.
  expectNear(values(re), {2.5, -0.5, -0.5, -0.5});
  expectNear(values(im), {0, 0.5, 0, -0.5});
  jswrap_kavoro_FFT(re, im, true);
  expectNear(values(re), {1, 2, 3, 4});
  expectNear(values(im), {0, 0, 0, 0});
  // Three samples are padded with a zero to length 4, so the first bin is 9 / 4 = 2.25, stored as
  // 2. The other bins are below 1 and are stored as 0.
  JsVar *ints = typed(ARRAYBUFFERVIEW_INT16, {3, 3, 3});
  jswrap_kavoro_FFT(ints, nullptr, false);
  EXPECT_EQ(values(ints), (std::vector<double>{2, 0, 0}));
  jsvUnLock3(re, im, ints);
}

TEST_F(KavoroBuffers, LargeFFTNeedsNoNativeStack) {
  JsVar *signal = jsvNewTypedArray(ARRAYBUFFERVIEW_FLOAT32, 8192);
  JsVar *one = jsvNewFromInteger(1);
  // A single 1 at the first sample spreads evenly over all bins, so after scaling each is 1 /
  // 8192. The first and last bins are checked to show that the whole length was written.
  jsvArrayBufferSet(signal, 0, one);
  jsvUnLock(one);
  jswrap_kavoro_FFT(signal, nullptr, false);
  EXPECT_FALSE(jspHasError()) << takeException();
  std::vector<double> got = values(signal);
  EXPECT_NEAR(got[0], 1.0 / 8192, 1e-9);
  EXPECT_NEAR(got[8191], 1.0 / 8192, 1e-9);
  jsvUnLock(signal);
}

TEST_F(KavoroBuffers, InterpolateReadsInsideTheView) {
  JsVar *f = typed(ARRAYBUFFERVIEW_FLOAT32, {0, 1.5, -3});
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate(f, 0.5), 0.75);
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate(f, 1.5), -0.75);
  // Positions past either end are clamped to the last or first element. The clamp has to come
  // before any conversion to an integer index, as 1e300 and infinity don't fit one.
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate(f, 1e300), -3);
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate(f, -INFINITY), 0);
  JsVar *grid = typed(ARRAYBUFFERVIEW_INT16, {-10, 10, 30, 50});
  // With width 2 the rows are -10, 10 and 30, 50. The centre is the mean of all four, 20; x = 1 in
  // the next check takes the right column, halfway between 10 and 50.
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate2d(grid, 2, 0.5, 0.5), 20);
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate2d(grid, 2, 1, 0.5), 10 * 0.5 + 50 * 0.5 + 0);
  EXPECT_DOUBLE_EQ(jswrap_kavoro_interpolate2d(grid, -2000000000, 0, 1), 0);
  jsvUnLock2(f, grid);
}

TEST_F(KavoroBuffers, MapInPlaceFromWideSignedAndFloatElements) {
  struct Case {
    const char *name;
    JsVarDataArrayBufferViewType from;
    std::vector<double> in;
    JsVarDataArrayBufferViewType to;
    size_t outLength;
    JsVarInt bits;
    std::vector<double> out;
  } cases[] = {
      {"uint16 to nibbles", ARRAYBUFFERVIEW_UINT16, {0x1234}, ARRAYBUFFERVIEW_UINT8, 4, 4, {1, 2, 3, 4}},
      {"uint16 lsb first", ARRAYBUFFERVIEW_UINT16, {0x1234}, ARRAYBUFFERVIEW_UINT8, 2, -8, {0x34, 0x12}},
      {"int8 keeps its own width", ARRAYBUFFERVIEW_INT8, {-1, 1}, ARRAYBUFFERVIEW_UINT16, 1, 16, {0xFF01}},
      {"uint32 whole", ARRAYBUFFERVIEW_UINT32, {4000000000.0}, ARRAYBUFFERVIEW_FLOAT64, 1, 0, {4000000000.0}},
      {"float64 elements are 64 bits", ARRAYBUFFERVIEW_FLOAT64, {5, 6}, ARRAYBUFFERVIEW_INT32, 2, 0, {5, 6}},
      {"uint32 into bytes", ARRAYBUFFERVIEW_UINT32, {0x01020304}, ARRAYBUFFERVIEW_UINT8, 4, 8, {1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    JsVar *from = typed(c.from, c.in);
    JsVar *to = jsvNewTypedArray(c.to, (JsVarInt)c.outLength);
    jswrap_kavoro_mapInPlace(from, to, nullptr, c.bits);
    EXPECT_EQ(values(to), c.out) << c.name;
    jsvUnLock2(from, to);
  }
}

TEST_F(KavoroBuffers, BufferResultsOver65535BytesAreRefused) {
  JsVar *longText = jsvNewFromEmptyString();
  // 4096 pieces of 16 characters make 65536, one more than the largest length allowed.
  for (int i = 0; i < 65536 / 16; i++) jsvAppendString(longText, "0123456789abcdef");
  EXPECT_EQ(jswrap_kavoro_toArrayBuffer(longText), nullptr);
  EXPECT_EQ(takeException(), "Invalid length for ArrayBuffer\n");
  JsVar *args = jsvNewEmptyArray();
  jsvArrayPush(args, longText);
  // The same text is refused again when it comes as an element of an argument list, where the
  // length is known only by adding up the parts.
  EXPECT_EQ(jswrap_kavoro_toUint8Array(args), nullptr);
  EXPECT_EQ(takeException(), "Invalid length for ArrayBuffer\n");
  JsVar *s = jswrap_kavoro_toString(args);
  EXPECT_EQ(jsvGetStringLength(s), 65536u) << "strings have no 16-bit limit";
  jsvUnLock3(s, args, longText);
}

}  // namespace
