// Keep a small configuration in the board's flash file store: each run
// reads it, counts one more start and writes it back. Run it twice.
var storage = require("Storage");
var config = storage.readJSON("config") || { name: "board", starts: 0 };
config.starts++;
storage.write("config", config);
print(config.name + " has started " + config.starts + " time" + (config.starts == 1 ? "" : "s"));
