// url.parse: schemes, hosts, ports in and out of range, paths, searches and decoded queries.
var failures = [];
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function pick(u, keys) {
  var o = {};
  keys.forEach(function (k) { o[k] = u[k]; });
  return o;
}
var KEYS = ["protocol", "host", "port", "path", "pathname", "search", "query"];
[
  ["abc://node:8080/a/b?x=1&y=%41", true,
   {protocol: "abc:", host: "node", port: 8080, path: "/a/b?x=1&y=%41", pathname: "/a/b", search: "?x=1&y=%41", query: {x: "1", y: "A"}}],
  ["/index.html", false, {host: "", port: null, path: "/index.html", pathname: "/index.html", search: null, query: null}],
  ["node:81/x", false, {host: "node:81", port: null, path: "/x", pathname: "/x", search: null, query: null}],
  ["http://h:65535", false, {protocol: "http:", host: "h", port: 65535, path: "/", pathname: "/", search: null, query: null}],
  ["http://h:65536/", false, {protocol: "http:", host: "h", port: null, path: "/", pathname: "/", search: null, query: null}],
  ["http://h:99999999999999999999/", false, {protocol: "http:", host: "h", port: null, path: "/", pathname: "/", search: null, query: null}],
  ["http://h:0/", false, {protocol: "http:", host: "h", port: null, path: "/", pathname: "/", search: null, query: null}],
  ["http://h/p?a=1&&=&b&c=%zz&d+e=%2", true,
   {protocol: "http:", host: "h", port: null, path: "/p?a=1&&=&b&c=%zz&d+e=%2", pathname: "/p", search: "?a=1&&=&b&c=%zz&d+e=%2",
    query: {a: "1", b: "", c: "%zz", "d+e": "%2"}}],
  ["http://h/p?q", false, {protocol: "http:", host: "h", port: null, path: "/p?q", pathname: "/p", search: "?q", query: "q"}],
].forEach(function (c) {
  var u = url.parse(c[0], c[1]);
  check(c[0], pick(u, KEYS), pick(c[2], KEYS));
  check(c[0] + " method", u.method, "GET");
});
var q = url.parse("/x?1=a&0=b", true).query;
check("numeric keys", [q[0], q[1], q["1"]], ["b", "a", "a"]);
check("not a string", url.parse(42), undefined);
result = failures.length == 0;
if (!result) print(failures.join("\n"));
