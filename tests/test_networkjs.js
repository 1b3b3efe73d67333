// NetworkJS: an HTTP request through a network written in JavaScript sees the host name, the head and the answer.
var log = [];
var answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi";
var sent = "";
var net = {
  create: function (host, port, type) { log.push("create " + host + ":" + port + " " + type); return 7; },
  close: function (sckt) { log.push("close " + sckt); },
  accept: function () { return -1; },
  recv: function (sckt, maxLen) {
    if (!sent.length) return "";
    if (answer === undefined) return undefined;
    var piece = answer.substr(0, maxLen);
    answer = answer.length > maxLen ? answer.substr(maxLen) : undefined;
    return piece;
  },
  send: function (sckt, data) { sent += data; return data.length; }
};
require("NetworkJS").create(net);
var body = "";
require("http").get("http://example.com:8080/x", function (res) {
  res.on("data", function (d) { body += d; });
  res.on("close", function () {
    result = body == "hi" && sent.indexOf("GET /x HTTP/1.1\r\n") == 0 && sent.indexOf("Host: example.com:8080\r\n") > 0 &&
      log[0] == "create example.com:8080 1" && log[1] == "close 7";
    if (!result) print(JSON.stringify([body, sent, log]));
  });
});
