#!/bin/sh
# Fails unless the library's dynamic symbol table defines exactly the rproc_
# functions of the interface.
set -eu
lib=$1
expected="rproc_free_byte_buffer
rproc_sr_consume_raw_tone_list
rproc_sr_consume_step
rproc_sr_consume_step_output
rproc_sr_consume_tone_sequence
rproc_sr_create
rproc_sr_reset
rproc_tdr_consume_raw_tone_list
rproc_tdr_consume_step
rproc_tdr_consume_step_output
rproc_tdr_consume_transceiver_result
rproc_tdr_create
rproc_tdr_reset
rproc_test_byte_vector"
# Sanitizer runtimes may add their own markers; version nodes carry no code.
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the interface:"
  echo "$actual" > /tmp/rproc_exports_actual.$$
  echo "$expected" | diff - /tmp/rproc_exports_actual.$$ || true
  rm -f /tmp/rproc_exports_actual.$$
  exit 1
fi
echo "exports: $(echo "$actual" | wc -l) rproc_ functions"
