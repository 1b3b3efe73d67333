// An HTTP request piped into its own response (an echo server): the response ends once the request's body is
// whole, with or without a body, Content-Length or chunked, in one piece or several, and larger than the
// request's read buffer, so the server keeps pieces back until the pipe has taken what came before.
function slices(text, size) {
  var out = [];
  for (var at = 0; at < text.length; at += size) out.push(text.substr(at, size));
  return out;
}
var BIG = "";
for (var i = 0; BIG.length < 5000; i++) BIG += i + ",";
var cases = [
  {name: "no body", body: "", pieces: ["GET /p HTTP/1.1\r\nHost: x\r\n\r\n"]},
  {name: "Content-Length body in pieces", body: "a".repeat(100) + "b".repeat(100) + "c".repeat(100),
   pieces: ["POST /p HTTP/1.1\r\nContent-Length: 300\r\n\r\n" + "a".repeat(100), "b".repeat(100), "c".repeat(100)]},
  {name: "body larger than the read buffer", body: BIG,
   pieces: ["PUT /p HTTP/1.1\r\nContent-Length: " + BIG.length + "\r\n\r\n"].concat(slices(BIG, 536))},
  {name: "chunked body", body: "hello world",
   pieces: ["POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "6\r\n world\r\n0\r\n\r\n"]}
];
var FIRST_SOCKET = 10;
var accepted = 0, closed = 0;
var sent = {}, responses = [];
require("NetworkJS").create({
  create: function () { return 1; },
  close: function (sckt) {
    if (sckt >= FIRST_SOCKET && ++closed == cases.length) check();
  },
  accept: function () { return accepted < cases.length ? FIRST_SOCKET + accepted++ : -1; },
  recv: function (sckt) {
    var c = cases[sckt - FIRST_SOCKET];
    return c.pieces.length ? c.pieces.shift() : "";
  },
  send: function (sckt, data) {
    sent[sckt] = (sent[sckt] || "") + data;
    return data.length;
  }
});
var server = require("http").createServer(function (req, res) {
  responses.push(res);
  req.pipe(res);
}).listen(80);
// A response still open this long after its request never will be: end it so the test ends and fails.
var guard = setTimeout(function () {
  guard = undefined;
  responses.forEach(function (res) { res.end(); });
}, 3000);

function check() {
  if (guard !== undefined) clearTimeout(guard);
  server.close();
  var failures = [];
  cases.forEach(function (c, i) {
    var answer = sent[FIRST_SOCKET + i] || "";
    if (guard === undefined || answer.indexOf("HTTP/1.1 200 OK\r\n") != 0 || answer.split("\r\n\r\n")[1] !== c.body)
      failures.push(c.name + ": " + JSON.stringify(answer));
  });
  result = failures.length == 0;
  if (!result) print(failures.join("\n"));
}
