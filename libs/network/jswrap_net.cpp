/*
 * The script face of networking: the net, http and dgram libraries, the
 * url object, the methods of the objects the socket server makes, and the
 * library hooks that run one socket-server pass per event-loop pass.
 *
 * Every call here checks its arguments, loads the current network and
 * hands over to the engine (socketserver.h); argument errors are reported,
 * not thrown, and give undefined.
 */
#include "jswrapper.h"

#include <string.h>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrap_pipe.h"
#include "jswrap_stream.h"
#include "socketserver.h"

//@jsw library net
//@jsw library http
//@jsw library dgram
//@jsw library tls
//@jsw library https

/* ------------------------------------------------------------------ hooks */

//@jsw init jswrap_net_init
void jswrap_net_init(void) {
  jsiWaitingForInput = socketHasConnections;
}

//@jsw idle jswrap_net_idle
bool jswrap_net_idle(void) {
  JsNetwork net;
  if (!networkGetFromVar(&net)) return false;
  net.idle(&net);
  bool didWork = socketIdle(&net);
  networkFree(&net);
  return didWork;
}

//@jsw kill jswrap_net_kill
void jswrap_net_kill(void) {
  jsiWaitingForInput = nullptr;
  if (!networkWasCreated()) return;
  JsNetwork net;
  if (!networkGetFromVar(&net)) return;
  socketKill(&net);
  networkFree(&net);
}

/* --------------------------------------------------------------- url.parse */

/* Appends text[from, to) to out with %XX sequences decoded. */
static void urlAppendDecoded(JsVar *out, JsVar *text, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    char ch = jsvGetCharInString(text, i);
    if (ch == '%' && i + 2 < to) {
      int hi = hexToInt(jsvGetCharInString(text, i + 1));
      int lo = hexToInt(jsvGetCharInString(text, i + 2));
      if (hi >= 0 && lo >= 0) {
        ch = (char)(hi * 16 + lo);
        i += 2;
      }
    }
    jsvAppendCharacter(out, ch);
  }
}

/* The query text "a=1&b=2" as an object of decoded keys and values. */
static JsVar *urlParseQuery(JsVar *url, size_t from, size_t to) {
  JsVar *query = jsvNewObject();
  if (!query) return nullptr;
  size_t partStart = from;
  for (size_t i = from; i <= to; i++) {
    if (i < to && jsvGetCharInString(url, i) != '&') continue;
    size_t equals = partStart;
    while (equals < i && jsvGetCharInString(url, equals) != '=') equals++;
    size_t valueStart = equals < i ? equals + 1 : i;
    if (equals > partStart || valueStart < i) {
      JsVar *key = jsvNewFromEmptyString();
      JsVar *value = jsvNewFromEmptyString();
      if (key && value) {
        urlAppendDecoded(key, url, partStart, equals);
        urlAppendDecoded(value, url, valueStart, i);
        JsVar *index = jsvAsArrayIndex(key);
        jsvObjectSetChildVar(query, index, value);
        jsvUnLock(index);
      }
      jsvUnLock2(key, value);
    }
    partStart = i + 1;
  }
  return query;
}

//@jsw static url parse jsvar,bool -> jsvar
JsVar *jswrap_url_parse(JsVar *url, bool parseQuery) {
  if (!jsvIsString(url)) return nullptr;
  JsVar *obj = jsvNewObject();
  if (!obj) return nullptr;
  int addrStart = -1, portStart = -1, pathStart = -1, searchStart = -1;
  int slashes = 0, colons = 0;
  int port = 0;
  int length = (int)jsvGetStringLength(url);
  JsvStringIterator it;
  jsvStringIteratorNew(&it, url, 0);
  for (int i = 0; jsvStringIteratorHasChar(&it); i++, jsvStringIteratorNext(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '/') {
      slashes++;
      if (pathStart < 0) pathStart = i;
      if (slashes == 2 && colons == 1 && addrStart < 0) {
        addrStart = i;
        pathStart = -1;
        searchStart = -1;
      }
    } else if (ch == ':') {
      colons++;
      if (addrStart >= 0 && pathStart < 0) portStart = i;
    } else if (ch >= '0' && ch <= '9' && portStart >= 0 && pathStart < 0) {
      /* Anything past 65535 is out of range; stop growing so it cannot wrap. */
      if (port <= 65535) port = port * 10 + (ch - '0');
    } else if (ch == '?' && pathStart >= 0) {
      searchStart = i;
    }
  }
  jsvStringIteratorFree(&it);
  if (pathStart < 0) pathStart = length;
  int addrEnd = portStart >= 0 ? portStart : pathStart;
  int hostStart = addrStart >= 0 ? addrStart + 1 : 0;
  if (addrEnd < hostStart) addrEnd = hostStart;

  if (addrStart > 0) jsvObjectSetChildAndUnLock(obj, "protocol", jsvNewFromStringVar(url, 0, (size_t)addrStart - 1));
  jsvObjectSetChildAndUnLock(obj, "method", jsvNewFromString("GET"));
  jsvObjectSetChildAndUnLock(obj, "host", jsvNewFromStringVar(url, (size_t)hostStart, (size_t)(addrEnd - hostStart)));
  JsVar *path = pathStart < length ? jsvNewFromStringVar(url, (size_t)pathStart, JSVAPPENDSTRINGVAR_MAXLENGTH)
                                   : jsvNewFromString("/");
  jsvObjectSetChildAndUnLock(obj, "path", path);
  int pathEnd = searchStart >= 0 ? searchStart : length;
  JsVar *pathname = pathEnd > pathStart ? jsvNewFromStringVar(url, (size_t)pathStart, (size_t)(pathEnd - pathStart))
                                        : jsvNewFromString("/");
  jsvObjectSetChildAndUnLock(obj, "pathname", pathname);
  jsvObjectSetChildAndUnLock(obj, "search", searchStart >= 0 ? jsvNewFromStringVar(url, (size_t)searchStart, JSVAPPENDSTRINGVAR_MAXLENGTH) : jsvNewNull());
  jsvObjectSetChildAndUnLock(obj, "port", port >= 1 && port <= 65535 ? jsvNewFromInteger(port) : jsvNewNull());
  JsVar *query;
  if (searchStart < 0) query = jsvNewNull();
  else if (parseQuery) query = urlParseQuery(url, (size_t)searchStart + 1, (size_t)length);
  else query = jsvNewFromStringVar(url, (size_t)searchStart + 1, JSVAPPENDSTRINGVAR_MAXLENGTH);
  jsvObjectSetChildAndUnLock(obj, "query", query);
  return obj;
}

/* ------------------------------------------------------------ connections */

static bool netCheckCallback(JsVar *callback, bool optional) {
  if ((optional && jsvIsUndefined(callback)) || jsvIsFunction(callback)) return true;
  jsError("Expecting Callback Function but got %t", callback);
  return false;
}

static JsVar *jswrap_net_connect(JsVar *options, JsVar *callback, SocketType socketType) {
  JsVar *opts = jsvIsString(options) ? jswrap_url_parse(options, false) : jsvLockAgainSafe(options);
  if (!jsvIsObject(opts)) {
    jsError("Expecting Options to be an Object but it was %t", opts);
    jsvUnLock(opts);
    return nullptr;
  }
  if ((socketType & ST_TYPE_MASK) == ST_HTTP) {
    JsVar *protocol = jsvObjectGetChild(opts, "protocol", 0);
    if (protocol && jsvIsStringEqual(protocol, "https:")) socketType = (SocketType)(socketType | ST_TLS);
    jsvUnLock(protocol);
  }
  if (!netCheckCallback(callback, true)) {
    jsvUnLock(opts);
    return nullptr;
  }
  JsVar *connection = clientRequestNew(socketType, opts, callback);
  jsvUnLock(opts);
  if (connection && (socketType & ST_TYPE_MASK) == ST_NORMAL) {
    JsNetwork net;
    if (networkGetFromVarIfOnline(&net)) {
      clientRequestConnect(&net, connection);
      networkFree(&net);
    }
  }
  return connection;
}

//@jsw static net createServer jsvar -> jsvar
JsVar *jswrap_net_createServer(JsVar *callback) {
  if (!netCheckCallback(callback, false)) return nullptr;
  return serverNew(ST_NORMAL, callback);
}

//@jsw static http createServer jsvar -> jsvar
JsVar *jswrap_http_createServer(JsVar *callback) {
  if (!netCheckCallback(callback, false)) return nullptr;
  return serverNew(ST_HTTP, callback);
}

//@jsw static net connect jsvar,jsvar -> jsvar
JsVar *jswrap_net_connect_normal(JsVar *options, JsVar *callback) {
  return jswrap_net_connect(options, callback, ST_NORMAL);
}

//@jsw static http request jsvar,jsvar -> jsvar
JsVar *jswrap_http_request(JsVar *options, JsVar *callback) {
  return jswrap_net_connect(options, callback, ST_HTTP);
}

//@jsw static tls connect jsvar,jsvar -> jsvar
JsVar *jswrap_tls_connect(JsVar *options, JsVar *callback) {
  return jswrap_net_connect(options, callback, (SocketType)(ST_NORMAL | ST_TLS));
}

static JsVar *jswrap_net_get(JsVar *options, JsVar *callback, SocketType socketType) {
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) return nullptr;
  if (jsvIsObject(options)) jsvObjectSetChildAndUnLock(options, "method", jsvNewFromString("GET"));
  JsVar *req = nullptr;
  if (netCheckCallback(callback, true)) {
    req = jswrap_net_connect(options, callback, socketType);
    if (req) clientRequestEnd(&net, req);
  }
  networkFree(&net);
  return req;
}

//@jsw static http get jsvar,jsvar -> jsvar
JsVar *jswrap_http_get(JsVar *options, JsVar *callback) {
  return jswrap_net_get(options, callback, ST_HTTP);
}

/* https: node's HTTP client over TLS, always verified as tls.connect is. */

//@jsw static https request jsvar,jsvar -> jsvar
JsVar *jswrap_https_request(JsVar *options, JsVar *callback) {
  return jswrap_net_connect(options, callback, (SocketType)(ST_HTTP | ST_TLS));
}

//@jsw static https get jsvar,jsvar -> jsvar
JsVar *jswrap_https_get(JsVar *options, JsVar *callback) {
  return jswrap_net_get(options, callback, (SocketType)(ST_HTTP | ST_TLS));
}


/* --------------------------------------------------------------- servers */

static JsVar *jswrap_net_server_listen(JsVar *parent, int port, SocketType socketType) {
  JsNetwork net;
  if (networkGetFromVarIfOnline(&net)) {
    serverListen(&net, parent, port, (SocketType)(socketType | (socketGetType(parent) & ST_TLS)));
    networkFree(&net);
  }
  return jsvLockAgain(parent);
}

//@jsw method Server listen this,int -> jsvar
JsVar *jswrap_net_server_listen_normal(JsVar *parent, JsVarInt port) {
  return jswrap_net_server_listen(parent, (int)port, ST_NORMAL);
}

//@jsw method httpSrv listen this,int -> jsvar
JsVar *jswrap_net_server_listen_http(JsVar *parent, JsVarInt port) {
  return jswrap_net_server_listen(parent, (int)port, ST_HTTP);
}

//@jsw method Server close this -> void
//@jsw method httpSrv close this -> void
void jswrap_net_server_close(JsVar *parent) {
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) return;
  serverClose(&net, parent);
  networkFree(&net);
}

/* ----------------------------------------------------- client connections */

//@jsw method Socket write this,jsvar -> bool
//@jsw method httpCRq write this,jsvar -> bool
bool jswrap_net_socket_write(JsVar *parent, JsVar *data) {
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) return false;
  clientRequestWrite(&net, parent, data, nullptr, 0);
  networkFree(&net);
  return false;
}

//@jsw method Socket end this,jsvar -> void
//@jsw method httpCRq end this,jsvar -> void
void jswrap_net_socket_end(JsVar *parent, JsVar *data) {
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) return;
  if (!jsvIsUndefined(data)) clientRequestWrite(&net, parent, data, nullptr, 0);
  clientRequestEnd(&net, parent);
  networkFree(&net);
}

//@jsw method Socket available this -> int : jswrap_stream_available(thisArg)
//@jsw method Socket read this,int -> jsvar : jswrap_stream_read(thisArg, a1)
//@jsw method Socket pipe this,jsvar,jsvar -> void : jswrap_pipe(thisArg, a1, a2)
//@jsw method httpCRs available this -> int : jswrap_stream_available(thisArg)
//@jsw method httpCRs read this,int -> jsvar : jswrap_stream_read(thisArg, a1)
//@jsw method httpCRs pipe this,jsvar,jsvar -> void : jswrap_pipe(thisArg, a1, a2)
//@jsw method httpSRq available this -> int : jswrap_stream_available(thisArg)
//@jsw method httpSRq read this,int -> jsvar : jswrap_stream_read(thisArg, a1)
//@jsw method httpSRq pipe this,jsvar,jsvar -> void : jswrap_pipe(thisArg, a1, a2)

/* --------------------------------------------------------- server responses */

//@jsw method httpSRs writeHead this,int,jsvar -> void
void jswrap_httpSRs_writeHead(JsVar *parent, JsVarInt statusCode, JsVar *headers) {
  serverResponseWriteHead(parent, (int)statusCode, headers);
}

//@jsw method httpSRs write this,jsvar -> bool
bool jswrap_httpSRs_write(JsVar *parent, JsVar *data) {
  serverResponseWrite(parent, data);
  return false;
}

//@jsw method httpSRs end this,jsvar -> void
void jswrap_httpSRs_end(JsVar *parent, JsVar *data) {
  if (!jsvIsUndefined(data)) serverResponseWrite(parent, data);
  serverResponseEnd(parent);
}

/* ------------------------------------------------------------------ dgram */

//@jsw static dgram createSocket jsvar,jsvar -> jsvar
JsVar *jswrap_dgram_createSocket(JsVar *options, JsVar *callback) {
  JsVar *opts = jsvIsObject(options) ? jsvLockAgain(options) : jsvNewObject();
  if (!opts) return nullptr;
  if (!netCheckCallback(callback, true)) {
    jsvUnLock(opts);
    return nullptr;
  }
  JsVarInt recvBufferSize = jsvGetIntegerAndUnLock(jsvObjectGetChild(opts, "recvBufferSize", 0));
  JsNetwork net;
  if (recvBufferSize > 0 && networkGetFromVar(&net)) {
    if (recvBufferSize > SOCKET_MAX_RECEIVE_BYTES) recvBufferSize = SOCKET_MAX_RECEIVE_BYTES;
    if (recvBufferSize > net.data.recvBufferSize) {
      net.data.recvBufferSize = (int32_t)recvBufferSize;
      networkSet(&net);
    }
    networkFree(&net);
  }
  JsVar *socket = clientRequestNew(ST_UDP, opts, callback);
  jsvUnLock(opts);
  return socket;
}

//@jsw method dgramSocket bind this,int,jsvar -> jsvar
JsVar *jswrap_dgramSocket_bind(JsVar *parent, JsVarInt port, JsVar *callback) {
  if (callback) jsvObjectSetChild(parent, "#onbind", callback);
  JsNetwork net;
  if (networkGetFromVarIfOnline(&net)) {
    serverListen(&net, parent, (int)port, ST_UDP);
    networkFree(&net);
  }
  jsiQueueObjectCallbacks(parent, "#onbind", &parent, 1);
  return jsvLockAgain(parent);
}

/* send(buffer, offset, length, port, address) or send(buffer, port, address). */
//@jsw method dgramSocket send this,jsvar,argarray -> void
void jswrap_dgram_socket_send(JsVar *parent, JsVar *buffer, JsVar *rest) {
  JsVar *offset = jsvGetArrayItem(rest, 0), *length = jsvGetArrayItem(rest, 1);
  JsVar *port = jsvGetArrayItem(rest, 2), *address = jsvGetArrayItem(rest, 3);
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) {
    jsvUnLock4(offset, length, port, address);
    return;
  }
  if (jsvIsNumeric(port)) {
    JsVar *text = jsvAsString(buffer);
    JsVarInt from = jsvGetInteger(offset), count = jsvGetInteger(length);
    JsVarInt total = text ? (JsVarInt)jsvGetStringLength(text) : 0;
    if (from < 0) from = 0;
    if (from > total) from = total;
    if (count < 0 || count > total - from) count = total - from;
    JsVar *part = text ? jsvNewFromStringVar(text, (size_t)from, (size_t)count) : nullptr;
    if (part) clientRequestWrite(&net, parent, part, address, (unsigned short)jsvGetInteger(port));
    jsvUnLock2(part, text);
  } else {
    clientRequestWrite(&net, parent, buffer, length, (unsigned short)jsvGetInteger(offset));
  }
  networkFree(&net);
  jsvUnLock4(offset, length, port, address);
}

//@jsw method dgramSocket close this -> void
void jswrap_dgram_close(JsVar *parent) {
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) return;
  clientRequestEnd(&net, parent);
  networkFree(&net);
}

//@jsw method dgramSocket addMembership this,jsvar,jsvar -> void
void jswrap_dgram_addMembership(JsVar *parent, JsVar *group, JsVar *ip) {
  JsNetwork net;
  if (!networkGetFromVarIfOnline(&net)) return;
  serverAddMembership(&net, parent, group, ip);
  networkFree(&net);
}
