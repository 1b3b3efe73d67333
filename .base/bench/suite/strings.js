// String building and scanning: concatenation, charCodeAt, indexOf, split/join.
var s = "";
for (var i = 0; i < 3000; i++) s += String.fromCharCode(97 + (i * 7) % 26);
var h = 0;
for (var j = 0; j < s.length; j++) h = (h * 31 + s.charCodeAt(j)) % 1000003;
var count = 0, pos = 0;
while ((pos = s.indexOf("ah", pos)) >= 0) { count++; pos++; }
var words = [];
for (var k = 0; k < 800; k++) words.push("w" + (k % 37));
var joined = words.join(" ");
var parts = joined.split(" ");
var total = 0;
for (var m = 0; m < parts.length; m++) total += parts[m].length;
print("strings " + h + " " + count + " " + total + " " + joined.length);
