/*
 * Host name lookups without the C library's name-service modules: the hosts
 * file, then DNS over UDP (one A question per name server and try). See
 * resolver.h for the invariants.
 */
#include "resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#define DNS_PORT 53
#define DNS_HEADER_SIZE 12
// Size of the buffer a reply is received into. recv cuts a longer datagram to this size, and the
// parser is told only about the bytes that were kept.
#define DNS_REPLY_MAX 1232
#define DNS_TYPE_A 1
#define DNS_TYPE_CNAME 5
#define DNS_CLASS_IN 1
#define DNS_FLAG_REPLY 0x8000
#define DNS_FLAG_RECURSE 0x0100
#define DNS_RCODE_MASK 0x000F
#define DNS_OPCODE_MASK 0x7800
#define DNS_RCODE_NAME_ERROR 3
#define DNS_NAME_MAX 253
#define DNS_LABEL_MAX 63
/* A reply's names may point back into it; more jumps than this is a loop. */
#define DNS_POINTER_MAX 32
#define RESOLVER_SERVERS_MAX 3
#define RESOLVER_SEARCH_MAX 6
#define RESOLVER_TRIES 2

using Clock = std::chrono::steady_clock;

namespace {

// Rebuilt from the file by each lookup that gets as far as DNS. readResolverConf leaves at least
// one server in it, so dnsLookup has somebody to ask.
struct ResolverConf {
  std::vector<in_addr> servers;
  std::vector<std::string> search;
  // A name with at least this many dots is tried as it stands before the search domains are added;
  // with fewer dots it is tried last.
  int ndots = 1;
};

// NO_ANSWER keeps askServer waiting while time is left and then sends dnsLookup on to the next
// attempt. The other two values settle the name, so no further server is asked about it.
enum class Answer { FOUND, NO_SUCH_NAME, NO_ANSWER };

}  // namespace

// The sizes are compared first, so a mere prefix does not match: "host" differs from "host.lan",
// while "Host" equals "host".
static bool sameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

/* The name without a final dot, or "" when it is no valid host name. */
static std::string validName(const char *name) {
  std::string text(name);
  // Just one dot is dropped. "a.." becomes "a.", whose empty last label the loop below refuses.
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty() || text.size() > DNS_NAME_MAX) return "";
  size_t labelStart = 0;
  // The index runs one past the last character, so the final label gets the same length check as
  // those that end in a dot.
  for (size_t i = 0; i <= text.size(); i++) {
    if (i == text.size() || text[i] == '.') {
      size_t labelLength = i - labelStart;
      if (labelLength == 0 || labelLength > DNS_LABEL_MAX) return "";
      labelStart = i + 1;
    } else if ((unsigned char)text[i] <= ' ' || text[i] == 0x7F) {
      return "";
    }
  }
  return text;
}

// Splits at blanks and ends the line at # or ;. The push after the loop is needed for a last word
// that meets a comment sign or the end of the text rather than a blank.
static std::vector<std::string> splitWords(const char *line) {
  std::vector<std::string> words;
  std::string word;
  for (const char *c = line; *c && *c != '#' && *c != ';'; c++) {
    if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Returns the address of the first matching line in network byte order, or 0 when the file cannot
// be opened or has no match. Each word after the address counts as a name, so aliases match too.
static uint32_t hostsFileLookup(const std::string &name) {
  FILE *file = fopen(RESOLVER_HOSTS_FILE, "re");
  if (!file) return 0;
  char line[512];
  uint32_t found = 0;
  while (!found && fgets(line, sizeof(line), file)) {
    std::vector<std::string> words = splitWords(line);
    struct in_addr address;
    // Blank lines, comments and IPv6 entries all drop out here, because inet_pton accepts only
    // dotted IPv4 for AF_INET.
    if (words.size() < 2 || inet_pton(AF_INET, words[0].c_str(), &address) != 1) continue;
    for (size_t i = 1; i < words.size() && !found; i++)
      if (sameName(words[i], name)) found = address.s_addr;
  }
  fclose(file);
  return found;
}

static ResolverConf readResolverConf() {
  ResolverConf conf;
  FILE *file = fopen(RESOLVER_CONF_FILE, "re");
  if (file) {
    char line[512];
    while (fgets(line, sizeof(line), file)) {
      std::vector<std::string> words = splitWords(line);
      if (words.size() < 2) continue;
      struct in_addr address;
      if (words[0] == "nameserver") {
        // Servers keep their file order. IPv6 servers are skipped without using up one of the
        // places.
        if (conf.servers.size() < RESOLVER_SERVERS_MAX && inet_pton(AF_INET, words[1].c_str(), &address) == 1)
          conf.servers.push_back(address);
      } else if (words[0] == "search" || words[0] == "domain") {
        // assign replaces the list, so the last search or domain line wins. With eight domains
        // words holds 9 entries, min(9, 7) gives 7, and entries 1 to 6 are kept.
        conf.search.assign(words.begin() + 1, words.begin() + (long)std::min(words.size(), (size_t)RESOLVER_SEARCH_MAX + 1));
      } else if (words[0] == "options") {
        for (size_t i = 1; i < words.size(); i++)
          if (words[i].compare(0, 6, "ndots:") == 0) conf.ndots = std::min(15, atoi(words[i].c_str() + 6));
      }
    }
    fclose(file);
  }
  // Without a readable file or a usable server line, the question goes to a name server on this
  // machine.
  if (conf.servers.empty()) {
    struct in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    conf.servers.push_back(loopback);
  }
  return conf;
}

/* The names to ask for, in the order the configuration's search rules give. */
static std::vector<std::string> candidateNames(const std::string &name, bool absolute, const ResolverConf &conf) {
  std::vector<std::string> names;
  if (absolute) {
    names.push_back(name);
    return names;
  }
  int dots = 0;
  for (char c : name) dots += c == '.';
  if (dots >= conf.ndots) names.push_back(name);
  for (const std::string &domain : conf.search) {
    std::string full = name + "." + domain;
    // Adding a domain can push the name past the length limit, so the joined name is validated
    // again before it may be put into a packet.
    if (validName(full.c_str()) == full) names.push_back(full);
  }
  if (dots < conf.ndots) names.push_back(name);
  return names;
}

static void putShort(std::vector<uint8_t> &out, uint16_t value) {
  out.push_back((uint8_t)(value >> 8));
  out.push_back((uint8_t)value);
}

// Writes the six 16-bit header fields (identifier, flags, one question, three empty sections) and
// then the question. The name "a.bc" becomes the bytes 1 'a' 2 'b' 'c' 0. The name must have
// passed validName: labels of at most 63 keep the top two bits of the length byte clear, which
// would otherwise mark a pointer.
static std::vector<uint8_t> buildQuestion(uint16_t id, const std::string &name) {
  std::vector<uint8_t> packet;
  putShort(packet, id);
  putShort(packet, DNS_FLAG_RECURSE);
  putShort(packet, 1);
  putShort(packet, 0);
  putShort(packet, 0);
  putShort(packet, 0);
  size_t labelStart = 0;
  for (size_t i = 0; i <= name.size(); i++) {
    if (i == name.size() || name[i] == '.') {
      packet.push_back((uint8_t)(i - labelStart));
      packet.insert(packet.end(), name.begin() + (long)labelStart, name.begin() + (long)i);
      labelStart = i + 1;
    }
  }
  packet.push_back(0);
  putShort(packet, DNS_TYPE_A);
  putShort(packet, DNS_CLASS_IN);
  return packet;
}

// Reads a big-endian value with no bounds check; callers first make sure that both bytes lie
// within the reply.
static uint16_t getShort(const uint8_t *reply, size_t at) {
  return (uint16_t)(reply[at] << 8 | reply[at + 1]);
}

/* Reads the name at *pos (following pointers back into the reply) as dotted
 * text and moves *pos past it; false when it runs off the end or loops. */
static bool readName(const uint8_t *reply, size_t length, size_t *pos, std::string *out) {
  out->clear();
  size_t at = *pos;
  size_t resumeAt = 0;
  int jumps = 0;
  for (;;) {
    if (at >= length) return false;
    uint8_t labelLength = reply[at];
    if ((labelLength & 0xC0) == 0xC0) {
      if (at + 1 >= length || ++jumps > DNS_POINTER_MAX) return false;
      // The pointer is the low 14 bits: bytes C0 0C give offset 12, the first byte after the
      // header.
      size_t target = (size_t)(labelLength & 0x3F) << 8 | reply[at + 1];
      // Only backward jumps are accepted. That alone does not stop a loop, since labels read after
      // a jump can lead to the same pointer again, so the jumps are counted as well.
      if (target >= at) return false;
      // Reading resumes behind the first pointer, wherever later ones lead. Zero can mean "no jump
      // yet" because at + 2 is at least 2.
      if (!resumeAt) resumeAt = at + 2;
      at = target;
    } else if (labelLength & 0xC0) {
      return false;
    } else if (labelLength == 0) {
      *pos = resumeAt ? resumeAt : at + 1;
      return true;
    } else {
      // A label ending exactly at length passes here; the check at the top of the next round then
      // refuses the missing terminator.
      if (at + 1 + labelLength > length || out->size() + labelLength + 1 > DNS_NAME_MAX + 1) return false;
      if (!out->empty()) *out += '.';
      out->append((const char *)reply + at + 1, labelLength);
      at += 1 + labelLength;
    }
  }
}

/* The address a reply gives for name, following the aliases it lists. */
static Answer readAnswer(const uint8_t *reply, size_t length, uint16_t id, const std::string &name, uint32_t *ip) {
  // The length test comes first because the header reads below do not check bounds.
  if (length < DNS_HEADER_SIZE || getShort(reply, 0) != id) return Answer::NO_ANSWER;
  uint16_t flags = getShort(reply, 2);
  if (!(flags & DNS_FLAG_REPLY) || (flags & DNS_OPCODE_MASK) || getShort(reply, 4) != 1) return Answer::NO_ANSWER;
  size_t pos = DNS_HEADER_SIZE;
  std::string owner;
  if (!readName(reply, length, &pos, &owner) || !sameName(owner, name) || pos + 4 > length ||
      getShort(reply, pos) != DNS_TYPE_A || getShort(reply, pos + 2) != DNS_CLASS_IN)
    return Answer::NO_ANSWER;
  pos += 4;
  // Tested only after identifier and question have matched, so a stray datagram cannot declare the
  // name unknown.
  if ((flags & DNS_RCODE_MASK) == DNS_RCODE_NAME_ERROR) return Answer::NO_SUCH_NAME;
  if (flags & DNS_RCODE_MASK) return Answer::NO_ANSWER;
  // The owner name being looked for, which changes when an alias is met: if www is an alias of
  // web, a following A record for web is the answer. The records are read in one pass, so an alias
  // affects only those after it.
  std::string wanted = name;
  uint16_t answers = getShort(reply, 6);
  for (uint16_t i = 0; i < answers; i++) {
    // Ten fixed bytes follow the owner name: type, class, a four-byte lifetime and the data
    // length, which is therefore at offset 8.
    if (!readName(reply, length, &pos, &owner) || pos + 10 > length) return Answer::NO_ANSWER;
    uint16_t type = getShort(reply, pos), rrClass = getShort(reply, pos + 2), dataLength = getShort(reply, pos + 8);
    pos += 10;
    if (pos + dataLength > length) return Answer::NO_ANSWER;
    if (rrClass == DNS_CLASS_IN && sameName(owner, wanted)) {
      if (type == DNS_TYPE_A && dataLength == 4) {
        memcpy(ip, reply + pos, 4);
        return Answer::FOUND;
      }
      if (type == DNS_TYPE_CNAME) {
        size_t aliasAt = pos;
        // A separate position is used so that pos still marks the start of the data for the step
        // to the next record. The limit keeps the alias within its own record, though its pointers
        // may reach back into the reply.
        if (!readName(reply, pos + dataLength, &aliasAt, &wanted)) return Answer::NO_ANSWER;
      }
    }
    pos += dataLength;
  }
  return Answer::NO_ANSWER;
}

// Never negative, since poll would take a negative timeout as "wait forever". Less than a whole
// millisecond counts as 0, which callers treat as time up.
static int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? (int)left : 0;
}

/* One question to one server, waiting until the deadline for its reply. The
 * socket is connected, so the kernel drops datagrams from anyone else. */
static Answer askServer(struct in_addr server, const std::string &name, Clock::time_point deadline, uint32_t *ip) {
  uint16_t id;
  if (getrandom(&id, sizeof(id), 0) != (ssize_t)sizeof(id)) return Answer::NO_ANSWER;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::NO_ANSWER;
  struct sockaddr_in to;
  memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_port = htons(DNS_PORT);
  to.sin_addr = server;
  std::vector<uint8_t> question = buildQuestion(id, name);
  Answer answer = Answer::NO_ANSWER;
  if (connect(fd, (struct sockaddr *)&to, sizeof(to)) == 0 && send(fd, question.data(), question.size(), 0) == (ssize_t)question.size()) {
    uint8_t reply[DNS_REPLY_MAX];
    struct pollfd waiting = {fd, POLLIN, 0};
    int wait;
    // The remaining time is worked out anew for each wait, so datagrams that do not match cannot
    // extend the deadline.
    while (answer == Answer::NO_ANSWER && (wait = millisecondsUntil(deadline)) > 0 && poll(&waiting, 1, wait) > 0) {
      ssize_t got = recv(fd, reply, sizeof(reply), 0);
      // On a connected UDP socket this can report that the port is unreachable; leaving at once
      // gives the unused time to the later attempts.
      if (got < 0) break;
      answer = readAnswer(reply, (size_t)got, id, name, ip);
    }
  }
  close(fd);
  return answer;
}

static uint32_t dnsLookup(const ResolverConf &conf, const std::string &name, Clock::time_point deadline) {
  int attemptsLeft = (int)conf.servers.size() * RESOLVER_TRIES;
  for (int attempt = 0; attempt < RESOLVER_TRIES; attempt++) {
    for (const in_addr &server : conf.servers) {
      // Each attempt gets an equal part of what is left. With 6000 ms, three servers and two tries
      // the first gets 6000 / 6 = 1000 ms; if it fails at once, the next gets about 6000 / 5 =
      // 1200 ms.
      int share = millisecondsUntil(deadline) / attemptsLeft--;
      if (share <= 0) return 0;
      uint32_t ip = 0;
      // ip is still 0 after NO_SUCH_NAME, so the caller sees an unknown name and moves on to its
      // next candidate.
      if (askServer(server, name, Clock::now() + std::chrono::milliseconds(share), &ip) != Answer::NO_ANSWER) return ip;
    }
  }
  return 0;
}

uint32_t resolverLookup(const char *name, int timeoutMs) {
  struct in_addr address;
  if (inet_pton(AF_INET, name, &address) == 1) return address.s_addr;
  std::string host = validName(name);
  if (host.empty()) return 0;
  uint32_t ip = hostsFileLookup(host);
  if (ip) return ip;
  // One deadline covers all candidate names, so a slow first candidate leaves less time for the
  // rest.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ResolverConf conf = readResolverConf();
  // validName has removed the final dot from host, so the original text is examined. It cannot be
  // empty here, because an empty name has already returned.
  bool absolute = name[strlen(name) - 1] == '.';
  for (const std::string &candidate : candidateNames(host, absolute, conf)) {
    ip = dnsLookup(conf, candidate, deadline);
    if (ip || millisecondsUntil(deadline) == 0) return ip;
  }
  return 0;
}
