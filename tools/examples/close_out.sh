#!/usr/bin/env bash
# A register's day on workstation CAJA02 of the store service that scripts/run starts (store
# 1, user 3, cajero2), from opening to withdrawals, with the packets of closeout/:
#   1. opens a register with a fund of 1000 pesos        POS_SaveRegisterActivity
#   2. takes 250.50 pesos out and brings 10 dollars in   POS_SaveOperationRegisterActivity
#   3. shows what it holds and what is to be counted     POS_GetRegisterBalance, POS_GetTenderTypesCloseOut
#   4. closes it, counting 749.50 pesos and 10 dollars   POS_SaveCloseOut
#   5. shows the withdrawals the close-out made          POS_GetWithdrawals
# Expected: a balance of 924.50 pesos of cash (749.50 pesos and 175 for the dollars); a
# withdrawal of 1000 pesos (250.50 taken out + 749.50 counted) and one of 10 dollars (175
# pesos). Each run is a new register: the UUIDs are replaced by fresh ones and the dates by
# the current time.
#
#   tools/examples/close_out.sh [URL]     default http://127.0.0.1:$ZANT_RUN_PORT/rpc (21400)
#
# Environment: ZANT_CALL, the zant-call program (default build/bin/zant-call).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
url=${1:-http://127.0.0.1:${ZANT_RUN_PORT:-21400}/rpc}
call=${ZANT_CALL:-$root/build/bin/zant-call}

now=$(date +%Y-%m-%dT%H:%M:%S.000)
edits=(-e "s/2025-06-02T[0-9:]*\.000/$now/g")
for example in EB000000-0000-4000-8000-0000000000{01,11,12,13,21,31,32}; do
  edits+=(-e "s/$example/$(tr a-z A-Z < /proc/sys/kernel/random/uuid)/g")
done
packet() { sed "${edits[@]}" "$here/closeout/$1.json"; }
register=$(packet register | sed -n 's/^  \["\([0-9A-F-]*\)".*/\1/p')
pos() { "$call" --url "$url" --rid 1,CAJA02,3 "$@"; }

echo "register $register"
echo "1. opening:    $(pos POS_SaveRegisterActivity "$(packet register)" "$(packet fund)")"
echo "2. activities: $(pos POS_SaveOperationRegisterActivity "$(packet activities)" null)"
echo "3. cash held:  $(pos POS_GetRegisterBalance "\"$register\"")"
echo "   to count:"
pos POS_GetTenderTypesCloseOut "\"$register\""
echo "4. close-out:  $(pos POS_SaveCloseOut "$(packet closeout)" "$(packet details)" null null null)"
echo "5. withdrawals:"
pos POS_GetWithdrawals "\"RegisterUUID='$register'\""
