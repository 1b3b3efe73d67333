/*
 * heatshrink both ways, on its own (no interpreter). The first byte picks
 * the mode: even, the rest is a compressed stream to decode, through the
 * incremental decoder in chunks of varying size and through the one-shot
 * decoder, which must agree; odd, the rest is plain data that must come back
 * unchanged from encode then decode.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "heatshrink.h"

/* Decoded output is bounded: a stream expands at most 64/15 times. */
#define FUZZ_HS_MAX_INPUT 65536

struct ByteSource {
  const uint8_t *data;
  size_t size, pos;
};

static int readByte(void *cbdata) {
  ByteSource *src = (ByteSource *)cbdata;
  return src->pos < src->size ? src->data[src->pos++] : -1;
}

static void appendByte(unsigned char byte, void *cbdata) { ((std::vector<uint8_t> *)cbdata)->push_back(byte); }

/* Incremental decode, sinking chunks of 1..32 bytes chosen by the data. */
static std::vector<uint8_t> decodeInChunks(const uint8_t *data, size_t size) {
  std::vector<uint8_t> out;
  heatshrink_decoder hsd;
  heatshrink_decoder_reset(&hsd);
  uint8_t buf[97];
  size_t pos = 0;
  for (;;) {
    if (pos < size) {
      size_t chunk = 1 + data[pos] % 32;
      if (chunk > size - pos) chunk = size - pos;
      size_t taken = 0;
      if (heatshrink_decoder_sink(&hsd, data + pos, chunk, &taken) < 0) abort();
      pos += taken;
    }
    HSD_poll_res res;
    do {
      size_t got = 0;
      res = heatshrink_decoder_poll(&hsd, buf, sizeof(buf), &got);
      if (res < 0 || got > sizeof(buf)) abort();
      out.insert(out.end(), buf, buf + got);
    } while (res == HSDR_POLL_MORE);
    if (pos >= size) break;
  }
  if (heatshrink_decoder_finish(&hsd) < 0) abort();
  return out;
}

static std::vector<uint8_t> decodeOneShot(const uint8_t *data, size_t size) {
  ByteSource src = {data, size, 0};
  uint32_t length = heatshrink_decode(readByte, &src, 0);
  std::vector<uint8_t> out(length + 1);
  src.pos = 0;
  if (heatshrink_decode(readByte, &src, out.data()) != length) abort();
  out.resize(length);
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size || size > FUZZ_HS_MAX_INPUT) return 0;
  const uint8_t *body = data + 1;
  size_t bodySize = size - 1;
  if (!(data[0] & 1)) {
    if (decodeInChunks(body, bodySize) != decodeOneShot(body, bodySize)) abort();
    return 0;
  }
  std::vector<uint8_t> packed;
  uint32_t counted = heatshrink_encode(body, bodySize, 0, 0);
  heatshrink_encode(body, bodySize, appendByte, &packed);
  if (packed.size() != counted) abort();
  std::vector<uint8_t> unpacked = decodeOneShot(packed.data(), packed.size());
  if (unpacked.size() != bodySize || memcmp(unpacked.data(), body, bodySize) != 0) abort();
  return 0;
}
