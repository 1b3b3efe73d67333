/*
 * An HTTP server fed by a hostile client: the bytes arrive on a server
 * connection in segments, through the socket server's accept, receive,
 * header parsing, Content-Length and chunked bodies, the 8 KiB header cap
 * and its 431, refusals with 400, and the answer going back out.
 *
 * Input: a byte choosing what the JavaScript handler does, a byte of peer
 * options (fuzz_support_net.h: segment sizes, how the client ends, partial
 * sends, a second connection), then what the client sends. Handler bits:
 *   1 answer at once, before the body   2 answer chunked, in several writes
 *   4 answer 404 with a Content-Length  8 pipe the request into the response
 *  16 no "data" handler: the body waits in the read buffer, read at "end"
 *  32 answer from a timer               64 at most one connection at a time
 * Every handler parses the url with url.parse and echoes what it saw.
 */
#include "fuzz_support_net.h"

static const char SERVER_PROGRAM[] =
    "var seen = [];"
    "var server = require('http').createServer(function (req, res) {"
    "  var body = '', answered = false;"
    "  var u = url.parse(req.url, true);"
    "  seen.push([req.method, u.pathname, u.query, req.headers]);"
    "  function answer() {"
    "    if (answered) return;"
    "    answered = true;"
    "    var text = JSON.stringify({m: req.method, u: req.url, h: req.headers, n: body.length});"
    "    if (mode & 2) {"
    "      res.writeHead(200, {'Transfer-Encoding': 'chunked', 'X-Seen': seen.length});"
    "      res.write(text); res.write(body); res.end();"
    "    } else if (mode & 4) {"
    "      res.writeHead(404, {'Content-Length': text.length, 'Connection': 'close'});"
    "      res.end(text);"
    "    } else res.end(body);"
    "  }"
    "  function later() { if (mode & 32) setTimeout(answer, 1); else answer(); }"
    "  if (!(mode & 16)) req.on('data', function (d) { body += d; });"
    "  req.on('end', function () {"
    "    if (mode & 16) body = String(req.read());"
    "    if (!(mode & 8)) later();"
    "  });"
    "  req.on('error', function (e) { seen.push(e.code, e.message); });"
    "  req.on('close', function (hadError) { seen.push('closed', hadError); });"
    "  res.on('close', function () { seen.push('answered'); });"
    "  if (mode & 8) req.pipe(res);"
    "  else if (mode & 1) later();"
    "});"
    "if (mode & 64) server.maxConnections = 1;"
    "server.on('error', function (e) { seen.push(e.code); });"
    "server.listen(80);";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzPeerRunProgram(SERVER_PROGRAM, data, size);
  return 0;
}
