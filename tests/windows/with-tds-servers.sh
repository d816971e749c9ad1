#!/usr/bin/env bash
# Runs a command with test TDS servers on 127.0.0.1, one per behaviour, their
# ports in the environment (Wine hands it on to the Windows program):
#   TOLVEX_TDS_ACCEPT_PORT          logs in sa / secret to database erp
#   TOLVEX_TDS_ACCEPT_RECORD        the file where that server records each login (a Unix path)
#   TOLVEX_TDS_ACCEPT_GBK_PORT      logs in 用户 / 密码1 to database 数据
#   TOLVEX_TDS_LOGIN_TLS_PORT       as ACCEPT, the login encrypted when the client asks for nothing more
#   TOLVEX_TDS_SESSION_TLS_PORT     as ACCEPT, the whole session encrypted
#   TOLVEX_TDS_NO_ENCRYPTION_PORT   as ACCEPT, but it cannot encrypt
#   TOLVEX_TDS_TLS13_PORT           as ACCEPT, but it accepts only TLS 1.3
#   TOLVEX_TDS_WRONG_PASSWORD_PORT  refuses every login (error 18456)
#   TOLVEX_TDS_SILENT_PORT          accepts the connection, never answers
#   TOLVEX_TDS_CLOSED_PORT          nothing listens
#   TOLVEX_TDS_CATALOG_PORT         as ACCEPT, its catalog erp, 财务 and sales한 (which GBK lacks), and
#                                   a database only another login may open
#   TOLVEX_TDS_CATALOG_RECORD       where that server records each login
# Usage: with-tds-servers.sh TDS_SERVER COMMAND [ARGS...]
set -euo pipefail
server=$1
shift

work=$(mktemp -d)
declare -A input pid
cleanup() {
  local name
  for name in "${!input[@]}"; do eval "exec ${input[$name]}>&-"; done # a server ends with its input
  for name in "${!pid[@]}"; do wait "${pid[$name]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_server NAME ARGS...: the port ends up in port_NAME.
start_server() {
  local name=$1 fd port=
  shift
  mkfifo "$work/$name.in"
  "$server" --lifetime 600 "$@" <"$work/$name.in" >"$work/$name.out" &
  pid[$name]=$!
  exec {fd}>"$work/$name.in"
  input[$name]=$fd
  for _ in $(seq 200); do
    port=$(sed -n 's/^PORT \([0-9]*\) .*/\1/p' "$work/$name.out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "with-tds-servers.sh: the $name server did not start" >&2; return 1; }
  printf -v "port_$name" '%s' "$port"
}

stop_server() {
  eval "exec ${input[$1]}>&-"
  unset "input[$1]"
  wait "${pid[$1]}" 2>/dev/null || true
  unset "pid[$1]"
}

start_server accept --mode accept --user sa --password secret --database erp --record "$work/accept.logins"
start_server no_encryption --mode accept --user sa --password secret --database erp --encryption none
start_server login_tls --mode accept --user sa --password secret --database erp --encryption login
start_server session_tls --mode accept --user sa --password secret --database erp --encryption required
start_server tls13 --mode accept --user sa --password secret --database erp --tls-versions 1.3
start_server gbk --mode accept --user '用户' --password '密码1' --database '数据'
start_server wrong --mode wrong-password
start_server catalog --mode accept --user sa --password secret --database erp --database '财务' \
  --catalog erp --catalog '财务' --catalog 'sales한' --catalog-for other Secret --record "$work/catalog.logins"
start_server silent --mode silent
# A port that was listening a moment ago and is closed now.
start_server closed --mode accept
stop_server closed

export TOLVEX_TDS_ACCEPT_PORT=$port_accept TOLVEX_TDS_ACCEPT_GBK_PORT=$port_gbk
export TOLVEX_TDS_ACCEPT_RECORD=$work/accept.logins TOLVEX_TDS_NO_ENCRYPTION_PORT=$port_no_encryption
export TOLVEX_TDS_LOGIN_TLS_PORT=$port_login_tls TOLVEX_TDS_SESSION_TLS_PORT=$port_session_tls
export TOLVEX_TDS_WRONG_PASSWORD_PORT=$port_wrong TOLVEX_TDS_SILENT_PORT=$port_silent
export TOLVEX_TDS_CLOSED_PORT=$port_closed TOLVEX_TDS_TLS13_PORT=$port_tls13
export TOLVEX_TDS_CATALOG_PORT=$port_catalog TOLVEX_TDS_CATALOG_RECORD=$work/catalog.logins
"$@"
