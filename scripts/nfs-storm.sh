#!/usr/bin/env bash
# The shared-table storm over NFS: a user-mode Linux guest (Debian's user-mode-linux, whose
# kernel has nfsd, nfs and lockd) boots on this machine's own root, serves a tmpfs to 127.0.0.1
# and mounts it twice as two clients, then runs build/zmbstorm (64 doors a round, half through
# each mount, a quarter of them killed or signalled) over NFSv4.2 beside NFSv4.1, and over NFSv3
# with its lock manager. It ends with 1 when any round lost an entry, left the table malformed
# or missing, or saw an unsignalled door fail, and with 3 when the guest could not run the storm
# (a machine that cannot run user-mode Linux, or a guest that cannot mount its own export).
# Then, on each version, a winner whose lock wait meets a server that stopped must end at its
# 20-second bound with error 70.
#   bash scripts/nfs-storm.sh [ROUNDS] [SEED]      (as root; about seven minutes for 20 rounds)
# ZMB_NFS_PASSES="v4" (or "v3") runs one version's pass alone.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-20}"
seed="${2:-1}"
[ "$(id -u)" -eq 0 ] || { echo "nfs-storm: run it as root (the guest serves and mounts NFS)"; exit 2; }
missing=()
for p in user-mode-linux nfs-kernel-server nfs-common rpcbind kmod iproute2; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
bash scripts/build.sh >/dev/null
root="$(pwd)"
kernel="$(ls -d /usr/lib/uml/modules/* | head -n 1)/kernel"
# Beside the host's files: the guest sees the host's own root, this folder and the built programs.
work="$(mktemp -d /var/tmp/zmbnfs.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/export" "$work/m1" "$work/m2"

cat >"$work/guest.sh" <<EOF
#!/bin/sh
# The guest's init: everything it mounts is its own; only \$work is shared with the host.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
for d in /run /var/lib/nfs /dev/shm "$work/export"; do mount -t tmpfs tmpfs "\$d"; done
mkdir -p /run/rpcbind /var/lib/nfs/sm /var/lib/nfs/sm.bak /var/lib/nfs/v4recovery /var/lib/nfs/rpc_pipefs
touch /var/lib/nfs/etab /var/lib/nfs/rmtab /var/lib/nfs/state
for m in net/sunrpc/sunrpc fs/nfs_common/grace fs/lockd/lockd fs/nfs_common/nfs_acl lib/oid_registry \\
         net/sunrpc/auth_gss/auth_rpcgss fs/nfsd/nfsd fs/netfs/netfs fs/fscache/fscache fs/nfs/nfs \\
         fs/nfs/nfsv3 net/dns_resolver/dns_resolver fs/nfs/nfsv4; do
  insmod "$kernel/\$m.ko" 2>/dev/null || true
done
ip link set lo up
mount -t nfsd nfsd /proc/fs/nfsd
mount -t rpc_pipefs rpc_pipefs /var/lib/nfs/rpc_pipefs
# Short lease and grace times, so that locks are given soon after the server starts.
echo 10 >/proc/fs/nfsd/nfsv4leasetime
echo 10 >/proc/fs/nfsd/nfsv4gracetime
echo 10 >/proc/sys/fs/nfs/nlm_grace_period 2>/dev/null || true
cp "$root/dist/zmbopen.txt" "$work/export/"
rpcbind -w
rpc.statd --no-notify
# The export is NFSv4's root too (fsid=0): the guest's own root is no file system nfsd can serve.
exportfs -o rw,sync,no_root_squash,insecure,no_subtree_check,fsid=0 "127.0.0.1:$work/export"
rpc.mountd
rpc.nfsd 8
sleep 12
status=0
unmounted=0
for pass in "v4 vers=4.2,nosharecache vers=4.1,nosharecache /" "v3 vers=3,nosharecache vers=3,nosharecache $work/export"; do
  set -- \$pass
  case " ${ZMB_NFS_PASSES:-v4 v3} " in *" \$1 "*) ;; *) continue ;; esac
  # A mount that fails is the guest's trouble, not the door's (status 3, unless a storm failed).
  mount -t nfs -o "\$2" "127.0.0.1:\$4" "$work/m1" 2>>"$work/storm.txt" || { echo "\$1: mount failed" >>"$work/storm.txt"; unmounted=1; continue; }
  mount -t nfs -o "\$3" "127.0.0.1:\$4" "$work/m2" 2>>"$work/storm.txt" || { echo "\$1: mount failed" >>"$work/storm.txt"; unmounted=1; umount "$work/m1"; continue; }
  echo "NFS\$1 (\$2 beside \$3):" >>"$work/storm.txt"
  "$root/build/zmbstorm" "$rounds" 64 "$seed" "$work/m1" "$work/m2" >>"$work/storm.txt" 2>&1 || status=1
  [ -f "$work/m1/door.err" ] && { echo "door.err:"; cat "$work/m1/door.err"; } >>"$work/storm.txt"
  rm -f "$work/m1/door.err"
  # A lock wait that meets a stopped server: the door's folder is local, its HISCORE a link to
  # the shared table; another process holds the table's lock, and the server stops meanwhile.
  rm -rf "$work/local" && mkdir -p "$work/local"
  cp "$root/dist/zmbopen.txt" "$work/local/"
  ln -s "$work/m1/HISCORE" "$work/local/HISCORE"
  touch "$work/m1/HISCORE.zmblock"
  flock -o "$work/m1/HISCORE.zmblock" sleep 600 &  # -o: the lock is flock's alone, gone when it is killed
  holder=\$!
  sleep 1
  "$root/build/zmbstorm" stuck "$work/local" >>"$work/storm.txt" 2>&1 &
  door=\$!
  sleep 3
  rpc.nfsd 0
  wait "\$door" || status=1
  rpc.nfsd 8
  kill "\$holder" 2>/dev/null || true
  wait "\$holder" 2>/dev/null || true
  sleep 12  # the restarted server's grace time, before the next pass takes locks
  umount "$work/m1" "$work/m2"
done
[ "\$status" = 0 ] && [ "\$unmounted" = 1 ] && status=3
echo "\$status" >"$work/status"
poweroff -f
EOF
chmod +x "$work/guest.sh"
start=$(date +%s)
linux.uml mem=1G rootfstype=hostfs rootflags=/ rw init="$work/guest.sh" con=null con0=fd:0,fd:1 \
  </dev/null >"$work/console.log" 2>&1 || true
cat "$work/storm.txt" 2>/dev/null || { echo "nfs-storm: the guest ran no storm"; tail -n 30 "$work/console.log"; exit 3; }
echo "nfs-storm: $(( $(date +%s) - start )) s"
guest="$(cat "$work/status" 2>/dev/null || echo 3)"
exit "$guest"
