#!/usr/bin/env bash
# Checks the README's test command on a machine where nothing was installed by
# hand: a fresh Debian 12 (minbase) chroot made with debootstrap from the Debian
# mirror this machine's apt sources name, a clean clone of the committed
# repository inside it, then `bash scripts/test.sh` run there as root.
#
#   fresh-machine-check.sh [chroot dir] [extra args for scripts/test.sh...]
#
# Needs root (debootstrap, chroot, mounts) and the mirror; nothing else of the
# network. Slow (tens of minutes); not part of CI. The chroot is removed first
# when it exists, and left behind afterwards for inspection.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/orvalet-fresh-machine}
shift || true

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine-check.sh must run as root" >&2
  exit 2
fi

# The first Debian mirror named in the apt sources (deb822 or one-line form).
sources() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -Ev '^[[:space:]]*#' || true
}
mirror=$(sources | grep -Eo '(https?://[^ ]*/debian)/?( |$)' | head -n 1 | tr -d ' ' || true)
mirror=${mirror%/}
security=$(sources | grep -Eo 'https?://[^ ]*/debian-security' | head -n 1 || true)
[ -n "$mirror" ] || { echo "no Debian mirror found in the apt sources" >&2; exit 2; }
echo "== mirror: $mirror${security:+, security: $security}"

if ! command -v debootstrap >/dev/null; then
  apt-get install -y --no-install-recommends debootstrap
fi

mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -e "$root" ]; then
  for m in dev/pts dev proc sys; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
fi

echo "== debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror"

{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys" && mounts+=("$root/sys")
mount --bind /dev "$root/dev" && mounts+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts" && mounts+=("$root/dev/pts")

echo "== clean clone of $(git -C "$repo" rev-parse --short HEAD) ($(git -C "$repo" rev-parse --abbrev-ref HEAD))"
git clone --quiet --no-local --no-hardlinks "$repo" "$root/root/orvalet"
git -C "$root/root/orvalet" checkout --quiet "$(git -C "$repo" rev-parse HEAD)"

echo "== installed in the chroot before the test command:"
chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$root/root/packages-before.txt"
wc -l <"$root/root/packages-before.txt"

echo "== bash scripts/test.sh $*"
start=$(date +%s)
set +e
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 /bin/bash -c 'cd /root/orvalet && bash scripts/test.sh "$@"' test.sh "$@"
rc=$?
set -e
echo "== test.sh exit status $rc after $(($(date +%s) - start)) s"
chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$root/root/packages-after.txt"
echo "== packages the test command installed: $(comm -13 "$root/root/packages-before.txt" "$root/root/packages-after.txt" | wc -l)"
exit $rc
