#!/bin/sh
# Writes C stubs for the Node-API functions the module $2 leaves undefined, as read by nm
# ($1), into $3. The stubs only have to exist for the module to load; nothing calls them.
set -eu
"$1" -D --undefined-only "$2" | awk '{ print $NF }' | sed 's/@.*//' |
  grep -E '^(napi|node)_' | sort -u |
  awk 'BEGIN { print "/* Generated: the Node-API functions a module needs, as stubs. */" }
       { print "int " $0 "(void);"; print "int " $0 "(void) { return 9; /* napi_generic_failure */ }" }' \
  > "$3"
