/*
 * Host name to IPv4 address, the way a board's own network stack does it:
 * a dotted address as it stands, then the hosts file, then one DNS question
 * over UDP to each name server of the resolver configuration in turn.
 *
 * It needs none of the C library's name-service modules, so a statically
 * linked interpreter resolves names with the same code as any other build.
 *
 * Invariants: every read of a reply is bounds-checked against its length;
 * a reply counts only when it comes from the server asked, carries the
 * question's identifier and repeats the question; the whole lookup ends
 * within the time given. Safe to call from any thread.
 */
#pragma once

#include <stdint.h>

/* Paths of the configuration files, as the host keeps them. */
#define RESOLVER_HOSTS_FILE "/etc/hosts"
#define RESOLVER_CONF_FILE "/etc/resolv.conf"

/* The address of name in network byte order, or 0 when it is unknown or the
 * time (milliseconds) ran out. */
uint32_t resolverLookup(const char *name, int timeoutMs);
