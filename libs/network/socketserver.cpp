/*
 * The socket server engine: accepting what waits in the listen queues (up
 * to each server's cap, a bounded number a pass), one receive and one send
 * per connection and pass, HTTP header parsing and chunked bodies, UDP
 * datagrams, and the events that tell JavaScript what happened.
 *
 * Invariants: received data is delivered only once the object's "#onconnect"
 * has had a pass to run (the handlers it attaches see the first bytes);
 * receive and send steps use one heap buffer of at most
 * SOCKET_MAX_RECEIVE_BYTES, never a stack buffer sized by the peer or the
 * script; nothing with CR or LF inside a header name, a value, a method or
 * a path is ever queued for the wire.
 */
#include "socketserver.h"

#include <string.h>

#include <vector>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_stream.h"

#define HTTP_NAME_SERVERS "HttpS"
#define HTTP_NAME_SERVER_CONNECTIONS "HttpSC"
#define HTTP_NAME_CLIENT_CONNECTIONS "HttpCC"
#define HTTP_SERVER_HEADER "Server: Kavoro 2d00\r\n"
#define HTTP_USER_AGENT "User-Agent: Kavoro 2d00\r\n"
/* Longest chunk size line: 8 hex digits. */
#define HTTP_CHUNK_SIZE_DIGITS 8

static std::vector<char> socketBuffer;
/* Whether the pass in progress moved any data or changed any connection. */
static bool socketPassDidWork;

/* Room for len bytes and the terminator that string copies add. */
static char *socketBufferOf(size_t len) {
  if (socketBuffer.size() < len + 1) socketBuffer.resize(len + 1);
  return socketBuffer.data();
}

/* The datagram header at the front of data (which holds at least 8 bytes). */
static JsNetUDPPacketHeader socketReadUDPHeader(JsVar *data) {
  char bytes[sizeof(JsNetUDPPacketHeader) + 1];
  jsvGetStringChars(data, 0, bytes, sizeof(JsNetUDPPacketHeader));
  JsNetUDPPacketHeader header;
  memcpy(&header, bytes, sizeof(header));
  return header;
}

/* --------------------------------------------------------------- helpers */

static JsVar *socketGetList(const char *name, bool create) {
  return jsvObjectGetChild(execInfo.hiddenRoot, name, create ? (JsVarFlags)JSV_ARRAY : (JsVarFlags)0);
}

static bool socketGetFlag(JsVar *obj, const char *name) {
  return jsvGetBoolAndUnLock(jsvObjectGetChild(obj, name, 0));
}

static void socketSetFlag(JsVar *obj, const char *name, bool value) {
  jsvObjectSetChildAndUnLock(obj, name, jsvNewFromBool(value));
}

static JsVarInt socketGetInt(JsVar *obj, const char *name) {
  return jsvGetIntegerAndUnLock(jsvObjectGetChild(obj, name, 0));
}

static void socketSetInt(JsVar *obj, const char *name, JsVarInt value) {
  jsvObjectSetChildAndUnLock(obj, name, jsvNewFromInteger(value));
}

void socketSetType(JsVar *var, SocketType socketType) {
  socketSetInt(var, "type", socketType);
}

SocketType socketGetType(JsVar *var) {
  return (SocketType)socketGetInt(var, "type");
}

/* Socket number, or -1 when the object has none. */
static int socketGetNumber(JsVar *obj) {
  return (int)socketGetInt(obj, "sckt") - 1;
}

static void socketQueue(JsVar *obj, const char *event, JsVar *arg) {
  jsiQueueObjectCallbacks(obj, event, arg ? &arg : nullptr, arg ? 1 : 0);
}

static void socketQueueBool(JsVar *obj, const char *event, bool value) {
  JsVar *arg = jsvNewFromBool(value);
  socketQueue(obj, event, arg);
  jsvUnLock(arg);
}

static void socketQueueError(JsVar *obj, int code) {
  JsVar *err = jsvNewObject();
  if (!err) return;
  jsvObjectSetChildAndUnLock(err, "code", jsvNewFromInteger(code));
  jsvObjectSetChildAndUnLock(err, "message", jsvNewFromString(socketErrorString(code)));
  socketQueue(obj, "#onerror", err);
  jsvUnLock(err);
}

static void socketQueueEndOnce(JsVar *obj) {
  if (socketGetFlag(obj, "endd")) return;
  socketSetFlag(obj, "endd", true);
  socketQueue(obj, "#onend", nullptr);
}

static size_t socketStringLength(JsVar *obj, const char *name) {
  JsVar *s = jsvObjectGetChild(obj, name, 0);
  size_t len = jsvIsString(s) ? jsvGetStringLength(s) : 0;
  jsvUnLock(s);
  return len;
}

/* Appends len bytes to the string property name (creating it). */
static void socketAppend(JsVar *obj, const char *name, const char *data, size_t len) {
  JsVar *s = jsvObjectGetChild(obj, name, 0);
  if (!jsvIsString(s)) {
    jsvUnLock(s);
    s = jsvNewFromEmptyString();
    if (!s) return;
    jsvObjectSetChild(obj, name, s);
  }
  jsvAppendStringBuf(s, data, len);
  jsvUnLock(s);
}

static void socketAddToList(const char *listName, JsVar *obj) {
  JsVar *list = socketGetList(listName, true);
  if (list) jsvArrayPush(list, obj);
  jsvUnLock(list);
}

static void socketCloseOne(JsNetwork *net, JsVar *obj) {
  int sckt = socketGetNumber(obj);
  if (sckt >= 0 && networkState == NETWORKSTATE_ONLINE) netCloseSocket(net, socketGetType(obj), sckt);
  jsvObjectRemoveChild(obj, "sckt");
  socketSetFlag(obj, "conn", false);
  socketSetFlag(obj, "cls", true);
}

/* True when text (a string) holds CR or LF. */
static bool socketHasLineBreak(JsVar *text) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  bool found = false;
  while (jsvStringIteratorHasChar(&it) && !found) {
    char ch = jsvStringIteratorGetChar(&it);
    found = ch == '\r' || ch == '\n';
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return found;
}

/* Refuses (with an exception) a header object whose names or values hold a
 * line break: such text would let data forge headers or whole messages. */
static bool httpHeadersAreSafe(JsVar *headers) {
  if (!jsvIsObject(headers)) return true;
  bool safe = true;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, headers);
  while (safe && jsvObjectIteratorHasValue(&it)) {
    JsVar *name = jsvAsStringAndUnLock(jsvObjectIteratorGetKey(&it));
    JsVar *value = jsvAsStringAndUnLock(jsvObjectIteratorGetValue(&it));
    safe = !socketHasLineBreak(name) && !socketHasLineBreak(value);
    jsvUnLock2(name, value);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  if (!safe) jsExceptionHere(JSET_ERROR, "HTTP header names and values may not contain CR or LF");
  return safe;
}

/* Appends "name: value\r\n" for each header; true when a Transfer-Encoding
 * header (matched as given by caseless) says chunked. */
static bool httpAppendHeaders(JsVar *out, JsVar *headers, bool caseless) {
  bool chunked = false;
  if (!jsvIsObject(headers)) return false;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, headers);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *name = jsvAsStringAndUnLock(jsvObjectIteratorGetKey(&it));
    JsVar *value = jsvAsStringAndUnLock(jsvObjectIteratorGetValue(&it));
    jsvAppendPrintf(out, "%v: %v\r\n", name, value);
    bool isEncoding = caseless ? jsvIsStringIEqualAndUnLock(jsvLockAgain(name), "Transfer-Encoding")
                               : jsvIsStringEqual(name, "Transfer-Encoding");
    if (isEncoding && jsvIsStringIEqualAndUnLock(jsvLockAgain(value), "chunked")) chunked = true;
    jsvUnLock2(name, value);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  return chunked;
}

/* The bytes of data as a string: typed arrays, arrays and ArrayBuffers give
 * their bytes, anything else its text. */
static JsVar *socketDataAsString(JsVar *data) {
  if (!jsvIsArrayBuffer(data) && !jsvIsArray(data)) return jsvAsString(data);
  int count = jsvIterateCallbackCount(data);
  if (count < 0) return nullptr;
  JsVar *text = jsvNewStringOfLength((unsigned)count, nullptr);
  if (!text) return nullptr;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  jsvIterateCallback(data, [](int byte, void *target) {
    jsvStringIteratorSetCharAndNext((JsvStringIterator *)target, (char)byte);
  }, &it);
  jsvStringIteratorFree(&it);
  return text;
}

/* ------------------------------------------------------- header parsing */

/* Index just past the CR LF CR LF that ends the header block, or 0. */
static size_t httpFindHeaderEnd(JsVar *data) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, data, 0);
  int state = 0; /* CR LF CR LF matched so far */
  size_t end = 0;
  while (jsvStringIteratorHasChar(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '\r') state = (state == 0 || state == 2) ? state + 1 : state;
    else if (ch == '\n' && (state == 1 || state == 3)) state++;
    else state = 0;
    jsvStringIteratorNext(&it);
    if (state == 4) {
      end = jsvStringIteratorGetIndex(&it);
      break;
    }
  }
  jsvStringIteratorFree(&it);
  return end;
}

/* The value of a Content-Length text: digits only (spaces around allowed),
 * else -1. */
static JsVarInt httpParseContentLength(JsVar *value) {
  JsVar *text = jsvAsString(value);
  char buf[24];
  size_t len = jsvGetString(text, buf, sizeof(buf));
  bool tooLong = jsvGetStringLength(text) >= sizeof(buf);
  jsvUnLock(text);
  if (tooLong) return -1;
  size_t i = 0;
  while (i < len && buf[i] == ' ') i++;
  JsVarInt n = 0;
  size_t digits = 0;
  for (; i < len && buf[i] >= '0' && buf[i] <= '9'; i++, digits++) {
    if (n > 0x7FFFFFF) return -1;
    n = n * 10 + (buf[i] - '0');
  }
  while (i < len && buf[i] == ' ') i++;
  return (digits && i == len) ? n : -1;
}

typedef enum { HTTP_HEADERS_INCOMPLETE, HTTP_HEADERS_DONE, HTTP_HEADERS_TOO_LARGE, HTTP_HEADERS_BAD } HttpHeaderResult;

/* Parses the header block at the front of "dRcv" of connection into
 * objectForData; "dRcv" keeps what follows it. */
static HttpHeaderResult httpParseHeaders(JsVar *connection, JsVar *objectForData, bool isServer) {
  JsVar *data = jsvObjectGetChild(connection, "dRcv", 0);
  if (!jsvIsString(data)) {
    jsvUnLock(data);
    return HTTP_HEADERS_INCOMPLETE;
  }
  size_t end = httpFindHeaderEnd(data);
  if (!end || end > HTTP_MAX_HEADER_BYTES) {
    bool tooLarge = end > HTTP_MAX_HEADER_BYTES || jsvGetStringLength(data) > HTTP_MAX_HEADER_BYTES;
    jsvUnLock(data);
    return tooLarge ? HTTP_HEADERS_TOO_LARGE : HTTP_HEADERS_INCOMPLETE;
  }
  JsVar *headers = jsvNewObject();
  if (!headers) {
    jsvUnLock(data);
    return HTTP_HEADERS_BAD;
  }
  jsvObjectSetChild(objectForData, "headers", headers);

  /* First line: split at the first two spaces. */
  size_t firstSpace = 0, secondSpace = 0, lineEnd = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, data, 0);
  for (size_t i = 0; i < end; i++) {
    char ch = jsvStringIteratorGetChar(&it);
    jsvStringIteratorNext(&it);
    if (ch == '\r' || ch == '\n') {
      lineEnd = i;
      break;
    }
    if (ch == ' ') {
      if (!firstSpace) firstSpace = i;
      else if (!secondSpace) secondSpace = i;
    }
  }
  jsvStringIteratorFree(&it);
  if (!firstSpace) firstSpace = lineEnd;
  if (!secondSpace) secondSpace = lineEnd;
  if (isServer) {
    jsvObjectSetChildAndUnLock(objectForData, "method", jsvNewFromStringVar(data, 0, firstSpace));
    size_t urlStart = firstSpace < lineEnd ? firstSpace + 1 : lineEnd;
    jsvObjectSetChildAndUnLock(objectForData, "url", jsvNewFromStringVar(data, urlStart, secondSpace - urlStart));
  } else {
    size_t versionStart = firstSpace >= 5 ? 5 : firstSpace;
    jsvObjectSetChildAndUnLock(objectForData, "httpVersion",
                               jsvNewFromStringVar(data, versionStart, firstSpace - versionStart));
    size_t codeStart = firstSpace < lineEnd ? firstSpace + 1 : lineEnd;
    jsvObjectSetChildAndUnLock(objectForData, "statusCode", jsvNewFromStringVar(data, codeStart, secondSpace - codeStart));
    size_t messageStart = secondSpace < lineEnd ? secondSpace + 1 : lineEnd;
    jsvObjectSetChildAndUnLock(objectForData, "statusMessage",
                               jsvNewFromStringVar(data, messageStart, lineEnd - messageStart));
  }

  /* Header lines up to the empty line. */
  size_t pos = lineEnd;
  while (pos < end) {
    while (pos < end && (jsvGetCharInString(data, pos) == '\r' || jsvGetCharInString(data, pos) == '\n')) pos++;
    if (pos >= end) break;
    size_t lineStart = pos, colon = 0;
    while (pos < end) {
      char ch = jsvGetCharInString(data, pos);
      if (ch == '\r' || ch == '\n') break;
      if (ch == ':' && !colon) colon = pos;
      pos++;
    }
    if (colon) {
      size_t valueStart = colon + 1;
      while (valueStart < pos && jsvGetCharInString(data, valueStart) == ' ') valueStart++;
      JsVar *name = jsvNewFromStringVar(data, lineStart, colon - lineStart);
      JsVar *value = jsvNewFromStringVar(data, valueStart, pos - valueStart);
      if (name && value) jsvObjectSetChildVar(headers, name, value);
      jsvUnLock2(name, value);
    }
  }

  HttpHeaderResult result = HTTP_HEADERS_DONE;
  JsVar *encoding = jsvObjectGetChildI(headers, "Transfer-Encoding");
  if (encoding && jsvIsStringIEqualAndUnLock(jsvAsString(encoding), "chunked")) {
    socketSetFlag(objectForData, "chunked", true);
    socketSetInt(objectForData, "cRcv", 1);
  } else {
    JsVar *lengthText = jsvObjectGetChildI(headers, "Content-Length");
    JsVarInt length = 0;
    if (lengthText) {
      length = httpParseContentLength(lengthText);
      if (length < 0) result = HTTP_HEADERS_BAD;
    } else if (!isServer) {
      /* No length and no chunks: the body runs until the peer closes. */
      socketSetFlag(objectForData, "tillCls", true);
      length = 1;
    }
    socketSetInt(objectForData, "cRcv", length < 0 ? 0 : length);
    jsvUnLock(lengthText);
  }
  jsvUnLock2(encoding, headers);
  jsvObjectSetChildAndUnLock(connection, "dRcv", jsvNewFromStringVar(data, end, JSVAPPENDSTRINGVAR_MAXLENGTH));
  jsvUnLock(data);
  return result;
}

/* ------------------------------------------------------------ delivery */

/* Reads a chunk size line at the front of data: the size, and in *dataStart
 * where the chunk's bytes begin. -2: wait for more; -1: malformed. */
static long long httpParseChunkSize(JsVar *data, size_t *dataStart) {
  size_t len = jsvGetStringLength(data);
  long long size = 0;
  size_t i = 0;
  for (; i < len; i++) {
    char ch = jsvGetCharInString(data, i);
    int digit = hexToInt(ch);
    if (digit < 0) break;
    if (i >= HTTP_CHUNK_SIZE_DIGITS) return -1;
    size = size * 16 + digit;
  }
  if (i == len) return -2;
  if (i == 0) return -1;
  /* Chunk extensions (";name=value") run to the line end. */
  for (; i < len; i++) {
    char ch = jsvGetCharInString(data, i);
    if (ch == '\n') {
      *dataStart = i + 1;
      return size;
    }
    if (i > 256) return -1;
  }
  return -2;
}

/* Delivers "dRcv" of connection to objectForData. False when data is
 * malformed (the connection should close with an error). */
static bool socketPushReceiveData(JsVar *connection, JsVar *objectForData, bool force) {
  SocketType type = socketGetType(connection);
  bool isHttp = (type & ST_TYPE_MASK) == ST_HTTP;
  bool chunked = isHttp && socketGetFlag(objectForData, "chunked");
  bool ok = true;
  JsVar *data = jsvObjectGetChild(connection, "dRcv", 0);
  while (jsvIsString(data) && jsvGetStringLength(data)) {
    JsVar *piece = nullptr;
    JsVar *rest = nullptr;
    JsVarInt bodyLeft = -1; /* what a Content-Length body lacks once piece is taken */
    size_t len = jsvGetStringLength(data);
    if (isHttp && !socketGetFlag(objectForData, "tillCls") && socketGetInt(objectForData, "cRcv") <= 0) {
      /* The body is whole: what follows (a pipelined request, a stray line
       * end, the last CR LF of a chunked body) is not this message's and
       * must neither be parsed as body nor hold the message open. A
       * connection carries one request: the server closes it after the
       * answer. */
      jsvUnLock(data);
      data = jsvNewFromEmptyString();
      break;
    }
    if (!chunked) {
      if (isHttp && !socketGetFlag(objectForData, "tillCls")) {
        JsVarInt expected = socketGetInt(objectForData, "cRcv");
        size_t take = (size_t)expected < len ? (size_t)expected : len;
        bodyLeft = expected - (JsVarInt)take;
        piece = jsvNewFromStringVar(data, 0, take);
        if (take < len) rest = jsvNewFromStringVar(data, take, JSVAPPENDSTRINGVAR_MAXLENGTH);
      } else {
        piece = jsvLockAgain(data);
      }
    } else {
      size_t dataStart = 0;
      long long size = httpParseChunkSize(data, &dataStart);
      if (size == -2) break;
      if (size == -1) {
        ok = false;
        break;
      }
      if (size == 0) {
        socketSetInt(objectForData, "cRcv", 0);
        jsvUnLock(data);
        data = jsvNewFromEmptyString();
        break;
      }
      size_t available = len - dataStart;
      if ((long long)available >= size + 2) {
        piece = jsvNewFromStringVar(data, dataStart, (size_t)size);
        rest = jsvNewFromStringVar(data, dataStart + (size_t)size + 2, JSVAPPENDSTRINGVAR_MAXLENGTH);
      } else if (available > 0 && (long long)available + 3 <= size + 2) {
        /* Hand on what is there; the rest of the chunk becomes a chunk of
         * its own when it arrives. */
        piece = jsvNewFromStringVar(data, dataStart, available);
        rest = jsvVarPrintf("%x\r\n", (unsigned)(size - (long long)available));
      } else {
        break;
      }
    }
    if (!piece) break;
    bool taken = jswrap_stream_pushData(objectForData, piece, force);
    jsvUnLock(piece);
    if (!taken && !force) {
      jsvUnLock(rest);
      break;
    }
    /* A refused piece stays in "dRcv" and is counted when it is taken. */
    if (bodyLeft >= 0) socketSetInt(objectForData, "cRcv", bodyLeft);
    /* Delivered data is work: a pipe reading it runs in the next pass. */
    socketPassDidWork = true;
    jsvUnLock(data);
    data = rest ? rest : jsvNewFromEmptyString();
    if (!rest) break;
  }
  if (data) jsvObjectSetChild(connection, "dRcv", data);
  jsvUnLock(data);
  return ok;
}

/* Cuts whole datagrams off the front of "dRcv" and raises "#onmessage". */
static void socketReceivedUDP(JsVar *connection) {
  JsVar *data = jsvObjectGetChild(connection, "dRcv", 0);
  while (jsvIsString(data)) {
    size_t len = jsvGetStringLength(data);
    if (len < sizeof(JsNetUDPPacketHeader)) break;
    JsNetUDPPacketHeader header = socketReadUDPHeader(data);
    if (len < sizeof(header) + header.length) break;
    JsVar *message = jsvNewFromStringVar(data, sizeof(header), header.length);
    JsVar *rinfo = jsvNewObject();
    if (rinfo) {
      jsvObjectSetChildAndUnLock(rinfo, "address", networkGetAddressAsString(header.host, 4, 10, '.'));
      jsvObjectSetChildAndUnLock(rinfo, "port", jsvNewFromInteger(header.port));
      jsvObjectSetChildAndUnLock(rinfo, "size", jsvNewFromInteger(header.length));
    }
    JsVar *args[2] = {message, rinfo};
    jsiQueueObjectCallbacks(connection, "#onmessage", args, 2);
    jsvUnLock2(message, rinfo);
    JsVar *rest = jsvNewFromStringVar(data, sizeof(header) + header.length, JSVAPPENDSTRINGVAR_MAXLENGTH);
    jsvUnLock(data);
    data = rest;
  }
  if (data) jsvObjectSetChild(connection, "dRcv", data);
  jsvUnLock(data);
}

/* --------------------------------------------------------------- sending */

/* One send step from "dSnd" of obj; negative on error, else 0. */
static int socketSendData(JsNetwork *net, JsVar *connection, JsVar *obj, int sckt) {
  SocketType type = socketGetType(connection);
  JsVar *data = jsvObjectGetChild(obj, "dSnd", 0);
  size_t len = jsvIsString(data) ? jsvGetStringLength(data) : 0;
  if (!len) {
    jsvUnLock(data);
    return 0;
  }
  size_t take = len < (size_t)net->chunkSize ? len : (size_t)net->chunkSize;
  if ((type & ST_TYPE_MASK) == ST_UDP) {
    take = sizeof(JsNetUDPPacketHeader) + socketReadUDPHeader(data).length;
  }
  char *buf = socketBufferOf(take);
  jsvGetStringChars(data, 0, buf, take);
  int sent = netSend(net, type, sckt, buf, take);
  /* Data still waiting keeps the loop polling: the sleep only wakes for input. */
  socketPassDidWork = true;
  if (sent > 0) {
    /* A datagram goes whole or not at all. */
    if ((type & ST_TYPE_MASK) == ST_UDP) sent = (int)take;
    jsvObjectSetChildAndUnLock(obj, "dSnd", jsvNewFromStringVar(data, (size_t)sent, JSVAPPENDSTRINGVAR_MAXLENGTH));
    if ((size_t)sent == len && !socketGetFlag(obj, "cls")) socketQueue(obj, "#ondrain", nullptr);
    sent = 0;
  }
  jsvUnLock(data);
  return sent;
}

/* -------------------------------------------------------------- receiving */

static size_t socketReceiveSize(JsNetwork *net, SocketType type) {
  if ((type & ST_TYPE_MASK) == ST_UDP) return SOCKET_MAX_RECEIVE_BYTES;
  size_t size = (size_t)net->chunkSize;
  return size > SOCKET_MAX_RECEIVE_BYTES ? SOCKET_MAX_RECEIVE_BYTES : size;
}

/* One receive step into "dRcv"; the count or a negative error. While the
 * program leaves SOCKET_MAX_RECEIVE_BYTES of it untaken the socket is not
 * read (0): the peer is held back by flow control instead of filling the
 * pool with a body nobody reads. */
static int socketReceive(JsNetwork *net, JsVar *connection, int sckt) {
  if (socketStringLength(connection, "dRcv") >= SOCKET_MAX_RECEIVE_BYTES) return 0;
  SocketType type = socketGetType(connection);
  size_t size = socketReceiveSize(net, type);
  char *buf = socketBufferOf(size);
  int n = netRecv(net, type, sckt, buf, size);
  if (n > 0) {
    socketAppend(connection, "dRcv", buf, (size_t)n);
    socketPassDidWork = true;
  }
  return n;
}

static const char httpTooLargeResponse[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n" HTTP_SERVER_HEADER "Connection: close\r\nContent-Length: 0\r\n\r\n";
static const char httpBadRequestResponse[] =
    "HTTP/1.1 400 Bad Request\r\n" HTTP_SERVER_HEADER "Connection: close\r\nContent-Length: 0\r\n\r\n";

/* A refused request is answered at once and closed once that is sent; the
 * script never sees it. */
static void httpServerRefuse(JsVar *request, JsVar *response, const char *answer) {
  jsvObjectSetChildAndUnLock(response, "dSnd", jsvNewFromString(answer));
  socketSetFlag(response, "cls", true);
  socketSetFlag(request, "rfsd", true);
  jsvObjectRemoveChild(request, "dRcv");
}

/* ------------------------------------------------------------- the passes */

static JsVar *socketResponseOf(JsVar *connection) {
  if ((socketGetType(connection) & ST_TYPE_MASK) == ST_HTTP) {
    JsVar *res = jsvObjectGetChild(connection, "res", 0);
    if (res) return res;
  }
  return jsvLockAgain(connection);
}

/* Counts the connections of server in list. */
static int socketCountConnections(const char *listName, JsVar *server) {
  JsVar *list = socketGetList(listName, false);
  int count = 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, list);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *conn = jsvObjectIteratorGetValue(&it);
    JsVar *svr = jsvObjectGetChild(conn, "svr", 0);
    if (svr == server) count++;
    jsvUnLock2(svr, conn);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(list);
  return count;
}

/* Gives an accepted socket its objects: a "Socket" raised through the
 * server's "#onconnect", or an HTTP request and response that wait for
 * their headers. */
static void socketAdopt(JsNetwork *net, JsVar *server, SocketType type, int sckt) {
  if ((type & ST_TYPE_MASK) == ST_HTTP) {
    JsVar *req = jspNewObject(0, "httpSRq");
    JsVar *res = jspNewObject(0, "httpSRs");
    if (req && res) {
      socketSetType(req, (SocketType)(type & ~ST_TLS));
      socketSetType(res, (SocketType)(type & ~ST_TLS));
      jsvObjectSetChild(req, "res", res);
      jsvObjectSetChild(req, "svr", server);
      socketSetInt(req, "sckt", sckt + 1);
      socketAddToList(HTTP_NAME_SERVER_CONNECTIONS, req);
    } else {
      netCloseSocket(net, type, sckt);
    }
    jsvUnLock2(req, res);
  } else {
    JsVar *sock = jspNewObject(0, "Socket");
    if (sock) {
      socketSetType(sock, type);
      jsvObjectSetChild(sock, "svr", server);
      socketSetInt(sock, "sckt", sckt + 1);
      socketSetFlag(sock, "conn", true);
      socketAddToList(HTTP_NAME_CLIENT_CONNECTIONS, sock);
      socketQueue(server, "#onconnect", sock);
    } else {
      netCloseSocket(net, type, sckt);
    }
    jsvUnLock(sock);
  }
}

/* Takes what waits in the server's listen queue, up to its connection cap
 * and at most SOCKET_MAX_ACCEPTS_PER_PASS a pass, so a burst of clients is
 * not served one per pass while a flood cannot hold up the event loop.
 * Connections past the cap are refused with SOCKET_ERR_MAX_SOCK. */
static void socketAcceptPending(JsNetwork *net, JsVar *server) {
  SocketType type = socketGetType(server);
  int listener = socketGetNumber(server);
  if (listener < 0) return;
  JsVarInt limit = SOCKET_DEFAULT_MAX_CONNECTIONS;
  JsVar *limitVar = jsvObjectGetChild(server, "maxConnections", 0);
  if (jsvIsNumeric(limitVar)) limit = jsvGetInteger(limitVar);
  jsvUnLock(limitVar);
  bool isHttp = (type & ST_TYPE_MASK) == ST_HTTP;
  int held = -1; /* counted at the first accept: a pass with none walks no list */
  for (int budget = SOCKET_MAX_ACCEPTS_PER_PASS; budget > 0; budget--) {
    int sckt = netAccept(net, listener);
    if (sckt < 0) return;
    socketPassDidWork = true;
    if (held < 0)
      held = socketCountConnections(isHttp ? HTTP_NAME_SERVER_CONNECTIONS : HTTP_NAME_CLIENT_CONNECTIONS, server);
    if (held >= limit) {
      netCloseSocket(net, (SocketType)(type & ~ST_TLS), sckt);
      socketQueueError(server, SOCKET_ERR_MAX_SOCK);
      continue;
    }
    socketAdopt(net, server, type, sckt);
    held++;
  }
}

/* One pass over a server entry; true to keep it. */
static bool socketServerConnection(JsNetwork *net, JsVar *connection) {
  SocketType type = socketGetType(connection);
  bool isHttp = (type & ST_TYPE_MASK) == ST_HTTP;
  JsVar *response = socketResponseOf(connection);
  int sckt = socketGetNumber(connection);
  int error = 0;
  bool close = socketGetFlag(connection, "clsNow") || sckt < 0;
  bool received = false;
  bool keep = true;
  if (!close) {
    bool refused = socketGetFlag(connection, "rfsd");
    if (isHttp && socketGetFlag(connection, "hdrs") && !refused) {
      if (!socketPushReceiveData(connection, connection, false)) {
        httpServerRefuse(connection, response, httpBadRequestResponse);
        refused = true;
      }
    }
    int n = socketReceive(net, connection, sckt);
    if (n < 0) error = n;
    else if (n > 0) {
      received = true;
      if (refused) jsvObjectRemoveChild(connection, "dRcv");
      else if (!isHttp) socketReceivedUDP(connection);
      else if (!socketGetFlag(connection, "hdrs")) {
        HttpHeaderResult parsed = httpParseHeaders(connection, connection, true);
        if (parsed == HTTP_HEADERS_DONE) {
          socketSetFlag(connection, "hdrs", true);
          JsVar *server = jsvObjectGetChild(connection, "svr", 0);
          JsVar *args[2] = {connection, response};
          jsiQueueObjectCallbacks(server, "#onconnect", args, 2);
          jsvUnLock(server);
        } else if (parsed != HTTP_HEADERS_INCOMPLETE) {
          httpServerRefuse(connection, response, parsed == HTTP_HEADERS_TOO_LARGE ? httpTooLargeResponse : httpBadRequestResponse);
        }
      }
    }
    if (socketStringLength(response, "dSnd")) {
      int sent = socketSendData(net, connection, response, sckt);
      if (sent < 0 && !error) error = sent;
    }
    bool refusedNow = socketGetFlag(connection, "rfsd");
    if (socketStringLength(response, "dSnd")) {
      if (!received && error) close = true;
    } else if (received) {
    } else if (isHttp) {
      bool complete = socketGetFlag(connection, "hdrs") && socketGetInt(connection, "cRcv") <= 0 &&
                      !socketStringLength(connection, "dRcv");
      if (refusedNow) close = true;
      else if (!complete) {
        /* A peer that went away before its request was whole frees it. */
        if (error) close = true;
      } else {
        socketQueueEndOnce(connection);
        if (socketGetFlag(response, "cls")) close = true;
      }
    } else if (error < SOCKET_ERR_CLOSED) {
      close = true;
    }
  }
  if (close) {
    if (socketGetFlag(connection, "hdrs")) socketPushReceiveData(connection, connection, true);
    bool reported = error < SOCKET_ERR_CLOSED;
    if (reported) {
      socketQueueError(connection, error);
      if (response != connection) socketQueueError(response, error);
    }
    socketQueueEndOnce(response);
    if (response != connection) socketQueueBool(connection, "#onclose", reported);
    socketQueueBool(response, "#onclose", reported);
    socketCloseOne(net, connection);
    socketPassDidWork = true;
    keep = false;
  }
  jsvUnLock(response);
  return keep;
}

/* One pass over a client entry; true to keep it. */
static bool socketClientConnection(JsNetwork *net, JsVar *connection) {
  SocketType type = socketGetType(connection);
  bool isHttp = (type & ST_TYPE_MASK) == ST_HTTP;
  bool isUDP = (type & ST_TYPE_MASK) == ST_UDP;
  JsVar *response = socketResponseOf(connection);
  int sckt = socketGetNumber(connection);
  bool close = socketGetFlag(connection, "clsNow");
  bool established = socketGetFlag(connection, "conn");
  int error = 0;
  bool keep = true;

  if (sckt >= 0 && !close) {
    if (!isHttp || socketGetFlag(connection, "hdrs")) {
      if (!isUDP && !socketPushReceiveData(connection, response, false)) {
        error = SOCKET_ERR_BAD_ARG;
        close = true;
      }
    }
  }
  if (sckt >= 0 && !close) {
    if (!socketStringLength(connection, "dSnd")) {
      if (isHttp) {
        if (socketGetFlag(connection, "hdrs") && socketGetInt(response, "cRcv") <= 0 &&
            !socketStringLength(connection, "dRcv")) {
          socketQueueEndOnce(response);
          if (socketGetFlag(connection, "cls")) close = true;
        }
      } else if (socketGetFlag(connection, "cls")) {
        close = true;
      }
    } else {
      int sent = socketSendData(net, connection, connection, sckt);
      if (sent < 0) {
        error = sent;
        close = true;
      }
    }
  }
  if (sckt >= 0 && !close) {
    int n = socketReceive(net, connection, sckt);
    if (n == SOCKET_ERR_NO_CONN && !established) {
    } else if (n < 0) {
      error = n;
      if (n == SOCKET_ERR_CLOSED && isHttp) {
        if (!socketGetFlag(connection, "hdrs")) error = SOCKET_ERR_NO_RESP;
        else if (socketGetFlag(response, "tillCls")) {
          socketSetInt(response, "cRcv", 0);
          error = 0;
        } else if (socketGetInt(response, "cRcv") > 0) error = SOCKET_ERR_CLOSED;
        else error = 0;
      }
      close = true;
    } else {
      if (!isHttp && !established) {
        socketSetFlag(connection, "conn", true);
        socketPassDidWork = true;
        established = true;
        socketQueue(connection, "#onconnect", connection);
        if (!socketStringLength(connection, "dSnd")) socketQueue(connection, "#ondrain", nullptr);
      }
      if (n > 0) {
        if (isUDP) socketReceivedUDP(connection);
        else if (isHttp && !socketGetFlag(connection, "hdrs")) {
          HttpHeaderResult parsed = httpParseHeaders(connection, response, false);
          if (parsed == HTTP_HEADERS_DONE) {
            socketSetFlag(connection, "hdrs", true);
            socketQueue(connection, "#onconnect", response);
          } else if (parsed != HTTP_HEADERS_INCOMPLETE) {
            error = SOCKET_ERR_BAD_ARG;
            close = true;
          }
        } else if (!isHttp && !socketGetFlag(connection, "hdrs")) {
          socketSetFlag(connection, "hdrs", true);
        }
      }
    }
  }

  if (close && isUDP && sckt < 0) {
    /* A bound datagram socket was closed, with its events, by the server pass. */
    jsvUnLock(response);
    return false;
  }
  if (close) {
    JsVarInt setupError = socketGetInt(connection, "cErr");
    if (setupError < 0) error = (int)setupError;
    if (!isUDP && socketGetFlag(connection, "hdrs") && !socketPushReceiveData(connection, response, true) && !error)
      error = SOCKET_ERR_BAD_ARG;
    bool pendingData = isHttp ? false : socketStringLength(connection, "dRcv") > 0;
    if (pendingData && !error && !socketGetFlag(connection, "clsNow")) {
      jsvUnLock(response);
      return true;
    }
    bool unsent = socketStringLength(connection, "dSnd") > 0;
    bool reported;
    if (unsent && error) {
      if (error == SOCKET_ERR_CLOSED) error = SOCKET_ERR_UNSENT_DATA;
      reported = true;
    } else if (isHttp && error == SOCKET_ERR_CLOSED) {
      /* The body stopped short of what its length or chunks promised. */
      reported = true;
    } else {
      reported = error < SOCKET_ERR_CLOSED;
    }
    socketCloseOne(net, connection);
    if (reported) socketQueueError(connection, error);
    socketQueueEndOnce(response);
    socketQueueBool(response, "#onclose", reported);
    socketPassDidWork = true;
    keep = false;
  }
  jsvUnLock(response);
  return keep;
}

typedef bool (*SocketEntryPass)(JsNetwork *net, JsVar *connection);

static void socketRunPass(JsNetwork *net, const char *listName, SocketEntryPass pass) {
  JsVar *list = socketGetList(listName, false);
  if (!list) return;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, list);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *connection = jsvObjectIteratorGetValue(&it);
    bool keep = pass(net, connection);
    jsvUnLock(connection);
    if (keep) jsvObjectIteratorNext(&it);
    else jsvObjectIteratorRemoveAndGotoNext(&it, list);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(list);
}

static bool socketListHasEntries(const char *listName) {
  JsVar *list = socketGetList(listName, false);
  bool has = list && jsvGetArrayLength(list) > 0;
  jsvUnLock(list);
  return has;
}

static void socketForgetAll(JsNetwork *net) {
  static const char *const lists[] = {HTTP_NAME_SERVER_CONNECTIONS, HTTP_NAME_CLIENT_CONNECTIONS, HTTP_NAME_SERVERS};
  for (const char *listName : lists) {
    JsVar *list = socketGetList(listName, false);
    if (!list) continue;
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, list);
    while (jsvObjectIteratorHasValue(&it)) {
      JsVar *obj = jsvObjectIteratorGetValue(&it);
      if (networkState == NETWORKSTATE_ONLINE) socketCloseOne(net, obj);
      /* A forgotten socket's TLS session still holds pool memory. */
      else if (socketGetType(obj) & ST_TLS) netTlsSessionFree(socketGetNumber(obj));
      jsvUnLock(obj);
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
    jsvRemoveAllChildren(list);
    jsvUnLock(list);
  }
}

void socketInit(JsNetwork *net) {
  NOT_USED(net);
}

void socketKill(JsNetwork *net) {
  socketForgetAll(net);
  socketBuffer.clear();
  socketBuffer.shrink_to_fit();
}

/* Whether an entry of list has a socket, or is about to lose it. */
static bool socketListHasSockets(const char *listName) {
  JsVar *list = socketGetList(listName, false);
  bool has = false;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, list);
  while (!has && jsvObjectIteratorHasValue(&it)) {
    JsVar *entry = jsvObjectIteratorGetValue(&it);
    has = socketGetNumber(entry) >= 0 || socketGetFlag(entry, "clsNow");
    jsvUnLock(entry);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(list);
  return has;
}

bool socketHasConnections() {
  return socketListHasEntries(HTTP_NAME_SERVERS) || socketListHasSockets(HTTP_NAME_SERVER_CONNECTIONS) ||
         socketListHasSockets(HTTP_NAME_CLIENT_CONNECTIONS);
}

bool socketIdle(JsNetwork *net) {
  if (networkState != NETWORKSTATE_ONLINE) {
    socketForgetAll(net);
    return false;
  }
  socketPassDidWork = false;
  JsVar *servers = socketGetList(HTTP_NAME_SERVERS, false);
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, servers);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *server = jsvObjectIteratorGetValue(&it);
    if ((socketGetType(server) & ST_TYPE_MASK) != ST_UDP) socketAcceptPending(net, server);
    jsvUnLock(server);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(servers);
  socketRunPass(net, HTTP_NAME_SERVER_CONNECTIONS, socketServerConnection);
  socketRunPass(net, HTTP_NAME_CLIENT_CONNECTIONS, socketClientConnection);
  netCheckError(net);
  return socketPassDidWork;
}

/* ---------------------------------------------------------------- servers */

JsVar *serverNew(SocketType socketType, JsVar *callback) {
  JsVar *server = jspNewObject(0, (socketType & ST_TYPE_MASK) == ST_HTTP ? "httpSrv" : "Server");
  if (!server) return nullptr;
  socketSetType(server, socketType);
  jsvObjectSetChild(server, "#onconnect", callback);
  return server;
}

void serverListen(JsNetwork *net, JsVar *server, int port, SocketType socketType) {
  socketSetInt(server, "port", port);
  JsVar *options = jsvObjectGetChild(server, "opt", 0);
  int sckt = netCreateSocket(net, socketType, 0, (unsigned short)port, options);
  jsvUnLock(options);
  if (sckt < 0) {
    jsExceptionHere(JSET_INTERNALERROR, "Unable to create socket\n");
    socketSetFlag(server, "clsNow", true);
    return;
  }
  socketSetInt(server, "sckt", sckt + 1);
  socketAddToList((socketType & ST_TYPE_MASK) == ST_UDP ? HTTP_NAME_SERVER_CONNECTIONS : HTTP_NAME_SERVERS, server);
}

void serverClose(JsNetwork *net, JsVar *server) {
  JsVar *list = socketGetList(HTTP_NAME_SERVERS, false);
  JsVar *idx = list ? jsvGetIndexOf(list, server, true) : nullptr;
  if (idx) {
    socketCloseOne(net, server);
    jsvRemoveChild(list, idx);
  } else {
    jsWarn("Server not found!");
  }
  jsvUnLock2(idx, list);
}

void serverAddMembership(JsNetwork *net, JsVar *server, JsVar *group, JsVar *ip) {
  NOT_USED(net);
  JsVar *options = jsvObjectGetChild(server, "opt", JSV_OBJECT);
  if (!options) return;
  jsvObjectSetChild(options, "multicastGroup", group);
  jsvObjectSetChild(options, "multicastIp", ip);
  jsvUnLock(options);
}

/* ---------------------------------------------------------------- clients */

JsVar *clientRequestNew(SocketType socketType, JsVar *options, JsVar *callback) {
  SocketType kind = (SocketType)(socketType & ST_TYPE_MASK);
  const char *className = kind == ST_HTTP ? "httpCRq" : kind == ST_UDP ? "dgramSocket" : "Socket";
  JsVar *req = jspNewObject(0, className);
  if (!req) return nullptr;
  socketSetType(req, socketType);
  if (callback) jsvObjectSetChild(req, "#onconnect", callback);
  if (kind == ST_HTTP) {
    JsVar *res = jspNewObject(0, "httpCRs");
    if (res) socketSetType(res, socketType);
    jsvObjectSetChildAndUnLock(req, "res", res);
  }
  if (options) jsvObjectSetChild(req, "opt", options);
  socketAddToList(HTTP_NAME_CLIENT_CONNECTIONS, req);
  return req;
}

/* Whether name can be a host name at all: no empty label (".." or a
 * leading dot), nothing but the characters of names and addresses. */
static bool socketIsHostName(const char *name) {
  if (!*name || *name == '.') return false;
  for (const char *p = name; *p; p++) {
    bool nameChar = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-' ||
                    *p == '_' || *p == '.';
    if (!nameChar || (*p == '.' && p[1] == '.')) return false;
  }
  return true;
}

/* The address of host (a string of at most 127 characters); 0 when
 * unknown. */
static uint32_t socketResolve(JsNetwork *net, JsVar *host) {
  char name[128];
  if (!jsvIsString(host) || jsvGetStringLength(host) >= sizeof(name)) return 0;
  if (jsvGetString(host, name, sizeof(name)) != jsvGetStringLength(host) || !socketIsHostName(name)) return 0;
  uint32_t ip = 0;
  networkGetHostByName(net, name, &ip);
  return ip;
}

void clientRequestConnect(JsNetwork *net, JsVar *httpClientReqVar) {
  if (socketGetNumber(httpClientReqVar) >= 0) return;
  SocketType type = socketGetType(httpClientReqVar);
  JsVar *options = jsvObjectGetChild(httpClientReqVar, "opt", 0);
  unsigned short port = (unsigned short)jsvGetIntegerAndUnLock(jsvObjectGetChild(options, "port", 0));
  if (!port) {
    if (type & ST_TLS) port = 443;
    else if ((type & ST_TYPE_MASK) == ST_HTTP) port = 80;
  }
  uint32_t host = 0;
  JsVar *hostName = jsvObjectGetChild(options, "host", 0);
  if (!hostName) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    memcpy(&host, loopback, 4);
  } else {
    JsVar *text = jsvAsString(hostName);
    host = socketResolve(net, text);
    jsvUnLock(text);
  }
  jsvUnLock(hostName);
  /* A failed set-up is the connection's "error" event at the next pass,
   * so a script handles a refused connect like any other failure. */
  if (!host) {
    socketSetInt(httpClientReqVar, "cErr", SOCKET_ERR_NOT_FOUND);
    socketSetFlag(httpClientReqVar, "clsNow", true);
    jsvUnLock(options);
    return;
  }
  int sckt = netCreateSocket(net, type, host, port, options);
  jsvUnLock(options);
  if (sckt < 0) {
    socketSetInt(httpClientReqVar, "cErr", sckt == SOCKET_ERR_MEM ? SOCKET_ERR_MEM : SOCKET_ERR_NO_CONN);
    socketSetFlag(httpClientReqVar, "clsNow", true);
    return;
  }
  socketSetInt(httpClientReqVar, "sckt", sckt + 1);
  netCheckError(net);
}

/* The request head of an HTTP client request; false (with an exception)
 * when the options hold a line break where one would forge the head. */
static bool httpQueueRequestHead(JsVar *req, JsVar *options, JsVar *out) {
  JsVar *method = jsvObjectGetChild(options, "method", 0);
  method = method ? jsvAsStringAndUnLock(method) : jsvNewFromString("GET");
  JsVar *path = jsvObjectGetChild(options, "path", 0);
  path = path ? jsvAsStringAndUnLock(path) : jsvNewFromString("/");
  JsVar *headers = jsvObjectGetChild(options, "headers", 0);
  bool safe = method && path && !socketHasLineBreak(method) && !socketHasLineBreak(path);
  if (!safe) jsExceptionHere(JSET_ERROR, "HTTP method and path may not contain CR or LF");
  else safe = httpHeadersAreSafe(headers);
  /* Without a host the request goes to 127.0.0.1, and says so. */
  JsVar *host = jsvObjectGetChild(options, "host", 0);
  if (!host) host = jsvNewFromString("127.0.0.1");
  if (safe && host) {
    JsVar *hostText = jsvAsString(host);
    if (socketHasLineBreak(hostText)) {
      jsExceptionHere(JSET_ERROR, "HTTP host may not contain CR or LF");
      safe = false;
    }
    jsvUnLock(hostText);
  }
  if (safe) {
    jsvAppendPrintf(out, "%v %v HTTP/1.1\r\n" HTTP_USER_AGENT "Connection: close\r\n", method, path);
    if (httpAppendHeaders(out, headers, false)) socketSetFlag(req, "chunked", true);
    JsVar *hostHeader = jsvIsObject(headers) ? jsvObjectGetChildI(headers, "Host") : nullptr;
    if (!hostHeader) {
      JsVarInt port = jsvGetIntegerAndUnLock(jsvObjectGetChild(options, "port", 0));
      if (port == 80 || port < 1) jsvAppendPrintf(out, "Host: %v\r\n", host);
      else jsvAppendPrintf(out, "Host: %v:%d\r\n", host, (int)port);
    }
    jsvUnLock(hostHeader);
    jsvAppendString(out, "\r\n");
  }
  jsvUnLock4(method, path, headers, host);
  return safe;
}

bool clientRequestWrite(JsNetwork *net, JsVar *httpClientReqVar, JsVar *data, JsVar *host, unsigned short port) {
  SocketType type = socketGetType(httpClientReqVar);
  SocketType kind = (SocketType)(type & ST_TYPE_MASK);
  if (socketGetFlag(httpClientReqVar, "clsNow") || socketGetFlag(httpClientReqVar, "cls")) {
    jsExceptionHere(JSET_ERROR, "This socket is closed.");
    return false;
  }
  JsVar *sendData = jsvObjectGetChild(httpClientReqVar, "dSnd", 0);
  if (!sendData) {
    sendData = jsvNewFromEmptyString();
    if (!sendData) return false;
    JsVar *options = jsvObjectGetChild(httpClientReqVar, "opt", 0);
    if (kind == ST_HTTP && socketGetNumber(httpClientReqVar) < 0 && options) {
      if (!httpQueueRequestHead(httpClientReqVar, options, sendData)) {
        socketSetFlag(httpClientReqVar, "clsNow", true);
        jsvUnLock2(options, sendData);
        return false;
      }
    }
    jsvUnLock(options);
    jsvObjectSetChild(httpClientReqVar, "dSnd", sendData);
  }
  if (data) {
    JsVar *text = socketDataAsString(data);
    if (!text) {
      jsvUnLock(sendData);
      return false;
    }
    size_t len = jsvGetStringLength(text);
    if (kind == ST_HTTP && socketGetFlag(httpClientReqVar, "chunked")) {
      jsvAppendPrintf(sendData, "%x\r\n%v\r\n", (unsigned)len, text);
    } else if (kind == ST_UDP) {
      if (len > UDP_MAX_PAYLOAD) {
        jsExceptionHere(JSET_ERROR, "Datagram of %d bytes is larger than %d", (int)len, UDP_MAX_PAYLOAD);
        jsvUnLock2(text, sendData);
        return false;
      }
      JsVar *hostText = jsvAsString(host);
      uint32_t ip = socketResolve(net, hostText);
      jsvUnLock(hostText);
      if (!ip) {
        jsExceptionHere(JSET_INTERNALERROR, "Unable to locate host\n");
        jsvUnLock2(text, sendData);
        return false;
      }
      JsNetUDPPacketHeader header;
      memcpy(header.host, &ip, 4);
      header.port = port;
      header.length = (uint16_t)len;
      jsvAppendStringBuf(sendData, (const char *)&header, sizeof(header));
      jsvAppendStringVar(sendData, text, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    } else {
      jsvAppendStringVar(sendData, text, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    }
    jsvUnLock(text);
  }
  jsvUnLock(sendData);
  if (kind == ST_HTTP || kind == ST_UDP) clientRequestConnect(net, httpClientReqVar);
  return true;
}

void clientRequestEnd(JsNetwork *net, JsVar *httpClientReqVar) {
  SocketType kind = (SocketType)(socketGetType(httpClientReqVar) & ST_TYPE_MASK);
  if (socketGetFlag(httpClientReqVar, "cls") || socketGetFlag(httpClientReqVar, "clsNow")) return;
  if (kind == ST_HTTP) {
    if (socketGetFlag(httpClientReqVar, "chunked")) {
      JsVar *empty = jsvNewFromEmptyString();
      clientRequestWrite(net, httpClientReqVar, empty, nullptr, 0);
      jsvUnLock(empty);
    } else {
      clientRequestWrite(net, httpClientReqVar, nullptr, nullptr, 0);
    }
  } else if (!socketStringLength(httpClientReqVar, "dSnd")) {
    socketSetFlag(httpClientReqVar, "clsNow", true);
  }
  socketSetFlag(httpClientReqVar, "cls", true);
}

/* --------------------------------------------------------------- responses */

void serverResponseWriteHead(JsVar *httpServerResponseVar, int statusCode, JsVar *headers) {
  if (!jsvIsUndefined(headers) && !jsvIsObject(headers)) {
    jsError("Headers sent to writeHead should be an object");
    return;
  }
  JsVar *sent = jsvObjectGetChild(httpServerResponseVar, "dSnd", 0);
  jsvUnLock(sent);
  if (sent) {
    jsError("Headers have already been sent");
    return;
  }
  if (!httpHeadersAreSafe(headers)) return;
  JsVar *head = jsvVarPrintf("HTTP/1.1 %d OK\r\n" HTTP_SERVER_HEADER, statusCode);
  if (!head) return;
  if (httpAppendHeaders(head, headers, true)) socketSetFlag(httpServerResponseVar, "chunked", true);
  jsvAppendString(head, "\r\n");
  jsvObjectSetChildAndUnLock(httpServerResponseVar, "dSnd", head);
}

void serverResponseWrite(JsVar *httpServerResponseVar, JsVar *data) {
  if (socketGetFlag(httpServerResponseVar, "clsNow") || socketGetFlag(httpServerResponseVar, "cls")) {
    jsExceptionHere(JSET_ERROR, "This socket is closed.");
    return;
  }
  JsVar *sendData = jsvObjectGetChild(httpServerResponseVar, "dSnd", 0);
  if (!sendData) {
    serverResponseWriteHead(httpServerResponseVar, 200, nullptr);
    sendData = jsvObjectGetChild(httpServerResponseVar, "dSnd", 0);
  }
  if (sendData && data) {
    JsVar *text = socketDataAsString(data);
    if (text) {
      if (socketGetFlag(httpServerResponseVar, "chunked"))
        jsvAppendPrintf(sendData, "%x\r\n%v\r\n", (unsigned)jsvGetStringLength(text), text);
      else
        jsvAppendStringVar(sendData, text, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    }
    jsvUnLock(text);
  }
  jsvUnLock(sendData);
}

void serverResponseEnd(JsVar *httpServerResponseVar) {
  if (socketGetFlag(httpServerResponseVar, "cls")) return;
  if (socketGetFlag(httpServerResponseVar, "chunked")) {
    JsVar *empty = jsvNewFromEmptyString();
    serverResponseWrite(httpServerResponseVar, empty);
    jsvUnLock(empty);
  } else {
    serverResponseWrite(httpServerResponseVar, nullptr);
  }
  socketSetFlag(httpServerResponseVar, "cls", true);
}
