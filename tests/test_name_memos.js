// Every identifier of a body read again keeps what it learnt apart from every
// other one: a body that reads many parameters, locals and globals in a mixed
// order, between strings, numbers and long names, must read each name's own
// value at every pass of a loop, at every call and at the top level.
var failures = [];
function check(what, got, want) {
  if (got !== want) failures.push(what + ": got " + got + ", want " + want);
}

var LONG = "a_name_longer_than_the_lexer_keeps_in_its_token_buffer_of_63_characters";
var kinds = ["p", "v", "G"];
var names = [];
for (var k = 0; k < kinds.length; k++)
  for (var n = 0; n < 5; n++) names.push(kinds[k] + n);
names.push(LONG + "_G", LONG + "_v");

var seed = 7;
function pick(count) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % count;
}
var reads = [];
for (var r = 0; r < 60; r++) reads.push(names[pick(names.length)]);

// Values differ by call, so a memo answering with another call's or another
// name's block shows; globals are the same in every call.
function valueOf(name, call) {
  if (name.charAt(0) == "G" || /_G$/.test(name)) return name + "!";
  return name + "@" + call;
}
for (var i = 0; i < names.length; i++)
  if (valueOf(names[i], 0) == names[i] + "!") eval("var " + names[i] + " = '" + names[i] + "!';");

var params = names.filter(function (nm) { return nm.charAt(0) == "p"; });
var locals = names.filter(function (nm) { return nm.charAt(0) == "v" || /_v$/.test(nm); });
var body = "var out = '';\n";
for (var i = 0; i < locals.length; i++) body += "var " + locals[i] + " = '" + locals[i] + "@' + call;\n";
body += "for (var pass = 0; pass < 3; pass++) {\n  out += pass";
for (var i = 0; i < reads.length; i++) body += (i % 4 == 1 ? " + ',' + 12 + " : " + ',' + ") + reads[i];
body += " + '\\n';\n}\nreturn out;";
var mixed = eval("(function (" + params.concat("call").join(", ") + ") {\n" + body + "\n})");

function expected(call) {
  var line = "";
  for (var i = 0; i < reads.length; i++) line += (i % 4 == 1 ? ",12" : ",") + valueOf(reads[i], call);
  return "0" + line + "\n1" + line + "\n2" + line + "\n";
}
for (var call = 1; call <= 4; call++) {
  var args = params.map(function (nm) { return nm + "@" + call; });
  args.push(call);
  check("call " + call, mixed.apply(undefined, args), expected(call));
}

// The same reads at the top level, where only the globals answer.
var globalReads = reads.filter(function (nm) { return valueOf(nm, 0) == nm + "!"; });
var program = "var topOut = '';\nfor (var pass = 0; pass < 3; pass++) topOut += " +
  globalReads.map(function (nm) { return nm + " + '.'"; }).join(" + 1 + ") + ";\ntopOut";
var topLine = globalReads.map(function (nm) { return nm + "!."; }).join("1");
check("top level", eval(program), topLine + topLine + topLine);

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
