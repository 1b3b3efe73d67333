// The compressed stream is part of the saved-state format, so these tests pin
// exact bytes as well as round trips and piecewise (streaming) use.
#include "heatshrink.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Checks the heatshrink compressor and decompressor against pinned vectors, generated inputs,
// small-chunk streaming, misuse and truncated data. The whole-buffer tests go through compress and
// decompress, which adapt the callback-driven calls to byte vectors and cross-check the reported
// lengths on the way. The streaming test drives the encoder and decoder state objects directly,
// using the whole-buffer result as its reference. State objects are reset before use, then fed and
// drained in turn until finish reports completion.
typedef std::vector<unsigned char> Bytes;

static void collect(unsigned char byte, void *data) { static_cast<Bytes *>(data)->push_back(byte); }

// Encodes twice, with and without an output callback, so the size-only result must agree with the
// number of bytes really emitted.
static Bytes compress(const Bytes &in) {
  Bytes out;
  uint32_t n = heatshrink_encode(in.data(), in.size(), collect, &out);
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(n, heatshrink_encode(in.data(), in.size(), nullptr, nullptr));
  return out;
}

struct Reader {
  const Bytes *data;
  size_t pos;
};

// Returns bytes as 0 to 255, so the end marker -1 cannot be confused with a 0xFF data byte.
static int readByte(void *data) {
  Reader *r = static_cast<Reader *>(data);
  return r->pos < r->data->size() ? r->data->at(r->pos++) : -1;
}

// The first pass has no output buffer and only measures; it uses up its Reader, so the second pass
// needs a fresh one. The extra byte keeps the buffer non-empty even for a zero-length result and
// acts as a guard against a one-byte overrun.
static Bytes decompress(const Bytes &in) {
  Reader measure = {&in, 0};
  uint32_t len = heatshrink_decode(readByte, &measure, nullptr);
  Bytes out(len + 1, 0xAA);
  Reader r = {&in, 0};
  EXPECT_EQ(len, heatshrink_decode(readByte, &r, out.data()));
  EXPECT_EQ(0xAA, out[len]) << "decoder wrote past the length it reported";
  out.resize(len);
  return out;
}

static Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(Heatshrink, KnownVectors) {
  struct Case {
    Bytes input;
    Bytes expected;
  } cases[] = {
      {bytesOf("abcabcabcabc"), {0xb0, 0xd8, 0xac, 0x60, 0x22, 0x00}},
      {bytesOf("hello hello hello!"), {0xb4, 0x59, 0x6d, 0x96, 0xcb, 0x7c, 0x80, 0x0a, 0x54, 0x84}},
      {bytesOf("ab"), {0xb0, 0xd8, 0x80}},
      {Bytes(10, 0), {0x00, 0x12}},
      {Bytes(), Bytes()},
  };
  // Each direction is compared with the pinned bytes separately, so matching errors in encoder and
  // decoder cannot cancel out.
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, compress(c.input));
    EXPECT_EQ(c.input, decompress(c.expected));
  }
}

TEST(Heatshrink, RoundTrips) {
  // The fixed seed makes the generated inputs the same on every run.
  std::mt19937 rng(1234);
  std::vector<Bytes> inputs;
  inputs.push_back(Bytes(60000, 0));
  Bytes everyValue;
  for (int v = 0; v < 256; v++)
    for (int k = 0; k < 70; k++) everyValue.push_back((unsigned char)v);
  inputs.push_back(everyValue);
  Bytes noise(5000);
  for (auto &b : noise) b = (unsigned char)rng();
  inputs.push_back(noise);
  Bytes text;
  // The modulus equals the literal's 20 characters, which keeps its terminating zero out of the
  // text.
  for (int i = 0; i < 3000; i++) text.push_back("the quick brown fox "[rng() % 20]);
  inputs.push_back(text);
  for (size_t len : {1, 2, 63, 64, 65, 255, 256, 257, 511, 512, 513}) inputs.push_back(Bytes(noise.begin(), noise.begin() + len));
  for (const Bytes &in : inputs) EXPECT_EQ(in, decompress(compress(in))) << "length " << in.size();
  // Requires the 60000 zero bytes to shrink below 3000.
  EXPECT_LT(compress(Bytes(60000, 0)).size(), 60000u / 20);
}

TEST(Heatshrink, StreamingInSmallPieces) {
  Bytes input = bytesOf("hello hello hello! and hello again, hello world, hellohellohello");
  for (int i = 0; i < 6; i++) input.insert(input.end(), input.begin(), input.end());
  Bytes whole = compress(input);

  for (size_t chunk : {1, 3, 7, 100}) {
    heatshrink_encoder hse;
    heatshrink_encoder_reset(&hse);
    Bytes out;
    size_t sunk = 0;
    while (true) {
      if (sunk < input.size()) {
        size_t taken = 0;
        // Sink may accept less than offered, so progress follows taken.
        ASSERT_EQ(HSER_SINK_OK, heatshrink_encoder_sink(&hse, input.data() + sunk, std::min(chunk, input.size() - sunk), &taken));
        sunk += taken;
      }
      if (sunk == input.size()) heatshrink_encoder_finish(&hse);
      HSE_poll_res res;
      do {
        uint8_t buf[5];
        size_t n = 0;
        res = heatshrink_encoder_poll(&hse, buf, chunk < 5 ? chunk : 5, &n);
        out.insert(out.end(), buf, buf + n);
      } while (res == HSER_POLL_MORE);
      // Finish is asked again after draining; unless it reports done, the loop polls once more.
      if (sunk == input.size() && heatshrink_encoder_finish(&hse) == HSER_FINISH_DONE) break;
    }
    EXPECT_EQ(whole, out) << "chunk " << chunk;

    heatshrink_decoder hsd;
    heatshrink_decoder_reset(&hsd);
    Bytes back;
    size_t fed = 0;
    while (fed < whole.size()) {
      size_t taken = 0;
      heatshrink_decoder_sink(&hsd, whole.data() + fed, std::min(chunk, whole.size() - fed), &taken);
      fed += taken;
      HSD_poll_res res;
      do {
        uint8_t buf[3];
        size_t n = 0;
        res = heatshrink_decoder_poll(&hsd, buf, sizeof(buf), &n);
        back.insert(back.end(), buf, buf + n);
      } while (res == HSDR_POLL_MORE);
    }
    EXPECT_EQ(HSDR_FINISH_DONE, heatshrink_decoder_finish(&hsd));
    EXPECT_EQ(input, back) << "chunk " << chunk;
  }
}

TEST(Heatshrink, MisuseAndTruncation) {
  heatshrink_encoder hse;
  heatshrink_encoder_reset(&hse);
  size_t taken = 0;
  uint8_t byte = 'x';
  heatshrink_encoder_finish(&hse);
  EXPECT_EQ(HSER_SINK_ERROR_MISUSE, heatshrink_encoder_sink(&hse, &byte, 1, &taken));
  EXPECT_EQ(HSER_SINK_ERROR_NULL, heatshrink_encoder_sink(nullptr, &byte, 1, &taken));
  EXPECT_EQ(HSDR_POLL_ERROR_NULL, heatshrink_decoder_poll(nullptr, &byte, 1, &taken));

  // A cut stream yields a prefix of the original and never reads or writes out of bounds.
  Bytes input = bytesOf("hello hello hello! hello hello hello! 0123456789");
  Bytes packed = compress(input);
  for (size_t cut = 0; cut < packed.size(); cut++) {
    Bytes part(packed.begin(), packed.begin() + cut);
    Bytes out = decompress(part);
    // Must be an ASSERT: with a longer output, the comparison below would read past the end of
    // input.
    ASSERT_LE(out.size(), input.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << "cut at " << cut;
  }
}
