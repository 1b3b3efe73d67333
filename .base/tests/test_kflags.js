// Interpreter flags by name, and the sticky error flags that K.getErrorFlags takes.
var before = K.getFlags();
var names = Object.keys(before).join();
K.setFlags({pretokenise: 1});
var set = K.getFlags();
K.setFlags(5);
K.setFlags({nonsense: 1});
var unchanged = JSON.stringify(K.getFlags()) == JSON.stringify(set);
K.setFlags({pretokenise: 0});
var cleared = K.getFlags().pretokenise;
K.setFlags({pretokenise: before.pretokenise});
K.getErrorFlags();
result = names == "deepSleep,pretokenise,unsafeFlash,unsyncFiles" && set.pretokenise === 1 &&
         set.deepSleep === before.deepSleep && unchanged && cleared === 0 &&
         JSON.stringify(K.getErrorFlags()) == "[]";
