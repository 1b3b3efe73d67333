/*
 * Unit tests of string values: chained, flat and native strings, the string
 * iterator, builders, readers, comparisons and the line/column helpers.
 * Every test ends with no block in use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsvar.h"
#include "pool_fixture.h"

namespace {

// Passes the size along so embedded NULs survive. Longer strings made this way come out flat, from
// 37 characters on in the table below, if adjacent blocks can be found.
JsVar *str(const std::string &s) { return jsvNewStringOfLength((unsigned int)s.size(), s.data()); }
// Grows an empty string by appending, which gives a chained string whatever the length. Tests use
// it when they need extension blocks.
JsVar *chain(const std::string &s) {
  JsVar *v = jsvNewFromEmptyString();
  jsvAppendStringBuf(v, s.data(), s.size());
  return v;
}

// The letter depends on the position, so reading from the wrong place shows up unless it is off by
// a multiple of 26. A shorter result is a prefix of a longer one.
std::string repeat(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += (char)('a' + i % 26);
  return s;
}

class StringTest : public BarePoolTest {};

TEST_F(StringTest, BlocksUsedByLength) {
  // A chained string holds 16 characters in its first block and 20 in each further one: 36 fit in
  // two blocks and 37 need three. A flat string is one header block plus data blocks of 28 bytes,
  // so 1000 characters take 1 + 36 = 37 blocks.
  struct {
    size_t length;
    bool ofLength; /* made by jsvNewStringOfLength rather than from text */
    size_t blocks;
    bool flat;
  } cases[] = {
      {0, false, 1, false},  {1, false, 1, false},  {16, false, 1, false}, {17, false, 2, false},
      {36, false, 2, false}, {37, false, 3, false}, {56, false, 3, false}, {57, false, 4, false},
      {0, true, 1, false},   {36, true, 2, false},  {37, true, 3, true},   {56, true, 3, true},
      {57, true, 4, true},   {1000, true, 37, true},
  };
  for (auto &c : cases) {
    std::string s = repeat(c.length);
    JsVar *v = c.ofLength ? str(s) : jsvNewFromString(s.c_str());
    ASSERT_TRUE(v);
    // The count is exact because the previous string was released at the end of its round, leaving
    // the new one as the sole user of the pool.
    EXPECT_EQ(jsvGetMemoryUsage(), c.blocks) << c.length;
    EXPECT_EQ(jsvIsFlatString(v), c.flat) << c.length;
    EXPECT_EQ(jsvGetStringLength(v), c.length);
    EXPECT_EQ(text(v), s);
    jsvUnLock(v);
  }
}

TEST_F(StringTest, EmptyFlatStringIsOnlyItsHeader) {
  // With no characters there are no data blocks behind the header, yet the value must still count
  // as a flat and empty string.
  JsVar *v = jsvNewFlatStringOfLength(0);
  ASSERT_TRUE(jsvIsFlatString(v));
  EXPECT_EQ(jsvGetMemoryUsage(), 1u);
  EXPECT_EQ(jsvGetStringLength(v), 0u);
  EXPECT_TRUE(jsvIsEmptyString(v));
  jsvUnLock(v);
}

TEST_F(StringTest, FlatStringDataIsZeroedAndContiguous) {
  JsVar *v = jsvNewFlatStringOfLength(200);
  char *p = jsvGetFlatStringPointer(v);
  // The data starts in the block right after the header. That fixed distance is what lets the
  // header be found again from the data pointer alone.
  EXPECT_EQ(p, (char *)(v + 1));
  EXPECT_EQ(jsvGetFlatStringFromPointer(p), v);
  for (int i = 0; i < 200; i++) ASSERT_EQ(p[i], 0);
  size_t len = 0;
  EXPECT_EQ(jsvGetDataPointer(v, &len), p);
  EXPECT_EQ(len, 200u);
  JsVar *c = chain("chained");
  // A chained string is spread over separate blocks, so there is no single pointer to its data and
  // callers must handle null.
  EXPECT_EQ(jsvGetDataPointer(c, &len), nullptr);
  jsvUnLock2(v, c);
}

TEST_F(StringTest, FlatStringFallsBackToChainWhenFragmented) {
  jsvSetMaxVarsUsed(40);
  // Takes integers until the limit of 40 blocks refuses one. Freeing every second one then leaves
  // free blocks that have no free neighbour among them, which is what a flat string needs.
  std::vector<JsVar *> held;
  while (JsVar *v = jsvNewFromInteger(0)) held.push_back(v);
  for (size_t i = 0; i < held.size(); i += 2) jsvUnLock(held[i]);
  EXPECT_EQ(jsvNewFlatStringOfLength(60), nullptr) << "no three adjacent free blocks";
  // The general constructor must not fail along with the flat one. Sixty characters as a chain
  // need 16 + 20 + 20 + 4, four blocks that may lie anywhere.
  JsVar *s = str(repeat(60));
  ASSERT_TRUE(s);
  EXPECT_FALSE(jsvIsFlatString(s));
  EXPECT_EQ(text(s), repeat(60));
  jsvUnLock(s);
  for (size_t i = 1; i < held.size(); i += 2) jsvUnLock(held[i]);
}

TEST_F(StringTest, AppendingFillsThenExtends) {
  JsVar *v = jsvNewFromEmptyString();
  jsvAppendCharacter(v, 'x');
  EXPECT_EQ(text(v), "x");
  // The type itself encodes how many characters the block holds, so one character makes it
  // JSV_STRING_0 + 1.
  EXPECT_EQ(jsvGetType(v), (unsigned)JSV_STRING_0 + 1);
  // Fifteen more characters fill the first block to exactly 16. No extension may be added until a
  // 17th character needs it.
  jsvAppendString(v, "123456789012345");
  EXPECT_EQ(jsvGetLastChild(v), 0u);
  jsvAppendCharacter(v, '!');
  JsVarRef ext = jsvGetLastChild(v);
  ASSERT_NE(ext, 0u);
  // The extension counts its characters in its type in the same way and starts with the one that
  // did not fit. It has room for 20.
  EXPECT_EQ(jsvGetType(_jsvGetAddressOf(ext)), (unsigned)JSV_STRING_EXT_0 + 1);
  EXPECT_EQ(jsvGetMaxCharactersInVar(_jsvGetAddressOf(ext)), 20u);
  std::string expect = "x123456789012345!";
  // Three does not divide 20, so over the hundred appends the pieces get split across block
  // borders at different places.
  for (int i = 0; i < 100; i++) {
    jsvAppendString(v, "abc");
    expect += "abc";
  }
  EXPECT_EQ(text(v), expect);
  EXPECT_EQ(jsvGetStringLength(v), expect.size());
  jsvUnLock(v);
}

TEST_F(StringTest, AppendVariantsAndSelfAppend) {
  JsVar *v = jsvNewFromString("start");
  JsVar *other = jsvNewFromString("0123456789abcdefghijklmnopqrstuvwxyz");
  // The two numbers are the start and the greatest count. A start of 34 in a 36-character string
  // leaves just "yz" however many are asked for, and a start of 36 adds nothing.
  jsvAppendStringVar(v, other, 10, 5);
  EXPECT_EQ(text(v), "startabcde");
  jsvAppendStringVar(v, other, 34, 100);
  EXPECT_EQ(text(v), "startabcdeyz");
  jsvAppendStringVar(v, other, 36, 100);
  jsvAppendStringBuf(v, "\0\x01", 2);
  // 5 for "start", 5 for "abcde", 2 for "yz" and 2 raw bytes make 14. The NUL among them counts as
  // a character.
  EXPECT_EQ(jsvGetStringLength(v), 14u);
  // At 21 characters the string already has an extension. Appending it to itself must stop at the
  // old end, or the copy would keep reading what it has just written.
  JsVar *self = jsvNewFromString("0123456789abcdefghij-");
  jsvAppendStringVarComplete(self, self);
  EXPECT_EQ(text(self), "0123456789abcdefghij-0123456789abcdefghij-");
  JsVar *sub = jsvNewFromStringVar(other, 30, 3);
  EXPECT_EQ(text(sub), "uvw");
  JsVar *printed = jsvVarPrintf("%d-%s", 42, "x");
  jsvAppendPrintf(printed, "/%d", 7);
  EXPECT_EQ(text(printed), "42-x/7");
  jsvUnLock4(v, other, self, sub);
  jsvUnLock(printed);
}

TEST_F(StringTest, AppendingToFlatOrNativeStringsChangesNothing) {
  // Fifty characters are enough to make this string flat. Neither a flat string nor a native one
  // can grow, so the append leaves the text as it was.
  JsVar *flat = str(repeat(50));
  jsvAppendString(flat, "more");
  EXPECT_EQ(text(flat), repeat(50));
  JsVar *native = jsvNewNativeString((char *)"fixed", 5);
  jsvAppendString(native, "more");
  EXPECT_EQ(text(native), "fixed");
  jsvUnLock2(flat, native);
}

TEST_F(StringTest, IteratorStartsAnywhere) {
  std::string s = repeat(80);
  for (bool flat : {false, true}) {
    JsVar *v = flat ? str(s) : chain(s);
    // The starts lie on both sides of the chain's block borders at 16 and 36, plus the first and
    // the last character. The flat string must give the same results.
    for (size_t start : {0u, 1u, 15u, 16u, 17u, 35u, 36u, 79u}) {
      JsvStringIterator it;
      jsvStringIteratorNew(&it, v, start);
      EXPECT_EQ(jsvStringIteratorGetIndex(&it), start);
      EXPECT_EQ(jsvStringIteratorGetChar(&it), s[start]) << start << (flat ? " flat" : "");
      jsvStringIteratorFree(&it);
    }
    // 80 is the first position past the end. The iterator keeps the index it was given even there,
    // reads 0 or -1, and ignores the write of 'Z', as the text check after the loop confirms.
    for (size_t start : {80u, 81u, 500u}) {
      JsvStringIterator it;
      jsvStringIteratorNew(&it, v, start);
      EXPECT_FALSE(jsvStringIteratorHasChar(&it));
      EXPECT_EQ(jsvStringIteratorGetIndex(&it), start);
      EXPECT_EQ(jsvStringIteratorGetChar(&it), 0);
      EXPECT_EQ(jsvStringIteratorGetCharOrMinusOne(&it), -1);
      jsvStringIteratorSetChar(&it, 'Z');
      jsvStringIteratorFree(&it);
    }
    EXPECT_EQ(text(v), s);
    jsvUnLock(v);
  }
}

TEST_F(StringTest, IteratorReadsBytesAsUnsigned) {
  // Read as signed characters these bytes would be -56 and -1, and the second could not be told
  // from the end of the string. They must come out as 200 and 255.
  JsVar *v = jsvNewFromString("\xC8\xFF");
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  EXPECT_EQ(jsvStringIteratorGetCharOrMinusOne(&it), 200);
  jsvStringIteratorNext(&it);
  EXPECT_EQ(jsvStringIteratorGetCharOrMinusOne(&it), 255);
  JsvStringIterator copy;
  // The clone is taken on the last character. Moving the original past the end must not move the
  // clone.
  jsvStringIteratorClone(&copy, &it);
  jsvStringIteratorNext(&it);
  EXPECT_EQ(jsvStringIteratorGetCharOrMinusOne(&it), -1);
  EXPECT_EQ(jsvStringIteratorGetCharOrMinusOne(&copy), 255);
  jsvStringIteratorFree(&it);
  jsvStringIteratorFree(&copy);
  jsvUnLock(v);
}

TEST_F(StringTest, IteratorWritesInPlace) {
  JsVar *v = chain(repeat(40));
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  while (jsvStringIteratorHasChar(&it)) jsvStringIteratorSetCharAndNext(&it, 'q');
  jsvStringIteratorFree(&it);
  EXPECT_EQ(text(v), std::string(40, 'q'));
  jsvSetCharInString(v, 3, 'A', false);
  // With the last argument true the bits are added to the character instead of replacing it. 'q'
  // is 0x71 and already contains 0x20, so it stays 'q'.
  jsvSetCharInString(v, 4, 0x20, true);
  // Index 40 is one past the end. The write is ignored and does not lengthen the string.
  jsvSetCharInString(v, 40, 'X', false);
  EXPECT_EQ(jsvGetCharInString(v, 3), 'A');
  EXPECT_EQ(jsvGetCharInString(v, 4), 'q');
  EXPECT_EQ(jsvGetCharInString(v, 99), 0);
  // Overwrites the first five characters and keeps the length at 40, so the sixth is still 'q'.
  // The 'A' at index 3 is overwritten too, which is why the search below no longer finds it.
  jsvSetString(v, "hello", 5);
  EXPECT_EQ(text(v).substr(0, 6), "helloq");
  EXPECT_EQ(jsvGetStringLength(v), 40u);
  EXPECT_EQ(jsvGetStringIndexOf(v, 'A'), -1);
  EXPECT_EQ(jsvGetStringIndexOf(v, 'l'), 2);
  jsvUnLock(v);
}

TEST_F(StringTest, GetStringChars) {
  JsVar *v = jsvNewFromString("abcdefghijklmnopqrstuvwxyz");
  // A terminating NUL is written just when the read gets to the end of the string. Reading 6 from
  // 20 ends exactly there and is terminated, reading 4 from 14 is not. The buffer therefore needs
  // one byte more than the requested length.
  struct {
    size_t start, len, result;
    const char *expect;
    bool terminated;
  } cases[] = {
      {0, 5, 5, "abcde", false}, {20, 6, 6, "uvwxyz", true}, {20, 10, 6, "uvwxyz", true},
      {26, 3, 0, "", true},      {0, 0, 0, "", false},       {14, 4, 4, "opqr", false},
  };
  for (auto &c : cases) {
    char buf[32];
    // The filler shows whether the byte behind the result was written: it stays '#' when no
    // terminator was due.
    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(jsvGetStringChars(v, c.start, buf, c.len), c.result) << c.start << "/" << c.len;
    EXPECT_EQ(std::string(buf, c.result), c.expect);
    EXPECT_EQ(buf[c.result], c.terminated ? 0 : '#') << c.start << "/" << c.len;
  }
  jsvUnLock(v);
}

/* Strings and names held in one block are read in place; the results must be
 * those of the chained path for every start, length and storage kind. */
TEST_F(StringTest, OneBlockReadsMatchChainedOnes) {
  // The lengths run from empty to one full block of 16 characters and one past it, so 17 takes the
  // chained path.
  const char *texts[] = {"", "a", "abc", "abcd", "abcde", "abcdefghijklmnop", "abcdefghijklmnopq"};
  for (const char *t : texts) {
    std::string s = t;
    JsVar *plain = jsvNewFromString(t);
    // The conversion takes over the string's lock and the result stands in its place, so just name
    // is unlocked later.
    JsVar *name = jsvMakeIntoVariableName(jsvNewFromString(t), 0);
    // These texts are too short for the general constructor to make them flat, so the flat form is
    // allocated directly and filled by copying.
    JsVar *flat = jsvNewFlatStringOfLength((unsigned int)s.size());
    memcpy(jsvGetFlatStringPointer(flat), s.data(), s.size());
    JsVar *forms[] = {plain, name, flat};
    for (JsVar *v : forms) {
      ASSERT_EQ(jsvGetStringLength(v), s.size()) << t;
      for (size_t start = 0; start <= s.size() + 1; start++) {
        for (size_t len = 0; len <= s.size() + 1; len++) {
          char buf[40];
          memset(buf, '#', sizeof(buf));
          // std::string::substr throws when the start lies beyond the end, and the loop goes one
          // past it, so that case is set to empty by hand.
          std::string want = start < s.size() ? s.substr(start, len) : "";
          // A terminator is due when fewer characters came back than asked for, or when the read
          // stops exactly at the end. For "abc", two characters from 1 fill the request and are
          // still terminated, because 1 + 2 is the length.
          bool terminated = want.size() < len || start + len >= s.size();
          ASSERT_EQ(jsvGetStringChars(v, start, buf, len), want.size()) << t << " " << start << "/" << len;
          EXPECT_EQ(std::string(buf, want.size()), want);
          EXPECT_EQ(buf[want.size()], terminated ? 0 : '#') << t << " " << start << "/" << len;
          JsVar *copy = jsvNewFromStringVar(v, start, len);
          ASSERT_TRUE(copy);
          EXPECT_EQ(text(copy), want) << t << " " << start << "/" << len;
          jsvUnLock(copy);
        }
      }
      // Compares each storage form with each of the three, itself included, since equality must
      // depend on the characters and not on how they are kept.
      for (JsVar *w : forms) EXPECT_TRUE(jsvIsStringCharsEqual(v, w)) << t;
      for (size_t start = 0; start <= s.size() + 1; start++) {
        std::string rest = start < s.size() ? s.substr(start) : "";
        // Tries the prefixes of the rest, the empty one first. With "abc" from 1, "b" matches as a
        // prefix but not as the whole, and "bc" matches both ways.
        for (size_t cut = 0; cut <= rest.size(); cut++) {
          std::string prefix = rest.substr(0, cut);
          EXPECT_TRUE(jsvIsStringEqualOrStartsWithOffset(v, prefix.c_str(), true, start, false)) << t << " " << start;
          EXPECT_EQ(jsvIsStringEqualOrStartsWithOffset(v, prefix.c_str(), false, start, false), cut == rest.size())
              << t << " " << start << " " << prefix;
        }
        // One text is a character too long, the other differs in its first character. Both must
        // fail even in prefix mode.
        std::string longer = rest + "x", other = rest.empty() ? "x" : "#" + rest.substr(1);
        EXPECT_FALSE(jsvIsStringEqualOrStartsWithOffset(v, longer.c_str(), true, start, false)) << t << " " << start;
        EXPECT_FALSE(jsvIsStringEqualOrStartsWithOffset(v, other.c_str(), true, start, false)) << t << " " << start;
      }
      EXPECT_TRUE(jsvIsStringEqual(v, t));
    }
    // The texts are mostly prefixes of one another, so comparing "abc" with "abcd" in both orders
    // catches a comparison that stops at the shorter end.
    for (const char *o : texts) {
      if (!strcmp(o, t)) continue;
      JsVar *other = jsvNewFromString(o);
      JsVar *otherName = jsvMakeIntoVariableName(jsvNewFromString(o), 0);
      for (JsVar *v : forms) {
        EXPECT_FALSE(jsvIsStringCharsEqual(v, other)) << t << " / " << o;
        EXPECT_FALSE(jsvIsStringCharsEqual(otherName, v)) << o << " / " << t;
      }
      jsvUnLock2(other, otherName);
    }
    jsvUnLock3(plain, name, flat);
  }
  // With equal lengths the characters themselves must decide, and here the difference sits in the
  // last one.
  JsVar *ab = jsvNewFromString("ab"), *ac = jsvNewFromString("ac");
  EXPECT_FALSE(jsvIsStringCharsEqual(ab, ac)) << "same length, last byte differs";
  jsvUnLock2(ab, ac);
}

// Collects the rest of the string from a given position through the iterator. A start at or past
// the end gives an empty result.
std::string readAll(JsVar *v, size_t from) {
  std::string r;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, from);
  while (jsvStringIteratorHasChar(&it)) {
    r += jsvStringIteratorGetChar(&it);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return r;
}

/* Reads, lengths and appends of long strings walk on from where the last ones
 * got to; that must never outlive the string it was taken from. */
TEST_F(StringTest, LongStringReadsNeverUseAnotherStringsChain) {
  std::string a = repeat(95), b = std::string(41, 'Q') + "xyz";
  JsVar *va = chain(a);
  // These reads reach far into the chain, so a position remembered for this string lies deep in
  // blocks that are about to be freed.
  EXPECT_EQ(readAll(va, 80), a.substr(80));
  EXPECT_EQ(jsvGetStringLength(va), a.size());
  EXPECT_EQ(jsvGetCharInString(va, 77), a[77]);
  jsvUnLock(va); /* freed: its first block heads the free list */
  JsVar *vb = chain(b);
  EXPECT_EQ(jsvGetStringLength(vb), b.size());
  EXPECT_EQ(readAll(vb, 40), b.substr(40));
  // Index 80 existed in the first string, but this one has 44 characters. Anything other than an
  // empty result would come from the old string's chain.
  EXPECT_EQ(readAll(vb, 80), "");
  EXPECT_EQ(jsvGetCharInString(vb, 43), 'z');
  EXPECT_EQ(jsvGetCharInString(vb, 77), 0);
  jsvUnLock(vb);
  EXPECT_EQ(jsvGetMemoryUsage(), 0u);
}

TEST_F(StringTest, LongStringReadsForgottenByTheCollector) {
  std::string a = repeat(90);
  JsVar *va = chain(a);
  EXPECT_EQ(jsvGetStringLength(va), a.size());
  EXPECT_EQ(jsvGetCharInString(va, 70), a[70]);
  // Kept to compare addresses later. The string behind it is gone by then, so the pointer must not
  // be read through.
  const JsVar *head = va;
  jsvRef(va); /* a stray reference: only the collector frees it */
  jsvUnLock(va);
  EXPECT_GT(jsvGarbageCollect(), 0);
  std::vector<JsVar *> made;
  bool reused = false;
  // Makes strings until one begins in the collected string's first block. The ones made before
  // stay locked, so the next attempt has to take other blocks.
  for (size_t i = 0; i < 64 && !reused; i++) {
    std::string b(30 + i, (char)('A' + i % 26));
    JsVar *vb = chain(b);
    made.push_back(vb);
    if (vb != head) continue;
    reused = true;
    EXPECT_EQ(jsvGetStringLength(vb), b.size());
    EXPECT_EQ(jsvGetCharInString(vb, b.size() - 1), b.back());
    // The collected string had a character at 70, while the new one must end before it for the
    // expected 0. Lengths start at 30 and grow by one each round, so this holds up to i = 40.
    EXPECT_EQ(jsvGetCharInString(vb, 70), 0);
    EXPECT_EQ(readAll(vb, 25), b.substr(25));
  }
  EXPECT_TRUE(reused) << "a new string should start in the collected string's first block";
  for (JsVar *v : made) jsvUnLock(v);
  EXPECT_EQ(jsvGetMemoryUsage(), 0u);
}

TEST_F(StringTest, LongStringReadsForgottenWhenThePoolIsBuiltAgain) {
  std::string a = repeat(90);
  JsVar *va = chain(a);
  EXPECT_EQ(jsvGetStringLength(va), a.size());
  EXPECT_EQ(jsvGetCharInString(va, 70), a[70]);
  // The string is not unlocked here, because the pool it lives in is torn down on the next line.
  const JsVar *head = va;
  jsvKill(); /* as reset and load do: the old pool and every string in it go */
  jsvInit(0);
  std::vector<JsVar *> made;
  bool reused = false;
  for (size_t i = 0; i < 64 && !reused; i++) {
    std::string b(30 + i, (char)('a' + i % 26));
    JsVar *vb = chain(b);
    made.push_back(vb);
    if (vb != head) continue;
    reused = true;
    EXPECT_EQ(jsvGetStringLength(vb), b.size());
    EXPECT_EQ(jsvGetCharInString(vb, 70), 0);
    EXPECT_EQ(readAll(vb, 25), b.substr(25));
  }
  for (JsVar *v : made) jsvUnLock(v);
  // Without a string at the old address there is nothing to check, and where the new pool lands is
  // not under the test's control, so the case is skipped and not failed.
  if (!reused) GTEST_SKIP() << "the new pool was mapped elsewhere";
}

TEST_F(StringTest, LongStringReadsFollowAppends) {
  JsVar *v = chain(repeat(40));
  std::string want = repeat(40);
  for (int round = 0; round < 30; round++) {
    // Reads the length, the last character and the second half before each append, so a remembered
    // end or position is in place when the string grows. The pieces are 7 to 29 characters long
    // and end at changing places within a block.
    ASSERT_EQ(jsvGetStringLength(v), want.size()) << round;
    ASSERT_EQ(jsvGetCharInString(v, want.size() - 1), want.back()) << round;
    ASSERT_EQ(readAll(v, want.size() / 2), want.substr(want.size() / 2)) << round;
    std::string more = repeat(7 + round % 23);
    jsvAppendStringBuf(v, more.data(), more.size());
    want += more;
  }
  for (size_t i = 0; i < want.size(); i += 7) ASSERT_EQ(jsvGetCharInString(v, i), want[i]) << i;
  // Walks backwards, where a remembered position lies behind the wanted index and cannot simply be
  // continued. The test-then-decrement form lets the unsigned index reach 0 without wrapping.
  for (size_t i = want.size(); i-- > 0;) ASSERT_EQ(jsvGetCharInString(v, i), want[i]) << i;
  EXPECT_EQ(text(v), want);
  jsvUnLock(v);
}

TEST_F(StringTest, LongStringReadsAlternateBetweenStrings) {
  std::string a = repeat(77), b = std::string(63, '#') + "end";
  JsVar *va = chain(a), *vb = chain(b);
  // The limit is the length of b, 63 + 3 = 66, so the index is valid in both strings. Switching on
  // each read means a position kept for one string must not serve the other.
  for (size_t i = 0; i < 66; i++) {
    ASSERT_EQ(jsvGetCharInString(va, i), a[i]) << i;
    ASSERT_EQ(jsvGetCharInString(vb, i), b[i]) << i;
    ASSERT_EQ(jsvGetStringLength(i % 2 ? va : vb), i % 2 ? a.size() : b.size());
  }
  jsvUnLock2(va, vb);
}

TEST_F(StringTest, LongStringTurnedIntoNameReadsItsNewChain) {
  std::string a = repeat(70);
  JsVar *v = chain(a);
  EXPECT_EQ(jsvGetStringLength(v), a.size());
  EXPECT_EQ(jsvGetCharInString(v, 60), a[60]);
  // The reads before this leave a position in the string's old layout. The name has to be read
  // from its own chain, with the same text and length, and takes over the lock of v.
  JsVar *name = jsvMakeIntoVariableName(v, 0);
  EXPECT_EQ(jsvGetStringLength(name), a.size());
  EXPECT_EQ(jsvGetCharInString(name, 60), a[60]);
  EXPECT_EQ(readAll(name, 55), a.substr(55));
  EXPECT_EQ(text(name), a);
  jsvUnLock(name);
  EXPECT_EQ(jsvGetMemoryUsage(), 0u);
}

TEST_F(StringTest, EqualityAndPrefixes) {
  JsVar *v = chain("Hello, World and more text");
  JsVar *withNul = jsvNewFromEmptyString();
  jsvAppendStringBuf(withNul, "ab\0c", 4);
  EXPECT_TRUE(jsvIsStringEqual(v, "Hello, World and more text"));
  EXPECT_FALSE(jsvIsStringEqual(v, "Hello, World and more tex"));
  EXPECT_FALSE(jsvIsStringEqual(v, "Hello, World and more textX"));
  EXPECT_TRUE(jsvIsStringEqualOrStartsWith(v, "Hello", true));
  EXPECT_FALSE(jsvIsStringEqualOrStartsWith(v, "Hello", false));
  // "World" starts at index 7, after "Hello, ". The last argument ignores case, which is the sole
  // difference between this check and the next.
  EXPECT_TRUE(jsvIsStringEqualOrStartsWithOffset(v, "world", true, 7, true));
  EXPECT_FALSE(jsvIsStringEqualOrStartsWithOffset(v, "world", true, 7, false));
  // The call releases the string it is given, so it gets an extra lock and v stays usable.
  EXPECT_TRUE(jsvIsStringIEqualAndUnLock(jsvLockAgain(v), "HELLO, world AND MORE TEXT"));
  EXPECT_FALSE(jsvIsStringEqual(withNul, "ab")) << "an embedded NUL is a character";
  JsVar *num = jsvNewFromInteger(1);
  // A number is not a string and so does not equal even the empty text.
  EXPECT_FALSE(jsvIsStringEqual(num, ""));
  JsVar *empty = jsvNewFromEmptyString();
  EXPECT_TRUE(jsvIsStringEqual(empty, ""));
  jsvUnLock4(v, withNul, num, empty);
}

TEST_F(StringTest, CompareString) {
  // The result is the difference of the first characters that differ, with the end of a string
  // counting as -1. "ab" against "abc" gives -1 - 99 = -100. Bytes are unsigned, so 0xC8 against
  // 'z' gives 200 - 122 = 78. With prefix set, the first string running out counts as equal.
  struct {
    const char *a, *b;
    bool prefix;
    int exact;
  } cases[] = {
      {"ab", "abc", false, -1 - 'c'}, {"ab", "abc", true, 0},        {"abc", "ab", false, 'c' + 1},
      {"abc", "abc", false, 0},       {"a\xC8", "az", false, 200 - 'z'}, {"10", "9", false, '1' - '9'},
      {"", "", false, 0},             {"", "a", true, 0},
  };
  for (auto &c : cases) {
    JsVar *a = chain(c.a), *b = chain(c.b);
    EXPECT_EQ(jsvCompareString(a, b, 0, 0, c.prefix), c.exact) << c.a << " vs " << c.b;
    jsvUnLock2(a, b);
  }
  // Skips two characters of x and none of y, so "hello" is compared as a prefix. The second text
  // has 37 characters, which makes this a chained string against a flat one.
  JsVar *x = chain("xxhello"), *y = str("hello world padding to make it flat!!");
  EXPECT_EQ(jsvCompareString(x, y, 2, 0, true), 0);
  jsvUnLock2(x, y);
}

TEST_F(StringTest, CommonCharacters) {
  // The third text has a NUL where the first has 'o', so the common start ends after "cons". Its
  // size is given explicitly to keep what follows the NUL.
  JsVar *a = chain("console.log"), *b = chain("console.lo"), *c = chain(std::string("cons\0x", 6));
  JsVar *ab = jsvGetCommonCharacters(a, b), *ac = jsvGetCommonCharacters(a, c);
  EXPECT_EQ(text(ab), "console.lo");
  EXPECT_EQ(text(ac), "cons");
  jsvUnLock4(a, b, c, ab);
  jsvUnLock(ac);
}

TEST_F(StringTest, LinesAndColumns) {
  JsVar *v = jsvNewFromString("ab\ncd");
  EXPECT_EQ(jsvGetLinesInString(v), 2u);
  EXPECT_EQ(jsvGetCharsOnLine(v, 1), 2u);
  EXPECT_EQ(jsvGetCharsOnLine(v, 2), 2u);
  EXPECT_EQ(jsvGetCharsOnLine(v, 3), 0u);
  struct {
    size_t line, col, index;
  } toIndex[] = {{1, 1, 0}, {1, 2, 1}, {1, 5, 2}, {2, 1, 3}, {2, 2, 4}, {3, 1, 5}, {2, 9, 5}};
  for (auto &c : toIndex) EXPECT_EQ(jsvGetIndexFromLineAndCol(v, c.line, c.col), c.index) << c.line << ":" << c.col;
  struct {
    size_t index, line, col;
  } toPos[] = {{0, 1, 1}, {2, 1, 3}, {3, 2, 1}, {4, 2, 2}, {5, 2, 3}, {50, 2, 3}};
  for (auto &c : toPos) {
    size_t line = 0, col = 0;
    jsvGetLineAndCol(v, c.index, &line, &col);
    EXPECT_EQ(line, c.line) << c.index;
    EXPECT_EQ(col, c.col) << c.index;
  }
  jsvUnLock(v);
}

TEST_F(StringTest, TrimRight) {
  struct {
    // Trailing spaces go from each line, not just from the last, while the newlines stay. A line
    // of nothing but spaces becomes empty and is kept as a line.
    const char *in, *out;
  } cases[] = {{"a  \nb ", "a\nb"}, {"a b", "a b"}, {"   ", ""}, {"x \n \ny", "x\n\ny"}, {"", ""}};
  for (auto &c : cases) {
    JsVar *in = jsvNewFromString(c.in);
    JsVar *out = jsvStringTrimRight(in);
    EXPECT_EQ(text(out), c.out) << '"' << c.in << '"';
    jsvUnLock2(in, out);
  }
}

TEST_F(StringTest, AsFlatStringCopiesExactly) {
  // 28 and 56 fill one and two data blocks exactly, 0 needs none, and 100 ends partway through a
  // block.
  for (size_t len : {0u, 5u, 28u, 56u, 100u}) {
    JsVar *c = chain(repeat(len));
    JsVar *f = jsvAsFlatString(c);
    ASSERT_TRUE(jsvIsFlatString(f));
    EXPECT_EQ(text(f), repeat(len));
    // A string that is already flat is returned as it is, with a further lock, which is why again
    // is unlocked besides f.
    JsVar *again = jsvAsFlatString(f);
    EXPECT_EQ(again, f);
    jsvUnLock3(c, f, again);
  }
}

TEST_F(StringTest, OutOfMemoryTruncatesSilently) {
  jsvSetMaxVarsUsed(5);
  JsVar *v = jsvNewFromString(repeat(200).c_str());
  ASSERT_TRUE(v);
  size_t len = jsvGetStringLength(v);
  // Five blocks hold 16 characters in the first and 20 in each of the other four, 96 in all. The
  // rest of the 200 is dropped and the caller still gets a string.
  EXPECT_EQ(len, 16u + 4 * 20);
  EXPECT_EQ(text(v), repeat(len));
  // The last block is full and no new one can be had, so the append changes nothing. Creating
  // another string fails with null for the same reason.
  jsvAppendString(v, "more");
  EXPECT_EQ(jsvGetStringLength(v), len);
  EXPECT_EQ(jsvNewFromString("x"), nullptr);
  jsvUnLock(v);
  jsvSetMaxVarsUsed(0);
}

TEST_F(StringTest, NativeStringReadsInPlace) {
  // The string refers to this memory and does not copy it, so the array has to outlive the value.
  // Being static, it does.
  static const char data[] = "native text for the iterator";
  JsVar *v = jsvNewNativeString((char *)data, sizeof(data) - 1);
  ASSERT_TRUE(jsvIsNativeString(v));
  EXPECT_EQ(text(v), data);
  size_t len = 0;
  EXPECT_EQ(jsvGetDataPointer(v, &len), data);
  EXPECT_EQ(len, sizeof(data) - 1);
  JsVar *copy = jsvNewFromStringVar(v, 7, 4);
  EXPECT_EQ(text(copy), "text");
  // The conversion uses up a lock, so it is given an extra one and v can still be released at the
  // end.
  JsVar *name = jsvMakeIntoVariableName(jsvLockAgain(v), 0);
  EXPECT_TRUE(jsvIsBasicName(name));
  EXPECT_EQ(text(name), data);
  jsvUnLock3(v, copy, name);
}

}  // namespace
