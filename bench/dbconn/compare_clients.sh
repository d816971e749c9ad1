#!/usr/bin/env bash
# Whole-process comparison against unixODBC's isql and FreeTDS's tsql, all
# logging into the test TDS server (which offers encryption, as SQL Server
# does): one Open+Close of ours versus one login and exit of each. Like with
# like: isql goes through the same driver manager and driver by the same
# route (SQLConnect with a data source: server, port, protocol version,
# encryption required, database), tsql with the same settings from a
# freetds.conf, and no command runs under a shell. Also the time to fail on
# a closed port.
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

config=$(mktemp -d)
trap 'exec 3>&-; rm -f "$fifo" "$fifo.out"; rm -rf "$config"' EXIT
printf '[bench]\nDriver = FreeTDS\nServer = 127.0.0.1\nPort = %s\nTDS_Version = 7.4\nEncryption = require\nDatabase = erp\n' \
  "$port" >"$config/odbc.ini"
printf '[global]\n\ttds version = 7.4\n\tencryption = require\n' >"$config/freetds.conf"

# isql reads its commands from standard input, which hyperfine gives it
# empty: it logs in, finds no command and leaves.
ODBCINI=$config/odbc.ini hyperfine --warmup 5 --runs 100 -N \
  "$probe 127.0.0.1,$port erp sa secret" \
  "isql -b bench sa secret"

FREETDSCONF=$config/freetds.conf hyperfine --warmup 5 --runs 100 -N \
  "$probe 127.0.0.1,$port erp sa secret" \
  "tsql -H 127.0.0.1 -p $port -U sa -P secret -D erp -o q"

closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
hyperfine --warmup 3 --runs 50 -N -i "$probe 127.0.0.1,$closed erp sa secret"
