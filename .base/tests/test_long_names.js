// Names longer than the lexer's token buffer must stay distinct everywhere a
// name is bound: variables, members, parameters and catch variables.
var long = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
eval("function f(" + long + "1, " + long + "2) { return " + long + "1 - " + long + "2; }");
var params = f(10, 3) === 7;
var caught;
eval("try { throw 5; } catch (" + long + "e) { caught = " + long + "e; }");
eval("var " + long + "A = 1, " + long + "B = 2;");
var vars = eval(long + "A") === 1 && eval(long + "B") === 2;
var o = {};
o[long + "X"] = 1;
o[long + "Y"] = 2;
result = params && caught === 5 && vars && Object.keys(o).length === 2;
