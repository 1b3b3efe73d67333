// ArrayBuffer, typed arrays and DataView: construction, element conversion,
// shared buffers and offsets, set/map/subarray, the generic array methods,
// DataView byte order, printed forms and every error the built-ins raise.
var failures = [];
function check(name, actual, expected) {
  var a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(name + ": got " + a + ", expected " + e);
}
function run(code) { return eval(code); }

// [code, expected value (compared as JSON)]
[
  // construction and sizes
  ["new ArrayBuffer(65535).byteLength", 65535],
  ["new ArrayBuffer(0).byteLength", 0],
  ["new ArrayBuffer(5).length", 5],
  ["new Uint16Array(new ArrayBuffer(5)).length", 2],
  ["new Uint8Array(new ArrayBuffer(8), 6).length", 2],
  ["new Uint8Array(new ArrayBuffer(8), 9).length", 0],
  ["new Uint8Array(new ArrayBuffer(8), 2, 3).length", 3],
  ["new Uint8Array(2.9).length", 2],
  ["new Uint8Array(0).length", 0],
  ["[new Uint8Array([1,,3]).length, new Uint8Array([1,,3])[1]]", [3, 0]],
  ["new Uint24Array(2).byteLength", 6],
  ["new Float64Array(3).byteLength", 24],
  ["(function(){var a=new Uint16Array(new ArrayBuffer(8),2,2);return [a.byteOffset,a.byteLength,a.length]})()", [2, 4, 2]],
  ["new Int16Array(new Uint8Array([255,1,2])).length", 3],
  ["new Float32Array({length:2, 0:1})", "error"],
  // element conversion on write
  ["(function(){var c=new Uint8ClampedArray(5);c[0]=300;c[1]=-5;c[2]=1.7;c[3]=4294967301;c[4]=Infinity;return c})()", [255, 0, 1, 255, 255]],
  ["(function(){var c=new Uint8Array(4);c[0]=300;c[1]=-1;c[2]=1.7;c[3]=NaN;return c})()", [44, 255, 1, 0]],
  ["(function(){var c=new Int8Array(3);c[0]=200;c[1]=-129;c[2]='7';return c})()", [-56, 127, 7]],
  ["(function(){var c=new Uint16Array(2);c[0]=65536+5;c[1]=-2;return c})()", [5, 65534]],
  ["(function(){var c=new Int16Array(1);c[0]=40000;return c})()", [-25536]],
  ["(function(){var c=new Uint24Array(2);c[0]=16777215;c[1]=16777216+3;return c})()", [16777215, 3]],
  ["(function(){var c=new Uint32Array(2);c[0]=-1;c[1]=3e9;return c})()", [4294967295, 3000000000]],
  ["(function(){var c=new Int32Array(2);c[0]=4294967295;c[1]=2147483648;return c})()", [-1, -2147483648]],
  ["(function(){var c=new Float32Array(2);c[0]=0.1;c[1]=16777217;return [c[0]===0.1, c[0]>0.1000000014 && c[0]<0.1000000016, c[1]]})()", [false, true, 16777216]],
  ["(function(){var c=new Float64Array(1);c[0]=0.1;return c[0]===0.1})()", true],
  ["new Uint8Array(new Float64Array([300.5, 3e9, -1, NaN]))", [44, 0, 255, 0]],
  // indexes outside the view
  ["(function(){var a=new Uint8Array(4);a[-1]=3;a[4]=5;return [a[-1],a[4],a.join()]})()", [undefined, undefined, "0,0,0,0"]],
  ["(function(){var a=new Uint32Array(new ArrayBuffer(4),0,3);a[2]=7;return [a[2],a.buffer.byteLength]})()", [0, 4]],
  // views over a flat backing (more than 36 bytes) read and write in place
  ["(function(){var a=new Float64Array(8);a[7]=-0.5;a[0]=1e300;return [a[7],a[0]===1e300,a[8],new Uint8Array(a.buffer)[63]]})()", [-0.5, true, undefined, 191]],
  ["(function(){var a=new Uint16Array(40);a[39]=70000;a[1]=-1;return [a[39],a[1],a.buffer.byteLength]})()", [4464, 65535, 80]],
  ["(function(){var a=new Uint8ClampedArray(50);a[49]=999;a[48]=-3;a[47]=4294967301;return [a[49],a[48],a[47]]})()", [255, 0, 255]],
  ["(function(){var a=new Uint32Array(new ArrayBuffer(40),0,12);a[9]=-1;a[10]=5;return [a[9],a[10],a[11]]})()", [4294967295, 0, 0]],
  ["(function(){var d=new DataView(new ArrayBuffer(64),30);d.setUint32(30,0x01020304);d.setInt16(0,-300,true);"
   + "return [d.getUint32(30),d.getUint32(30,true),d.getInt16(0,true),d.getUint8(33),d.getUint8(34),d.getUint32(32)]})()", [0x01020304, 0x04030201, -300, 4, 0, 0x03040000]],
  ["(function(){var a=new Int8Array(60);a.set([1,-2,3],57);return [a[57],a[58],a[59],new Uint8Array(a.buffer)[58]]})()", [1, -2, 3, 254]],
  // views sharing one buffer
  ["(function(){var b=new ArrayBuffer(4);var u=new Uint8Array(b);var s=new Int8Array(b);u[0]=200;return s[0]})()", -56],
  ["(function(){var b=new ArrayBuffer(4);var u=new Uint8Array(b);new Uint16Array(b)[1]=0x1234;return u})()", [0, 0, 0x34, 0x12]],
  ["(function(){var b=new ArrayBuffer(6);new Uint8Array(b,2)[0]=9;return new Uint8Array(b)})()", [0, 0, 9, 0, 0, 0]],
  ["(function(){var a=new Uint8Array(2);return [a.buffer.byteLength, new Uint8Array(a.buffer)===a, a.buffer===a.buffer]})()", [2, false, true]],
  ["(function(){var a=new Uint8Array([1,2]);var c=new Uint8Array(a);c[0]=9;return a[0]})()", 1],
  // set
  ["(function(){var c=new Uint8Array(4);c.set([1,2,3,4,5,6],2);return c})()", [0, 0, 1, 2]],
  ["(function(){var c=new Uint8Array(4);c.set('AB');return c})()", [65, 66, 0, 0]],
  ["(function(){var c=new Float32Array(2);c.set([1.5]);c.set('A',1);return c})()", [1.5, 65]],
  ["(function(){var c=new Uint8Array(3);c.set([1,,3]);return c})()", [1, 0, 3]],
  ["(function(){var c=new Uint8Array(2);c.set(new Float64Array([300.5, 3e9]));return c})()", [44, 0]],
  ["(function(){var c=new Uint8ClampedArray(2);c.set(new Uint32Array([4294967295, 5]));return c})()", [255, 5]],
  ["(function(){var c=new Int16Array(2);c.set(new Uint8Array([255, 7]));return c})()", [255, 7]],
  ["(function(){var c=new Uint8Array(2);c.set([1,2],5);return c})()", [0, 0]],
  ["(function(){var c=new Uint8Array(2);c.set([1,2],-1);return c})()", [0, 0]],
  ["(function(){var a=new Uint8Array([1,2,3,4,5]);a.set(a.subarray(0,3),1);return a})()", [1, 1, 2, 3, 5]],
  ["(function(){var a=new Uint8Array([1,2,3,4,5]);a.set(a.subarray(2),0);return a})()", [3, 4, 5, 4, 5]],
  // set between views stored alike over flat buffers moves bytes; others convert
  ["(function(){var a=new Uint8Array(50),b=new Int8Array(50);b[0]=-1;b[49]=-56;a.set(b);return [a[0],a[49]]})()", [255, 200]],
  ["(function(){var a=new Uint8ClampedArray(50),b=new Int8Array(50);b[0]=-1;b[1]=5;a.set(b);return [a[0],a[1]]})()", [0, 5]],
  ["(function(){var a=new Uint8ClampedArray(50),b=new Uint8Array(50);b[0]=200;a.set(b, 49);return [a[49],a[0]]})()", [200, 0]],
  ["(function(){var a=new Int16Array(30),b=new Uint16Array(30);b[29]=65535;a.set(b);return a[29]})()", -1],
  ["(function(){var a=new Float32Array(20),b=new Float64Array(20);b[0]=0.5;b[19]=1e300;a.set(b);return [a[0],a[19]]})()", [0.5, Infinity]],
  ["(function(){var a=new Float64Array(10),b=new Float64Array(10);b[9]=0.1;a.set(b.subarray(5),2);return [a[6],a[9],a[2]]})()", [0.1, 0, 0]],
  ["(function(){var a=new Uint8Array(60);for(var i=0;i<60;i++)a[i]=i;a.set(a.subarray(0,50),10);return [a[10],a[59],a[9]]})()", [0, 49, 9]],
  ["(function(){var a=new Uint8Array(60);for(var i=0;i<60;i++)a[i]=i;a.set(a.subarray(10),0);return [a[0],a[49],a[50]]})()", [10, 59, 50]],
  ["(function(){var a=new Uint16Array(40);a.set(new Uint16Array(40).fill(7),39);return [a[39],a[38]]})()", [7, 0]],
  ["(function(){var a=new Uint8Array(40);a.set(new Uint8Array(40).fill(7).buffer,35);return [a[35],a[39],a[34]]})()", [7, 7, 0]],
  ["(function(){var b=new ArrayBuffer(40);var a=new Uint8Array(b,0,60);a.set(new Uint8Array(60).fill(3));return [a[39],a[40],a.length]})()", [3, 0, 60]],
  // map
  ["new Int8Array([1,2]).map(function(x){return x*100})", [100, -56]],
  ["new Uint8Array([1,2]).map(function(){})", [0, 0]],
  ["(function(){var r=new Uint16Array([7,8]).map(function(v,i,a){return v+i*1000+a.length});return [r instanceof Uint16Array,r]})()", [true, [9, 1010]]],
  ["new Uint8Array([3]).map(function(){return this.k}, {k:5})", [5]],
  ["new Uint8ClampedArray([100]).map(function(x){return x*3})", [255]],
  // subarray
  ["(function(){var a=new Uint8Array([1,2,3,4,5]);var s=a.subarray(1,3);s[0]=9;return [a,s,s.byteOffset,s.buffer===a.buffer]})()", [[1, 9, 3, 4, 5], [9, 3], 1, true]],
  ["new Uint8Array([1,2,3,4]).subarray(-2)", [3, 4]],
  ["new Uint8Array([1,2,3,4]).subarray(3,1).length", 0],
  ["(function(){var s=new Uint16Array([1,2,3]).subarray(1);return [s.byteOffset,s.byteLength,s]})()", [2, 4, [2, 3]]],
  // the generic array methods
  ["(function(){var a=new Uint8Array([5,1,4]);a.sort();return a})()", [1, 4, 5]],
  ["new Int8Array([5,-1,4]).sort(function(a,b){return b-a})", [5, 4, -1]],
  // the generic sort compares as text without a compare function
  ["new Uint8Array([5,1,4,10]).sort()", [1, 10, 4, 5]],
  ["new Uint8Array([5,1,4]).reverse()", [4, 1, 5]],
  ["new Uint8Array([5,1,4]).join('-')", "5-1-4"],
  ["new Uint8Array([5,1,4]).indexOf(4)", 2],
  ["new Uint8Array([5,1,4]).indexOf(9)", -1],
  ["new Uint8Array([5,1,4]).reduce(function(a,b){return a+b}, 0)", 10],
  ["new Uint8Array([5,1,4]).slice(1)", [1, 4]],
  ["new Uint8Array([5,1,4]).filter(function(x){return x>1})", [5, 4]],
  ["new Uint8Array([5,1,4]).find(function(x){return x<5})", 1],
  ["new Uint8Array([5,1,4]).findIndex(function(x){return x<5})", 1],
  ["new Uint8Array(3).fill(7)", [7, 7, 7]],
  ["new Uint8Array(4).fill(7, 1, 3)", [0, 7, 7, 0]],
  ["(function(){var a=new Int16Array(40).fill(-2, 38);return [a[37],a[38],a[39],a.fill(300,-1)[39]]})()", [0, -2, -2, 300]],
  ["(function(){var a=new Uint8ClampedArray(40).fill(1000, 1, 3);return [a[0],a[1],a[2],a[3]]})()", [0, 255, 255, 0]],
  ["(function(){var a=new Float32Array(20).fill(0.5, 2, 99);return [a[1],a[2],a[19]]})()", [0, 0.5, 0.5]],
  ["(function(){var b=new ArrayBuffer(40);var a=new Uint8Array(b,0,60).fill(9);return [a[39],a[40],a[59]]})()", [9, 0, 0]],
  ["(function(){var s=0;new Float32Array([0.5,1.5]).forEach(function(v){s+=v});return s})()", 2],
  ["Uint8Array.prototype.map.call(new Int8Array([1,-2]), function(x){return x*2})", [2, -4]],
  // DataView
  ["(function(){var d=new DataView(new Uint8Array([1,2,3,4]).buffer);return [d.getUint16(0),d.getUint16(0,true),d.getInt8(3)]})()", [0x0102, 0x0201, 4]],
  ["(function(){var b=new ArrayBuffer(4);var d=new DataView(b);d.setUint32(0,0x01020304);return new Uint8Array(b)})()", [1, 2, 3, 4]],
  ["(function(){var b=new ArrayBuffer(4);var d=new DataView(b);d.setUint32(0,0x01020304,true);return new Uint8Array(b)})()", [4, 3, 2, 1]],
  ["(function(){var b=new ArrayBuffer(8);var d=new DataView(b,2);d.setInt16(0,-2);return [new Uint8Array(b),d.byteOffset]})()", [[0, 0, 255, 254, 0, 0, 0, 0], 2]],
  ["(function(){var d=new DataView(new ArrayBuffer(8));d.setUint32(0,4294967295);return [d.getUint32(0),d.getInt32(0),d.getInt16(2),d.getUint8(1)]})()", [4294967295, -1, -1, 255]],
  ["(function(){var d=new DataView(new ArrayBuffer(8));d.setFloat32(0,1.5);d.setFloat64(0,0.1,true);return [d.getFloat64(0,true)]})()", [0.1]],
  ["(function(){var d=new DataView(new ArrayBuffer(4));d.setFloat32(0,1.5);return [d.getFloat32(0),d.getUint8(0),d.getFloat32(0,true)===1.5]})()", [1.5, 0x3f, false]],
  ["(function(){var d=new DataView(new ArrayBuffer(2));d.setUint8(5,9);d.setUint16(1,0xffff);return [d.getUint8(5),d.getUint16(1),new Uint8Array(d.buffer)]})()", [0, 0xff00, [0, 255]]],
  ["(function(){var d=new DataView(new ArrayBuffer(2));d.setUint8(-1,9);return [d.getUint8(-1),new Uint8Array(d.buffer)]})()", [0, [0, 0]]],
  ["(function(){var d=new DataView(new ArrayBuffer(2),0,1);d.setUint8(1,7);return d.getUint8(1)})()", 7],
  ["new DataView(new ArrayBuffer(2)).byteLength", undefined],
  // printed forms
  ["JSON.stringify(new Uint8Array([1,2]))", "[1,2]"],
  ["JSON.stringify(new Uint8Array(3))", "[0,0,0]"],
  ["JSON.stringify({b:new Int8Array([-1])})", "{\"b\":[-1]}"],
  ["JSON.stringify(new Uint8Array([7]).buffer)", "[7]"],
  // class names and kinds
  ["typeof new Uint8Array(1)", "object"],
  ["[typeof ArrayBuffer, typeof Uint8Array, typeof DataView, typeof ArrayBufferView]", ["function", "function", "function", "function"]],
  ["[new Uint8ClampedArray(1) instanceof Uint8ClampedArray, new Uint8Array(1) instanceof Int8Array, new ArrayBuffer(1) instanceof ArrayBuffer]", [true, false, true]],
  ["new Float64Array(1).constructor === Float64Array", true],
  ["Object.keys(new Uint16Array(3)).length", 3],
  ["(function(){var a=new Uint8Array(2), b=new Uint8Array(2);return [a===b, a==b, a===a, a!==b, a==new Uint8Array(a.buffer)]})()", [false, false, true, true, false]],
].forEach(function(c) {
  var got;
  try { got = run(c[0]); } catch (e) { got = "error"; }
  check(c[0], got, c[1]);
});

// [code, error type, message]
[
  ["new ArrayBuffer(65536)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new ArrayBuffer(-1)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Uint16Array(40000)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Float64Array(8192)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Uint8Array(-3)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Uint8Array(new ArrayBuffer(4), -1)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Uint8Array(new ArrayBuffer(4), 70000)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Uint8Array(new ArrayBuffer(4), 0, 70000)", "Error", "Invalid length for ArrayBuffer\n"],
  ["new Uint8Array('x')", "Error", "Unsupported first argument of type String\n"],
  ["new Uint8Array({})", "Error", "Unsupported first argument of type Object\n"],
  ["new Int32Array()", "Error", "Unsupported first argument of type undefined\n"],
  ["new Uint8Array(4).set(5)", "Error", "Expecting first argument to be an array, not Number"],
  ["new Uint8Array(4).set({})", "Error", "Expecting first argument to be an array, not Object"],
  ["new Uint8Array(4).map(5)", "Error", "ArrayBufferView.map's first argument should be a function"],
  ["new Uint8Array(4).map(function(){}, 5)", "Error", "ArrayBufferView.map's second argument should be undefined, or an object"],
  ["Uint8Array.prototype.map.call({}, function(){})", "Error", "ArrayBufferView.map can only be called on an ArrayBufferView"],
  ["new DataView(new Uint8Array(4))", "TypeError", "Expecting ArrayBuffer, got Uint8Array"],
  ["new DataView(3)", "TypeError", "Expecting ArrayBuffer, got Number"],
].forEach(function(c) {
  try {
    run(c[0]);
    failures.push(c[0] + ": no exception");
  } catch (e) {
    check(c[0] + " type", e.type, c[1]);
    check(c[0] + " message", e.message, c[2]);
  }
});

// An exception thrown inside map ends it and propagates.
try {
  new Uint8Array([1, 2, 3]).map(function(v) { if (v == 2) throw "stop"; return v; });
  failures.push("map: exception lost");
} catch (e) {
  check("map rethrows", e, "stop");
}

// heatshrink results are readable buffers
var packed = require("heatshrink").compress("hello hello hello");
check("heatshrink result byteLength", packed.byteLength, packed.length);
check("heatshrink result as a view", new Uint8Array(packed).length, packed.byteLength);
check("heatshrink round trip through a view",
      String.fromCharCode.apply(null, new Uint8Array(require("heatshrink").decompress(new Uint8Array(packed)))),
      "hello hello hello");

result = failures.length === 0;
if (!result) print(failures.join("\n"));
