// Classes: constructors, methods, getters and setters, statics, inheritance
// over several levels with super, class expressions, and prototype cycles
// that must not hang lookups.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    var got = (typeof e == "object" && e) ? e.message : e;
    if (got !== message) failures.push(name + ": got " + JSON.stringify(got) + ", expected " + JSON.stringify(message));
  }
}

class A {
  constructor(x) { this.x = x; }
  get dbl() { return this.x * 2; }
  set dbl(v) { this.x = v / 2; }
  static make() { return new A(1); }
  name() { return "A"; }
  hello() { return "hello from " + this.name(); }
}
var a = new A(3);
check("constructor", a.x, 3);
check("getter", a.dbl, 6);
a.dbl = 10;
check("setter", a.x, 5);
check("static", A.make().x, 1);
check("static not on instance", a.make, undefined);
check("method", a.hello(), "hello from A");
check("prototype constructor", A.prototype.constructor === A, true);
check("instanceof", a instanceof A, true);

class B extends A {}
var b = new B(5);
check("default constructor passes args", b.x, 5);
check("inherited method", b.hello(), "hello from A");
check("inherited getter", b.dbl, 10);
check("instanceof parent", b instanceof A, true);
check("instanceof own", b instanceof B, true);
check("parent not child", a instanceof B, false);

class C extends A {
  constructor() { super(7); this.c = true; }
  static make() { return new C(); }
  name() { return "C<" + super.name() + ">"; }
}
var c = new C();
check("super call", c.x, 7);
check("after super", c.c, true);
check("super method", c.hello(), "hello from C<A>");

class D extends C {
  name() { return "D<" + super.name() + ">"; }
  static make() { return "D" + super.make().x; }
}
var d = new D();
check("three levels constructor", d.x, 7);
check("three levels super chain", d.name(), "D<C<A>>");
check("three levels instanceof", d instanceof A, true);
check("super in static", D.make(), "D7");

class E extends B {}
class F extends E {}
check("default constructors all the way down", new F(11).x, 11);

// class expressions and scopes
var Named = class Inner { constructor() { this.t = typeof Inner; } };
check("class expression name inside", new Named().t, "function");
check("class expression name outside", typeof Inner, "undefined");
function makeClass(k) {
  return class { get k() { return k; } };
}
check("class closes over scope", new (makeClass(42))().k, 42);

// errors
checkThrows("extends number", function() { eval("class X extends 5 {}"); },
            "'extends' argument should be a function, got Number");
checkThrows("super outside", function() { return eval("super.x"); }, "Calling 'super' outside of class");

// redefining a class rebinds it
class R { v() { return 1; } }
var oldR = new R();
class R { v() { return 2; } }
check("redefined class", new R().v(), 2);
check("old instance keeps old class", oldR.v(), 1);

// prototype cycles end lookups instead of hanging them
var p1 = {}, p2 = {};
p1.__proto__ = p2;
p2.__proto__ = p1;
check("cycle missing member", p1.nothing, undefined);
check("cycle instanceof", p1 instanceof A, false);
var self = {};
self.__proto__ = self;
check("self cycle", self.nothing, undefined);
var keys = [];
for (var k in p1) keys.push(k);
check("cycle for-in", keys.length < 10, true);

result = failures.length == 0;
if (!result) throw failures.join("\n");
