/*
 * The network record, loading the current driver, name resolution short
 * cuts, address formatting, the socket error texts and the net* calls that
 * route ST_TLS sockets through their TLS session.
 *
 * Invariants: the record in the hidden root is always exactly
 * sizeof(JsNetworkData) bytes; networkCurrentStruct is set only between a
 * successful load and networkFree.
 */
#include "network.h"

#include <string.h>

#include "jsparse.h"
#include "jsvar.h"

#define NETWORK_VAR_NAME "net"

// Checked by networkGetFromVarIfOnline only; networkGetFromVar loads the record whatever the
// state.
JsNetworkState networkState = NETWORKSTATE_ONLINE;
// Points at the caller's own struct, so that struct must stay alive until networkFree has been
// called on it.
static JsNetwork *networkCurrentStruct;

/* One slot per JsNetworkType; filled by the drivers' initialisation. */
static constexpr unsigned NETWORK_DRIVER_SLOTS = JSNETWORKTYPE_ESP32 + 1;
// An empty slot means that no driver is registered for the type; networkGetFromVar reports that as
// an unknown device.
static JsNetworkDriver networkDrivers[NETWORK_DRIVER_SLOTS];

void networkSetDriver(JsNetworkType type, JsNetworkDriver setCallbacks) {
  if (type < NETWORK_DRIVER_SLOTS) networkDrivers[type] = setCallbacks;
}

// Ordered by error code: error -1 is entry 0, -2 is entry 1 and so on. A new code needs its text
// at the matching place, as the assertion below checks only the count.
static constexpr const char *socketErrors[] = {
    "connection closed", "out of memory", "timeout",       "no route",           "busy",
    "not found",         "max sockets",   "unsent data",   "connection reset",   "unknown error",
    "no connection",     "bad argument",  "SSL handshake failed", "invalid SSL data", "no response",
};
static_assert(sizeof(socketErrors) / sizeof(socketErrors[0]) == -SOCKET_ERR_LAST, "one text per error");

// Returns null for zero and positive values, which are not errors. Codes below the last known one
// are mapped to the unknown error, so the index stays inside the table.
const char *socketErrorString(int error) {
  if (error >= 0) return nullptr;
  if (error < SOCKET_ERR_LAST) error = SOCKET_ERR_UNKNOWN;
  return socketErrors[-error - 1];
}

bool networkWasCreated() {
  JsVar *v = jsvObjectGetChild(execInfo.hiddenRoot, NETWORK_VAR_NAME, 0);
  bool exists = v != nullptr;
  jsvUnLock(v);
  return exists;
}

// Stores the struct's raw bytes as a string variable, replacing an earlier record. Returns false
// when the string cannot be allocated, and the old record then stays.
static bool networkStoreRecord(const JsNetworkData *data) {
  JsVar *v = jsvNewStringOfLength(sizeof(JsNetworkData), (const char *)data);
  if (!v) return false;
  jsvObjectSetChildAndUnLock(execInfo.hiddenRoot, NETWORK_VAR_NAME, v);
  return true;
}

static void networkDefaultRecord(JsNetworkData *data, JsNetworkType type) {
  data->type = type;
  data->device = 0;
  data->pinCS = PIN_UNDEFINED;
  data->pinIRQ = PIN_UNDEFINED;
  data->pinEN = PIN_UNDEFINED;
  data->recvBufferSize = 0;
}

// Loads a copy of the stored record and lets the driver for its type fill in the callbacks. After
// true the caller must call networkFree; after false nothing is left locked.
bool networkGetFromVar(JsNetwork *net) {
  memset(net, 0, sizeof(JsNetwork));
  if (!execInfo.hiddenRoot) return false;
  net->networkVar = jsvObjectGetChild(execInfo.hiddenRoot, NETWORK_VAR_NAME, 0);
  // The length must match exactly, because the bytes are copied straight into the struct below.
  if (!net->networkVar || jsvGetStringLength(net->networkVar) != sizeof(JsNetworkData)) {
    /* A missing (or damaged) record starts again from the defaults. */
    jsvUnLock(net->networkVar);
    net->networkVar = nullptr;
    JsNetworkData fresh;
    networkDefaultRecord(&fresh, JSNETWORKTYPE_SOCKET);
    if (!networkStoreRecord(&fresh)) return false;
    net->networkVar = jsvObjectGetChild(execInfo.hiddenRoot, NETWORK_VAR_NAME, 0);
    if (!net->networkVar) return false;
  }
  char record[sizeof(JsNetworkData) + 1]; /* the copy adds a terminator */
  jsvGetStringChars(net->networkVar, 0, record, sizeof(JsNetworkData));
  memcpy(&net->data, record, sizeof(JsNetworkData));

  // The type comes from stored bytes, so it is checked against the table size before it is used as
  // an index.
  JsNetworkDriver setCallbacks = net->data.type < NETWORK_DRIVER_SLOTS ? networkDrivers[net->data.type] : nullptr;
  if (!setCallbacks) {
    jsExceptionHere(JSET_INTERNALERROR, "Unknown network device %d", (int)net->data.type);
    networkFree(net);
    return false;
  }
  setCallbacks(net);
  net->chunkSize = NET_DEFAULT_CHUNK_SIZE;
  // The record can only raise the chunk size above the default; a smaller value, such as the 0 of
  // a fresh record, has no effect.
  if (net->data.recvBufferSize > net->chunkSize) net->chunkSize = net->data.recvBufferSize;
  networkCurrentStruct = net;
  return true;
}

// When the load worked but the state is not online, the record is released here, so a caller that
// gets false must not free it.
bool networkGetFromVarIfOnline(JsNetwork *net) {
  bool loaded = networkGetFromVar(net);
  if (!loaded || networkState != NETWORKSTATE_ONLINE) {
    jsExceptionHere(JSET_INTERNALERROR, "Not connected to the internet");
    if (loaded) networkFree(net);
    return false;
  }
  return true;
}

// Overwrites an existing record with defaults for the type before loading it, so earlier pin and
// buffer settings are lost.
bool networkCreate(JsNetwork *net, JsNetworkType type) {
  JsNetworkData fresh;
  networkDefaultRecord(&fresh, type);
  if (!networkStoreRecord(&fresh)) return false;
  return networkGetFromVar(net);
}

// net->data is a copy, so changes to it reach later loads only after this call writes them back.
void networkSet(JsNetwork *net) {
  if (net->networkVar) jsvSetString(net->networkVar, (const char *)&net->data, sizeof(JsNetworkData));
}

void networkFree(JsNetwork *net) {
  // Only the struct that is current clears the pointer; freeing an older one leaves a newer load
  // in place.
  if (networkCurrentStruct == net) networkCurrentStruct = nullptr;
  jsvUnLock(net->networkVar);
  net->networkVar = nullptr;
}

JsNetwork *networkGetCurrent() {
  return networkCurrentStruct;
}

/* A dotted address made of digits and dots only, each number modulo 256;
 * 0 when the text has any other character. */
static uint32_t networkParseDottedAddress(const char *name) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  int part = 0;
  unsigned value = 0;
  for (const char *p = name; *p; p++) {
    if (*p == '.') {
      // Numbers after the fourth are read but not stored.
      if (part < 4) bytes[part] = (uint8_t)value;
      part++;
      value = 0;
    } else if (*p >= '0' && *p <= '9') {
      // The mask keeps long digit runs from overflowing. As 65536 is a multiple of 256, the low
      // byte is unaffected: 300 is stored as 44 either way.
      value = (value * 10 + (unsigned)(*p - '0')) & 0xFFFF;
    } else {
      return 0;
    }
  }
  // The last number has no dot after it, so it is stored here.
  if (part < 4) bytes[part] = (uint8_t)value;
  uint32_t ip;
  memcpy(&ip, bytes, 4);
  return ip;
}

void networkGetHostByName(JsNetwork *net, char *hostName, uint32_t *outIp) {
  *outIp = 0;
  if (strcmp(hostName, "localhost") == 0) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    memcpy(outIp, loopback, 4);
    return;
  }
  *outIp = networkParseDottedAddress(hostName);
  if (*outIp == 0) netGetHostByName(net, hostName, outIp);
}

// A negative nBytes prints the bytes from last to first: -6 reads ip[5] down to ip[0]. Base 16
// gives two digits per byte, any other base gives decimal without leading zeros, and a zero
// separator is left out.
JsVar *networkGetAddressAsString(unsigned char *ip, int nBytes, unsigned int base, char separator) {
  static const char hexDigits[] = "0123456789abcdef";
  char text[64];
  size_t len = 0;
  int count = nBytes < 0 ? -nBytes : nBytes;
  // Five characters are kept free for the longest step: a separator, three digits and the
  // terminator. Bytes that no longer fit are dropped.
  for (int i = 0; i < count && len + 5 < sizeof(text); i++) {
    unsigned char byte = nBytes < 0 ? ip[count - 1 - i] : ip[i];
    if (i && separator) text[len++] = separator;
    if (base == 16) {
      text[len++] = hexDigits[byte >> 4];
      text[len++] = hexDigits[byte & 15];
    } else {
      if (byte >= 100) text[len++] = (char)('0' + byte / 100);
      // The test is on the whole byte, so a zero in the middle is kept: 105 gives '1', '0', '5'.
      if (byte >= 10) text[len++] = (char)('0' + (byte / 10) % 10);
      text[len++] = (char)('0' + byte % 10);
    }
  }
  text[len] = 0;
  return jsvNewFromString(text);
}

/* ------------------------------------------------------ driver operations */

int netCreateSocket(JsNetwork *net, SocketType socketType, uint32_t host, unsigned short port, JsVar *options) {
  // The driver opens the plain socket first, and the TLS session is then attached to its number. A
  // negative result from either step is returned as the error.
  int sckt = net->createsocket(net, socketType, host, port, options);
  if (sckt < 0 || !(socketType & ST_TLS)) return sckt;
  int error = netTlsSessionCreate(net, sckt, options);
  if (error) {
    // The caller receives only the error and never learns the socket number, so the socket has to
    // be closed here.
    net->closesocket(net, sckt);
    return error;
  }
  return sckt;
}

void netCloseSocket(JsNetwork *net, SocketType socketType, int sckt) {
  // The session is found by socket number, so it is freed while that number still belongs to this
  // socket; once closed, the system may hand it out again.
  if (socketType & ST_TLS) netTlsSessionFree(sckt);
  net->closesocket(net, sckt);
}

int netAccept(JsNetwork *net, int sckt) {
  return net->accept(net, sckt);
}

void netGetHostByName(JsNetwork *net, char *hostName, uint32_t *outIp) {
  net->gethostbyname(net, hostName, outIp);
}

int netRecv(JsNetwork *net, SocketType socketType, int sckt, void *buf, size_t len) {
  // The flag alone selects the path, so callers must pass the same socketType the socket was
  // created with. The same holds for netSend and netCloseSocket.
  if (socketType & ST_TLS) return netTlsRecv(net, sckt, buf, len);
  return net->recv(net, socketType, sckt, buf, len);
}

int netSend(JsNetwork *net, SocketType socketType, int sckt, const void *buf, size_t len) {
  if (socketType & ST_TLS) return netTlsSend(net, sckt, buf, len);
  return net->send(net, socketType, sckt, buf, len);
}

bool netCheckError(JsNetwork *net) {
  return net->checkError(net);
}
