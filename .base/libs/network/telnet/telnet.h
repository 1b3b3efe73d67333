/*
 * The telnet console server: one client on TCP port 2323 carries the
 * interactive console as a raw character stream (no option negotiation).
 * Input becomes EV_TELNET character events; console output for EV_TELNET
 * is buffered here and sent from the idle pass or as soon as a good part
 * of the buffer has filled.
 *
 * Invariants: socket fields hold the socket number + 1 (0: none); a client
 * exists only while a listening socket does; the server never adds a byte
 * of its own to the stream.
 */
#pragma once

#include <stdint.h>

#include "jsutils.h"

#define TELNET_PORT 2323
#define TELNET_TX_BUF_SIZE 1072
/* Output is sent at once (not left for the idle pass) from this many bytes. */
#define TELNET_TX_SEND_THRESHOLD 268
#define TELNET_RX_CHUNK 64

typedef struct {
  int32_t sock;     ///< listening socket + 1
  int32_t cliSock;  ///< client socket + 1
  char txBuf[TELNET_TX_BUF_SIZE];
  uint16_t txBufLen;
} TelnetServer;

/* Set by --telnet; the library's start-up copies it into tnSrvMode. */
extern bool telnetEnabled;
/* Whether the server should run; the idle pass opens or closes it. */
extern bool tnSrvMode;

/* One pass of the server; true when it did something. */
bool telnetServerIdle();
// Reads the client's input while a script runs (jsiRunningInputPoll)
void telnetPollWhileRunning();
/* Tries once, without waiting, to send what is buffered. */
void telnetFlush();
/* Every byte the console transmits to EV_TELNET. */
void telnetSendChar(char ch);
