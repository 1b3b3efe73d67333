/*
 * The network driver that plays the peer of the fuzz harnesses (see
 * fuzz_support_net.h).
 */
#include "fuzz_support_net.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "fuzz_support.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "network.h"

#define PEER_MAX_SOCKETS 8

typedef enum { PEER_CLOSES, PEER_RESETS, PEER_SILENT, PEER_RESETS_ON_SEND } PeerEnding;

typedef struct {
  bool open;
  bool listening;
  bool udp;
  bool reset;       ///< the peer has reset this connection
  int accepted;     ///< connections a listener has handed out
  size_t pos;       ///< bytes of the stream played so far
  bool endPlayed;   ///< the ending was reported by a receive
  uint32_t random;  ///< segment and send sizes
} PeerSocket;

static struct {
  uint8_t options;
  const uint8_t *stream;
  size_t size;
  PeerSocket sockets[PEER_MAX_SOCKETS];
} peer;

/* Readable for ever: the event loop's sleep returns at once. */
static int alwaysReadable[2] = {-1, -1};

static uint32_t peerNextRandom(PeerSocket *s) {
  uint32_t x = s->random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return s->random = x;
}

static PeerEnding peerEnding() {
  return (PeerEnding)((peer.options >> FUZZ_PEER_END_SHIFT) & 3);
}

static PeerSocket *peerSocket(int sckt) {
  if (sckt < 0 || sckt >= PEER_MAX_SOCKETS || !peer.sockets[sckt].open) return nullptr;
  return &peer.sockets[sckt];
}

static int peerOpen(bool listening, bool udp) {
  for (int i = 0; i < PEER_MAX_SOCKETS; i++) {
    PeerSocket *s = &peer.sockets[i];
    if (s->open) continue;
    memset(s, 0, sizeof(*s));
    s->open = true;
    s->listening = listening;
    s->udp = udp;
    s->random = 0x9E3779B9u * (uint32_t)(peer.options + 1) + (uint32_t)i * 0x85EBCA6Bu;
    return i;
  }
  return SOCKET_ERR_MAX_SOCK;
}

/* The length of the next segment of s, at most room. */
static size_t peerSegment(PeerSocket *s, size_t room) {
  unsigned split = peer.options & FUZZ_PEER_SPLIT_MASK;
  size_t left = peer.size - s->pos;
  size_t n = left < room ? left : room;
  if (split) n = std::min(n, (size_t)1 + peerNextRandom(s) % ((1u << (split - 1)) + 1));
  return n;
}

static void peer_idle(JsNetwork *) {}

static bool peer_checkError(JsNetwork *) {
  return true;
}

static int peer_createsocket(JsNetwork *, SocketType socketType, uint32_t host, unsigned short, JsVar *) {
  bool udp = (socketType & ST_TYPE_MASK) == ST_UDP;
  return peerOpen(host == 0 && !udp, udp);
}

static void peer_closesocket(JsNetwork *, int sckt) {
  PeerSocket *s = peerSocket(sckt);
  if (s) s->open = false;
}

static int peer_accept(JsNetwork *, int sckt) {
  PeerSocket *s = peerSocket(sckt);
  int most = peer.options & FUZZ_PEER_TWO_CONNECTIONS ? 2 : 1;
  if (!s || !s->listening || s->accepted >= most) return -1;
  int conn = peerOpen(false, false);
  if (conn >= 0) s->accepted++;
  return conn < 0 ? -1 : conn;
}

static void peer_gethostbyname(JsNetwork *, char *, uint32_t *outIp) {
  const uint8_t address[4] = {10, 0, 0, 2};
  memcpy(outIp, address, 4);
}

/* A datagram of the stream: two length bytes, then that many (or what is
 * left) as the payload, from 10.0.0.2 port 5000. */
static int peerRecvDatagram(PeerSocket *s, uint8_t *buf, size_t len) {
  size_t left = peer.size - s->pos;
  size_t want = 0;
  if (left >= 2) want = peer.stream[s->pos] | (size_t)peer.stream[s->pos + 1] << 8;
  s->pos += std::min(left, (size_t)2);
  left = peer.size - s->pos;
  size_t room = len - sizeof(JsNetUDPPacketHeader);
  size_t n = std::min({want, left, room, (size_t)0xFFFF});
  JsNetUDPPacketHeader header = {{10, 0, 0, 2}, 5000, (uint16_t)n};
  memcpy(buf, &header, sizeof(header));
  memcpy(buf + sizeof(header), peer.stream + s->pos, n);
  s->pos += n;
  return (int)(sizeof(header) + n);
}

static int peer_recv(JsNetwork *, SocketType, int sckt, void *buf, size_t len) {
  PeerSocket *s = peerSocket(sckt);
  if (!s) return SOCKET_ERR_CLOSED;
  if (s->reset) return SOCKET_ERR_RESET;
  if (s->pos < peer.size) {
    if (s->udp) return len > sizeof(JsNetUDPPacketHeader) ? peerRecvDatagram(s, (uint8_t *)buf, len) : SOCKET_ERR_BAD_ARG;
    size_t n = peerSegment(s, len);
    memcpy(buf, peer.stream + s->pos, n);
    s->pos += n;
    return (int)n;
  }
  s->endPlayed = true;
  if (s->udp) return 0;
  switch (peerEnding()) {
  case PEER_RESETS: return SOCKET_ERR_RESET;
  case PEER_SILENT: return 0;
  default: return SOCKET_ERR_CLOSED;
  }
}

/* With $KAVORO_FUZZ_TRACE set, what the peer takes goes to standard error,
 * so a replayed input shows what the program answered. */
static void peerTrace(int sckt, const void *buf, size_t len, int taken) {
  static const bool tracing = getenv("KAVORO_FUZZ_TRACE") != nullptr;
  if (!tracing || taken <= 0) return;
  fprintf(stderr, "[peer %d takes %d of %d] ", sckt, taken, (int)len);
  fwrite(buf, 1, (size_t)taken, stderr);
  fputc('\n', stderr);
}

static int peer_send(JsNetwork *, SocketType socketType, int sckt, const void *buf, size_t len) {
  PeerSocket *s = peerSocket(sckt);
  if (!s) return SOCKET_ERR_CLOSED;
  if (peerEnding() == PEER_RESETS_ON_SEND) s->reset = true;
  if (s->reset) return SOCKET_ERR_RESET;
  int taken = (int)len;
  if (peer.options & FUZZ_PEER_PARTIAL_SENDS) {
    uint32_t r = peerNextRandom(s);
    if (r % 4 == 0) taken = 0;
    else if ((socketType & ST_TYPE_MASK) != ST_UDP) taken = (int)(1 + r % len);
  }
  peerTrace(sckt, buf, len, taken);
  return taken;
}

static void peerSetCallbacks(JsNetwork *net) {
  net->idle = peer_idle;
  net->checkError = peer_checkError;
  net->createsocket = peer_createsocket;
  net->closesocket = peer_closesocket;
  net->accept = peer_accept;
  net->gethostbyname = peer_gethostbyname;
  net->recv = peer_recv;
  net->send = peer_send;
}

static int peerWaitDescriptors(struct pollfd *fds, int maxFds) {
  if (maxFds < 1 || alwaysReadable[0] < 0) return 0;
  fds[0].fd = alwaysReadable[0];
  fds[0].events = POLLIN;
  fds[0].revents = 0;
  return 1;
}

void fuzzPeerStart(uint8_t options, const uint8_t *stream, size_t size) {
  if (alwaysReadable[0] < 0) {
    if (pipe(alwaysReadable) != 0) abort();
    char byte = 0;
    if (write(alwaysReadable[1], &byte, 1) != 1) abort();
  }
  memset(&peer, 0, sizeof(peer));
  peer.options = options;
  peer.stream = stream;
  peer.size = size;
  networkSetDriver(JSNETWORKTYPE_SOCKET, peerSetCallbacks);
  jshSetSleepWaitDescriptors(peerWaitDescriptors);
}

bool fuzzPeerActive(void) {
  for (const PeerSocket &s : peer.sockets)
    if (s.open && !s.listening && !s.reset && !s.endPlayed) return true;
  return false;
}

void fuzzPeerRunEventLoop(int passes) {
  bool busy = true;
  int spins = 0;
  for (int i = 0; i < passes && !fuzzBudgetExpired() && (busy || jsiHasTimers() || fuzzPeerActive()); i++) {
    busy = jsiLoop();
    /* With the peer spent and no timer, a pass can only be work while
     * there is data left to move; past that it is a loop that never
     * sleeps, which is a finding. */
    spins = busy && !fuzzPeerActive() && !jsiHasTimers() ? spins + 1 : 0;
    if (spins > FUZZ_PEER_MOST_BUSY_PASSES) {
      fprintf(stderr, "kavoro fuzz: the event loop spins: %d busy passes with nothing left to do\n", spins);
      abort();
    }
  }
}

void fuzzPeerRunProgram(const char *program, const uint8_t *data, size_t size) {
  if (size < 2) return;
  fuzzBringUp(false);
  fuzzPeerStart(data[1], data + 2, size - 2);
  char setMode[32];
  snprintf(setMode, sizeof(setMode), "var mode = %d;", data[0]);
  jsvUnLock(jspEvaluate(setMode, true));
  jsvUnLock(jspEvaluate(program, true));
  jsvUnLock(jspGetException());
  fuzzPeerRunEventLoop(FUZZ_PEER_PASSES);
  jsvUnLock(jspGetException());
  fuzzTearDown();
}
