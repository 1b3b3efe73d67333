// Bus classes without pins: SPI1 and I2C1 on a board that never receives,
// the bit-pattern senders' checks, Waveform's options and state, and the
// loopback serial pair delivering through the stream buffer.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, type, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    if (e.type !== type || e.message !== message) failures.push(name + ": got " + e);
  }
}
var J = JSON.stringify;
function bytes(a) {
  var kind = a instanceof Uint16Array ? "Uint16Array" : a instanceof Uint8Array ? "Uint8Array" : "other";
  return a ? J([].slice.call(a)) + ":" + kind : J(a);
}

check("SPI1 number", SPI1.send(0x55), -1);
check("SPI1 string", SPI1.send("ab"), "\xFF\xFF");
check("SPI1 array", bytes(SPI1.send([1, 2])), "[0,0]:Uint8Array");
check("SPI1 empty", bytes(SPI1.send([])), "[]:Uint8Array");
check("SPI find", SPI.find(D1), undefined);
checkThrows("send4bit soft", function() { new SPI().send4bit(1, 0, 0); }, "Error", "SPI.send4bit only works on hardware SPI");
checkThrows("send8bit soft", function() { new SPI().send8bit(1, 0, 0); }, "Error", "SPI.send8bit only works on hardware SPI");
checkThrows("send4bit type", function() { SPI1.send4bit(undefined); }, "Error",
            "Variable type undefined not suited to transmit operation");
checkThrows("SPI order", function() { new SPI().setup({order: "middle"}); }, "Error", "SPI order should be 'msb' or 'lsb'");
checkThrows("SPI option", function() { new SPI().setup({clock: 1}); }, "Error", 'Unknown option "clock"');
var soft = new SPI();
soft.setup({mode: 7, baud: 1000});
check("SPI options kept", J(soft._options), '{"mode":7,"baud":1000}');
soft.setup();
check("SPI options removed", soft._options, undefined);
check("SPI unset up is software", soft.send(3), 0);

check("I2C1 read none", I2C1.readFrom(0x50, 0), undefined);
check("I2C1 read two", bytes(I2C1.readFrom({address: 0x50, stop: false}, 2)), "[0,0]:Uint8Array");
check("I2C1 write", I2C1.writeTo(0x50, 1, [2, 3]), undefined);
checkThrows("I2C bitrate", function() { new I2C().setup({bitrate: 0}); }, "Error", "Invalid bitrate 0");
check("I2C instances", [I2C1 instanceof I2C, SPI1 instanceof SPI, Telnet instanceof Serial].join(), "true,true,true");

checkThrows("Waveform 0", function() { new Waveform(0); }, "Error", "Samples must be greater than 0");
checkThrows("Waveform bits", function() { new Waveform(8, {bits: 12}); }, "Error", "Invalid number of bits");
var w16 = new Waveform(8, {bits: 16, doubleBuffer: true});
check("Waveform 16 bit", bytes(w16.buffer) + bytes(w16.buffer2),
      "[0,0,0,0,0,0,0,0]:Uint16Array[0,0,0,0,0,0,0,0]:Uint16Array");
var w8 = new Waveform(3);
check("Waveform 8 bit", bytes(w8.buffer) + " " + w8.buffer2, "[0,0,0]:Uint8Array undefined");
checkThrows("Waveform not running", function() { w8.stop(); }, "Error", "Waveform is not running");
checkThrows("Waveform bad pin", function() { w8.startOutput(undefined, 10); }, "Error", "Invalid pin");
checkThrows("Waveform frequency", function() { w8.startOutput(D3, 0); }, "Error", "Frequency must be above 0.001Hz");

var got = [], finished = [];
LoopbackB.on("data", function(d) { got.push(d); });
LoopbackA.write("ping", [33]);
LoopbackA.inject("in");
w8.on("finish", function(b) { finished.push(b === w8.buffer, w8.running); });
w8.startOutput(D3, 100);  // D3 is no output: the timer refuses it
check("Waveform running", w8.running, true);

setTimeout(function() {
  check("loopback data", got.join(""), "ping!");
  check("inject", LoopbackA.read(), "in");
  check("finish", finished.join(), "true,false");
  result = failures.length == 0;
  if (!result && typeof print == "function") print(failures.join("\n"));
}, 20);
