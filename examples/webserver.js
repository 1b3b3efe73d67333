// A small web server on port 8080: "/" is a page whose script fetches
// "/data.json" and shows it, "/data.json" reports the board's uptime and
// how many requests it has served. It stops after two requests (the page
// and its data) or after 30 seconds, whichever comes first.
var http = require("http");
var served = 0;
var PAGE = "<!DOCTYPE html><html><head><title>Kavoro</title></head><body>" +
  "<h1>Hello from Kavoro</h1><p id='data'>loading...</p><script>" +
  "fetch('/data.json').then(function(r) { return r.json(); }).then(function(d) {" +
  " document.getElementById('data').textContent = 'up ' + d.uptime + ' s, request ' + d.requests; });" +
  "</script></body></html>";

var server = http.createServer(function(req, res) {
  served++;
  print(req.method + " " + req.url);
  if (req.url == "/") {
    res.writeHead(200, {"Content-Type": "text/html", "Content-Length": PAGE.length});
    res.end(PAGE);
  } else if (req.url == "/data.json") {
    var body = JSON.stringify({uptime: Math.round(getTime() - started), requests: served});
    res.writeHead(200, {"Content-Type": "application/json", "Content-Length": body.length});
    res.end(body);
  } else {
    res.writeHead(404, {"Content-Type": "text/plain"});
    res.end("Not found");
  }
  if (served >= 2) stop("served " + served + " requests");
});

var started = getTime();
var timeout = setTimeout(function() { stop("stopped after 30 s"); }, 30000);

function stop(why) {
  clearTimeout(timeout);
  server.close();
  print(why);
}

server.listen(8080);
