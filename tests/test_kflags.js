// Interpreter flags by name, and the sticky error flags that K.getErrorFlags takes.
var initial = JSON.stringify(K.getFlags());
K.setFlags({pretokenise: 1});
var set = JSON.stringify(K.getFlags());
K.setFlags(5);
K.setFlags({nonsense: 1});
var unchanged = JSON.stringify(K.getFlags());
K.setFlags({pretokenise: 0});
function tokenised(a) { return a   +   1; }
K.getErrorFlags();
result = initial == '{"deepSleep":0,"pretokenise":0,"unsafeFlash":0,"unsyncFiles":0}' &&
         set == '{"deepSleep":0,"pretokenise":1,"unsafeFlash":0,"unsyncFiles":0}' &&
         unchanged == set && tokenised(1) == 2 &&
         JSON.stringify(K.getErrorFlags()) == "[]";
