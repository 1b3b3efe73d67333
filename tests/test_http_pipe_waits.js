// A pipe whose source has nothing yet lets the event loop sleep: a request piped into its response by a client
// that sends half its body and then waits costs a few passes, not a spinning loop, and the rest still arrives.
var passes = 0, phase = 0, sent = "";
require("NetworkJS").create({
  create: function () { return 1; },
  close: function (sckt) { if (sckt == 2) check(); },
  accept: function () { return phase ? -1 : (phase = 1, 2); },
  recv: function () {
    passes++;
    if (phase == 1) { phase = 2; return "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\nhello"; }
    if (phase == 3) { phase = 4; return "world"; }
    return "";
  },
  send: function (sckt, data) { sent += data; return data.length; }
});
var server = require("http").createServer(function (req, res) { req.pipe(res); }).listen(80);
var passesWhileWaiting;
setTimeout(function () {
  passesWhileWaiting = passes;
  phase = 3;
}, 500);

function check() {
  server.close();
  // The loop sleeps up to 50 ms a pass while nothing comes; a spinning one makes tens of thousands.
  result = passesWhileWaiting < 500 && sent.split("\r\n\r\n")[1] === "helloworld";
  if (!result) print(JSON.stringify({passesWhileWaiting: passesWhileWaiting, sent: sent}));
}
