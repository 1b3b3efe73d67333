// The HTTP server with requests arriving in pieces through a network written in JavaScript: each request is
// answered once its body is whole, whatever follows the body (the last CR LF of a chunked body in a later
// piece, a stray line end, a pipelined request) and however the pieces fall.
var cases = [
  {name: "chunked end in its own piece", answer: "POST /c [hello]",
   pieces: ["POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n0\r\n", "\r\n"]},
  {name: "chunk split inside its data", answer: "POST /s [hello]",
   pieces: ["POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n0\r\n\r\n"]},
  {name: "line end after a Content-Length body", answer: "POST /l [hello]",
   pieces: ["POST /l HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello\r\n"]},
  {name: "line end after the body in its own piece", answer: "PUT /p [hi]",
   pieces: ["PUT /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", "\r\n"]},
  {name: "pipelined second request", answer: "GET /a []",
   pieces: ["GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"]},
  {name: "request after an empty body, piece by piece", answer: "GET /e []",
   pieces: ["GET /e HTTP/1.1\r\nContent-Length: 0\r\n", "\r\n", "GET /f HTTP/1.1\r\n\r\n"]}
];
var FIRST_SOCKET = 10;
var accepted = 0, closed = 0;
var sent = {};
require("NetworkJS").create({
  create: function () { return 1; },
  close: function (sckt) {
    if (sckt >= FIRST_SOCKET && ++closed == cases.length) check();
  },
  accept: function () { return accepted < cases.length ? FIRST_SOCKET + accepted++ : -1; },
  recv: function (sckt) {
    var c = cases[sckt - FIRST_SOCKET];
    return c.pieces.length ? c.pieces.shift() : undefined;
  },
  send: function (sckt, data) {
    sent[sckt] = (sent[sckt] || "") + data;
    return data.length;
  }
});
var server = require("http").createServer(function (req, res) {
  var body = "";
  req.on("data", function (d) { body += d; });
  req.on("end", function () { res.end(req.method + " " + req.url + " [" + body + "]"); });
}).listen(80);

function check() {
  server.close();
  var failures = [];
  cases.forEach(function (c, i) {
    var answer = sent[FIRST_SOCKET + i] || "";
    if (answer.indexOf("HTTP/1.1 200 OK\r\n") != 0 || answer.split("\r\n\r\n")[1] !== c.answer)
      failures.push(c.name + ": " + JSON.stringify(answer));
  });
  result = failures.length == 0;
  if (!result) print(failures.join("\n"));
}
