#!/usr/bin/env bash
# Saves the example sale of sale/ (header, three lines, one cash payment) through the store
# service that scripts/run starts: store 1, workstation CAJA01, user 2 (cajero1). Each run is
# a new sale: the example's UUIDs are replaced by fresh ones and its dates by the current
# time. Prints the service's answer (null: saved) or its error text, exit status as zant-call.
#
#   tools/examples/save_sale.sh [URL]     default http://127.0.0.1:$ZANT_RUN_PORT/rpc (21400)
#
# Environment: ZANT_CALL, the zant-call program (default build/bin/zant-call).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
url=${1:-http://127.0.0.1:${ZANT_RUN_PORT:-21400}/rpc}
call=${ZANT_CALL:-$root/build/bin/zant-call}

# The same replacements for every packet, so that lines and payment keep pointing at the header.
now=$(date +%Y-%m-%dT%H:%M:%S.000)
edits=(-e "s/2025-06-02T12:30:00\.000/$now/g")
for example in EA000000-0000-4000-8000-0000000000{01,11,12,13,21}; do
  edits+=(-e "s/$example/$(tr a-z A-Z < /proc/sys/kernel/random/uuid)/g")
done
packet() { sed "${edits[@]}" "$here/sale/$1.json"; }

# POS_SaveSaleDocument (RID, header, lines, offers, payments, store credits used,
# validate the store credits on the central server, JSON text)
exec "$call" --url "$url" --rid 1,CAJA01,2 POS_SaveSaleDocument \
  "$(packet header)" "$(packet lines)" null "$(packet payments)" null false '""'
