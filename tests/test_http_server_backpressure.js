// A request body that nobody reads does not fill memory: the server stops reading the connection once 64 KiB
// wait untaken, and reads on when the program takes them (here by adding a "data" handler later).
var HELD_MOST = 65536 + 536 + 512; // the untaken data, one more receive, the read buffer
var CLIENT_HAS = 4 * HELD_MOST;      // more than that, so a server that reads on takes it all
var accepted = false, given = 0, givenWhenHeld = -1, taken = 0, closed = false;
var piece = "x".repeat(536);
require("NetworkJS").create({
  create: function () { return 1; },
  close: function (sckt) { if (sckt == 2) closed = true; },
  accept: function () {
    if (accepted) return -1;
    accepted = true;
    return 2;
  },
  recv: function (sckt, maxLen) {
    if (!given) {
      given = 1;
      return "POST /big HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n";
    }
    if (givenWhenHeld >= 0) return undefined; // the client gives up once the server reads again
    if (given >= CLIENT_HAS) return "";
    given += piece.length;
    return piece.substr(0, maxLen);
  },
  send: function (sckt, data) { return data.length; }
});
var request;
var server = require("http").createServer(function (req) { request = req; }).listen(80);
setTimeout(function () {
  givenWhenHeld = given;
  request.on("data", function (d) { taken += d.length; });
  request.on("close", function () {
    server.close();
    result = givenWhenHeld > 0 && givenWhenHeld <= HELD_MOST && taken > 60000 && closed;
    if (!result) print(JSON.stringify({givenWhenHeld: givenWhenHeld, taken: taken, closed: closed}));
  });
}, 500);
