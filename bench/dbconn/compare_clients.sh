#!/usr/bin/env bash
# Whole-process comparison against unixODBC's isql and FreeTDS's tsql, all
# logging into the test TDS server: one Open+Close of ours versus one login
# and exit of each. Like with like: isql goes through the same driver
# manager and driver with the same keywords (protocol version, encryption),
# and no command runs under a shell. Also the time to fail on a closed port.
# Needs hyperfine.
#   bench/dbconn/compare_clients.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
server=$(find "$build" -name tds_server -type f -executable | head -1)
probe=$(find "$build" -name dbconn_probe -type f -executable | head -1)

fifo=$(mktemp -u)
mkfifo "$fifo"
# The server runs until its standard input ends: this script's fifo writer.
"$server" --mode accept --user sa --password secret --database erp --lifetime 600 <"$fifo" >"$fifo.out" &
exec 3>"$fifo"
trap 'exec 3>&-; rm -f "$fifo" "$fifo.out"' EXIT
for _ in $(seq 50); do grep -q PORT "$fifo.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '{print $2}' "$fifo.out")

# isql reads its commands from standard input, which hyperfine gives it
# empty: it logs in, finds no command and leaves.
hyperfine --warmup 5 --runs 100 -N \
  "$probe 127.0.0.1,$port erp sa secret" \
  "isql -b -k DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=$port;UID={sa};PWD={secret};DATABASE={erp};TDS_Version=7.4;Encryption=request"

# tsql has no connection string: the protocol version comes from TDSVER.
TDSVER=7.4 hyperfine --warmup 5 --runs 100 -N \
  "$probe 127.0.0.1,$port erp sa secret" \
  "tsql -H 127.0.0.1 -p $port -U sa -P secret -D erp -o q"

closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
hyperfine --warmup 3 --runs 50 -N -i "$probe 127.0.0.1,$closed erp sa secret"
