/*
 * A network for the fuzz harnesses: a driver that plays the peer from the
 * input's bytes, so the whole socket server (accept, receive, send, close,
 * HTTP parsing, chunked bodies, datagrams) runs with no real socket.
 *
 * The peer's script is one byte of options and a stream of bytes. Each
 * receive of a connection hands on the next segment of the stream (its
 * length from a generator seeded by the options, never more than the
 * receive asks for); when the stream is spent the peer closes, resets or
 * stays silent, as the options say. Sends are taken whole or in part.
 *
 * Invariants: the driver is installed after bring-up (the library's own
 * initialisation installs the Linux driver at every start) and replaces it
 * for socket records until the next bring-up; the descriptor it gives the
 * event loop's sleep is always readable, so a pass never sleeps while the
 * peer has something to play.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Options byte of a peer. */
#define FUZZ_PEER_SPLIT_MASK 0x0F  ///< 0: reads as large as asked; n: segments of 1 to 2^(n-1)+1 bytes
#define FUZZ_PEER_END_SHIFT 4      ///< bits 4-5: when spent, 0 close, 1 reset, 2 stay silent; 3 reset at the first send
#define FUZZ_PEER_PARTIAL_SENDS 0x40  ///< sends take a part of what is offered, sometimes nothing
#define FUZZ_PEER_TWO_CONNECTIONS 0x80  ///< a server sees two connections, each playing the stream

/* Plays stream to every connection the program makes or accepts from now
 * on. A UDP socket receives it as datagrams, each a two-byte little-endian
 * length and that many bytes (fewer when the stream ends first). */
void fuzzPeerStart(uint8_t options, const uint8_t *stream, size_t size);
/* Whether an open connection of the peer still has bytes or its ending to
 * play. */
bool fuzzPeerActive(void);
/* Enough passes for the largest input in one-byte segments; the budget
 * ends an input long before. */
#define FUZZ_PEER_PASSES 100000

/* Busy passes allowed once the peer is spent and no timer is set: enough
 * to send or pipe the largest input in its smallest steps. */
#define FUZZ_PEER_MOST_BUSY_PASSES 2000

/* Event-loop passes until the program and the peer are both idle, the
 * budget ends or `passes`; aborts (a finding) when the loop keeps busy
 * with nothing left to do. */
void fuzzPeerRunEventLoop(int passes);

/* One input of a network harness: byte 0 is the program's `mode`, byte 1
 * the peer's options, the rest the peer's stream. Brings the interpreter
 * up, runs program against the peer until both are idle and tears down. */
void fuzzPeerRunProgram(const char *program, const uint8_t *data, size_t size);
