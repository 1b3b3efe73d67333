/*
 * The compressor keeps 256 bytes of already encoded input (the window) in front
 * of up to 256 bytes of new input in one 512-byte buffer, so a match search is
 * a plain backwards scan over contiguous memory. Every state change is driven
 * from poll, so output can be drained in pieces of any size.
 *
 * The decompressor keeps its 32-byte input buffer and its 256-byte circular
 * window side by side; a field is only read once all of its bits have arrived,
 * so a stream may be fed in pieces that split fields.
 */
#include "heatshrink.h"

#include <cstring>

static const uint16_t WINDOW = HEATSHRINK_WINDOW_SIZE;
static const uint16_t LOOKAHEAD = HEATSHRINK_LOOKAHEAD_SIZE;

// Must run before the first sink. Zeroing selects HSES_NOT_FULL and gives the all-zero starting
// window that the decoder assumes too; bit_index then marks the top bit of an empty output byte.
void heatshrink_encoder_reset(heatshrink_encoder *hse) {
  memset(hse, 0, sizeof(*hse));
  hse->bit_index = 0x80;
}

HSE_sink_res heatshrink_encoder_sink(heatshrink_encoder *hse, const uint8_t *in_buf, size_t size, size_t *input_size) {
  if (!hse || !in_buf || !input_size) return HSER_SINK_ERROR_NULL;
  // Input is taken only between polls that ended empty and before finish. On an error *input_size
  // is left unwritten.
  if ((hse->flags & FLAG_IS_FINISHING) || hse->state != HSES_NOT_FULL) return HSER_SINK_ERROR_MISUSE;
  // New input goes in the upper half, behind any backlog kept from the last round: with 56 bytes
  // left over, 200 more fit.
  size_t room = WINDOW - hse->input_size;
  size_t count = size < room ? size : room;
  memcpy(hse->buffer + WINDOW + hse->input_size, in_buf, count);
  hse->input_size = (uint16_t)(hse->input_size + count);
  *input_size = count;
  // Once the upper half is full, poll must run until it reports empty before more can be sunk. A
  // partly filled buffer just waits for more input or for finish.
  if (count == room) hse->state = HSES_FILLED;
  return HSER_SINK_OK;
}

// Bundles the caller's output buffer with a pointer to its byte count, so each byte written is
// reported even when poll returns halfway.
typedef struct {
  uint8_t *buf;
  size_t size;
  size_t *count;
} EncoderOutput;

static bool encoderHasRoom(const EncoderOutput *out) { return *out->count < out->size; }

/* Emits up to 8 bits; at most one completed byte results, so one free output byte suffices. */
static void encoderPushBits(heatshrink_encoder *hse, uint8_t count, uint8_t bits, EncoderOutput *out) {
  // Most significant bit first. On an empty byte, tag 1 followed by literal 0x41 emits 0xA0 and
  // leaves the last bit in current_byte as 0x80, with bit_index at 0x40.
  for (int i = count - 1; i >= 0; i--) {
    if ((bits >> i) & 1) hse->current_byte |= hse->bit_index;
    hse->bit_index >>= 1;
    if (hse->bit_index == 0) {
      out->buf[(*out->count)++] = hse->current_byte;
      hse->current_byte = 0;
      hse->bit_index = 0x80;
    }
  }
}

// Tries distances 1 to 256, nearest first, and replaces the best only with a longer match, so ties
// keep the shorter distance. A match may run past the current position into the new input: "aaaa"
// becomes one literal and a match of length 3 at distance 1.
static void encoderFindMatch(heatshrink_encoder *hse) {
  uint16_t end = (uint16_t)(WINDOW + hse->match_scan_index);
  uint16_t remaining = (uint16_t)(hse->input_size - hse->match_scan_index);
  uint16_t maxLen = remaining < LOOKAHEAD ? remaining : LOOKAHEAD;
  const uint8_t *buf = hse->buffer;
  uint16_t bestLen = 0, bestDistance = 0;
  for (int cand = end - 1; cand >= end - WINDOW; cand--) {
    // A candidate that differs at offset bestLen cannot beat the best match, so it is skipped
    // cheaply. The index stays within the input because the loop ends once bestLen reaches maxLen.
    if (buf[cand + bestLen] != buf[end + bestLen]) continue;
    uint16_t len = 0;
    while (len < maxLen && buf[cand + len] == buf[end + len]) len++;
    if (len > bestLen) {
      bestLen = len;
      bestDistance = (uint16_t)(end - cand);
      if (len == maxLen) break;
    }
  }
  // A back-reference takes 1 + 8 + 6 = 15 bits and a literal 9, so two bytes already gain (15
  // against 18) while one would lose.
  if (bestLen >= 2) {
    hse->match_length = bestLen;
    hse->match_pos = bestDistance;
  } else {
    hse->match_length = 0;
  }
}

// Runs the state machine until the output is full (MORE) or it needs input or is done (EMPTY).
// Each state checks for room before it changes anything, so the next call resumes at the same
// step.
HSE_poll_res heatshrink_encoder_poll(heatshrink_encoder *hse, uint8_t *out_buf, size_t out_buf_size, size_t *output_size) {
  if (!hse || !out_buf || !output_size) return HSER_POLL_ERROR_NULL;
  if (out_buf_size == 0) return HSER_POLL_ERROR_MISUSE;
  *output_size = 0;
  EncoderOutput out = {out_buf, out_buf_size, output_size};
  for (;;) {
    switch (hse->state) {
    case HSES_NOT_FULL:
    case HSES_DONE:
      return HSER_POLL_EMPTY;
    case HSES_FILLED:
      hse->state = HSES_SEARCH;
      break;
    case HSES_SEARCH: {
      bool finishing = hse->flags & FLAG_IS_FINISHING;
      if (finishing && hse->match_scan_index >= hse->input_size) {
        hse->state = HSES_FLUSH_BITS;
      } else if (!finishing && hse->input_size - hse->match_scan_index < LOOKAHEAD) {
        hse->state = HSES_SAVE_BACKLOG;
      } else {
        encoderFindMatch(hse);
        hse->state = HSES_YIELD_TAG_BIT;
      }
      break;
    }
    case HSES_YIELD_TAG_BIT:
      if (!encoderHasRoom(&out)) return HSER_POLL_MORE;
      if (hse->match_length) {
        encoderPushBits(hse, 1, 0, &out);
        // Storing distance minus one lets 256 fit in 8 bits, as 255. In the same way a length of
        // 64 is stored as 63 in 6 bits.
        hse->outgoing_bits = (uint16_t)(hse->match_pos - 1);
        hse->outgoing_bits_count = HEATSHRINK_WINDOW_BITS;
        hse->state = HSES_YIELD_BR_INDEX;
      } else {
        encoderPushBits(hse, 1, 1, &out);
        hse->state = HSES_YIELD_LITERAL;
      }
      break;
    case HSES_YIELD_LITERAL:
      if (!encoderHasRoom(&out)) return HSER_POLL_MORE;
      encoderPushBits(hse, 8, hse->buffer[WINDOW + hse->match_scan_index], &out);
      hse->match_scan_index++;
      hse->state = HSES_SEARCH;
      break;
    case HSES_YIELD_BR_INDEX:
      if (!encoderHasRoom(&out)) return HSER_POLL_MORE;
      encoderPushBits(hse, hse->outgoing_bits_count, (uint8_t)hse->outgoing_bits, &out);
      hse->outgoing_bits = (uint16_t)(hse->match_length - 1);
      hse->outgoing_bits_count = HEATSHRINK_LOOKAHEAD_BITS;
      hse->state = HSES_YIELD_BR_LENGTH;
      break;
    case HSES_YIELD_BR_LENGTH:
      if (!encoderHasRoom(&out)) return HSER_POLL_MORE;
      encoderPushBits(hse, hse->outgoing_bits_count, (uint8_t)hse->outgoing_bits, &out);
      hse->match_scan_index = (uint16_t)(hse->match_scan_index + hse->match_length);
      hse->match_length = 0;
      hse->state = HSES_SEARCH;
      break;
    case HSES_SAVE_BACKLOG: {
      uint16_t shift = hse->match_scan_index;
      // Slides the last 256 encoded bytes back in front of the unread tail, which again starts at
      // WINDOW. With 256 bytes of input and the scan at 200, 312 bytes move and 56 remain to be
      // encoded.
      memmove(hse->buffer, hse->buffer + shift, WINDOW + hse->input_size - shift);
      hse->input_size = (uint16_t)(hse->input_size - shift);
      hse->match_scan_index = 0;
      hse->state = HSES_NOT_FULL;
      return HSER_POLL_EMPTY;
    }
    case HSES_FLUSH_BITS:
      // A bit_index of 0x80 means no byte is partly filled. Otherwise the unused low bits go out
      // as zeros.
      if (hse->bit_index != 0x80) {
        if (!encoderHasRoom(&out)) return HSER_POLL_MORE;
        out_buf[(*output_size)++] = hse->current_byte;
        hse->current_byte = 0;
        hse->bit_index = 0x80;
      }
      hse->state = HSES_DONE;
      return HSER_POLL_EMPTY;
    default:
      return HSER_POLL_ERROR_MISUSE;
    }
  }
}

// May be called repeatedly: the first call sets the flag that lets the search use up the tail,
// later ones report MORE until poll has reached HSES_DONE.
HSE_finish_res heatshrink_encoder_finish(heatshrink_encoder *hse) {
  if (!hse) return HSER_FINISH_ERROR_NULL;
  hse->flags |= FLAG_IS_FINISHING;
  if (hse->state == HSES_NOT_FULL) hse->state = HSES_FILLED;
  return hse->state == HSES_DONE ? HSER_FINISH_DONE : HSER_FINISH_MORE;
}

// All zero is a valid start: the state is HSDS_TAG_BIT, the window matches the encoder's, and a
// bit_index of 0 makes the first read load a byte.
void heatshrink_decoder_reset(heatshrink_decoder *hsd) { memset(hsd, 0, sizeof(*hsd)); }

HSD_sink_res heatshrink_decoder_sink(heatshrink_decoder *hsd, const uint8_t *in_buf, size_t size, size_t *input_size) {
  if (!hsd || !in_buf || !input_size) return HSDR_SINK_ERROR_NULL;
  // Consumed bytes are dropped first, so the whole 32-byte buffer is usable again apart from what
  // is still unread.
  if (hsd->input_index) {
    memmove(hsd->buffers, hsd->buffers + hsd->input_index, hsd->input_size - hsd->input_index);
    hsd->input_size = (uint16_t)(hsd->input_size - hsd->input_index);
    hsd->input_index = 0;
  }
  size_t room = HEATSHRINK_DECODER_INPUT_SIZE - hsd->input_size;
  if (room == 0) {
    *input_size = 0;
    return HSDR_SINK_FULL;
  }
  size_t count = size < room ? size : room;
  memcpy(hsd->buffers + hsd->input_size, in_buf, count);
  hsd->input_size = (uint16_t)(hsd->input_size + count);
  *input_size = count;
  return HSDR_SINK_OK;
}

// The mask has one bit set, at the next bit to read, so its position gives the count: 0x80 gives
// 8, 0x08 gives 4, 0 gives none.
static unsigned bitsLeftInCurrentByte(uint8_t mask) {
  unsigned n = 0;
  while (mask) {
    n++;
    mask >>= 1;
  }
  return n;
}

/* Reads count bits (at most 8) only if all of them are available; otherwise -1 and nothing is consumed. */
static int decoderGetBits(heatshrink_decoder *hsd, unsigned count) {
  unsigned available = bitsLeftInCurrentByte(hsd->bit_index) + 8u * (hsd->input_size - hsd->input_index);
  if (available < count) return -1;
  int value = 0;
  for (unsigned i = 0; i < count; i++) {
    if (hsd->bit_index == 0) {
      hsd->current_byte = hsd->buffers[hsd->input_index++];
      hsd->bit_index = 0x80;
    }
    value = (value << 1) | ((hsd->current_byte & hsd->bit_index) ? 1 : 0);
    hsd->bit_index >>= 1;
  }
  return value;
}

static void decoderEmit(heatshrink_decoder *hsd, uint8_t c, uint8_t *out_buf, size_t *output_size) {
  hsd->buffers[HEATSHRINK_DECODER_INPUT_SIZE + (hsd->head_index & (WINDOW - 1))] = c;
  // The 16-bit index may wrap, since 65536 is a multiple of the window size and the masked
  // position stays continuous.
  hsd->head_index++;
  out_buf[(*output_size)++] = c;
}

HSD_poll_res heatshrink_decoder_poll(heatshrink_decoder *hsd, uint8_t *out_buf, size_t out_buf_size, size_t *output_size) {
  if (!hsd || !out_buf || !output_size) return HSDR_POLL_ERROR_NULL;
  *output_size = 0;
  for (;;) {
    switch (hsd->state) {
    case HSDS_TAG_BIT: {
      int bit = decoderGetBits(hsd, 1);
      if (bit < 0) return HSDR_POLL_EMPTY;
      hsd->state = bit ? HSDS_YIELD_LITERAL : HSDS_BACKREF_INDEX_MSB;
      break;
    }
    case HSDS_YIELD_LITERAL: {
      // Checked before reading, because the 8 bits would be consumed and lost if there were no
      // room for the byte.
      if (*output_size >= out_buf_size) return HSDR_POLL_MORE;
      int byte = decoderGetBits(hsd, 8);
      if (byte < 0) return HSDR_POLL_EMPTY;
      decoderEmit(hsd, (uint8_t)byte, out_buf, output_size);
      hsd->state = HSDS_TAG_BIT;
      break;
    }
    case HSDS_BACKREF_INDEX_MSB:
      /* the 8-bit index fits in one read, so there is no high part */
      hsd->state = HSDS_BACKREF_INDEX_LSB;
      break;
    case HSDS_BACKREF_INDEX_LSB: {
      int index = decoderGetBits(hsd, HEATSHRINK_WINDOW_BITS);
      if (index < 0) return HSDR_POLL_EMPTY;
      hsd->output_index = (uint16_t)index;
      hsd->state = HSDS_BACKREF_COUNT_MSB;
      break;
    }
    case HSDS_BACKREF_COUNT_MSB:
      hsd->state = HSDS_BACKREF_COUNT_LSB;
      break;
    case HSDS_BACKREF_COUNT_LSB: {
      int count = decoderGetBits(hsd, HEATSHRINK_LOOKAHEAD_BITS);
      if (count < 0) return HSDR_POLL_EMPTY;
      hsd->output_count = (uint16_t)(count + 1);
      hsd->state = HSDS_YIELD_BACKREF;
      break;
    }
    case HSDS_YIELD_BACKREF:
      while (hsd->output_count > 0) {
        if (*output_size >= out_buf_size) return HSDR_POLL_MORE;
        // The head moves with each byte, so the distance stays fixed and a copy can read bytes it
        // has just written: index 0 with count 3 repeats the last byte three times. The remaining
        // count lives in the struct, so a full output buffer only pauses the copy.
        uint16_t from = (uint16_t)((hsd->head_index - hsd->output_index - 1) & (WINDOW - 1));
        decoderEmit(hsd, hsd->buffers[HEATSHRINK_DECODER_INPUT_SIZE + from], out_buf, output_size);
        hsd->output_count--;
      }
      hsd->state = HSDS_TAG_BIT;
      break;
    default:
      return HSDR_POLL_ERROR_UNKNOWN;
    }
  }
}

HSD_finish_res heatshrink_decoder_finish(heatshrink_decoder *hsd) {
  if (!hsd) return HSDR_FINISH_ERROR_NULL;
  // Done means every byte has been loaded and no back-reference is still being copied. Leftover
  // bits too few for a field, such as the padding, do not count as pending.
  if (hsd->input_index == hsd->input_size && hsd->state <= HSDS_BACKREF_COUNT_LSB) return HSDR_FINISH_DONE;
  return HSDR_FINISH_MORE;
}

uint32_t heatshrink_encode(const unsigned char *data, size_t dataLen, heatshrink_byte_cb out_cb, void *cbdata) {
  heatshrink_encoder hse;
  heatshrink_encoder_reset(&hse);
  uint8_t outBuf[128];
  size_t sunk = 0;
  uint32_t total = 0;
  for (;;) {
    if (sunk < dataLen) {
      size_t taken = 0;
      heatshrink_encoder_sink(&hse, data + sunk, dataLen - sunk, &taken);
      sunk += taken;
    }
    bool allSunk = sunk == dataLen;
    // Called before polling, so the tail is encoded in this pass. Empty input gets here at once
    // and yields length 0.
    if (allSunk) heatshrink_encoder_finish(&hse);
    HSE_poll_res res;
    do {
      size_t count = 0;
      res = heatshrink_encoder_poll(&hse, outBuf, sizeof(outBuf), &count);
      if (out_cb)
        for (size_t i = 0; i < count; i++) out_cb(outBuf[i], cbdata);
      total += (uint32_t)count;
    } while (res == HSER_POLL_MORE);
    // Error codes are negative; EMPTY and MORE are not.
    if (res < 0) return total;
    if (allSunk && heatshrink_encoder_finish(&hse) == HSER_FINISH_DONE) return total;
  }
}

uint32_t heatshrink_decode(heatshrink_input_cb in_cb, void *cbdata, unsigned char *outData) {
  heatshrink_decoder hsd;
  heatshrink_decoder_reset(&hsd);
  uint8_t inBuf[128], outBuf[128];
  size_t inLen = 0, inPos = 0;
  bool inputEnded = false;
  uint32_t total = 0;
  for (;;) {
    // One sink takes at most 32 of the 128 buffered bytes, so the rest moves to the front before
    // refilling.
    if (inPos) {
      memmove(inBuf, inBuf + inPos, inLen - inPos);
      inLen -= inPos;
      inPos = 0;
    }
    // After the callback has signalled the end it is not called again.
    while (!inputEnded && inLen < sizeof(inBuf)) {
      int c = in_cb(cbdata);
      if (c < 0) inputEnded = true;
      else inBuf[inLen++] = (uint8_t)c;
    }
    if (inPos < inLen) {
      size_t taken = 0;
      heatshrink_decoder_sink(&hsd, inBuf + inPos, inLen - inPos, &taken);
      inPos += taken;
    }
    HSD_poll_res res;
    do {
      size_t count = 0;
      res = heatshrink_decoder_poll(&hsd, outBuf, sizeof(outBuf), &count);
      // No bound is checked here: outData must hold the full result, whose length a first run with
      // null outData returns.
      if (outData) memcpy(outData + total, outBuf, count);
      total += (uint32_t)count;
    } while (res == HSDR_POLL_MORE);
    if (res < 0) return total;
    // Poll has just reported empty, so once all input is sunk nothing more can be decoded.
    if (inputEnded && inPos == inLen) {
      heatshrink_decoder_finish(&hsd);
      return total;
    }
  }
}
