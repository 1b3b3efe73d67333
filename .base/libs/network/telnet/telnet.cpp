/*
 * Telnet console server state machine: listen, accept (a new client always
 * replaces the old one and takes the console unless it is forced
 * elsewhere), move input into the event queue and buffered output to the
 * client, give the console back when the client goes.
 *
 * The console gives full control of the machine, so with a password set
 * every new client starts locked, and serving it without a password is
 * announced with a warning when the server starts listening.
 */
#include "telnet.h"

#include <string.h>

#include "jsdevices.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "network.h"

bool telnetEnabled = false;
bool tnSrvMode = false;

static TelnetServer tnSrv;
/* After a failed listen the next attempt waits this long, so a busy port
 * gives one error message now and then instead of one per loop pass. */
#define TELNET_LISTEN_RETRY_US 5000000
static JsSysTime tnSrvNextListenTime;

static bool telnetHasPassword() {
  if (!execInfo.hiddenRoot) return false;
  JsVar *pwd = jsvObjectGetChild(execInfo.hiddenRoot, "pwd", 0);
  bool has = pwd && !jsvIsUndefined(pwd);
  jsvUnLock(pwd);
  return has;
}

static void telnetReleaseClient(JsNetwork *net) {
  if (!tnSrv.cliSock) return;
  netCloseSocket(net, ST_NORMAL, tnSrv.cliSock - 1);
  tnSrv.cliSock = 0;
  tnSrv.txBufLen = 0;
  if (jsiGetConsoleDevice() == EV_TELNET && !jsiIsConsoleDeviceForced())
    jsiSetConsoleDevice(jsiGetPreferredConsoleDevice(), false);
}

/* Sends what is buffered; true when any byte went. */
static bool telnetSendBuffer(JsNetwork *net) {
  if (!tnSrv.cliSock || !tnSrv.txBufLen) return false;
  int sent = netSend(net, ST_NORMAL, tnSrv.cliSock - 1, tnSrv.txBuf, tnSrv.txBufLen);
  if (sent < 0) {
    telnetReleaseClient(net);
    return true;
  }
  if (sent == 0) return false;
  if (sent >= tnSrv.txBufLen) {
    tnSrv.txBufLen = 0;
  } else {
    memmove(tnSrv.txBuf, tnSrv.txBuf + sent, tnSrv.txBufLen - (size_t)sent);
    tnSrv.txBufLen = (uint16_t)(tnSrv.txBufLen - sent);
  }
  return true;
}

static void telnetCloseAll(JsNetwork *net) {
  if (tnSrv.cliSock) telnetReleaseClient(net);
  if (tnSrv.sock) netCloseSocket(net, ST_NORMAL, tnSrv.sock - 1);
  tnSrv.sock = 0;
  tnSrv.txBufLen = 0;
}

static void telnetAcceptClient(JsNetwork *net, int client) {
  if (tnSrv.cliSock) netCloseSocket(net, ST_NORMAL, tnSrv.cliSock - 1);
  tnSrv.cliSock = client + 1;
  tnSrv.txBufLen = 0;
  if (jsiIsConsoleDeviceForced()) return;
  if (telnetHasPassword()) jsiStatusSet(JSIS_PASSWORD_PROTECTED);
  if (jsiGetConsoleDevice() != EV_TELNET) {
    jsiSetConsoleDevice(EV_TELNET, false);
  } else {
    /* The console stays on telnet: have the prompt drawn for the newcomer. */
    jsiConsoleRemoveInputLine();
  }
}

/* Moves what the client sent into the event queue (where a Ctrl-C for the
 * console takes effect at once): the bytes read, or -1 when it has gone. */
static int telnetReceive(JsNetwork *net) {
  if (!tnSrv.cliSock || !jshHasEventSpaceForChars(TELNET_RX_CHUNK)) return 0;
  char buf[TELNET_RX_CHUNK];
  int got = netRecv(net, ST_NORMAL, tnSrv.cliSock - 1, buf, sizeof(buf));
  if (got > 0) jshPushIOCharEvents(EV_TELNET, buf, (unsigned)got);
  return got;
}

void telnetPollWhileRunning() {
  if (!tnSrv.cliSock || jsiGetConsoleDevice() != EV_TELNET) return;
  JsNetwork net;
  if (!networkGetFromVar(&net)) return;
  telnetReceive(&net);  // a client that has gone is let go at the next idle pass
  networkFree(&net);
}

bool telnetServerIdle() {
  if (networkState != NETWORKSTATE_ONLINE) return false;
  if (!tnSrvMode && !tnSrv.sock && !tnSrv.cliSock) return false;
  JsNetwork net;
  if (!networkGetFromVar(&net)) return false;
  bool active = false;

  if (!tnSrvMode) {
    tnSrvNextListenTime = 0;
    telnetCloseAll(&net);
    networkFree(&net);
    return true;
  }

  if (!tnSrv.sock) {
    JsSysTime now = jshGetSystemTime();
    if (now < tnSrvNextListenTime) {
      networkFree(&net);
      return false;
    }
    memset(&tnSrv, 0, sizeof(tnSrv));
    int sock = netCreateSocket(&net, ST_NORMAL, 0, TELNET_PORT, nullptr);
    if (sock < 0) {
      tnSrvNextListenTime = now + TELNET_LISTEN_RETRY_US;
      networkFree(&net);
      return false;
    }
    tnSrv.sock = sock + 1;
    if (!telnetHasPassword())
      jsWarn("The console is served to the network on telnet port %d without a password (K.setPassword)",
             TELNET_PORT);
    active = true;
  }

  int client = netAccept(&net, tnSrv.sock - 1);
  if (client >= 0) {
    telnetAcceptClient(&net, client);
    active = true;
  }

  int got = telnetReceive(&net);
  if (got < 0) telnetReleaseClient(&net);
  if (got) active = true;

  if (telnetSendBuffer(&net)) active = true;
  networkFree(&net);
  return active;
}

/* Output may be printed in the middle of another network operation (a
 * driver's error message); that operation's network is used as it is. */
void telnetFlush() {
  if (!tnSrv.cliSock || !tnSrv.txBufLen || networkState != NETWORKSTATE_ONLINE) return;
  JsNetwork *current = networkGetCurrent();
  if (current) {
    telnetSendBuffer(current);
    return;
  }
  if (!execInfo.hiddenRoot) return;
  JsNetwork net;
  if (!networkGetFromVar(&net)) return;
  telnetSendBuffer(&net);
  networkFree(&net);
}

void telnetSendChar(char ch) {
  if (!tnSrv.sock || !tnSrv.cliSock) return;
  /* A full buffer drops the character: output never waits for a client. */
  if (tnSrv.txBufLen < TELNET_TX_BUF_SIZE) {
    tnSrv.txBuf[tnSrv.txBufLen++] = ch;
    if (tnSrv.txBufLen < TELNET_TX_SEND_THRESHOLD) return;
  }
  telnetFlush();
}
