"""Differential tests of the language core against node.

Each case is a small program that prints its results as plain text (through
String() or JSON.stringify, so both engines print the same forms). The
program runs as a script file in kavoro and through `node -e` with a `print`
that joins its arguments with spaces; stdout and the exit status must agree.
Kavoro prints an uncaught exception itself on stdout ("Uncaught ..."), node
on stderr, so kavoro's output is compared up to that line.

Cases where kavoro differs from standard JavaScript on purpose carry kavoro's
own expected output instead of node's, with a comment saying why.

KNOWN_FAULTS lists cases that show a fault not yet mended: they must still
run cleanly, and are then skipped while the result is wrong; once the result
is right the test fails, telling that the entry should go.

With KAVORO_ASAN naming a sanitizer build, every case also runs through it:
it must print no sanitizer report and give the same output and status.
Every run must end without the pool's leak listing ("USED VAR").
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KAVORO, KavoroTestCase, sanitizer_report, scratch, write_file  # noqa: E402

NODE = shutil.which("node")
KAVORO_ASAN = os.environ.get("KAVORO_ASAN")
NODE_PRELUDE = "var print = (...a) => console.log(a.map(String).join(' '));\n"
TIMEOUT = 30


def case(name, program, expected=None, status=0):
    """expected None: node's output and exit status are the expected ones;
    otherwise kavoro's own output (up to an uncaught exception) and status."""
    return (name, program, None if expected is None else (expected, status))


OPERATORS = [
    case("precedence", "print(1+2*3-4, 2*3%4, 10-4-3, 2+3<<1, 1<2==true, 5&3|8, 6^3&1, 1+-2, -2*-3, 7/2)"),
    case("logical_values", "var c=0; function f(){c++; return 'f'}; print(0||'x', ''&&f(), 1&&'y', null||0||'z', c, 'a'||f(), c, 0&&f()||'w')"),
    case("logical_grouping", "print(true||false&&false, (true||false)&&false, false&&true||true, !0&&!'', !!'0')"),
    case("bitwise", "print(~5, ~-1, 5|0, -5>>1, -5>>>28, 1<<31, 1<<32, 1<<33, -1>>>0, -16>>2, 0xff^0x0f, 6&-2)"),
    case("shift_count_masking", "print(1<<-1, 256>>-30, 2>>>33, 1<<'3')"),
    case("integer_overflow", "print(2147483647+1, -2147483648-1, 65536*65536, 46341*46341, -2147483648*-1, 2147483647*2)"),
    case("division_remainder", "print(7%3, -7%3, 7%-3, 6/3, 1/0, -1/0, 0/0, 7%0, 5.5%2, -5.5%2)"),
    case("unary_conversions", "print(+'5', +'', +' 7 ', +'x', +true, +null, +undefined, -'3', -true, +[], +[9], +{}, -'')"),
    case("increment_decrement", "var a=5, b=a++, c=++a, d=a--, e=--a; print(a,b,c,d,e); var s='5'; s++; print(s, typeof s); var n=null; n--; print(n)"),
    case("compound_assignment", "var x=10; x+=5; x-=3; x*=2; x/=4; x%=4; print(x); var y=1; y<<=4; y>>=1; y|=1; y&=13; y^=4; print(y); var z=-8; z>>>=28; print(z)"),
    case("assignment_chain", "var a, b, c; a = b = c = 7; print(a, b, c); var o = {}; o.x = o.y = 3; print(o.x + o.y)"),
    case("assignment_value", "var a; print((a = 4) + 1, a); var s = 'q'; print((s += 'r') + '!', s)"),
    case("comma_operator", "var a = (1, 2, 3); var i, j; for (i = 0, j = 10; i < j; i++, j--); print(a, i, j)"),
    case("conditional", "function f(n){ return n<0 ? 'neg' : n==0 ? 'zero' : n<10 ? 'small' : 'big' }; print(f(-1), f(0), f(5), f(50)); var x = true ? 1 : (void 0)(); print(x)"),
    case("conditional_side_effects", "var c=0; var r = c++ ? c+=10 : c+=100; print(r, c)"),
    case("string_concat", "print('a'+1+2, 1+2+'a', 'a'+(1+2), '3'*'4', '10'/'4', '7'-2, 'x'+null, 'x'+undefined, 'x'+true, [1,2]+[3], {}+'')"),
    case("string_compare", "print('a'<'b', 'B'<'a', '10'<'9', 10<'9', 'abc'<'abd', 'ab'<'abc', ''<'a', 'a'>='a', '2'>1)"),
    case("void_and_parens", "print(void 0, void 'x', typeof void 0, ((((3)))), (1,2))"),
]

COERCION = [
    case("loose_equality_with_nothing", "var u; print('null' == null, 'undefined' == u, null == 'null', u != 'undefined', '' == null, 0 == null,"
         " false == u, null == u, u == u, null == null, [] == null, {} != u, NaN == null)"),
    case("strict_equality_never_converts", "var calls = 0; var o = {valueOf: function() { calls++; return 1; }}, p = {valueOf: function() { return 1; }};"
         " print(o === 1, o !== 1, 1 === o, o === p, o !== p, o === o, [1] === 1, '1' === 1, o == 1, calls)"),
    case("loose_equality", "print(1=='1', 0=='', null==undefined, null==0, undefined==0, '1'==true, 2==true, 'abc'==0, NaN==NaN, [1]==1, ['a']=='a')"),
    case("strict_equality", "print(1==='1', 1===1.0, 'a'==='a', null===null, undefined===undefined, null===undefined, NaN===NaN, 0===-0)"),
    case("object_identity", "var a=[1], b=[1], o={}; print(a==b, a===b, a==a, o==o, o!={}, a!==b, function(){}==function(){})"),
    case("truthiness", "var v=[0, 1, '', '0', 'a', null, undefined, NaN, [], {}, -1, 0.5]; var r=[]; for (var i=0;i<v.length;i++) r.push(v[i]?1:0); print(r.join(''))"),
    case("to_string", "print(String(123), String(-4.5), String(true), String(null), String(undefined), String([1,[2,3]]), String({}), String([]), String([null]), String([undefined,1]))"),
    case("to_number", "print(Number('12'), Number(''), Number(' 3 '), Number('1e3'), Number('0x10'), Number('abc'), Number(true), Number(null), Number(undefined), Number([]), Number(['7']), Number([1,2]), Number({}))"),
    case("user_tostring_valueof", "var o={toString:function(){return 'T'}}; var v={valueOf:function(){return 42}}; print(''+o, String(o), v+1, v*2, v>41, o+'!')"),
    case("array_tostring_nested", "var a=[1,[2,[3,[4]]],'x']; print(a+'', a.length, String(a[1]))"),
    case("numeric_string_index", "var a=[10,20,30]; print(a['1'], a[1.0], a['01'], a['2'])"),
    case("boolean_function", "print(Boolean(0), Boolean('0'), Boolean([]), Boolean(''), Boolean(null), Boolean({}), Boolean(NaN), Boolean(-3))"),
    case("string_octal_text", "print(+'010', Number('010'), parseInt('010'), '010' * 1, '010' == 10)"),
    case("string_number_prefix", "print('12px' * 1, Number('12px'), '12px' == 12, Number('  '), '  ' == 0)",
         # a number conversion reads the numeric prefix of a string; blank text is not a number
         "12 12 true NaN false\n"),
]

NUMBERS = [
    case("integer_literals", "print(0x1F, 0XfF, 0b101, 0o17, 1e3, 1.5e-3*1000, .5, 5., 017 - 0, 123456789)"),
    case("float_printing_simple", "print(0.5, -0.25, 1.5, 100.125, 3/8, 1e20, 2.75*4, 0.1*3 > 0.3)"),
    case("float_printing_rounded", "print(0.1+0.2, 1/3, 0.1*3, 100*1.1)",
         # numbers print with at most 11 fractional digits
         "0.3 0.33333333333 0.3 110\n"),
    case("float_printing_no_exponent", "print(1e21, 1e-7, 2e-8*1)",
         # numbers print without exponent notation
         "1000000000000000000000 0.0000001 0.00000002\n"),
    case("special_values", "print(NaN, Infinity, -Infinity, typeof NaN, isNaN(NaN), isFinite(1/0), 1/Infinity, -Infinity+Infinity)"),
    case("number_methods", "print((255).toString(16), (255).toString(2), (5).toString(), (-8).toString(8), (3.14159).toFixed(2), (2).toFixed(3), (0.5).toFixed(0), (-1.25).toFixed(1))"),
    case("number_constants", "print(Number.MAX_VALUE > 1e308, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY, isNaN(Number.NaN))"),
    case("parse_functions", "print(parseInt('42px'), parseInt('ff',16), parseInt('0x1F'), parseInt('-12'), parseInt('abc'), parseFloat('3.5e2x'), parseFloat('.25'), parseInt(' 7 '), parseInt('101',2))"),
    case("math_basic", "print(Math.abs(-3), Math.floor(2.7), Math.ceil(2.1), Math.floor(-2.5), Math.ceil(-2.5), Math.max(1,5,3), Math.min(4,-2), Math.round(2.6), Math.round(-2.6), Math.sqrt(16), Math.pow(2,8), Math.pow(3,0))"),
    case("math_round_half", "print(Math.round(2.5), Math.round(-2.5), Math.round(0.5))",
         # exact halves round towards zero
         "2 -2 0\n"),
    case("math_constants", "print(Math.PI.toFixed(6), Math.E.toFixed(6), Math.abs(Math.SQRT2 * Math.SQRT2 - 2) < 1e-15, Math.LN2 > 0.69)"),
    case("math_random_range", "var ok = true; for (var i = 0; i < 50; i++) { var r = Math.random(); if (!(r >= 0 && r <= 1)) ok = false; } print(ok)"),
    case("math_misc", "print(Math.max(), Math.min(), Math.max(1, NaN), Math.abs(-0), Math.floor(5), Math.atan2(0, 1), Math.sin(0), Math.cos(0))"),
]

STRINGS = [
    case("literals_and_escapes", "print('a\\tb', \"q'\", 'd\"', 'x\\\\y', '\\x41\\101\\u0042', 'a\\nb'.length, '\\q')"),
    case("template_literals", "var a=2, b='z'; print(`x${a}y${a*3}z`, `${b}`, `no subst`, `$a ${'$'}{a}`, `${a}${a}`, `${ {k:1}.k }`, `${a > 1 ? 'big' : 'small'}`)"),
    case("template_in_function", "function f(a) { var loc = 'L'; return `${a}:${this.v}:${loc}:${[1, 2].map(function (x) { return x * 2 }).join('')}` } print(f.call({v: 'V'}, 'A'))"),
    case("template_values", "var a=[1,2]; class A { constructor(n){ this.n=n } toString(){ return `A(${this.n})` } } print(`${a}`, `${null}`, `${undefined}`, `${true}`, `${new A(3)}`)"),
    case("template_undefined_variable", "try { var s = `x${notDefinedHere}y`; print('no error') } catch (e) { print(e instanceof ReferenceError) }"),
    case("template_nested", "var a = 2; print(`a${`b${a}`}c`)",
         # a template ends at the next backquote, so templates do not nest
         "", 1),
    case("template_escaped_dollar", "var a = 1; print(`\\${a}`)",
         # the escape is gone before the expansion, so the expression still runs
         "1\n"),
    case("template_multiline", "var t = `l1\nl2\n${1+1}`; print(JSON.stringify(t), t.length)"),
    case("string_indexing", "var s='hello'; print(s[0], s[4], s[5], s.length, s.charAt(1), s.charCodeAt(1), s[-1], 'abc'[1])"),
    case("string_methods_search", "var s='abcabc'; print(s.indexOf('c'), s.lastIndexOf('c'), s.indexOf('c',3), s.indexOf('x'), s.includes('ca'), s.startsWith('ab'), s.endsWith('bc'), s.startsWith('c',2))"),
    case("string_methods_slicing", "var s='hello world'; print(s.slice(-5), s.slice(1,4), s.substring(4,1), s.substr(-3,2), s.substring(6), s.slice(3,-3), s.substr(2))"),
    case("string_methods_transform", "print('AbC'.toLowerCase(), 'AbC'.toUpperCase(), '  x y \\n'.trim(), 'ab'.repeat(3), 'a-b-c'.split('-').join('+'), 'abc'.split('').reverse().join(''))"),
    case("string_replace", "print('aXbX'.replace('X','-'), 'aXbX'.replace(/X/g,'-'), 'john smith'.replace(/(\\w+) (\\w+)/, '$2, $1'), 'a1b2'.replace(/\\d/g, function(m){return m*2}))"),
    case("string_split_forms", "print(JSON.stringify('a,b,,c'.split(',')), JSON.stringify(''.split(',')), JSON.stringify('abc'.split()), JSON.stringify('a1b2c'.split(/\\d/)), JSON.stringify(''.split('')))"),
    case("string_alias_append", "var s='abc'; var t=s; t+='d'; print(s, t); var o={k:s}; o.k+='e'; print(s, o.k); var a=[s]; var u=a[0]; a[0]+='f'; print(a[0], u)"),
    case("string_append_in_function", "function f(s) { s += '!'; return s } var v = 'hey'; print(f(v), v); var w = 'x'; var y = w; w += w; print(w, y)"),
    case("string_index_assignment", "var s='abc'; s[0]='x'; print(s)",
         # a character of a string is a value, not a member that could be assigned
         "", 1),
    case("string_compare_sort", "print(['pear','Apple','apple','banana'].sort().join(','))"),
    case("string_fromcharcode", "print(String.fromCharCode(72,105,33), 'Hi'.charCodeAt(0) + 'Hi'.charCodeAt(1))"),
    case("string_building_loop", "var s=''; for (var i=0;i<200;i++) s+=String.fromCharCode(97+i%26); print(s.length, s.slice(0,30), s.slice(-5))"),
    case("string_unicode_bytes", "print('\\u20AC'.length)",
         # strings are byte strings and \\u keeps only the low byte
         "1\n"),
]

CLOSURES = [
    case("counter", "function mk(){ var n=0; return function(){ return ++n } } var a=mk(), b=mk(); a(); a(); print(a(), b(), a())"),
    case("shared_scope", "function mk(){ var v=1; return { get: function(){return v}, set: function(x){v=x} } } var o=mk(); o.set(9); print(o.get())"),
    case("later_changes_visible", "function outer(){ var x=1; var f=function(){return x}; x=2; return f } print(outer()())"),
    case("loop_closures_var", "var fs=[]; for (var i=0;i<3;i++) fs.push(function(){return i}); print(fs[0](), fs[1](), fs[2]())"),
    case("loop_closures_iife", "var fs=[]; for (var i=0;i<3;i++) fs.push((function(j){return function(){return j}})(i)); print(fs[0](), fs[1](), fs[2]())"),
    case("loop_closures_let", "var fs=[]; for (let i=0;i<3;i++) fs.push(function(){return i}); print(fs[0](), fs[1](), fs[2]())",
         # let is scoped to the function, not to each loop iteration
         "3 3 3\n"),
    case("recursion_factorial", "function fact(n){ return n<2 ? 1 : n*fact(n-1) } print(fact(10), fact(12))"),
    case("recursion_fib", "function fib(n){ if (n<2) return n; return fib(n-1)+fib(n-2) } print(fib(15))"),
    case("mutual_recursion", "function even(n){ return n==0 ? true : odd(n-1) } function odd(n){ return n==0 ? false : even(n-1) } print(even(10), odd(7), even(3))"),
    case("named_function_expression", "var fact = function f(n){ return n<2 ? 1 : n*f(n-1) }; print(fact(5), typeof f)"),
    case("recursion_depth_100", "function d(n){ return n==0 ? 0 : 1+d(n-1) } print(d(100))"),
    case("closure_over_params", "function adder(a){ return function(b){ return a+b } } var add5=adder(5); print(add5(1), adder('x')('y'))"),
    case("nested_closures", "function a(x){ return function(y){ return function(z){ return x+y+z } } } print(a(1)(2)(3), a('a')('b')('c'))"),
    case("iife_module", "var m = (function(){ var priv = 0; function inc(){ priv++ } return { inc: inc, get: function(){ return priv } } })(); m.inc(); m.inc(); print(m.get())"),
    case("function_declaration_order", "function f(){ return 1 } var a = f(); function f(){ return 2 } print(a, f())",
         # declarations take effect where they stand: no hoisting
         "1 2\n"),
    case("call_before_declaration", "try { g(); print('called') } catch (e) { print('threw') } function g(){}",
         # a function is not defined before its declaration runs
         "threw\n"),
    case("var_in_nested_function_does_not_leak", "var x = 1; function f(){ var x = 2; return x } print(f(), x)"),
    case("implicit_global", "function f(){ y = 5 } f(); print(y)"),
    case("block_does_not_scope_var", "{ var b = 3 } if (true) { var c = 4 } print(b, c)"),
]

THIS_FORMS = [
    case("method_call", "var o={n:1, f:function(){return this.n}}; print(o.f(), o['f']())"),
    case("detached_method", "var n = 'global'; var o={n:'obj', f:function(){return this.n}}; var g=o.f; print(g())"),
    case("plain_call_this_is_global", "var t = this; function f(){ return this === t } print(f())"),
    case("call_apply_bind", "function f(a,b){ return this.v + a + b } var o={v:1}; print(f.call(o,2,3), f.apply(o,[4,5]), f.bind(o,10)(20), f.bind(o)(1,1))"),
    case("bound_this_survives_method", "function f(){ return this.v } var o={v:'o'}, p={v:'p'}; p.g = f.bind(o); print(p.g())"),
    case("new_this", "function P(x){ this.x = x; this.y = x*2 } var p = new P(3); print(p.x, p.y, p instanceof P)"),
    case("constructor_returns_object", "function F(){ this.a=1; return {b:2} } function G(){ this.a=1; return 5 } print(JSON.stringify(new F()), JSON.stringify(new G()))",
         # a constructor's non-undefined result replaces the new object, primitives included
         '{"b":2} 5\n'),
    case("nested_method_this", "var o={v:1, inner:{v:2, f:function(){return this.v}}}; print(o.inner.f())"),
    case("method_chain", "var o={n:0, add:function(k){ this.n+=k; return this }}; print(o.add(1).add(2).add(3).n)"),
    case("callback_this", "var o={v:7, run:function(){ var self=this; return [1].map(function(){ return self.v }) }}; print(o.run()[0])"),
    case("arrow_captures_this", "var o={v:5, f:function(){ var g=() => this.v; return g() }}; print(o.f())"),
    case("arrow_in_callback_this", "var o={v:3, f:function(){ return [1,2].map(x => x*this.v).join() }}; print(o.f())"),
    case("prototype_method_this", "function C(n){ this.n=n } C.prototype.get = function(){ return this.n }; print(new C(4).get(), new C('x').get())"),
    case("this_in_getter", "var o={a:2, get b(){ return this.a*10 }}; print(o.b); o.a=3; print(o.b)"),
]

ARGUMENTS = [
    case("arguments_length_values", "function f(){ return arguments.length + ':' + arguments[0] + ':' + arguments[2] } print(f(1,2,3), f(), f('a'))"),
    case("missing_and_extra_args", "function f(a,b){ return a + '|' + b } print(f(1), f(1,2,3), f())"),
    case("arguments_sum", "function sum(){ var s=0; for (var i=0;i<arguments.length;i++) s+=arguments[i]; return s } print(sum(1,2,3,4), sum())"),
    case("arguments_is_array", "function f(){ return Array.isArray(arguments) } print(f(1))",
         # arguments is a plain array of the call's values
         "true\n"),
    case("default_parameters", "try { eval('function f(a, b = 2) { return a + b }'); print(f(1)) } catch (e) { print('SyntaxError') }",
         # parameters are plain identifiers: no default values
         "SyntaxError\n"),
    case("function_length", "function f(a,b,c){} print(f.length, (function(){}).length)"),
    case("apply_array_args", "print(Math.max.apply(null, [3,9,2]), String.fromCharCode.apply(null, [65,66]))"),
]

CLASSES = [
    case("class_basics", r"""
class A {
  constructor(x) { this.x = x; }
  get dbl() { return this.x * 2; }
  set dbl(v) { this.x = v / 2; }
  static make() { return new A(1); }
  hello() { return 'A' + this.x; }
}
var a = new A(3);
print(a.x, a.dbl, A.make().x, a.hello(), a instanceof A, typeof A, A.prototype.constructor === A);
a.dbl = 10; print(a.x);
"""),
    case("class_extends_super", r"""
class A { constructor(x) { this.x = x; } who() { return 'A'; } hi() { return 'hi ' + this.who(); } }
class B extends A { constructor(x, y) { super(x); this.y = y; } who() { return 'B'; } up() { return super.who(); } }
class C extends B {}
var b = new B(1, 2), c = new C(5, 6);
print(b.x, b.y, b.hi(), b.up(), c.x, c.y, c.hi(), c instanceof A, c instanceof B, b instanceof C);
"""),
    case("class_default_constructor_args", "class A { constructor(a,b){ this.s = a + b } } class B extends A {} print(new B(2,3).s)"),
    case("class_static_inherited_this", r"""
class A { static create() { return 'made'; } static twice(n) { return n * 2; } }
class B extends A { static more() { return 'more'; } }
print(A.create(), A.twice(4), B.more());
"""),
    case("class_super_method_chain", r"""
class A { f() { return 'a'; } }
class B extends A { f() { return super.f() + 'b'; } }
class C extends B { f() { return super.f() + 'c'; } }
print(new C().f());
"""),
    case("class_expression", "var K = class Named { m(){ return 'm' } }; var L = class { n(){ return 'n' } }; print(new K().m(), new L().n())"),
    case("class_getter_setter_inherited", r"""
class T { constructor(){ this._v = 1 } get v(){ return this._v } set v(x){ this._v = x * 10 } }
class U extends T {}
var u = new U(); u.v = 4; print(u.v, u._v);
"""),
    case("class_method_on_prototype", "class A { m(){ return 1 } } var a = new A(); print(typeof A.prototype.m, a.hasOwnProperty('m'), Object.keys(a).length)"),
    case("class_methods_share", "class A { m(){ return this.k } } var a=new A(), b=new A(); a.k=1; b.k=2; print(a.m()+b.m(), a.m===b.m)"),
    case("class_tostring_override", "class P { constructor(n){ this.n=n } toString(){ return 'P(' + this.n + ')' } } print(String(new P(2)), '' + new P(3))"),
    case("class_instance_counter", "class C { constructor(){ C.count = (C.count || 0) + 1 } } new C(); new C(); new C(); print(C.count)"),
    case("class_call_without_new", "class A { constructor(){ this.q = 1 } } try { A(); print('no error') } catch (e) { print('TypeError') }",
         # a class is a plain constructor function and can be called without new
         "no error\n"),
    case("class_extends_non_function", "try { eval('class C extends 5 {}'); print('ok') } catch (e) { print(e.message) }",
         "'extends' argument should be a function, got Number\n"),
    case("class_fields_unsupported", "try { eval('class A { x = 1 }'); print('ok') } catch (e) { print(e instanceof SyntaxError) }",
         # class bodies hold methods only
         "true\n"),
]

ARROWS = [
    case("arrow_forms", "var a = x => x*2, b = (x,y) => x+y, c = () => 42, d = (x) => { return x - 1 }; print(a(3), b(1,2), c(), d(10))"),
    case("arrow_not_list", "var a = 5; print((a, 1), (a))"),
    case("arrow_in_methods", "print([1,2,3].map(x => x*x).join(), [1,2,3,4].filter(x => x%2==0).join(), [1,2,3].reduce((s,x) => s+x, 0))"),
    case("arrow_closure", "function mk(k){ return x => x + k } print(mk(3)(4), mk('a')('b'))"),
    case("arrow_returning_arrow", "var add = a => b => a + b; print(add(2)(3))"),
    case("arrow_body_object_in_parens", "var f = () => ({a: 1}); print(f().a)"),
    case("arrow_nested_this", "var o = {v: 2, f: function(){ return (() => (() => this.v)())() }}; print(o.f())"),
    case("arrow_in_skipped_call", "var c = 0; if (false) [1,2].forEach(x => c++); print(c, [5].map(x => x + 1)[0])"),
]

STATEMENTS = [
    case("if_else_chain", "function f(x){ if (x < 0) return 'n'; else if (x == 0) return 'z'; else return 'p' } print(f(-5), f(0), f(5)); if (0) print('no'); else print('else'); if (1) { print('a') } print('b')"),
    case("while_and_do", "var i=0, s=''; while (i<5) { s+=i; i++ } var j=0; do { s+='|'+j; j++ } while (j<3); var k=10; do { k++ } while (false); print(s, k)"),
    case("do_condition_once_per_pass", "var n=0, c=0; do { c++ } while (++n < 3); print(n, c)"),
    case("for_classic", "var s=''; for (var i=0;i<3;i++) s+=i; print(s, i); for (;;) { break } var t=0; for (var j=10; j>0; j-=3) t+=j; print(t)"),
    case("nested_break_continue", r"""
var out = [];
for (var i = 0; i < 4; i++) {
  if (i == 1) continue;
  for (var j = 0; j < 4; j++) {
    if (j == 2) break;
    if (j == 0) continue;
    out.push(i + '' + j);
  }
  var k = 0;
  while (true) { k++; if (k > 2) break; if (k == 1) continue; out.push('w' + k); }
}
print(out.join(','));
"""),
    case("break_from_while_in_function", "function f(){ var i = 0; while (true) { if (i++ > 3) return i } } print(f())"),
    case("return_from_nested_loops", "function f(){ for (var i=0;i<5;i++) for (var j=0;j<5;j++) if (i*j==6) return i+','+j; return 'none' } print(f())"),
    case("continue_in_do_while", "var i=0, s=''; do { i++; if (i%2) continue; s+=i } while (i<6); print(s)"),
    case("for_in_object", "var o={a:1, b:2, c:3}, ks=[]; for (var k in o) ks.push(k + '=' + o[k]); print(ks.join(','))"),
    case("for_in_array", "var ks=[]; for (var k in [7,8,9]) ks.push(typeof k); print(ks.join(','))",
         # array keys are the integer indices
         "number,number,number\n"),
    case("for_in_inherited", "function P(){ this.own = 1 } P.prototype.inh = 2; var ks=[]; for (var k in new P()) ks.push(k); print(ks.join(','))"),
    case("for_in_break_continue", "var o={a:1,b:2,c:3,d:4}, s=''; for (var k in o) { if (k=='b') continue; if (k=='d') break; s+=k } print(s)"),
    case("for_of", "var s=[]; for (var v of [7,8]) s.push(v); for (var c of 'ab') s.push(c); print(s.join(','))"),
    case("for_in_undefined", "var n=0; for (var k in undefined) n++; print(n)"),
    case("for_in_modifying_other_keys", "var o={a:1,b:2,c:3,d:4}, seen=[]; for (var k in o) { seen.push(k); if (k=='a') delete o.b; } var a=[1,2,3,4], r=[]; for (var i in a) { r.push(a[i]); if (i==1) a.pop() } print(seen.join(), r.join())"),
    case("for_in_delete_current_key", "var o={a:1,b:2,c:3}, ks=[]; for (var k in o) { ks.push(k); delete o[k] } print(ks.join(), JSON.stringify(o))"),
    case("for_in_delete_current_index", "var a=[1,2,3], ks=[]; for (var k in a) { ks.push(k); delete a[k] } print(ks.join())"),
    case("for_of_shift_current", "var a=[1,2,3], vs=[]; for (var v of a) { vs.push(v); a.shift() } print(vs.join())"),
    case("for_in_target_forms", "var o = {}; for (o.k in {p:1, q:2}); var arr = []; for (arr[0] of [7, 8]); var k; for (k in {m:1}) {} print(o.k, arr[0], k)"),
    case("for_over_long_collections", "var s = 'abcdefghij'.repeat(15); var n = 0, last = ''; for (var c of s) { n++; last = c } var big = []; for (var i = 0; i < 300; i++) big.push(i); var t = 0; for (var v of big) t += v; var m = 0; for (var k in big) m++; print(n, last, t, m)"),
    case("switch_fallthrough", r"""
function sw(x) {
  var r = '';
  switch (x) {
    case 1: r += 'a';
    case 2: r += 'b';
    case 3: r += 'c'; break;
    case 4: r += 'd'; break;
    default: r += 'z';
  }
  return r;
}
print(sw(1), sw(2), sw(3), sw(4), sw(9), sw('1'));
"""),
    case("switch_strings_and_exprs", "function f(s){ switch (s) { case 'a' + 'b': return 1; case 'c': return 2; default: return 3 } } print(f('ab'), f('c'), f('d'))"),
    case("switch_no_match_no_default", "var r='x'; switch (5) { case 1: r='one' } print(r)"),
    case("switch_inside_loop", r"""
var out = '';
for (var i = 0; i < 5; i++) {
  switch (i % 3) {
    case 0: out += 'z'; break;
    case 1: out += 'o';
    default: out += 'd';
  }
}
print(out);
"""),
    case("loop_inside_switch", "var s=''; switch (1) { case 1: for (var i=0;i<5;i++) { if (i==3) break; s+=i } s+='!'; break; case 2: s+='two' } print(s)"),
    case("continue_loop_from_switch", "var s=''; for (var i=0;i<4;i++) { switch (i) { case 1: continue; } s+=i } print(s)",
         # a switch hides the surrounding loop from continue
         "", 1),
    case("labels_unsupported", "try { eval('outer: for (var i=0;i<2;i++) { break outer }'); print('ok') } catch (e) { print('error') }",
         # there are no labelled statements
         "error\n"),
    case("empty_statements", ";;; var x = 1;; if (x) ; print(x)"),
    case("var_multiple", "var a = 1, b = a + 1, c; print(a, b, c); var a; print(a)"),
    case("const_reassign", "const k = 1; k = 2; print(k)",
         # const is declared like var and can be reassigned
         "2\n"),
    case("let_function_scope", "function f(){ if (true) { let x = 5 } return typeof x } print(f())",
         # let is scoped to the whole function
         "number\n"),
    case("deep_loop_counts", "var n=0; for (var i=0;i<30;i++) for (var j=0;j<30;j++) { if ((i+j)%7==0) continue; n++ } print(n)"),
]

EXCEPTIONS = [
    case("throw_catch_values", "var r=[]; try { throw 5 } catch (e) { r.push(e) } try { throw 'str' } catch (e) { r.push(e) } try { throw {m:1} } catch (e) { r.push(e.m) } try { throw null } catch (e) { r.push(e) } print(r.join(','))"),
    case("finally_runs", "var log=[]; try { log.push('t') } finally { log.push('f') } try { throw 1 } catch (e) { log.push('c') } finally { log.push('f2') } print(log.join())"),
    case("throw_across_functions", "function a(){ b() } function b(){ c() } function c(){ throw new Error('deep') } try { a() } catch (e) { print(e.message, e instanceof Error) }"),
    case("rethrow", "try { try { throw 'in' } catch (e) { throw e + '-out' } } catch (e2) { print(e2) }"),
    case("finally_without_catch_propagates", "var f=false; try { try { throw 'x' } finally { f=true } } catch (e) { print(e, f) }"),
    case("catch_scope", "var e = 'outer'; try { throw 'inner' } catch (e) { print(e) } print(e)"),
    case("error_constructors", "var e = new Error('m'); var t = new TypeError('t'); print(e.message, String(e), String(t), t instanceof TypeError, e instanceof Error, String(new Error()))"),
    case("error_without_new", "var e = Error('x'); print(e.message, e instanceof Error)"),
    case("throw_in_loop_stops_it", "var i=0; try { for (;;) { i++; if (i==5) throw 'stop' } } catch (e) { print(e, i) }"),
    case("exception_after_return_value", "function f(){ try { return 'try' } finally { } } print(f())"),
    case("catch_continues_execution", "function f(x){ try { if (x) throw 'bad'; return 'good' } catch (e) { return 'caught ' + e } } print(f(0), f(1))"),
    case("nested_try_in_callbacks", "var r = [1,2,3].map(function(x){ try { if (x==2) throw 'two'; return x } catch (e) { return e } }); print(r.join())"),
    case("uncaught_exit_status", "print('before'); throw new Error('boom'); print('after')"),
    case("uncaught_in_function_exit_status", "function f(){ throw 'x' } print('a'); f(); print('b')"),
    case("reference_error", "try { undefinedVariable + 1 } catch (e) { print(e instanceof ReferenceError, typeof e.message) }"),
    case("reference_error_message", "try { nope } catch (e) { print(e.message) }",
         # messages are the interpreter's own texts
         '"nope" is not defined\n'),
    case("undefined_property_message", "try { var u; u.x } catch (e) { print(e.message) }",
         "Cannot read property 'x' of undefined\n"),
    case("not_a_function_message", "try { var o = {}; o.nothing() } catch (e) { print(e.message) }",
         "Function \"nothing\" not found!\n"),
    case("call_number_message", "try { var n = 5; n() } catch (e) { print(e.message) }",
         "Expecting a function to call, got Number\n"),
    case("error_type_member", "var e = new TypeError('q'); print(e.type, typeof e.name)",
         # errors carry their class name in "type"
         "TypeError undefined\n"),
    case("builtin_error_messages", r"""
var cases = [
  function () { 'x'.repeat(-1) }, function () { new Array(-1) }, function () { [].reduce(function (a, b) { return a + b }) },
  function () { [1].map(5) }, function () { [1].sort(5) }, function () { JSON.parse('undefined') },
  function () { for (var k in 5) {} }, function () { new 5 }, function () { (5)() },
  function () { Object.create(5) }, function () { Object.defineProperty(5, 'a', {}) }, function () { ({}) instanceof 3 },
  function () { missingFn() }, function () { eval('}') }, function () { eval('return 1') }
];
cases.forEach(function (f, i) {
  try { f(); print(i, 'no error'); } catch (e) { print(i, e.type + ': ' + JSON.stringify(e.message)); }
});
""",
         # messages and error classes are the interpreter's own
         "\n".join([
             '0 Error: "Invalid count value"', '1 Error: "Invalid array length"',
             '2 Error: "Array.reduce without initial value required non-empty array"',
             '3 Error: "Array.map\'s first argument should be a function"',
             '4 Error: "Expecting compare function, got Number"',
             '5 SyntaxError: "Expecting a valid value, got undefined"',
             '6 Error: "FOR loop can only iterate over Arrays, Strings or Objects, not Number"',
             '7 Error: "Constructor should be a function, but is Number"',
             '8 Error: "Expecting a function to call, got Number"',
             '9 TypeError: "Object prototype may only be an Object or null: Number"',
             '10 Error: "First argument must be an object, got Number"',
             '11 Error: "Expecting a function on RHS in instanceof check, got Number"',
             '12 Error: "Function \\"missingFn\\" not found!"',
             '13 SyntaxError: "Got \'}\' expected EOF"',
             '14 SyntaxError: "RETURN statement, but not in a function.\\n"', ""])),
    case("member_of_null", "var o = { a: { b: null } }; var r = o.a.b.c; print(r)",
         # only undefined refuses member reads; null gives undefined
         "undefined\n"),
    case("error_thrown_by_builtin_is_catchable", "try { new Array(-1) } catch (e) { print('caught', e instanceof Error) }"),
    case("finally_order_across_calls", "var log=[]; function f(){ try { log.push(1); g() } finally { log.push(3) } } function g(){ try { throw 'e' } finally { log.push(2) } } try { f() } catch (e) { log.push(e) } print(log.join())"),
]

OPERATOR_KEYWORDS = [
    case("typeof_all", "print(typeof 1, typeof 1.5, typeof 'a', typeof true, typeof undefined, typeof null, typeof {}, typeof [], typeof function(){}, typeof notDeclared, typeof print, typeof NaN, typeof typeof 1, typeof /x/)"),
    case("typeof_builtin_objects", "print(typeof Math, typeof JSON, typeof Object)",
         # built-in objects are native functions carrying their members
         "function function function\n"),
    case("instanceof_forms", "function F(){} var f=new F(); print(f instanceof F, f instanceof Object, [] instanceof Array, [] instanceof Object, {} instanceof Array, (function(){}) instanceof Function, f instanceof Array)"),
    case("instanceof_prototype_chain", "function A(){} function B(){} B.prototype = new A(); var b = new B(); print(b instanceof B, b instanceof A)"),
    case("in_operator", "var o={a:1, u:undefined}; print('a' in o, 'b' in o, 'u' in o, 0 in [5], 1 in [5], 'length' in [], 'toString' in o)"),
    case("delete_members", "var o={a:1,b:2}; var r1 = delete o.a; print(r1, 'a' in o, o.b, JSON.stringify(o)); var a=[1,2,3]; delete a[1]; print(a.length, a[1], 1 in a)"),
    case("delete_missing", "var o={}; print(delete o.zz)",
         # only an existing member can be deleted
         "false\n"),
    case("typeof_precedence", "print(typeof 1 + 2, typeof (1 + 2), !1 + 1, -'2' + 3)"),
]

LITERALS = [
    case("object_literal_keys", "var o={a:1, 'b c':2, 3:'three', if:4, class:5, 'x':6,}; print(o.a, o['b c'], o[3], o.if, o.class, o.x, Object.keys(o).length)"),
    case("nested_literals", "var o={a:[1,{b:[2,3]}], c:{d:{e:'f'}}}; print(o.a[1].b[1], o.c.d.e, JSON.stringify(o))"),
    case("array_literal_holes", "var a=[1,,3]; var b=[1,2,]; print(a.length, 1 in a, a[1], b.length, [,].length, [].length)"),
    case("getter_setter_literal", "var o={_v:1, get v(){ return this._v }, set v(x){ this._v = x+1 }}; o.v = 5; print(o.v, o._v)"),
    case("member_assignment_creates", "var o={}; o.a=1; o['b']=2; o[3]=4; var k='dyn'; o[k]=5; print(JSON.stringify(o))",
         # integer keys keep their insertion order
         '{"a":1,"b":2,"3":4,"dyn":5}\n'),
    case("array_growth", "var a=[]; a[3]='x'; print(a.length, JSON.stringify(a)); a.length = 1; print(a.length)"),
    case("shorthand_properties_unsupported", "try { eval('var a=1; var o={a}'); print('ok') } catch (e) { print('error') }",
         # object literals need key: value
         "error\n"),
    case("reserved_word_members", "var o = {}; o.new = 1; o.delete = 2; o.typeof = 3; o.default = 4; print(o.new + o.delete + o.typeof + o.default)"),
    case("object_key_order", "var o={z:1, a:2, m:3}; o.b=4; print(Object.keys(o).join())"),
    case("property_on_function", "function f(){} f.tag = 'T'; f.count = 2; print(f.tag, f.count)"),
    case("regex_literal_forms", "var r = /a(b+)c/i; var m = r.exec('xABBCy'); print(m[0], m[1], m.index, r.test('ac'), /\\//.test('a/b'))"),
    case("division_vs_regex", "var a=10, b=2, c=5; print(a/b/c, (a)/b, [a][0]/b)"),
    case("comments", "var x = 1; // line\n/* block\n comment */ var y = /* inline */ 2; print(x + y) // end"),
]

JSON_CASES = [
    case("stringify_forms", "print(JSON.stringify({a:1,b:'x',c:[1,2,{d:null}],e:true}), JSON.stringify([1,'2',null]), JSON.stringify('q\"\\n'), JSON.stringify(5), JSON.stringify(null), JSON.stringify({}), JSON.stringify([]))"),
    case("stringify_skips", "print(JSON.stringify({f:function(){}, u:undefined, n:null}), JSON.stringify([undefined, function(){}]), String(JSON.stringify(undefined)))"),
    case("stringify_indent", "print(JSON.stringify({a:1,b:[1,2]}, null, 2)); print(JSON.stringify([{x:1}], null, '--'))"),
    case("parse_forms", "var o = JSON.parse('{\"a\":[1,2,{\"b\":-3.5}],\"c\":\"s\",\"d\":true,\"e\":null}'); print(o.a[2].b, o.c, o.d, o.e, o.a.length, JSON.parse('[]').length, JSON.parse(' 42 '), JSON.parse('\"x\"'))"),
    case("round_trip", "var v = {name:'k', list:[1,2,3,{deep:['a','b']}], flag:false, nested:{x:{y:{z:0}}}}; var s = JSON.stringify(v); print(s === JSON.stringify(JSON.parse(s)), s)"),
    case("round_trip_escapes", "var s = 'tab\\there \"quoted\" back\\\\slash\\nnewline'; var back = JSON.parse(JSON.stringify(s)); print(back === s, JSON.stringify(s))"),
    case("parse_invalid", "try { JSON.parse('{bad}'); print('no error') } catch (e) { print(e instanceof SyntaxError) }"),
    case("parse_single_quotes", "print(JSON.parse(\"['a']\")[0])",
         # JSON text is read with the script lexer, which takes single quotes too
         "a\n"),
    case("stringify_nested_class_instance", "function P(){ this.x = 1 } P.prototype.y = 2; print(JSON.stringify(new P()))"),
    case("stringify_numbers", "print(JSON.stringify([0, -1, 2147483647, -2147483648, 2147483648, 1.5, -0.25]))"),
]

ARRAYS = [
    case("push_pop_shift_unshift", "var a=[1,2]; print(a.push(3,4), a.pop(), a.shift(), a.unshift(0,9), a.join())"),
    case("slice_splice", "var a=[1,2,3,4,5]; print(a.slice(1,3).join(), a.slice(-2).join(), a.splice(1,2,'x','y','z').join(), a.join(), a.splice(-1).join(), a.join())"),
    case("concat_join_reverse", "print([1].concat([2,3],4,[[5]]).length, [1,2,3].join('-'), [1,2,3].reverse().join(), [null,undefined,1].join(), [1,[2,3]].join(';'))"),
    case("index_of_includes", "var a=[1,'2',3,1]; print(a.indexOf(1), a.indexOf(1,1), a.indexOf('1'), a.indexOf(2), a.indexOf(3))"),
    case("iteration_methods", "var a=[1,2,3,4]; var seen=[]; a.forEach(function(v,i,arr){ seen.push(v*i + (arr===a ? '' : '!')) }); print(seen.join(), a.map(function(x){return x+1}).join(), a.filter(function(x){return x>2}).join(), a.some(function(x){return x>3}), a.every(function(x){return x>0}), a.find(function(x){return x>2}), a.findIndex(function(x){return x>2}))"),
    case("reduce_forms", "print([1,2,3].reduce(function(a,b){return a+b}), [1,2,3].reduce(function(a,b){return a+b}, 10), ['a','b'].reduce(function(a,v,i){return a+v+i}, ''), [[1],[2,3]].reduce(function(a,b){return a.concat(b)}, []).join())"),
    case("sort_numbers_and_strings", "print([3,1,2].sort().join(), [10,9,1].sort().join(), [10,9,1].sort(function(a,b){return a-b}).join(), ['b','c','a'].sort().join(), [5,3,8,1].sort(function(a,b){return b-a}).join())"),
    case("sort_objects_by_key", "var a=[{k:3,n:'c'},{k:1,n:'a'},{k:2,n:'b'}]; a.sort(function(x,y){return x.k-y.k}); print(a.map(function(o){return o.n}).join(''))"),
    case("array_constructor", "print(new Array(3).length, Array(1,2).join(), Array('a').join(), [].concat(new Array(2)).length, Array.isArray([]), Array.isArray('a'))"),
    case("fill_and_length", "print([1,2,3].fill(0).join(), [1,2,3,4].fill(9,-2).join(), new Array(3).fill('x').join())"),
    case("array_of_arrays", "var m=[]; for (var i=0;i<3;i++) { m.push([]); for (var j=0;j<3;j++) m[i].push(i*j) } print(JSON.stringify(m), m[2][2])"),
    case("array_length_methods_on_holes", "var a=[1,,3]; var n=0; a.forEach(function(){ n++ }); print(n, a.map(function(x){return x*2}).length, a.indexOf(undefined))"),
    case("array_large", "var a=[]; for (var i=0;i<500;i++) a.push(i*2); print(a.length, a[250], a.indexOf(998), a.slice(495).join(), a.reduce(function(s,x){return s+x},0))"),
    case("array_every_undefined_result", "print([1,2].every(function(){}))"),
    case("array_length_assignment", "var a=[1,2,3]; a.length = 1; var b=[1,2]; b.length = 4; print(a.length, JSON.stringify(a), b.length, b.join('-'), Object.keys(b).join())"),
    case("array_length_compound", "var a=[1,2,3,4]; a.length -= 1; a.length += 1; print(a.length, a.join('-'), Object.keys(a).join())"),
    case("array_mutation_in_callbacks", "var a = [1, 2, 3, 4, 5]; a.forEach(function (x, i) { if (x == 2) a.splice(i, 1) }); var b = [[3, 1, 2], [9, 7, 8]]; b.sort(function (x, y) { x.sort(); y.sort(); return x[0] - y[0] }); print(a.join(), JSON.stringify(b))"),
    case("splice_without_arguments", "var a = [1, 2, 3]; print(JSON.stringify(a.splice()), JSON.stringify(a))",
         # a missing delete count means the rest of the array
         "[1,2,3] []\n"),
    case("index_of_negative_start", "print([1, 2, 3].indexOf(1, -2), [1, 2, 3].indexOf(3, -1))",
         # a negative start index means the beginning
         "0 2\n"),
    case("array_methods_on_string", "print(Array.prototype.map.call('ab', function(c){return c+c}).join(), Array.prototype.slice.call('xyz').join('|'))"),
]

OBJECTS = [
    case("object_keys_values", "var o={a:1,b:2}; print(Object.keys(o).join(), Object.keys([5,6]).join(), Object.keys({}).length)"),
    case("has_own_property", "function P(){ this.own=1 } P.prototype.inh=2; var p=new P(); print(p.hasOwnProperty('own'), p.hasOwnProperty('inh'), p.inh, 'inh' in p, ({}).hasOwnProperty('toString'))"),
    case("object_create_proto", "var base={greet:function(){return 'hi '+this.n}}; var o=Object.create(base); o.n='bo'; print(o.greet(), Object.getPrototypeOf(o)===base, o.hasOwnProperty('greet'))"),
    case("object_assign", "var t={a:1}; var r=Object.assign(t, {b:2}, {a:3, c:4}); print(r===t, JSON.stringify(t))"),
    case("define_property_getter", "var o={}; Object.defineProperty(o, 'x', {get:function(){return 42}}); Object.defineProperty(o, 'y', {value:7}); print(o.x, o.y)"),
    case("prototype_chain_lookup", "function A(){} A.prototype.f = function(){ return 'A.f' }; function B(){} B.prototype = Object.create(A.prototype); B.prototype.g = function(){ return 'B.g' }; var b = new B(); print(b.f(), b.g(), b instanceof A)"),
    case("prototype_shadowing", "function P(){} P.prototype.v = 'proto'; var a=new P(), b=new P(); a.v='own'; print(a.v, b.v); delete a.v; print(a.v)"),
    case("prototype_added_later", "function P(){} var p=new P(); P.prototype.late = function(){ return 'late' }; print(p.late())"),
    case("constructor_property", "function F(){} var f=new F(); print(f.constructor === F, [].constructor === Array, ({}).constructor === Object)"),
    case("constructor_property_after_prototype_use", "Array.prototype; Object.prototype; print([].constructor === Array, ({}).constructor === Object)"),
    case("function_methods", "function f(a,b){ return [this.t, a, b].join('/') } var g = f.bind({t:'T'}, 'A'); print(g('B'), f.call({t:'C'}), f.apply({t:'D'}, ['x','y']))"),
    case("function_constructor", "var add = new Function('a', 'b', 'return a+b'); var f = Function('return 42'); print(add(2,3), f(), typeof f)"),
    case("bind_chains", "function f(a, b, c) { return [this.t, a, b, c, arguments.length].join() } var g = f.bind({ t: 'T' }, 1); var h = g.bind({ t: 'ignored' }, 2); function s() { return arguments.length + ':' + Array.prototype.join.call(arguments, '-') } var b = s.bind(null, 'x', 'y'); print(g(2, 3), h(3), h(3, 4), b(), b('z'))"),
    case("apply_with_many_arguments", "var a = []; for (var i = 0; i < 50; i++) a.push(i); function sum() { var s = 0; for (var i = 0; i < arguments.length; i++) s += arguments[i]; return s } print(sum.apply(null, a), Math.max.apply(Math, [1, 5, 2]))"),
    case("new_with_bound_constructor", "function P(n) { this.n = n } var BP = P.bind(null, 'bound'); var p = new BP(); print(p.n, p instanceof P)"),
    case("call_with_null_this", "function f() { return this === null } print(f.call(null))",
         # an explicit null this is passed on as it is
         "true\n"),
    case("set_prototype_of", "var proto={hi:function(){return 'hi'}}; var o={}; Object.setPrototypeOf(o, proto); print(o.hi())"),
    case("object_function", "print(typeof Object(), JSON.stringify(Object(null)), Object([1])[0])"),
    case("tostring_object", "print(({}).toString(), String(Object.create(null) === null))"),
    case("member_of_primitives", "print((5).toString(), 'abc'.length, true.toString(), (1.5).toFixed(1))"),
    case("eval_basic", "var r = eval('1 + 2 * 3'); print(r, eval('var ev = 9; ev'), eval(undefined))"),
    case("global_this_members", "var gv = 12; print(this.gv, typeof this.JSON.stringify)"),
]


GETTERS_SETTERS = [
    case("compound_through_accessors", "var o = { _v: 1, get v() { return this._v }, set v(x) { this._v = x } }; o.v += 5; o.v++; ++o.v; o.v *= 2; print(o._v, o.v)"),
    case("accessor_read_write_order", "var log = []; var o = { get a() { log.push('get'); return 1 }, set a(v) { log.push('set' + v) } }; o.a = o.a + 1; print(log.join())"),
    case("accessors_through_prototype", "var o = { get x() { return 'gx' }, set y(v) { this._y = v * 2 } }; var p = Object.create(o); p.y = 5; print(p.x, p._y, o._y, p.hasOwnProperty('_y'))"),
    case("accessor_this_on_derived", "var base = { get a() { return this.b * 2 }, b: 5 }; var c = Object.create(base); c.b = 10; print(c.a)"),
    case("accessor_returning_values", "var o = { get arr() { return [1, 2, 3] }, get f() { return function () { return 'called' } }, get self() { return this }, v: 3 }; print(o.arr[1], o.arr.length, o.f(), o.self.v)"),
    case("accessor_counts_each_read", "var c = { n: 0, get next() { return ++this.n } }; print(c.next, c.next, c.next)"),
    case("getter_without_setter", "var o = { get x() { return 1 } }; o.x = 2; print(o.x)"),
    case("setter_without_getter", "var o = { set x(v) { this.y = v } }; o.x = 3; print(o.x, o.y)"),
    case("getter_throws", "var o = { get x() { throw 'from getter' } }; try { print(o.x) } catch (e) { print('caught', e) } var p = { set x(v) { throw 'from setter ' + v } }; try { p.x = 1 } catch (e) { print('caught', e) }"),
    case("define_property_accessors", "var o = {}; Object.defineProperty(o, 'p', { get: function () { return this.q + 1 }, set: function (v) { this.q = v } }); o.p = 4; Object.defineProperties(o, { a: { value: 1 }, b: { get: function () { return 2 } } }); print(o.p, o.q, o.a, o.b)"),
    case("getter_on_integer_key", "var o = { val: 3 }; Object.defineProperty(o, 5, { get: function () { return this.val * 2 } }); print(o[5], o['5'])"),
    case("getter_value_discarded", "var n = 0; var o = { get x() { n++; return 1 } }; o.x; void o.x; o.x, 1; (function () { o.x })(); print(n)"),
    case("accessors_not_printed", "var o = { get x() { return 1 }, y: 2 }; print(JSON.stringify(o), Object.keys(o).join())",
         # the value printer leaves accessor pairs out
         '{"y":2} x,y\n'),
    case("class_accessor_inheritance", "class A { get v() { return 'A' } static get k() { return 42 } } class B extends A { get v() { return 'B' + super.v } } print(new B().v, A.k)"),
]

EVALUATION_ORDER = [
    case("operands_left_to_right", "var log = []; function t(n) { log.push(n); return n } var r = t(1) + t(2) * t(3); var o = {}; o[t('k')] = t('v'); var f = function (x) { return function () { log.push('call' + x) } }; f(t(4))(t(5)); print(r, log.join(), JSON.stringify(o))"),
    case("postfix_prefix_mixing", "var i = 1; var r = i++ * i++ + i; var a = 5; var b = a-- - --a; var x = 5; x = x++ + ++x; print(r, i, b, a, x)"),
    case("index_side_effects", "var i = 0; var a = []; a[i++] = i; var arr = [1, 2, 3]; var idx = 0; arr[idx] = arr[++idx] + arr[++idx]; print(JSON.stringify(a), arr.join(), idx)"),
    case("operand_read_when_operator_applies", "var x = 1; var r = x + (x = 5) + x; print(r)",
         # a variable operand is read when its operator applies, after the right side ran
         "15\n"),
    case("compound_assignment_reads_after_right_side", "var n = 1; function g() { n = 10; return 1 } n += g(); var s = 'a'; function f() { s = 'zz'; return 'b' } s += f(); print(n, s)",
         # the right side of a compound assignment runs before the left side is read
         "11 zzb\n"),
]

FINALLY_SEMANTICS = [
    case("finally_after_normal_and_caught", "var log = []; try { log.push('t') } finally { log.push('f') } try { throw 1 } catch (e) { log.push('c' + e) } finally { log.push('f2') } print(log.join())"),
    case("finally_after_return", "function f() { try { return 'try' } finally { print('fin') } } print(f())",
         # a return leaves through the finally block without running it
         "try\n"),
    case("finally_after_return_in_catch", "var r = []; function g() { try { r.push(1); throw 'x' } catch (e) { r.push(2); return 'ret' } finally { r.push(3) } } print(g(), r.join())",
         "ret 1,2\n"),
    case("finally_after_break_continue", "var s = ''; for (var i = 0; i < 4; i++) { try { if (i == 1) continue; if (i == 3) break; s += i } finally { s += 'f' } } print(s)",
         # break and continue skip the finally block too
         "0f2f\n"),
    case("return_in_finally_with_pending_exception", "function f() { try { throw 1 } finally { return 'f' } } try { print(f()) } catch (e) { print('escaped', e) }",
         # the exception stays pending through the finally block
         "escaped 1\n"),
    case("exception_from_catch_runs_finally", "try { try { throw 1 } catch (e) { throw 2 } finally { print('fin') } } catch (e) { print('outer', e) }"),
    case("exception_from_finally_replaces", "try { (function () { try { throw 1 } finally { throw 2 } })() } catch (e) { print(e) }"),
    case("var_in_catch_block", "function f() { try { throw 'a' } catch (e) { var inner = e + '!' } return typeof inner } print(f())",
         # the catch clause is a scope of its own, and var declares in the innermost scope
         "undefined\n"),
    case("catch_closures", "var fs = []; for (var i = 0; i < 3; i++) { try { throw i } catch (e) { fs.push(function () { return e }) } } function f() { try { throw 1 } catch (e) { return function () { return e } } } print(fs[0](), fs[1](), fs[2](), f()())"),
    case("try_in_loops_with_control", "var r = ''; for (var i = 0; i < 5; i++) { try { throw i } catch (e) { if (e == 1) continue; if (e == 3) break; r += e } } var j = 0; while (true) { try { j++; if (j > 3) throw 'done' } catch (e) { break } } print(r, j)"),
    case("exceptions_through_native_callbacks", "var out = []; try { [[1, 2], [3]].forEach(function (a) { a.forEach(function (x) { if (x == 3) throw 'nested ' + x }) }) } catch (e) { out.push(e) } try { 'abc'.replace(/b/, function () { throw 'in replace' }) } catch (e) { out.push(e) } try { [3, 1, 2].sort(function () { throw 'cmp' }) } catch (e) { out.push(e) } var o = { valueOf: function () { throw 'valueOf' } }; try { o + 1 } catch (e) { out.push(e) } print(out.join('|'))"),
    case("exceptions_through_call_apply_bind", "function f() { throw 'via' } var r = []; try { f.call(null) } catch (e) { r.push(e) } try { f.apply(null, []) } catch (e) { r.push(e) } try { f.bind(null)() } catch (e) { r.push(e) } try { eval('throw \"eval\"') } catch (e) { r.push(e) } print(r.join())"),
    case("exceptions_in_constructors", "function F() { throw new Error('ctor') } class A { constructor() { throw 'cls' } } class B extends A {} var r = []; try { new F() } catch (e) { r.push(e.message) } try { new A() } catch (e) { r.push(e) } try { new B() } catch (e) { r.push(e) } print(r.join())"),
    case("recursion_unwinds_through_try", "function f(n) { if (n == 0) throw 'bottom'; try { return f(n - 1) } catch (e) { throw e + n } } try { f(3) } catch (e) { print(e) }"),
    case("error_subclass", "class MyErr extends Error { constructor(m) { super(m); this.extra = 1 } } try { throw new MyErr('mine') } catch (e) { print(e.message, e.extra, e instanceof MyErr) }",
         # the Error constructor makes its own object, so super() leaves this without a message
         "undefined 1 true\n"),
    case("errors_of_other_classes", "var t = new TypeError('t'); print(t instanceof TypeError, t instanceof Error)",
         # the error classes are independent of each other
         "true false\n"),
]

RUN_LIMITS = [
    case("runaway_recursion", "function r(n) { return r(n + 1) } try { r(0) } catch (e) { print('caught') } print('after')",
         # running out of stack interrupts the whole evaluation instead of throwing
         "", 1),
    case("deep_recursion_within_limits", "function d(n) { return n == 0 ? 0 : 1 + d(n - 1) } function deep(n) { try { if (n == 0) throw 'bottom'; return [n].map(function (x) { return deep(x - 1) })[0] } catch (e) { return e + n } } print(d(300), deep(10))"),
    case("scope_chain_limit", "function a1(){ return function a2(){ return function a3(){ return function a4(){ return function a5(){ return function a6(){ return function a7(){ return function a8(){ return function a9(){ return 9 } } } } } } } } } print(a1()()()()()()()()())",
         # at most eight scopes are active at once
         "", 1),
    case("deep_expression_nesting", "var s = ''; for (var i = 0; i < 300; i++) s += '('; s += '1'; for (var i = 0; i < 300; i++) s += ')'; print(eval(s), eval('[[[[[[[[[[1]]]]]]]]]]')[0][0][0][0][0][0][0][0][0][0])"),
    case("deep_json", "var s = ''; for (var i = 0; i < 500; i++) s += '['; for (var i = 0; i < 500; i++) s += ']'; var v = JSON.parse(s); print(JSON.stringify(v).length)"),
    case("garbage_cycles", "for (var i = 0; i < 3000; i++) { var a = {}; var b = { a: a }; a.b = b } var keep = []; for (var i = 0; i < 1000; i++) { (function (j) { var o = { j: j }; o.self = o; o.f = function () { return o.j }; if (j % 250 == 0) keep.push(o.f) })(i) } print(keep.map(function (f) { return f() }).join())"),
    case("many_objects", "var objs = []; for (var i = 0; i < 300; i++) objs.push({ id: i, tags: ['t' + i, 't' + (i + 1)], nested: { v: i * 2 } }); var s = JSON.stringify(objs); var back = JSON.parse(s); print(s.length, back[299].nested.v, back[150].tags[1])"),
    case("tree_with_parent_links", "class N { constructor(v) { this.v = v; this.kids = []; this.parent = null } add(k) { k.parent = this; this.kids.push(k); return k } } var root = new N(0); var cur = root; for (var i = 1; i < 200; i++) cur = (i % 3 == 0) ? root.add(new N(i)) : cur.add(new N(i)); var cnt = 0; (function walk(n) { cnt++; n.kids.forEach(walk) })(root); print(cnt)"),
]

SYNTAX_ERRORS = [
    # node and kavoro both reject these; only the exit status is compared
    case("syntax_missing_operand", "var x = ;"),
    case("syntax_unbalanced_parens", "print(1"),
    case("syntax_unbalanced_braces", "function f() { return 1 "),
    case("syntax_unterminated_string", "var s = 'open"),
    case("syntax_unterminated_template", "var t = `open"),
    case("syntax_unterminated_comment", "/* open"),
    case("syntax_bad_parameter", "function f( { }"),
    case("syntax_catch_without_block", "try { throw 1 } catch (e)"),
    case("syntax_class_member", "class A { m( }"),
    case("syntax_assign_to_literal", "1 = 2"),
    case("syntax_break_outside_loop", "break"),
    case("syntax_return_outside_function", "return 1"),
    case("syntax_super_outside_class", "super.x"),
    case("syntax_after_output", "print('first'); var = 1",
         # statements run as they are read, so the ones before the error have run
         "first\n", 1),
]

# Code read again: function bodies at every call, loop bodies at every pass,
# and the stretches that are skipped there without running.
REREAD = [
    case("skipped_branches_every_combination", r"""
var calls = 0;
function f(v) { calls++; return v; }
function pick(a, b, c) {
  return a ? (b ? f('ab') : c ? f([1, {k: f(2)}]) : f('a')) : b && f(c) || c ? f(a || 'c') : (f(1), f(2));
}
var out = [];
for (var round = 0; round < 2; round++)
  for (var i = 0; i < 8; i++) out.push(JSON.stringify(pick(i & 1, i & 2, i & 4)));
print(out.join(' '), calls);
"""),
    case("skipped_operands_in_loops", r"""
var log = [];
function t(x) { log.push(x); return x; }
for (var i = 0; i < 6; i++) {
  var r = (i % 2 && t('odd' + i)) || (i % 3 == 0 && t({n: i, a: [t(i), t(-i)]}.n)) || t(i > 3 ? 'big' : 'small');
  log.push(r);
}
print(JSON.stringify(log));
"""),
    case("skipped_blocks_with_braces_inside", r"""
function g(x) {
  var s = '';
  if (x == 1) { s += `${ {a: 1}.a }`; var o = {p: {q: '}'}}; s += o.p.q; }
  else if (x == 2) { s += '{'; { s += (function() { return '{}'; })(); } }
  else { switch (x) { case 3: s += 'three'; break; default: { s += 'd'; } } }
  return s;
}
print([1, 2, 3, 4, 1, 2, 3, 4].map(g).join(','));
"""),
    case("recursive_bodies", r"""
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function tak(x, y, z) { return y >= x ? z : tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)); }
function esc(n) { return n ? esc(n - 1) + "\t\u0041\x42'\"" + `${n}` : "|"; }
print(fib(15), tak(12, 8, 4), JSON.stringify(esc(3)));
"""),
    case("arrow_bodies_called_again", r"""
var sq = x => x > 0 ? x * x : -x, both = (a, b) => a && b || 'none';
var r = [];
for (var i = -2; i < 3; i++) r.push(sq(i), both(i, i + 1));
print(r.join(' '));
"""),
    case("top_level_names_deleted_and_remade", r"""
var r = [];
for (var i = 0; i < 6; i++) {
  r.push(typeof w === 'undefined' ? '-' : w, typeof x9);
  if (i == 1) w = 1;
  if (i == 2) { delete w; x9 = 5; }
  if (i == 3) { delete x9; y8 = [i]; }
  if (i == 4) w = 3;
}
print(r.join(','), JSON.stringify(y8));
"""),
    case("globals_seen_from_functions_change", r"""
var r = [];
function get() { return typeof g === 'undefined' ? '-' : g; }
g = 1; r.push(get(), get());
delete g; h7 = 9; r.push(get(), get());
g = 2; r.push(get());
function outer() {
  function inner() { return typeof q === 'undefined' ? '-' : q; }
  var seen = [inner(), inner()];
  var q = 'local';
  seen.push(inner(), inner());
  return seen.join('/');
}
q = 'global'; r.push(outer()); delete q; r.push(outer());
print(r.join(','));
""",
         # `var` is not hoisted: until it runs, `q` in outer's functions is the global one
         "1,1,-,-,2,global/global/local/local,-/-/local/local\n"),
    case("loops_over_slashes_and_long_names", r"""
var aNameThatIsLongerThanTheSixtyThreeCharactersOfTheTokenBufferIsKeptWhole1 = 1;
var aNameThatIsLongerThanTheSixtyThreeCharactersOfTheTokenBufferIsKeptWhole2 = 2;
var n = 0, q = 0;
for (var i = 0; i < 5; i++) {
  if (/^[a-c]+\/$/.test('abc/')) n += aNameThatIsLongerThanTheSixtyThreeCharactersOfTheTokenBufferIsKeptWhole2;
  q += i / 2 / 1 + aNameThatIsLongerThanTheSixtyThreeCharactersOfTheTokenBufferIsKeptWhole1;
}
print(n, q);
"""),
]

PROGRAMS = [
    case("expression_parser", r"""
function tokenize(s) {
  var out = [], i = 0;
  while (i < s.length) {
    var c = s[i];
    if (c == ' ') { i++; continue; }
    if ('0123456789'.indexOf(c) >= 0) {
      var n = '';
      while (i < s.length && '0123456789'.indexOf(s[i]) >= 0) n += s[i++];
      out.push({ t: 'num', v: parseInt(n) });
      continue;
    }
    out.push({ t: 'op', v: c });
    i++;
  }
  return out;
}
function parse(tokens) {
  var pos = 0;
  function peek() { return tokens[pos]; }
  function next() { return tokens[pos++]; }
  function factor() {
    var t = next();
    if (!t) throw new Error('unexpected end');
    if (t.t == 'num') return t.v;
    if (t.v == '(') { var v = expr(); next(); return v; }
    if (t.v == '-') return -factor();
    throw new Error('bad token ' + t.v);
  }
  function term() {
    var v = factor();
    while (peek() && (peek().v == '*' || peek().v == '/')) { var op = next().v; var r = factor(); v = op == '*' ? v * r : v / r; }
    return v;
  }
  function expr() {
    var v = term();
    while (peek() && (peek().v == '+' || peek().v == '-')) { var op = next().v; var r = term(); v = op == '+' ? v + r : v - r; }
    return v;
  }
  return expr();
}
['1+2*3', '(1+2)*3', '10/4-1', '-(2+3)*2', '2*(3+(4-1))*2'].forEach(function (e) { print(e, '=', parse(tokenize(e))); });
['2*+', '(1+'].forEach(function (e) { try { parse(tokenize(e)); } catch (err) { print('error:', err.message); } });
"""),
    case("linked_list_class", r"""
class LinkedList {
  constructor() { this.head = null; this.size = 0; }
  add(v) { var n = { v: v, next: null }; if (!this.head) this.head = n; else { var c = this.head; while (c.next) c = c.next; c.next = n; } this.size++; return this; }
  remove(v) {
    if (!this.head) return false;
    if (this.head.v === v) { this.head = this.head.next; this.size--; return true; }
    var c = this.head;
    while (c.next && c.next.v !== v) c = c.next;
    if (c.next) { c.next = c.next.next; this.size--; return true; }
    return false;
  }
  toArray() { var a = []; for (var c = this.head; c; c = c.next) a.push(c.v); return a; }
  reverse() { var prev = null, c = this.head; while (c) { var n = c.next; c.next = prev; prev = c; c = n; } this.head = prev; return this; }
}
var l = new LinkedList().add(1).add(2).add(3).add(4);
print(l.toArray().join(), l.size, l.remove(3), l.remove(9), l.toArray().join(), l.reverse().toArray().join());
"""),
    case("prototype_emitter", r"""
function Emitter() { this.handlers = {}; }
Emitter.prototype.listen = function (ev, fn) { (this.handlers[ev] = this.handlers[ev] || []).push(fn); return this; };
Emitter.prototype.fire = function (ev) {
  var args = Array.prototype.slice.call(arguments, 1), hs = this.handlers[ev] || [], self = this;
  return hs.map(function (h) { return h.apply(self, args); });
};
var e = new Emitter(); e.name = 'em';
e.listen('x', function (a, b) { return this.name + a + b; }).listen('x', function (a) { return a * 2; });
print(e.fire('x', 3, 4).join(), e.fire('none').length);
"""),
    case("bank_transfers", r"""
var accounts = {};
function open(id, bal) { if (id in accounts) throw new Error('exists ' + id); accounts[id] = { bal: bal }; }
function transfer(a, b, amt) {
  if (!(a in accounts) || !(b in accounts)) throw new Error('no account');
  if (accounts[a].bal < amt) throw new Error('insufficient');
  accounts[a].bal -= amt; accounts[b].bal += amt;
}
open('x', 100); open('y', 5);
var log = [];
[['x', 'y', 30], ['y', 'x', 100], ['x', 'z', 1], ['y', 'x', 35]].forEach(function (t) {
  try { transfer(t[0], t[1], t[2]); log.push('ok'); } catch (e) { log.push(e.message); }
});
try { open('x', 1); } catch (e) { log.push(e.message); }
print(log.join('|'), accounts.x.bal, accounts.y.bal);
"""),
    case("word_frequencies", "var words = 'the quick brown fox jumps over the lazy dog the end'.split(' '); var freq = {}; words.forEach(function (w) { freq[w] = (freq[w] || 0) + 1 }); var keys = Object.keys(freq).sort(function (a, b) { return freq[b] - freq[a] || (a < b ? -1 : 1) }); print(keys.slice(0, 4).map(function (k) { return k + ':' + freq[k] }).join(' '))"),
    case("json_processing", "var data = JSON.parse('{\"users\":[{\"name\":\"a\",\"age\":30,\"tags\":[\"x\",\"y\"]},{\"name\":\"b\",\"age\":25,\"tags\":[]},{\"name\":\"c\",\"age\":35,\"tags\":[\"y\"]}]}'); var older = data.users.filter(function (u) { return u.age > 28 }).map(function (u) { return u.name + '(' + u.tags.length + ')' }); data.users.forEach(function (u) { u.senior = u.age >= 30 }); print(older.join(), JSON.stringify(data.users.map(function (u) { return u.senior })), JSON.stringify(data))"),
    case("deep_equal_and_clone", "function deepEqual(a, b) { if (a === b) return true; if (typeof a != 'object' || typeof b != 'object' || a == null || b == null) return false; var ka = Object.keys(a), kb = Object.keys(b); if (ka.length != kb.length) return false; for (var i = 0; i < ka.length; i++) if (!deepEqual(a[ka[i]], b[ka[i]])) return false; return true } function clone(o) { if (typeof o != 'object' || o === null) return o; var r = Array.isArray(o) ? [] : {}; for (var k in o) r[k] = clone(o[k]); return r } var orig = { a: [1, 2, { c: 3 }], d: { e: 'f' } }; var cp = clone(orig); cp.a[2].c = 99; print(deepEqual({ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }), deepEqual([1, 2], [1, 2, 3]), orig.a[2].c, JSON.stringify(cp))"),
    case("memo_and_search", "var cache = {}; function fibm(n) { if (n in cache) return cache[n]; var r = n < 2 ? n : fibm(n - 1) + fibm(n - 2); cache[n] = r; return r } function bsearch(a, x) { var lo = 0, hi = a.length - 1; while (lo <= hi) { var mid = (lo + hi) >> 1; if (a[mid] == x) return mid; if (a[mid] < x) lo = mid + 1; else hi = mid - 1 } return -1 } var arr = []; for (var i = 0; i < 100; i++) arr.push(i * 3); print(fibm(40), bsearch(arr, 27), bsearch(arr, 28), bsearch(arr, 297))"),
    case("matrix_power", "function matmul(a, b) { var r = []; for (var i = 0; i < a.length; i++) { r.push([]); for (var j = 0; j < b[0].length; j++) { var s = 0; for (var k = 0; k < b.length; k++) s += a[i][k] * b[k][j]; r[i].push(s) } } return r } var m = [[1, 2], [3, 4]]; var p = m; for (var i = 0; i < 5; i++) p = matmul(p, m); print(JSON.stringify(p))"),
    case("rpn_and_templates", "var stack = []; '3 4 + 2 * 7 -'.split(' ').forEach(function (t) { if (t == '+' || t == '-' || t == '*') { var b = stack.pop(), a = stack.pop(); stack.push(t == '+' ? a + b : t == '-' ? a - b : a * b) } else stack.push(Number(t)) }); function fmt(template, values) { return template.replace(/\\{(\\w+)\\}/g, function (m, k) { return k in values ? values[k] : m }) } print(stack[0], fmt('Hello {name}, you are {age} ({missing})', { name: 'Ann', age: 30 }))"),
    case("timers_and_closures", "var log = []; setTimeout(function () { log.push('b'); print(log.join()) }, 30); setTimeout(function () { log.push('a') }, 5); for (var i = 0; i < 3; i++) setTimeout((function (j) { return function () { log.push('t' + j) } })(i), 10); log.push('sync')"),
]

# Conditions read as truths without a boolean made, comparisons of numbers
# read in place, and arithmetic whose result takes over a temporary operand's
# block: each case mixes the shapes those paths take with the ones they must
# leave to the general path (strings, objects with valueOf, NaN, undefined).
CONDITIONS = [
    # Text against null, undefined or an array compares as text here (the
    # interpreter's own rule), so the ordering table leaves those pairs out.
    case("comparison_table", "var all = [0, 1, -1, 2.5, -0, NaN, Infinity, '2', '', null, undefined, true, '0x10', [3]];"
         " var ordered = [0, 1, -1, 2.5, -0, NaN, Infinity, '2', '', true, '0x10', null];"
         " var ops = [function(a,b){return a<b}, function(a,b){return a<=b}, function(a,b){return a>b}, function(a,b){return a>=b},"
         " function(a,b){return a==b}, function(a,b){return a!=b}, function(a,b){return a===b}, function(a,b){return a!==b}];"
         " var out = []; for (var k = 0; k < ops.length; k++) { var v = k < 4 ? ordered : all, s = ''; for (var i = 0; i < v.length; i++)"
         " for (var j = 0; j < v.length; j++) if (k >= 4 || !(typeof v[i] == 'string' && v[j] === null || v[i] === null && typeof v[j] == 'string'))"
         " s += ops[k](v[i], v[j]) ? 1 : 0; out.push(s); } print(out.join('\\n'))"),
    case("comparison_as_condition", "var v = [0, 1, 2.5, NaN, -Infinity, '3', null]; var s = ''; for (var i = 0; i < v.length; i++) {"
         " var x = v[i]; if (x < 2) s += 'a'; if (x >= 2) s += 'b'; if (x == 0) s += 'c'; if (x !== 1) s += 'd';"
         " s += x > 1 ? 'e' : 'f'; s += !(x <= 1) ? 'g' : 'h'; if (!x) s += 'i'; if (!!x) s += 'j'; s += '|'; } print(s)"),
    case("truth_used_as_value", "var a = 3, b = 5, f = 1.5; print(a < b, a > b, (a < b) + 1, (a < b) * 10, a < b == true, a < b === 1, typeof (a < b),"
         " a < b && b < 9, a > b || b > 9, a < b && 'yes', a > b || 'no', !a, !0 + 1, String([a < b, f < 2]), String(f >= 1.5) + '!', -(a < b), a < b < 1)"),
    case("truth_assigned", "var a = 2, t = a < 3, u = a > 3 || a === 2, w = !a, c = 0; var x = a < 3 ? a < 2 : a > 2; function g(n) { return n >= 2; }"
         " var o = {k: a !== 2}; print(t, u, w, x, g(1), g(a), o.k, [1, 2, 3].filter(function (e) { return e > 1; }).length)"),
    case("logical_chains", "var c = 0; function t() { c++; return true; } function f() { c++; return false; } var n = 4;"
         " print(n > 3 && t(), n < 3 && t(), c, n > 3 || f(), n < 3 || f(), c, n > 1 && n < 9 && !(n == 5), n < 1 || n > 9 || n == 4,"
         " !(n > 3) || 0, n > 3 && 0, (n > 3 && n) + 1); while (n > 0 && n-- > 2); print(n); for (var i = 0; i < 3 && t(); i++); print(i, c)"),
    case("conditions_with_effects", "var log = []; function v(x) { log.push(x); return x; } if (v(1) < v(2), v(3) > v(4)) log.push('then'); else log.push('else');"
         " var k = 0; do { k++; } while (v(k) < 3); print(log.join(','), k)"),
    case("conditions_valueof", "var n = 0; var o = {valueOf: function () { n++; return 7; }}; var s = ''; if (o > 6) s += 'a'; if (o == 7) s += 'b';"
         " if (o === 7) s += 'c'; if (!o) s += 'd'; s += o < 8 ? 'e' : 'f'; while (o < 7) break; print(s, n)"),
    case("arithmetic_temporaries", "function f(x) { return x; } var a = 1.5, k = 2147483647; print(f(2) + f(3), f(k) + f(1), f(k) * f(k), f(7) / f(2), f(7) % f(0),"
         " f(-7) % f(-1), f(1) - f(0.25), 2 * a * a + 1, (a + 1) * (a - 1), f(6) & f(3), f(1) << f(31), f(-1) >>> f(0), f(5) ^ 2.5, f(8) % 3, f(9) / 3,"
         " f(2) - 'x', f(2) + 'x', f(1) + f(undefined), (f(3) + 1) + (f(4) * 2), -f(2) - 1, f(0.5) * 4 === 2, a, k)"),
    case("arithmetic_keeps_operands", "var p = 4.25, q = 10; function id(x) { return x; } var r = id(p); var s = r + 1; var t = q * 2 + q; var a = [1.5, 2];"
         " var u = a[0] * 2 + a[1]; var o = {v: 3.5}; var w = o.v - 1 - 1; function mk() { var z = 0.5; return function () { return z; }; } var g = mk();"
         " var y = g() + g() + 1; print(p, q, r, s, t, String(a), u, o.v, w, g(), y)"),
    case("truthiness_of_names", "var a = [0, 1, -1, 0.5, NaN, '', 'x', null, undefined, true, false, [], {}], s = ''; for (var i = 0; i < a.length; i++) {"
         " var x = a[i]; var o = {k: x}; s += (x ? 1 : 0) + '' + (o.k ? 1 : 0) + (a[i] ? 1 : 0); if (x) s += 'i'; while (x) { s += 'w'; break; }"
         " s += (!x ? 'n' : 'y') + (x && 'a') + (x || 'b') + ','; } print(s); var b = [true, false, true], c = 0; for (var j = 0; j < 3; j++) if (b[j]) c++;"
         " var n = 3, m = 0; while (n) { n--; m++; } var big = 2147483647; big++; if (big) m += 10; print(c, m, n)"),
    case("postfix_kept_and_dropped", "var i = 0, a = []; for (var k = 0; k < 3; k++) { a.push(i++); i++; var t = i--; i++; a.push(t, i); i++, i++; }"
         " var n = 0; function f() { n++; return n++; } f(); var g = function () { return n--; }; var m = g(); var o = {c: 1}; o.c++; var p = o.c++;"
         " var q = 2147483647; q++; var r = -2147483648; r--; for (var s = 0, u = 0; s < 4; s++, u--) {} var w = 0; for (;;) { if (w++ > 2) break; }"
         " print(a.join(), i, n, m, o.c, p, q, r, s, u, w, eval('var e = 4; e++'))"),
    case("conditions_that_throw", "var o = {get g() { throw new Error('boom'); }}, out = []; function t(f) { try { out.push(f()); } catch (e) { out.push('caught'); } }"
         " t(function () { if (o.g < 1 && true) return 'then'; return 'else'; }); t(function () { return !nowhere ? 1 : 2; });"
         " t(function () { while (nowhere < 1) return 'ran'; }); t(function () { for (; !(o.g === null);) return 'ran'; }); t(function () { return 3 < 4; });"
         " print(out.join())"),
    case("integer_loops", "var s = 0; for (var i = 0; i < 100; i++) if (i % 3 == 0 || i % 5 == 0) s += i; var j = 10, m = 0; while (j--) m += j * j;"
         " var h = 0; for (var q = 1; q <= 2147483647 && q > 0; q = q * 2 + 1) h++; print(s, j, m, h, q)"),
]

GROUPS = {
    "operators": OPERATORS,
    "conditions": CONDITIONS,
    "coercion": COERCION,
    "numbers": NUMBERS,
    "strings": STRINGS,
    "closures": CLOSURES,
    "this": THIS_FORMS,
    "arguments": ARGUMENTS,
    "classes": CLASSES,
    "arrows": ARROWS,
    "statements": STATEMENTS,
    "exceptions": EXCEPTIONS,
    "keywords": OPERATOR_KEYWORDS,
    "literals": LITERALS,
    "json": JSON_CASES,
    "arrays": ARRAYS,
    "objects": OBJECTS,
    "accessors": GETTERS_SETTERS,
    "order": EVALUATION_ORDER,
    "finally": FINALLY_SEMANTICS,
    "limits": RUN_LIMITS,
    "syntax": SYNTAX_ERRORS,
    "programs": PROGRAMS,
    "reread": REREAD,
}

# Cases that show a fault still open: case name -> what goes wrong.
KNOWN_FAULTS = {
}


class Outcome:
    def __init__(self, stdout, returncode, note=None):
        self.stdout = stdout
        self.returncode = returncode
        self.note = note

    def __repr__(self):
        return "status %r%s, output:\n%s" % (self.returncode, " (%s)" % self.note if self.note else "", self.stdout)


def kavoro_outcome(binary, program):
    """Output up to kavoro's own report of an uncaught exception; the note
    records a timeout, a sanitizer report or the pool's leak listing."""
    with scratch() as d:
        write_file(os.path.join(d, "case.js"), program)
        try:
            proc = subprocess.run([binary, "case.js"], cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return Outcome("", None, "timed out")
    stdout, stderr = proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")
    note = sanitizer_report(stderr) or sanitizer_report(stdout)
    kept = []
    for line in stdout.replace("\r", "").split("\n"):
        if "USED VAR" in line and not note:
            note = "leak listing: " + line
        if line.startswith("Uncaught "):
            break
        kept.append(line)
    return Outcome("\n".join(kept), proc.returncode, note)


def node_outcome(program):
    try:
        proc = subprocess.run([NODE, "-e", NODE_PRELUDE + program], capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return Outcome("", None, "node timed out")
    return Outcome(proc.stdout, proc.returncode)


def expected_outcome(program, expected):
    if expected is None:
        return node_outcome(program)
    return Outcome(*expected)


def _all_cases():
    for group, cases in GROUPS.items():
        for name, program, expected in cases:
            yield group, name, program, expected


class LanguageDifferentialTest(KavoroTestCase):
    """One test per case; outcomes are computed once, in parallel."""

    outcomes = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not NODE:
            raise unittest.SkipTest("node is not installed")
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for group, name, program, expected in _all_cases():
                jobs[name] = (pool.submit(expected_outcome, program, expected),
                              pool.submit(kavoro_outcome, KAVORO, program),
                              pool.submit(kavoro_outcome, KAVORO_ASAN, program) if KAVORO_ASAN else None)
            cls.outcomes = {name: tuple(f.result() if f else None for f in futures)
                            for name, futures in jobs.items()}

    def check_case(self, name):
        want, got, sanitized = self.outcomes[name]
        self.assertIsNone(want.note, "oracle failed: %r" % want)
        self.assertIsNone(got.note, "kavoro: %r" % got)
        if sanitized is not None:
            self.assertIsNone(sanitized.note, "sanitizer build: %r" % sanitized)
            self.assertEqual((sanitized.stdout, sanitized.returncode), (got.stdout, got.returncode),
                             "sanitizer build differs")
        actual = (got.stdout.rstrip("\n"), got.returncode)
        expected = (want.stdout.rstrip("\n"), want.returncode)
        if name in KNOWN_FAULTS:
            # A known fault still has to run cleanly; it only may give the wrong result.
            self.assertNotEqual(actual, expected, "fault is mended: remove %r from KNOWN_FAULTS" % name)
            self.skipTest("known fault: " + KNOWN_FAULTS[name])
        self.assertEqual(actual, expected)


def _make_test(name):
    def test(self):
        self.check_case(name)
    return test


def _install_tests():
    seen = set()
    for group, name, _, _ in _all_cases():
        assert name not in seen, "duplicate case name " + name
        seen.add(name)
        setattr(LanguageDifferentialTest, "test_%s_%s" % (group, name), _make_test(name))
    stale = set(KNOWN_FAULTS) - seen
    assert not stale, "KNOWN_FAULTS names no case: %s" % sorted(stale)


_install_tests()


if __name__ == "__main__":
    unittest.main(verbosity=2)
