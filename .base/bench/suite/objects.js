// Object property traffic: create, read, update and enumerate members.
var keys = [];
for (var i = 0; i < 40; i++) keys.push("k" + i);
var total = 0;
for (var round = 0; round < 150; round++) {
  var o = {};
  for (var j = 0; j < keys.length; j++) o[keys[j]] = j + round;
  for (var k = 0; k < keys.length; k++) o[keys[k]] += 1;
  for (var name in o) total += o[name];
  total += o.k5 + o.k39;
}
print("objects " + total);
