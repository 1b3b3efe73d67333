// JSON round trips of a nested structure.
var data = { name: "sensor", readings: [], meta: { unit: "C", ok: true, tags: ["a", "b", "c"] } };
for (var i = 0; i < 60; i++) data.readings.push({ t: i, v: (i * 37) % 101, label: "r" + i });
var total = 0, text = "";
for (var r = 0; r < 30; r++) {
  text = JSON.stringify(data);
  var back = JSON.parse(text);
  total += back.readings[r].v + back.readings.length + back.meta.tags.length;
}
print("json " + total + " " + text.length);
