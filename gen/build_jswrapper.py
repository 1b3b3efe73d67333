#!/usr/bin/env python3
"""Kavoro built-in table generator.

Reads the built-in annotations of the given C++ files and writes, into the
--out directory:
  jswrapper.cpp   the symbol tables, generated adapters, native ids, the
                  per-signature native call forms, library data and hooks;
  jswrap_decls.h  declarations of every annotated function and adapter
                  (included by src/jswrapper.h, so a definition that does not
                  match its annotation fails to compile or to link).
Files are rewritten only when their text changes.

Usage: build_jswrapper.py --out DIR FILE.cpp...

ANNOTATIONS
Each is a line comment starting with `//@jsw`.

  //@jsw <kind> <owner> <name> <args> -> <ret>
      Directly above the definition of a free (non-static) C++ function.
      Several such lines may be stacked above one function (one function
      serving several entries); they must agree on the C++ signature.
      kind:
        function     a global function; owner is `global`
        method       a member of <owner>.prototype
        static       a member of the built-in object or class <owner>
        getter       evaluated at lookup time; owner is `global`, <Class> or
                     <Class>.prototype; at most two arguments besides `this`
        constructor  the class <owner> itself; <name> repeats the class name;
                     the function is the class's identity
      args: comma-separated without spaces, or `-` for none:
        this      the object the member was found on (JsVar*), first only
        jsvar     JsVar*            argarray  JsVar*: array of the rest
        bool      bool              int       JsVarInt
        pin       Pin               float     JsVarFloat
      ret: void, jsvar, bool, int, pin, float (same C++ types).
      At most four arguments besides `this`.

  //@jsw <kind> <owner> <name> <args> -> <ret> : <C++ expression>
      A generated adapter, no hand-written function: the generator defines
      gen_jswrap_<owner>_<name> returning the expression. Its arguments are
      named thisArg, a1, a2, ... in order. Functions the expression calls
      must be declared in jswrapper.h, the core headers, or a header named
      like one of the scanned files (jswrap_math.cpp -> jswrap_math.h),
      which the generated file includes when it exists.

  //@jsw object <Name>     a built-in object: gen_jswrap_<Name>_<Name>()
                           returns a new empty object and is its identity;
                           a global entry <Name> is added when <Name> is a
                           global name
  //@jsw library <Name>    a module for require("<Name>"): its identity is
                           gen_jswrap_<Name>_<Name>, a function with no
                           arguments and no result (require wraps it with
                           argument specification 0, so it is called as exactly that)
                           A module that is a global object too (url) keeps
                           its object identity, and require wraps that.
  //@jsw init <fn> [order] a `void fn(void)` run at every (soft) start
  //@jsw kill <fn> [order] a `void fn(void)` run at every (soft) teardown
  //@jsw idle <fn> [order] a `bool fn(void)` run once per event-loop pass;
                           true means it did work
      Hooks run by ascending order number, then in the order met. Without a
      number the order comes from the area named in the function or file
      name: pipe 10, serial 20, waveform 30, file/fs 40, graphics 50,
      network/net 60, telnet 70, anything else 100.
  //@jsw signature <args> -> <ret>
      An extra native call form, for natives made at run time (listeners,
      callbacks) whose argument specification appears in no table. Every form with at
      most two arguments is always present.

WHAT THE GENERATOR ADDS BY ITSELF
  - A built-in object or class that has members in one of its tables but no
    constructor/object/library annotation gets an object maker as identity
    (and its global entry when its name is a global name).
  - Defaults, each only when no annotation defines the same entry: the
    global constants NaN, Infinity, HIGH, LOW, LED, LED1, `global`,
    `getTime`, `arguments`; the Number, Math and process constants (when
    that object exists in the build); the device instances Serial1,
    LoopbackA, LoopbackB, Telnet (class Serial), SPI1 (SPI) and I2C1 (I2C),
    when their class exists.

CHECKS (the build fails): unknown kind, owner, argument or return type; a
duplicate name within one table (except OneWire.prototype `search`);
`this` not first; too many arguments; a hand-written entry without a
following function definition; one function with two signatures.
Names that are not in the expected tables are reported as warnings.

NATIVE IDS: every function referenced by the tables, then every identity
not in them, numbered from 1 in table order (tables by index, entries by
name); jswBuildHash is an FNV-1a hash over the ids, names, argument specifications
and tables, so it changes whenever a stored id would mean something else.
"""

import os
import re
import sys

# ---------------------------------------------------------------- fixed data
TABLES = [
    ('global', 'AES Array ArrayBuffer ArrayBufferView Boolean DataView Date Error File Float32Array Float64Array Function Graphics HIGH I2C I2C1 Infinity Int16Array Int32Array Int8Array InternalError JSON K LED LED1 LOW LoopbackA LoopbackB Math Modules NaN Number Object OneWire Pin Promise ReferenceError RegExp SPI SPI1 Serial Serial1 Server Socket String SyntaxError Telnet TypeError Uint16Array Uint24Array Uint32Array Uint8Array Uint8ClampedArray Waveform analogRead analogWrite arguments atob btoa changeInterval clearInterval clearTimeout clearWatch console decodeURIComponent dgramSocket digitalPulse digitalRead digitalWrite dump echo edit encodeURIComponent eval getPinMode getSerial getTime global httpCRq httpCRs httpSRq httpSRs httpSrv interrupt isFinite isNaN load parseFloat parseInt peek16 peek32 peek8 pinMode poke16 poke32 poke8 print process quit require reset save setBusyIndicator setInterval setSleepIndicator setTime setTimeout setWatch shiftOut trace url'),
    ('Array.prototype', 'concat every fill filter find findIndex forEach indexOf join length map pop push reduce reverse shift slice some sort splice toString unshift'),
    ('Array', 'isArray'),
    ('ArrayBuffer.prototype', 'byteLength'),
    ('ArrayBufferView.prototype', 'buffer byteLength byteOffset fill filter find findIndex forEach indexOf join map reduce reverse set slice sort subarray'),
    ('DataView.prototype', 'getFloat32 getFloat64 getInt16 getInt32 getInt8 getUint16 getUint32 getUint8 setFloat32 setFloat64 setInt16 setInt32 setInt8 setUint16 setUint32 setUint8'),
    ('Date', 'now parse'),
    ('Date.prototype', 'getDate getDay getFullYear getHours getMilliseconds getMinutes getMonth getSeconds getTime getTimezoneOffset setDate setFullYear setHours setMilliseconds setMinutes setMonth setSeconds setTime toISOString toString toUTCString valueOf'),
    ('Error.prototype', 'toString'),
    ('SyntaxError.prototype', 'toString'),
    ('TypeError.prototype', 'toString'),
    ('InternalError.prototype', 'toString'),
    ('ReferenceError.prototype', 'toString'),
    ('K', 'FFT HSBtoRGB asm clip compiledC connectSDCard convolve dumpStr enableWatchdog getAddressOf getAnalogVRef getErrorFlags getFlags getSizeOf getTemperature hwRand interpolate interpolate2d kickWatchdog lockConsole lookupNoCase mapInPlace memoryArea nativeCall openFile pipe reboot reverseByte setBootCode setClock setFlags setPassword setTimeZone srand sum toArrayBuffer toJS toString toUint8Array unmountSD variance'),
    ('Flash', 'erasePage getFree getPage read write'),
    ('console', 'log'),
    ('JSON', 'parse stringify'),
    ('Modules', 'addCached getCached removeAllCached removeCached'),
    ('Pin.prototype', 'getInfo getMode mode read reset set toggle write writeAtTime'),
    ('Number', 'MAX_VALUE MIN_VALUE NEGATIVE_INFINITY NaN POSITIVE_INFINITY'),
    ('Number.prototype', 'toFixed'),
    ('Object.prototype', 'clone emit hasOwnProperty length on removeAllListeners removeListener toString valueOf'),
    ('Object', 'assign create defineProperties defineProperty getOwnPropertyDescriptor getOwnPropertyNames getPrototypeOf keys setPrototypeOf'),
    ('Function.prototype', 'apply bind call replaceWith'),
    ('OneWire.prototype', 'read reset search search select skip write'),
    ('fs', 'appendFile appendFileSync mkdir mkdirSync pipe readFile readFileSync readdir readdirSync statSync unlink unlinkSync writeFile writeFileSync'),
    ('process', 'env memory version'),
    ('Promise', 'all reject resolve'),
    ('Promise.prototype', 'catch then'),
    ('RegExp.prototype', 'exec test'),
    ('Serial', 'find'),
    ('Serial.prototype', 'available inject pipe print println read setConsole setup unsetup write'),
    ('Storage', 'compact erase eraseAll getFree list read readArrayBuffer readJSON write'),
    ('SPI', 'find'),
    ('SPI.prototype', 'send send4bit send8bit setup write'),
    ('I2C', 'find'),
    ('I2C.prototype', 'readFrom setup writeTo'),
    ('String.prototype', 'charAt charCodeAt endsWith includes indexOf lastIndexOf length match repeat replace slice split startsWith substr substring toLowerCase toUpperCase trim'),
    ('String', 'fromCharCode'),
    ('Waveform.prototype', 'startInput startOutput stop'),
    ('heatshrink', 'compress decompress'),
    ('File.prototype', 'close pipe read seek skip write'),
    ('Math', 'E LN10 LN2 LOG10E LOG2E PI SQRT1_2 SQRT2 abs acos asin atan atan2 ceil clip cos exp floor log max min pow random round sin sqrt tan wrap'),
    ('Graphics', 'createArrayBuffer createCallback createImage getInstance'),
    ('Graphics.prototype', 'asBMP asImage asURL clear drawCircle drawImage drawLine drawPoly drawRect drawString dump fillCircle fillPoly fillRect getBgColor getColor getHeight getModified getPixel getWidth lineTo moveTo scroll setBgColor setColor setFontAlign setFontBitmap setFontCustom setFontVector setPixel setRotation stringWidth'),
    ('url', 'parse'),
    ('Socket', ''),
    ('Socket.prototype', 'available end pipe read write'),
    ('net', 'connect createServer'),
    ('dgram', 'createSocket'),
    ('dgramSocket.prototype', 'addMembership bind close send'),
    ('dgramSocket', ''),
    ('tls', 'connect'),
    ('Server.prototype', 'close listen'),
    ('httpSRq', ''),
    ('httpSRq.prototype', 'available pipe read'),
    ('httpSRs', ''),
    ('httpCRq', ''),
    ('httpCRs', ''),
    ('httpCRs.prototype', 'available pipe read'),
    ('http', 'createServer get request'),
    ('httpSrv.prototype', 'close listen'),
    ('httpSRs.prototype', 'end write writeHead'),
    ('httpCRq.prototype', 'end write'),
    ('NetworkJS', 'create'),
    ('TelnetServer', 'setOptions'),
    ('crypto', 'AES PBKDF2 SHA1 SHA224 SHA256 SHA384 SHA512'),
    ('AES', 'decrypt encrypt'),
    ('https', 'get request'),
]
TABLE_INDEX = {owner: i for i, (owner, _) in enumerate(TABLES)}
EXPECTED = {owner: set(names.split()) for owner, names in TABLES}

GLOBAL_NAMES = EXPECTED['global']

BUILTIN_OBJECTS = sorted(
    'Array ArrayBuffer ArrayBufferView Uint8Array Uint8ClampedArray Int8Array Uint16Array Int16Array '
    'Uint24Array Uint32Array Int32Array Float32Array Float64Array DataView Date Error SyntaxError '
    'TypeError InternalError ReferenceError K Function console JSON Modules Pin Number Object Boolean '
    'OneWire process Promise RegExp Serial SPI I2C String Waveform File Math Graphics url Server Socket '
    'dgramSocket httpSrv httpSRq httpSRs httpCRq httpCRs AES'.split(), key=lambda s: s.encode())

LIBRARIES = ['Flash', 'Storage', 'heatshrink', 'fs', 'net', 'dgram', 'tls', 'http', 'NetworkJS',
             'TelnetServer', 'crypto', 'https', 'url']
# Modules that are global objects as well: require gives the global's identity.
GLOBAL_LIBRARIES = {'url'}

ALLOWED_DUPLICATES = {('OneWire.prototype', 'search')}

# Classes whose values are recognised by kind; their prototype tables are
# not reached through an instance's "constructor".
BASIC_CLASSES = {'Array', 'ArrayBuffer', 'ArrayBufferView', 'Pin', 'Number', 'Function', 'String', 'Object'}
# Constructors whose own prototype table applies to them when listing names.
OBJECT_PROTO_CLASSES = ['Array', 'ArrayBuffer', 'ArrayBufferView', 'Pin', 'Number', 'Function', 'String']
# Constructors whose instances share the ArrayBufferView prototype table.
TYPED_ARRAY_CLASSES = {'Uint8Array', 'Uint8ClampedArray', 'Int8Array', 'Uint16Array', 'Int16Array', 'Uint24Array',
                       'Uint32Array', 'Int32Array', 'Float32Array', 'Float64Array'}

DEVICE_INSTANCES = [('Serial1', 'Serial'), ('LoopbackA', 'Serial'), ('LoopbackB', 'Serial'),
                    ('Telnet', 'Serial'), ('SPI1', 'SPI'), ('I2C1', 'I2C')]

# (table, name, args, ret, expression, condition owner or None)
DEFAULTS = [
    ('global', 'NaN', [], 'float', '__builtin_nan("")', None),
    ('global', 'Infinity', [], 'float', '__builtin_inf()', None),
    ('global', 'HIGH', [], 'int', '1', None),
    ('global', 'LOW', [], 'int', '0', None),
    ('global', 'LED', [], 'pin', '16', None),
    ('global', 'LED1', [], 'pin', '16', None),
    ('global', 'global', [], 'jsvar', 'jsvLockAgain(execInfo.root)', None),
    ('global', 'getTime', [], 'float', '(JsVarFloat)jshGetSystemTime() / 1000000.0', None),
    ('global', 'arguments', [], 'jsvar', 'jspGetArguments()', None),
    ('Number', 'NaN', [], 'float', '__builtin_nan("")', 'Number'),
    ('Number', 'POSITIVE_INFINITY', [], 'float', '__builtin_inf()', 'Number'),
    ('Number', 'NEGATIVE_INFINITY', [], 'float', '-__builtin_inf()', 'Number'),
    ('Number', 'MAX_VALUE', [], 'float', '1.7976931348623157e308', 'Number'),
    ('Number', 'MIN_VALUE', [], 'float', '2.2250738585072014e-308', 'Number'),
    ('Math', 'E', [], 'float', '2.718281828459045', 'Math'),
    ('Math', 'LN10', [], 'float', '2.302585092994046', 'Math'),
    ('Math', 'LN2', [], 'float', '0.6931471805599453', 'Math'),
    ('Math', 'LOG10E', [], 'float', '0.4342944819032518', 'Math'),
    ('Math', 'LOG2E', [], 'float', '1.4426950408889634', 'Math'),
    ('Math', 'PI', [], 'float', '3.141592653589793', 'Math'),
    ('Math', 'SQRT1_2', [], 'float', '0.7071067811865476', 'Math'),
    ('Math', 'SQRT2', [], 'float', '1.4142135623730951', 'Math'),
    ('process', 'version', [], 'jsvar', 'jsvNewFromString("2d00")', 'process'),
]
for _dev, _cls in DEVICE_INSTANCES:
    DEFAULTS.append(('global', _dev, [], 'jsvar',
                     'jsvSkipNameAndUnLock(jspNewObject("%s", "%s"))' % (_dev, _cls), _cls))

TYPE_CODES = {'void': 0, 'jsvar': 1, 'argarray': 2, 'bool': 3, 'int': 4, 'pin': 5, 'float': 6}
ARG_TYPES = {'this', 'jsvar', 'argarray', 'bool', 'int', 'pin', 'float'}
CPP_TYPE = {'void': 'void', 'jsvar': 'JsVar *', 'argarray': 'JsVar *', 'this': 'JsVar *', 'bool': 'bool',
            'int': 'JsVarInt', 'pin': 'Pin', 'float': 'JsVarFloat'}
CODE_CPP = {0: 'void', 1: 'JsVar *', 2: 'JsVar *', 3: 'bool', 4: 'JsVarInt', 5: 'Pin', 6: 'JsVarFloat'}
CODE_MEMBER = {1: 'var', 2: 'var', 3: 'b', 4: 'i', 5: 'pin', 6: 'f'}
JSWAT_THIS_ARG = 32768
JSWAT_EXECUTE_IMMEDIATELY = 28672
# The sanity test's call forms: float(), int(int), int(int,float,int).
SANITY_SPECS = [6, 4 | (4 << 3), 4 | (4 << 3) | (6 << 6) | (4 << 9)]

HOOK_AREAS = [('pipe', 10), ('serial', 20), ('waveform', 30), ('file', 40), ('fs', 40), ('graphics', 50),
              ('telnet', 70), ('network', 60), ('net', 60)]


class GenError(Exception):
    pass


class Entry:
    def __init__(self, kind, table, name, args, ret, where, expr=None):
        self.kind, self.table, self.name, self.args, self.ret = kind, table, name, args, ret
        self.where, self.expr = where, expr
        self.func = None     # C++ function name
        self.generated = False

    def arg_spec(self):
        return make_spec(self.args, self.ret, self.kind == 'getter')


def sanitize(text):
    return re.sub(r'[^A-Za-z0-9_]', '_', text)


def make_spec(args, ret, getter):
    arg_spec = TYPE_CODES[ret]
    field = 1
    for a in args:
        if a == 'this':
            arg_spec |= JSWAT_THIS_ARG
            continue
        arg_spec |= TYPE_CODES[a] << (3 * field)
        field += 1
    if getter:
        arg_spec |= JSWAT_EXECUTE_IMMEDIATELY
    return arg_spec


def normalise_spec(arg_spec):
    out = arg_spec & (7 | JSWAT_THIS_ARG)
    for field in range(1, 5):
        t = (arg_spec >> (3 * field)) & 7
        if t == 0 or t == 7:
            break
        out |= t << (3 * field)
    return out


def cpp_signature(args, ret, name, param_names=False):
    params = []
    for i, a in enumerate(args):
        t = CPP_TYPE[a]
        if param_names:
            pname = 'thisArg' if a == 'this' else 'a%d' % (i if args and args[0] == 'this' else i + 1)
            params.append('[[maybe_unused]] %s%s%s' % (t, '' if t.endswith('*') else ' ', pname))
        else:
            params.append(t)
    rt = CPP_TYPE[ret]
    return '%s%s%s(%s)' % (rt, '' if rt.endswith('*') else ' ', name, ', '.join(params) or 'void')


def parse_args(text, where, getter):
    if text == '-':
        return []
    args = text.split(',')
    for i, a in enumerate(args):
        if a not in ARG_TYPES:
            raise GenError('%s: unknown argument type %r' % (where, a))
        if a == 'this' and i != 0:
            raise GenError('%s: `this` must be the first argument' % where)
    plain = [a for a in args if a != 'this']
    limit = 2 if getter else 4
    if len(plain) > limit:
        raise GenError('%s: at most %d arguments besides `this`' % (where, limit))
    return args


def parse_signature(text, where, getter):
    m = re.match(r'^(\S+)\s*->\s*(\w+)$', text.strip())
    if not m:
        raise GenError('%s: expected `<args> -> <ret>`, got %r' % (where, text))
    args = parse_args(m.group(1), where, getter)
    ret = m.group(2)
    if ret not in TYPE_CODES:
        raise GenError('%s: unknown return type %r' % (where, ret))
    return args, ret


DEF_RE = re.compile(r'^\s*(?:(?:extern|inline)\s+)*([A-Za-z_][\w\s\*&:<>]*?)\b([A-Za-z_]\w*)\s*\(')


class Scan:
    def __init__(self):
        self.entries = []          # Entry
        self.identities = {}       # class name -> (function name, arg_spec, kind, where)
        self.hooks = {'init': [], 'kill': [], 'idle': []}
        self.signatures = set()
        self.headers = []

    def add_identity(self, cls, func, arg_spec, kind, where):
        if cls in self.identities:
            raise GenError('%s: %s already has an identity (%s)' % (where, cls, self.identities[cls][3]))
        self.identities[cls] = (func, arg_spec, kind, where)


def table_for(kind, owner, where):
    if kind == 'function':
        if owner != 'global':
            raise GenError('%s: a function belongs to `global`, not %r' % (where, owner))
        return 'global'
    if kind == 'method':
        table = owner + '.prototype'
    elif kind in ('static', 'getter'):
        table = owner
    else:
        raise GenError('%s: unknown kind %r' % (where, kind))
    if table not in TABLE_INDEX:
        raise GenError('%s: unknown owner %r (no table %r)' % (where, owner, table))
    return table


def known_class(name):
    return name in GLOBAL_NAMES or name in LIBRARIES or name + '.prototype' in TABLE_INDEX \
        or name in TABLE_INDEX


def scan_file(path, scan):
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    stem = os.path.splitext(path)[0]
    if os.path.exists(stem + '.h'):
        scan.headers.append(os.path.basename(stem) + '.h')
    pending = []   # entries waiting for their function definition
    for lineno, line in enumerate(lines, 1):
        where = '%s:%d' % (path, lineno)
        stripped = line.strip()
        if stripped.startswith('//@jsw'):
            parse_annotation(stripped[len('//@jsw'):].strip(), where, path, scan, pending)
            continue
        if not pending or not stripped or stripped.startswith('//') or stripped.startswith('/*') \
                or stripped.startswith('*'):
            continue
        m = DEF_RE.match(line)
        if not m or re.match(r'^\s*static\b', line):
            raise GenError('%s: expected the definition of a non-static function after its annotation'
                           % pending[0].where)
        func = m.group(2)
        first = pending[0]
        for e in pending:
            if (e.args, e.ret) != (first.args, first.ret) and \
                    [CPP_TYPE[a] for a in e.args] + [CPP_TYPE[e.ret]] != \
                    [CPP_TYPE[a] for a in first.args] + [CPP_TYPE[first.ret]]:
                raise GenError('%s: annotations of %s disagree on the signature' % (e.where, func))
            e.func = func
        pending.clear()
    if pending:
        raise GenError('%s: annotation without a following function definition' % pending[0].where)


def parse_annotation(text, where, path, scan, pending):
    parts = text.split(None, 1)
    if not parts:
        raise GenError('%s: empty annotation' % where)
    kind = parts[0]
    rest = parts[1] if len(parts) > 1 else ''
    if kind in ('object', 'library'):
        name = rest.strip()
        if not re.match(r'^\w+$', name) or not known_class(name):
            raise GenError('%s: unknown built-in %s %r' % (where, kind, name))
        if kind == 'library' and name not in LIBRARIES:
            raise GenError('%s: %r is not a module require can load' % (where, name))
        func = 'gen_jswrap_%s_%s' % (name, name)
        scan.add_identity(name, func, 0 if kind == 'library' else 1, kind, where)
        return
    if kind in ('init', 'kill', 'idle'):
        words = rest.split()
        if len(words) not in (1, 2) or not re.match(r'^[A-Za-z_]\w*$', words[0]):
            raise GenError('%s: expected `%s <function> [order]`' % (where, kind))
        if len(words) == 2:
            order = int(words[1])
        else:
            low = (words[0] + ' ' + os.path.basename(path)).lower()
            order = next((rank for area, rank in HOOK_AREAS if area in low), 100)
        scan.hooks[kind].append((order, len(scan.hooks[kind]), words[0]))
        return
    if kind == 'signature':
        args, ret = parse_signature(rest, where, False)
        scan.signatures.add(normalise_spec(make_spec(args, ret, False)))
        return
    if kind not in ('function', 'method', 'static', 'getter', 'constructor'):
        raise GenError('%s: unknown kind %r' % (where, kind))
    expr = None
    if ' : ' in rest:
        rest, expr = rest.split(' : ', 1)
        expr = expr.strip()
    words = rest.split(None, 2)
    if len(words) != 3:
        raise GenError('%s: expected `%s <owner> <name> <args> -> <ret>`' % (where, kind))
    owner, name, sig = words
    args, ret = parse_signature(sig, where, kind == 'getter')
    if kind == 'constructor':
        if owner != name:
            raise GenError('%s: a constructor repeats its class name (%s %s)' % (where, owner, name))
        if not known_class(owner):
            raise GenError('%s: unknown class %r' % (where, owner))
        entry = Entry(kind, 'global' if owner in GLOBAL_NAMES else None, name, args, ret, where, expr)
        entry.identity_of = owner
    else:
        entry = Entry(kind, table_for(kind, owner, where), name, args, ret, where, expr)
        entry.identity_of = None
    if expr is not None:
        entry.func = 'gen_jswrap_%s_%s' % (sanitize(owner if kind != 'function' else 'global'), sanitize(name))
        entry.generated = True
    else:
        pending.append(entry)
    scan.entries.append(entry)


def build(scan):
    """Resolve identities, defaults and tables; returns the model to emit."""
    for e in scan.entries:
        if e.kind == 'constructor':
            scan.add_identity(e.identity_of, e.func, e.arg_spec(), 'constructor', e.where)

    tables = {owner: {} for owner, _ in TABLES}   # table -> name -> [Entry]

    def put(e):
        slot = tables[e.table].setdefault(e.name, [])
        if slot and (e.table, e.name) not in ALLOWED_DUPLICATES:
            raise GenError('%s: duplicate entry %r in table %s (first at %s)'
                           % (e.where, e.name, e.table, slot[0].where))
        slot.append(e)

    for e in scan.entries:
        if e.table is not None:
            put(e)

    def class_present(cls):
        if cls in scan.identities:
            return True
        return any(tables.get(t) for t in (cls, cls + '.prototype'))

    for table, name, args, ret, expr, cond in DEFAULTS:
        if name in tables[table] or (cond is not None and not class_present(cond)):
            continue
        e = Entry('getter', table, name, args, ret, 'default', expr)
        e.func = 'gen_jswrap_%s_%s' % (sanitize(table), sanitize(name))
        e.generated = True
        scan.entries.append(e)
        put(e)

    # Object makers for built-ins that have members but no identity.
    for owner, _ in TABLES:
        cls = owner[:-len('.prototype')] if owner.endswith('.prototype') else owner
        if cls == 'global' or cls in scan.identities or not tables[owner]:
            continue
        kind = 'library' if cls in LIBRARIES and cls not in GLOBAL_LIBRARIES else 'object'
        scan.add_identity(cls, 'gen_jswrap_%s_%s' % (cls, cls), 0 if kind == 'library' else 1, kind, 'implied')

    makers = []
    for cls, (func, arg_spec, kind, where) in sorted(scan.identities.items()):
        if kind in ('object', 'library'):
            makers.append((cls, func, kind))
        if kind != 'library' and cls in GLOBAL_NAMES and kind != 'constructor':
            if cls in tables['global']:
                raise GenError('%s: duplicate entry %r in table global' % (where, cls))
            e = Entry('static', 'global', cls, [], 'jsvar', where)
            e.func = func
            tables['global'][cls] = [e]
        if cls in LIBRARIES and kind != 'library' and cls not in GLOBAL_LIBRARIES:
            raise GenError('%s: %s is a module; declare it with `//@jsw library %s`' % (where, cls, cls))

    for owner, names in tables.items():
        for name in names:
            if name not in EXPECTED[owner]:
                sys.stderr.write('build_jswrapper: warning: %s has unexpected member %r (%s)\n'
                                 % (owner, name, names[name][0].where))

    # Native ids: table order, then remaining identities and makers.
    ids = {}
    order = []

    def add_id(func, arg_spec):
        if func not in ids:
            ids[func] = len(order) + 1
            order.append((func, arg_spec))

    sorted_tables = []
    for owner, _ in TABLES:
        rows = []
        for name in sorted(tables[owner], key=lambda s: s.encode()):
            for e in tables[owner][name]:
                rows.append((name, e.arg_spec(), e.func))
                add_id(e.func, e.arg_spec())
        sorted_tables.append((owner, rows))
    for cls, (func, arg_spec, kind, where) in sorted(scan.identities.items()):
        add_id(func, arg_spec)

    # Signatures of one function must agree.
    sig_of = {}
    for e in scan.entries:
        key = tuple(CPP_TYPE[a] for a in e.args) + ('->', CPP_TYPE[e.ret])
        if e.func in sig_of and sig_of[e.func][0] != key:
            raise GenError('%s: %s is annotated with two signatures (other at %s)'
                           % (e.where, e.func, sig_of[e.func][1]))
        sig_of[e.func] = (key, e.where)

    static_by_id = {}
    proto_by_id = {}
    cproto_by_id = {}
    for cls, (func, arg_spec, kind, where) in scan.identities.items():
        i = ids[func]
        if cls in TABLE_INDEX:
            static_by_id[i] = TABLE_INDEX[cls]
        proto = cls + '.prototype'
        if proto in TABLE_INDEX:
            if cls in OBJECT_PROTO_CLASSES:
                proto_by_id[i] = TABLE_INDEX[proto]
            if cls not in BASIC_CLASSES:
                cproto_by_id[i] = TABLE_INDEX[proto]
        if cls in TYPED_ARRAY_CLASSES:
            proto_by_id[i] = TABLE_INDEX['ArrayBufferView.prototype']

    arg_specs = set(scan.signatures) | set(SANITY_SPECS)
    for func, arg_spec in order:
        arg_specs.add(normalise_spec(arg_spec))
    for ret in range(7):
        for this in (0, JSWAT_THIS_ARG):
            arg_specs.add(ret | this)
            for a in range(1, 7):
                arg_specs.add(ret | this | (a << 3))
                for b in range(1, 7):
                    arg_specs.add(ret | this | (a << 3) | (b << 6))

    hooks = {k: [name for _, _, name in sorted(v)] for k, v in scan.hooks.items()}
    return dict(tables=sorted_tables, ids=ids, order=order, makers=makers, static_by_id=static_by_id,
                proto_by_id=proto_by_id, cproto_by_id=cproto_by_id, arg_specs=sorted(arg_specs), hooks=hooks,
                entries=scan.entries, identities=scan.identities, headers=scan.headers)


def spec_types(arg_spec):
    """(C++ return type code, [arg type codes]) of a normalised arg_spec."""
    args = []
    if arg_spec & JSWAT_THIS_ARG:
        args.append(1)
    for field in range(1, 5):
        t = (arg_spec >> (3 * field)) & 7
        if t == 0:
            break
        args.append(t)
    return arg_spec & 7, args


def fnv1a(text):
    h = 0x811C9DC5
    for byte in text.encode():
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return h


def c_string(text):
    out = []
    for ch in text.encode():
        if ch in (0x22, 0x5C):
            out.append('\\' + chr(ch))
        elif 0x20 <= ch < 0x7F:
            out.append(chr(ch))
        else:
            out.append('\\%03o' % ch)
    return '"' + ''.join(out) + '"'


def emit_decls(model):
    out = ['/* Generated by gen/build_jswrapper.py: declarations of the built-in functions. */',
           '#pragma once', '', '#include "jsutils.h"', '']
    seen = set()
    for e in model['entries']:
        if e.func in seen:
            continue
        seen.add(e.func)
        out.append('%s;' % cpp_signature(e.args, e.ret, e.func))
    for cls, func, kind in model['makers']:
        if func not in seen:
            seen.add(func)
            out.append('%s;' % ('void %s(void)' % func if kind == 'library' else 'JsVar *%s(void)' % func))
    for kind in ('init', 'kill', 'idle'):
        for name in model['hooks'][kind]:
            if name not in seen:
                seen.add(name)
                out.append('%s %s(void);' % ('bool' if kind == 'idle' else 'void', name))
    out.append('')
    return '\n'.join(out)


def emit_cpp(model):
    o = ['/* Generated by gen/build_jswrapper.py: built-in symbol tables, adapters,',
         ' * native ids, native call forms, libraries and hooks. Do not edit. */',
         '#include "jsutils.h"', '#include "jsvar.h"', '#include "jsparse.h"', '#include "jsnative.h"',
         '#include "jswrapper.h"', '#include "jshardware.h"']
    for h in sorted(set(model['headers'])):
        o.append('#include "%s"' % h)
    o.append('')

    done = set()
    for e in model['entries']:
        if not e.generated or e.func in done:
            continue
        done.add(e.func)
        body = '(%s);' % e.expr if e.ret == 'void' else 'return %s;' % e.expr
        o.append('%s { %s }' % (cpp_signature(e.args, e.ret, e.func, True), body))
    for cls, func, kind in model['makers']:
        if kind == 'library':
            o.append('void %s(void) {}' % func)
        else:
            o.append('JsVar *%s(void) { return jsvNewObject(); }' % func)
    o.append('')

    hash_text = []
    for idx, (owner, rows) in enumerate(model['tables']):
        ident = 'jswTable%d' % idx
        if rows:
            chars = ''
            syms = []
            for name, arg_spec, func in rows:
                syms.append('  {%d, %d, (JsnFunction)%s},' % (len(chars.encode()), arg_spec, func))
                chars += name + '\0'
                hash_text.append('%d:%s:%s:%d' % (idx, name, func, arg_spec))
            if len(chars.encode()) > 65535:
                raise GenError('table %s: names too long' % owner)
            o.append('/* %s */' % owner)
            o.append('static const char %sChars[] = %s;' % (ident, c_string(chars[:-1])))
            o.append('static const JswSymPtr %sSymbols[] = {' % ident)
            o.extend(syms)
            o.append('};')
    o.append('const JswSymList jswSymbolTables[JSW_TABLE_COUNT] = {')
    for idx, (owner, rows) in enumerate(model['tables']):
        if rows:
            o.append('  {jswTable%dSymbols, jswTable%dChars, %d},  /* %s */' % (idx, idx, len(rows), owner))
        else:
            o.append('  {nullptr, "", 0},  /* %s */' % owner)
    o.append('};')
    o.append('')

    order = model['order']
    o.append('const JsnFunction jswNativeFunctions[] = {')
    for func, arg_spec in order:
        o.append('  (JsnFunction)%s,' % func)
        hash_text.append('id:%s:%d' % (func, arg_spec))
    o.append('};')
    o.append('const uint32_t jswNativeFunctionCount = %d;' % len(order))
    n = len(order) + 1
    for name, mapping in (('jswStaticTableById', model['static_by_id']),
                          ('jswProtoTableById', model['proto_by_id']),
                          ('jswConstructorProtoTableById', model['cproto_by_id'])):
        values = [str(mapping.get(i, -1)) for i in range(n)]
        o.append('const int8_t %s[%d] = {%s};' % (name, n, ', '.join(values)))
        hash_text.append('%s:%s' % (name, ','.join(values)))
    o.append('const uint32_t jswBuildHash = 0x%08xu;' % fnv1a('\n'.join(hash_text)))
    o.append('')

    o.append('const char *const jswBuiltInObjectNames[] = {%s};'
             % ', '.join(c_string(s) for s in BUILTIN_OBJECTS))
    o.append('const uint8_t jswBuiltInObjectNameCount = %d;' % len(BUILTIN_OBJECTS))
    libs = [(cls, func) for cls, func, kind in model['makers'] if kind == 'library' or cls in GLOBAL_LIBRARIES]
    libs.sort(key=lambda x: LIBRARIES.index(x[0]))
    o.append('const JswLibrary jswBuiltInLibraries[] = {%s};'
             % ', '.join(['{%s, (JsnFunction)%s}' % (c_string(c), f) for c, f in libs] + ['{nullptr, nullptr}']))
    o.append('const uint8_t jswBuiltInLibraryCount = %d;' % len(libs))
    for kind, typ in (('init', 'JswHookFn'), ('kill', 'JswHookFn'), ('idle', 'JswIdleFn')):
        names = model['hooks'][kind]
        o.append('const %s jsw%sHooks[] = {%s};' % (typ, kind.capitalize(), ', '.join(names + ['nullptr'])))
        o.append('const uint8_t jsw%sHookCount = %d;' % (kind.capitalize(), len(names)))
    o.append('')

    o.append('bool jsnDispatch(uint16_t arg_spec, JsnFunction fn, const JsnArg *a, JsnArg *r) {')
    o.append('  switch (arg_spec) {')
    for arg_spec in model['arg_specs']:
        ret, args = spec_types(arg_spec)
        ftype = '%s (*)(%s)' % (CODE_CPP[ret], ', '.join(CODE_CPP[t] for t in args) or 'void')
        call = 'reinterpret_cast<%s>(fn)(%s)' % (ftype, ', '.join('a[%d].%s' % (i, CODE_MEMBER[t])
                                                                  for i, t in enumerate(args)))
        if ret == 0:
            o.append('    case %d: %s; return true;' % (arg_spec, call))
        else:
            o.append('    case %d: r->%s = %s; return true;' % (arg_spec, CODE_MEMBER[ret], call))
    o.append('    default: (void)a; (void)r; (void)fn; return false;')
    o.append('  }')
    o.append('}')
    o.append('')
    return '\n'.join(o)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) < 2 or argv[0] != '--out':
        sys.stderr.write('usage: build_jswrapper.py --out DIR FILE.cpp...\n')
        return 2
    out_dir = argv[1]
    scan = Scan()
    try:
        for path in sorted(set(argv[2:])):
            scan_file(path, scan)
        model = build(scan)
        decls = emit_decls(model)
        cpp = emit_cpp(model)
    except GenError as err:
        sys.stderr.write('build_jswrapper: error: %s\n' % err)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, 'jswrap_decls.h'), decls)
    write_if_changed(os.path.join(out_dir, 'jswrapper.cpp'), cpp)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
