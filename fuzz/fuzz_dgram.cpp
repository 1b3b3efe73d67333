/*
 * A UDP socket fed hostile datagrams: the stream after the mode byte and
 * the peer options byte is cut into datagrams (fuzz_support_net.h) that a
 * bound socket receives through the socket server's datagram path, and
 * echoes. Mode bit 0: the socket is a client that sends first; bit 1: the
 * echo goes to a host name to look up.
 */
#include "fuzz_support_net.h"

static const char DGRAM_PROGRAM[] =
    "var seen = [];"
    "var socket = require('dgram').createSocket('udp4');"
    "socket.on('message', function (msg, info) {"
    "  seen.push(msg.length, info.address, info.port, info.size);"
    "  socket.send(msg, info.port, mode & 2 ? 'example.com' : info.address);"
    "});"
    "socket.on('error', function (e) { seen.push(e.code); });"
    "socket.on('close', function () { seen.push('closed'); });"
    "if (mode & 1) socket.send('hello', 5000, '10.0.0.2');"
    "else socket.bind(5000);";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzPeerRunProgram(DGRAM_PROGRAM, data, size);
  return 0;
}
