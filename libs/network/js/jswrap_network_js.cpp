/*
 * The network driver written in JavaScript (NetworkJS): every operation is
 * a call of a method of the object given to NetworkJS.create, kept as the
 * hidden root's "JSN", so a script can route all networking through code
 * of its own (a modem, a tunnel, a test double).
 *
 * Invariants: a call saves the executor's state and runs with execution on,
 * so it is safe from inside the socket server's pass; name lookups never
 * call the object: the name waits in the hidden root's "DNS" and the
 * address 0xFFFFFFFF stands for it until createsocket hands it over.
 */
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"
#include "network.h"

#define NETWORKJS_OBJECT_NAME "JSN"
#define NETWORKJS_DNS_NAME "DNS"
/* Stands for "the name stored in DNS" in place of an address. */
static constexpr uint32_t NETWORKJS_NAME_ADDRESS = 0xFFFFFFFF;

static JsVar *netjsCall(const char *method, int argCount, JsVar **args) {
  JsVar *obj = jsvObjectGetChild(execInfo.hiddenRoot, NETWORKJS_OBJECT_NAME, 0);
  JsVar *fn = obj ? jsvObjectGetChild(obj, method, 0) : nullptr;
  JsVar *result = nullptr;
  if (jsvIsFunction(fn)) {
    JsExecInfoSaved saved;
    jspSaveExecInfo(&saved);
    jspExecuteReplaceBits(EXEC_RUN_MASK, EXEC_YES);
    result = jspExecuteFunction(fn, obj, argCount, args);
    jspRestoreExecInfo(&saved);
  }
  jsvUnLock2(fn, obj);
  return result;
}

static void netjs_idle(JsNetwork *net) {
  NOT_USED(net);
}

static bool netjs_checkError(JsNetwork *net) {
  NOT_USED(net);
  return true;
}

static int netjs_createsocket(JsNetwork *net, SocketType socketType, uint32_t host, unsigned short port, JsVar *options) {
  NOT_USED(net);
  JsVar *hostVar = nullptr;
  if (host == NETWORKJS_NAME_ADDRESS) hostVar = jsvObjectGetChild(execInfo.hiddenRoot, NETWORKJS_DNS_NAME, 0);
  else if (host) hostVar = networkGetAddressAsString((unsigned char *)&host, 4, 10, '.');
  JsVar *args[4] = {hostVar, jsvNewFromInteger(port), jsvNewFromInteger(socketType), options};
  int sckt = (int)jsvGetIntegerAndUnLock(netjsCall("create", 4, args));
  jsvUnLock3(args[0], args[1], args[2]);
  return sckt;
}

static void netjs_closesocket(JsNetwork *net, int sckt) {
  NOT_USED(net);
  JsVar *arg = jsvNewFromInteger(sckt);
  jsvUnLock2(netjsCall("close", 1, &arg), arg);
}

static int netjs_accept(JsNetwork *net, int sckt) {
  NOT_USED(net);
  JsVar *arg = jsvNewFromInteger(sckt);
  int accepted = (int)jsvGetIntegerAndUnLock(netjsCall("accept", 1, &arg));
  jsvUnLock(arg);
  return accepted;
}

static void netjs_gethostbyname(JsNetwork *net, char *hostName, uint32_t *outIp) {
  NOT_USED(net);
  jsvObjectSetChildAndUnLock(execInfo.hiddenRoot, NETWORKJS_DNS_NAME, jsvNewFromString(hostName));
  *outIp = NETWORKJS_NAME_ADDRESS;
}

static int netjs_recv(JsNetwork *net, SocketType socketType, int sckt, void *buf, size_t len) {
  NOT_USED(net);
  JsVar *args[3] = {jsvNewFromInteger(sckt), jsvNewFromInteger((JsVarInt)len), jsvNewFromInteger(socketType)};
  JsVar *result = netjsCall("recv", 3, args);
  jsvUnLock3(args[0], args[1], args[2]);
  int count = SOCKET_ERR_CLOSED;
  if (jsvIsString(result)) {
    JsvStringIterator it;
    jsvStringIteratorNew(&it, result, 0);
    count = 0;
    while ((size_t)count < len && jsvStringIteratorHasChar(&it)) {
      ((char *)buf)[count++] = jsvStringIteratorGetChar(&it);
      jsvStringIteratorNext(&it);
    }
    jsvStringIteratorFree(&it);
  } else if (jsvIsInt(result)) {
    count = (int)jsvGetInteger(result);
    if (count >= 0) {
      jsExceptionHere(JSET_ERROR, "JSNetwork.recv returned >=0");
      count = SOCKET_ERR_CLOSED;
    }
  }
  jsvUnLock(result);
  return count;
}

static int netjs_send(JsNetwork *net, SocketType socketType, int sckt, const void *buf, size_t len) {
  NOT_USED(net);
  JsVar *args[3] = {jsvNewFromInteger(sckt), jsvNewStringOfLength((unsigned)len, (const char *)buf),
                    jsvNewFromInteger(socketType)};
  int sent = (int)jsvGetIntegerAndUnLock(netjsCall("send", 3, args));
  jsvUnLock3(args[0], args[1], args[2]);
  return sent;
}

static void netSetCallbacks_js(JsNetwork *net) {
  net->idle = netjs_idle;
  net->checkError = netjs_checkError;
  net->createsocket = netjs_createsocket;
  net->closesocket = netjs_closesocket;
  net->accept = netjs_accept;
  net->gethostbyname = netjs_gethostbyname;
  net->recv = netjs_recv;
  net->send = netjs_send;
}

//@jsw init jswrap_networkjs_init
void jswrap_networkjs_init(void) {
  networkSetDriver(JSNETWORKTYPE_JS, netSetCallbacks_js);
}

//@jsw library NetworkJS

//@jsw static NetworkJS create jsvar -> jsvar
JsVar *jswrap_networkjs_create(JsVar *obj) {
  JsNetwork net;
  if (!networkCreate(&net, JSNETWORKTYPE_JS)) return nullptr;
  networkFree(&net);
  jsvObjectSetChild(execInfo.hiddenRoot, NETWORKJS_OBJECT_NAME, obj);
  networkState = NETWORKSTATE_ONLINE;
  return jsvLockAgainSafe(obj);
}
