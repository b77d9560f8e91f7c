#!/usr/bin/env bash
# The whole road: sandbox MariaDB, RavokSrv with its library, simulated trackers over TCP and
# the manager's console client ravokctl --server. Every relayed operation is checked on the
# simulated tracker's state afterwards, and locations, files and outbox commands in the
# database.
#   comm_fleet_test.sh RAVOKSRV RAVOKCTL TRACKERSIM SANDBOX_DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/comm_e2e_lib.sh
source "$here/comm_e2e_lib.sh"
e2e_setup "$@"

start_server
state=$work/state
mkdir -p "$state"
start_fleet --count 3 --imei-base 359970000000001 --interval 1 --upload-every 5 --state-dir "$state"
imei=359970000000001
wait_logged_in 3

# list: the live fields of the connected trackers.
list=$(ctl list)
echo "$list" | grep -q "^$imei,Sim 1,[0-9]*,8948000000000000000,4001000,[0-9]*,[0-9]*,127.0.0.1,[0-9]*,[0-9-]* [0-9:]*,[0-9]*$" ||
  fail "list: $list"

# read, write (Insert, then Replace), status, live, info.
ctl read "$imei" > "$work/read.txt" || fail "read"
[ "$(wc -l < "$work/read.txt")" -gt 100 ] || fail "read: $(head -3 "$work/read.txt")"
sed 's/^APN=.*/APN=fleet.test/' "$work/read.txt" > "$work/insert.txt"
ctl write "$imei" "$work/insert.txt" --yes >/dev/null || fail "write"
grep -qx "APN=fleet.test" "$state/$imei.cfg" || fail "write did not reach the tracker"
[ "$(wc -l < "$state/$imei.cfg")" -eq "$(wc -l < "$work/read.txt")" ] || fail "write changed the count"
printf 'APN=only.this\n' > "$work/replace.txt"
ctl write "$imei" "$work/replace.txt" --replace --yes >/dev/null || fail "write --replace"
grep -qx "APN=only.this" "$state/$imei.cfg" || fail "replace"
[ "$(wc -l < "$state/$imei.cfg")" -le 3 ] || fail "replace kept $(wc -l < "$state/$imei.cfg") lines"
ctl status "$imei" | grep -q "^Imei=$imei" || fail "status"
ctl live "$imei" | grep -q "^Latitude=" || fail "live"
[ "$(ctl info "$imei")" = "Firmware: Status=0000 Counter=0 Crcc=00000000" ] || fail "info"

# upgrade: the image arrives whole and checks out.
make_hex "$work/fw.hex" "$work/fw.bin" 11192
ctl upgrade "$imei" "$work/fw.hex" --yes >/dev/null || fail "upgrade"
same_image "$state/$imei.image" "$work/fw.bin" 8192 || fail "upgrade image differs"
ctl info "$imei" | grep -q "^Firmware: Status=0002 Counter=1 Crcc=" || fail "info after upgrade"

# dallas: the key list goes out with its list value.
cat > "$work/keys.xml" <<'XML'
<?xml version="1.0"?><ravok><data type="2" crcc="7"><text>0123456789ABCDEF</text><text>FEDCBA9876543210</text></data></ravok>
XML
ctl dallas "$imei" "$work/keys.xml" >/dev/null || fail "dallas"
head -c 32 "$state/$imei.image" | grep -q "0123456789ABCDEFFEDCBA9876543210" || fail "dallas image"

# setmode, getparam/setparam, accessory upload.
ctl setmode "$imei" 2 >/dev/null || fail "setmode"
[ "$(db "select udpmode from devices where imei='$imei'")" = 2 ] || fail "mode not stored"
ctl setparam "$imei" 4 "1,500" >/dev/null || fail "setparam"
grep -qx "5=1,500,0,0" "$state/$imei.params" || fail "setparam on the tracker: $(cat "$state/$imei.params")"
ctl getparam "$imei" 4 | grep -q "Get DOUT0: 1,500$" || fail "getparam"
ctl accessory "$imei" 2 "$work/fw.hex" --yes >/dev/null || fail "accessory"
same_image "$state/$imei.accessory3" "$work/fw.bin" 8192 || fail "accessory image differs"

# An outbox row reaches its tracker; its result and reply are stored. Another one tells the
# second tracker to fetch firmware 4098022 (type 13) from FIRMWARE_DIR chunk by chunk.
id=$(db "select id from devices where imei='$imei'")
db "insert into outbox(device_id,app_id,data0,data1,data2,status) values($id,2,'5','','',1)"
outbox=$(db "select max(id) from outbox")
second=359970000000002
head -c 1000 /dev/urandom > "$work/firmware/RavokFrm_4098_013_USB.bin"
db "insert into outbox(device_id,app_id,data0,data1,data2,status)
    select id,18,'230,135,62,0','','',1 from devices where imei='$second'"
fetch=$(db "select max(id) from outbox")
wait_until 45 "[ \"\$(db 'select status from outbox where id=$outbox')\" = 2 ]" || fail "outbox status"
[ "$(db "select count(*) from inbox where outbox_id=$outbox and device_id=$id")" = 1 ] || fail "reply"
grep -q "^$outbox 3$" "$state/$imei.commands" || fail "command on the tracker"
wait_until 10 "[ \"\$(db 'select status from outbox where id=$fetch')\" = 2 ]" || fail "firmware fetch result"
cmp -s "$state/$second.firmware" "$work/firmware/RavokFrm_4098_013_USB.bin" || fail "fetched firmware differs"

# Uploaded files land in SCANNER_DIR with their row; locations in locdata and recentdata.
wait_until 20 "[ -f '$work/scan/'*_scan0001.txt ] 2>/dev/null || ls '$work/scan/' | grep -q _scan0001.txt" || fail "no uploaded file"
[ "$(db "select completed from files where device_id=$id and name='scan0001.txt'")" = 100 ] || fail "files row"
[ "$(db "select count(*) from locdata where device_id=$id")" -gt 5 ] || fail "locdata"
# The trackers keep reporting: compare in one statement, so both sides are read at one moment.
recent_is_last="select (select seqno from recentdata where device_id=$id) = (select max(seqno) from locdata where device_id=$id)"
wait_until 5 "[ \"\$(db '$recent_is_last')\" = 1 ]" || fail "recentdata"

echo "comm fleet: list, read, write, status, live, info, upgrade, dallas, setmode, params, accessory, outbox, firmware chunks, files and locations as expected"
