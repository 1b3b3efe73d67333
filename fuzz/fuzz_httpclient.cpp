/*
 * An HTTP client answered by a hostile server: the response bytes arrive in
 * segments through the socket server's receive, the status line and header
 * parsing, the header cap, Content-Length, chunked bodies and bodies read
 * until close, and the events the response raises.
 *
 * Input: a byte choosing what the JavaScript client does, a byte of peer
 * options (fuzz_support_net.h), then what the server sends. Client bits:
 *   1 a host name to look up (else an address)   2 POST with a body
 *   4 a chunked request body                     8 no "data" handler: the
 *  16 http.get of a URL text                       body is read at "end"
 *  32 two requests at once                      64 a plain TCP socket
 *                                                  (net.connect) instead
 */
#include "fuzz_support_net.h"

static const char CLIENT_PROGRAM[] =
    "var seen = [];"
    "function onResponse(res) {"
    "  seen.push(res.statusCode, res.statusMessage, res.httpVersion, res.headers);"
    "  if (!(mode & 8)) res.on('data', function (d) { seen.push(d.length); });"
    "  res.on('end', function () { if (mode & 8) seen.push(String(res.read())); });"
    "  res.on('close', function (hadError) { seen.push('closed', hadError); });"
    "}"
    "function onError(e) { seen.push(e.code, e.message); }"
    "function ask() {"
    "  var host = mode & 1 ? 'example.com' : '10.0.0.2';"
    "  if (mode & 16) return require('http').get('http://' + host + ':8080/a?b=1', onResponse);"
    "  var options = {host: host, port: 8080, path: '/x?y=1', method: mode & 2 ? 'POST' : 'GET', headers: {}};"
    "  if (mode & 4) options.headers['Transfer-Encoding'] = 'chunked';"
    "  var req = require('http').request(options, onResponse);"
    "  if (mode & 2) { req.write('hello'); req.write(new Uint8Array([1, 2, 3])); }"
    "  req.end();"
    "  return req;"
    "}"
    "if (mode & 64) {"
    "  var socket = require('net').connect({host: '10.0.0.2', port: 23}, function () { socket.write('hi'); });"
    "  socket.on('data', function (d) { seen.push(d.length); if (d.indexOf('\\n') >= 0) socket.end(); });"
    "  socket.on('end', function () { seen.push('end'); });"
    "  socket.on('close', function (hadError) { seen.push('closed', hadError); });"
    "  socket.on('error', onError);"
    "} else {"
    "  ask().on('error', onError);"
    "  if (mode & 32) ask().on('error', onError);"
    "}";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzPeerRunProgram(CLIENT_PROGRAM, data, size);
  return 0;
}
