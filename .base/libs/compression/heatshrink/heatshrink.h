/*
 * LZSS compressor and decompressor with a 256-byte window and matches of up to
 * 64 bytes. Both directions are incremental state machines: feed input with
 * sink, drain output with poll, and call finish once no more input will come.
 *
 * Stream format (bits packed most significant first, last byte zero-padded):
 *   literal        1, byte (8 bits)
 *   back-reference 0, distance-1 (8 bits), length-1 (6 bits)
 * Both sides start from a window of 256 zero bytes. There is no header and no
 * end marker: the stream ends when its bytes end.
 */
#ifndef HEATSHRINK_H
#define HEATSHRINK_H

#include <cstddef>
#include <cstdint>

#define HEATSHRINK_WINDOW_BITS 8
#define HEATSHRINK_LOOKAHEAD_BITS 6
#define HEATSHRINK_WINDOW_SIZE (1 << HEATSHRINK_WINDOW_BITS)
#define HEATSHRINK_LOOKAHEAD_SIZE (1 << HEATSHRINK_LOOKAHEAD_BITS)
#define HEATSHRINK_DECODER_INPUT_SIZE 32

typedef enum {
  HSES_NOT_FULL = 0,
  HSES_FILLED = 1,
  HSES_SEARCH = 2,
  HSES_YIELD_TAG_BIT = 3,
  HSES_YIELD_LITERAL = 4,
  HSES_YIELD_BR_INDEX = 5,
  HSES_YIELD_BR_LENGTH = 6,
  HSES_SAVE_BACKLOG = 7,
  HSES_FLUSH_BITS = 8,
  HSES_DONE = 9,
} HSE_state;

typedef enum {
  HSDS_TAG_BIT = 0,
  HSDS_YIELD_LITERAL = 1,
  HSDS_BACKREF_INDEX_MSB = 2,
  HSDS_BACKREF_INDEX_LSB = 3,
  HSDS_BACKREF_COUNT_MSB = 4,
  HSDS_BACKREF_COUNT_LSB = 5,
  HSDS_YIELD_BACKREF = 6,
} HSD_state;

typedef enum { HSER_SINK_OK = 0, HSER_SINK_ERROR_NULL = -1, HSER_SINK_ERROR_MISUSE = -2 } HSE_sink_res;
typedef enum { HSER_POLL_EMPTY = 0, HSER_POLL_MORE = 1, HSER_POLL_ERROR_NULL = -1, HSER_POLL_ERROR_MISUSE = -2 } HSE_poll_res;
typedef enum { HSER_FINISH_DONE = 0, HSER_FINISH_MORE = 1, HSER_FINISH_ERROR_NULL = -1 } HSE_finish_res;
typedef enum { HSDR_SINK_OK = 0, HSDR_SINK_FULL = 1, HSDR_SINK_ERROR_NULL = -1 } HSD_sink_res;
typedef enum { HSDR_POLL_EMPTY = 0, HSDR_POLL_MORE = 1, HSDR_POLL_ERROR_NULL = -1, HSDR_POLL_ERROR_UNKNOWN = -2 } HSD_poll_res;
typedef enum { HSDR_FINISH_DONE = 0, HSDR_FINISH_MORE = 1, HSDR_FINISH_ERROR_NULL = -1 } HSD_finish_res;

#define FLAG_IS_FINISHING 1

typedef struct {
  uint16_t input_size;
  uint16_t match_scan_index;
  uint16_t match_length;
  uint16_t match_pos;
  uint16_t outgoing_bits;
  uint8_t outgoing_bits_count;
  uint8_t flags;
  uint8_t state;
  uint8_t current_byte;
  uint8_t bit_index;
  uint8_t buffer[2 * HEATSHRINK_WINDOW_SIZE];
} heatshrink_encoder;

typedef struct {
  uint16_t input_size;
  uint16_t input_index;
  uint16_t output_count;
  uint16_t output_index;
  uint16_t head_index;
  uint8_t state;
  uint8_t current_byte;
  uint8_t bit_index;
  uint8_t buffers[HEATSHRINK_DECODER_INPUT_SIZE + HEATSHRINK_WINDOW_SIZE];
} heatshrink_decoder;

void heatshrink_encoder_reset(heatshrink_encoder *hse);
HSE_sink_res heatshrink_encoder_sink(heatshrink_encoder *hse, const uint8_t *in_buf, size_t size, size_t *input_size);
HSE_poll_res heatshrink_encoder_poll(heatshrink_encoder *hse, uint8_t *out_buf, size_t out_buf_size, size_t *output_size);
HSE_finish_res heatshrink_encoder_finish(heatshrink_encoder *hse);

void heatshrink_decoder_reset(heatshrink_decoder *hsd);
HSD_sink_res heatshrink_decoder_sink(heatshrink_decoder *hsd, const uint8_t *in_buf, size_t size, size_t *input_size);
HSD_poll_res heatshrink_decoder_poll(heatshrink_decoder *hsd, uint8_t *out_buf, size_t out_buf_size, size_t *output_size);
HSD_finish_res heatshrink_decoder_finish(heatshrink_decoder *hsd);

typedef void (*heatshrink_byte_cb)(unsigned char byte, void *cbdata);
/* returns the next input byte, or -1 at the end of the input */
typedef int (*heatshrink_input_cb)(void *cbdata);

/* Compresses a whole buffer; out_cb may be null to only measure. Returns the compressed length. */
uint32_t heatshrink_encode(const unsigned char *data, size_t dataLen, heatshrink_byte_cb out_cb, void *cbdata);
/* Decompresses everything in_cb yields; outData may be null to only measure. Returns the length. */
uint32_t heatshrink_decode(heatshrink_input_cb in_cb, void *cbdata, unsigned char *outData);

#endif
