/*
 * The TelnetServer library (require("TelnetServer")) and the telnet
 * server's lifecycle hooks: start-up copies the --telnet setting into the
 * server mode, tear-down clears the mode (an idle pass then closes the
 * sockets) after handing the client what is still buffered, and the idle
 * hook runs one server pass.
 */
#include "jswrapper.h"

#include "jsinteractive.h"
#include "jsvar.h"
#include "telnet.h"

//@jsw library TelnetServer

//@jsw static TelnetServer setOptions jsvar -> void
void jswrap_telnet_setOptions(JsVar *options) {
  if (!jsvIsObject(options)) {
    jsExceptionHere(JSET_ERROR, "Expecting options object but got %t", options);
    return;
  }
  JsVar *mode = jsvObjectGetChild(options, "mode", 0);
  if (jsvIsString(mode)) {
    if (jsvIsStringEqual(mode, "on")) tnSrvMode = true;
    else if (jsvIsStringEqual(mode, "off")) tnSrvMode = false;
    else jsExceptionHere(JSET_ERROR, "Unknown mode value");
  }
  jsvUnLock(mode);
}

//@jsw init jswrap_telnet_init
void jswrap_telnet_init(void) {
  tnSrvMode = telnetEnabled;
  jsiRunningInputPoll = telnetPollWhileRunning;
}

//@jsw kill jswrap_telnet_kill
void jswrap_telnet_kill(void) {
  telnetFlush();
  tnSrvMode = false;
  jsiRunningInputPoll = 0;
}

//@jsw idle jswrap_telnet_idle
bool jswrap_telnet_idle(void) {
  return telnetServerIdle();
}
