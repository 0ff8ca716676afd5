#!/usr/bin/env bash
# Lets a kernel built without i386 support run the 32-bit build through qemu's user-mode
# emulation: the kernel hands every i386 program to qemu-i386 (binfmt_misc), so the build's
# own tools, the tests and the programs the tests start all run unchanged, only slower.
# Needs root; does nothing when i386 programs already run.
set -euo pipefail

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' | ${CXX:-c++} -m32 -x c++ - -o "$probe/p" 2>/dev/null ||
  { echo "i386.sh: cannot build an i386 program" >&2; exit 1; }
"$probe/p" 2>/dev/null && exit 0

[ "$(id -u)" -eq 0 ] || { echo "i386.sh: i386 emulation needs root" >&2; exit 1; }
if ! command -v qemu-i386 >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  # The package lists may never have been read on a machine that needed nothing else.
  apt-get install -y -q --no-install-recommends qemu-user >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends qemu-user >/dev/null; }
fi
misc=/proc/sys/fs/binfmt_misc
[ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
if [ ! -e "$misc/qemu-i386" ]; then
  # ELF, 32-bit, little-endian, executable or shared object, machine 3 (i386). F opens
  # the interpreter now, so it also serves programs started from other mount namespaces.
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$(command -v qemu-i386)"':F' \
    > "$misc/register"
fi
"$probe/p" || { echo "i386.sh: i386 programs still do not run" >&2; exit 1; }
echo "i386 programs run through qemu-i386 user-mode emulation"
