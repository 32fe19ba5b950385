#!/bin/sh
# Builds the rig's tiny Linux from this machine's own files: an initramfs
# with Debian's static busybox, vaqapp and the shared libraries it links
# (as ldd names them), init and inside.sh; with `bochs`, also the bochs DRM
# driver's modules, in the order they load, from the installed kernel.
#
#   tools/linux_console/build_initramfs.sh VAQAPP KERNEL_VERSION OUT.cpio.gz [bochs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
vaqapp=$(realpath "$1")
kernel_version=$2
out=$(realpath -m "$3")
drivers=${4:-}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/modules"
cp /bin/busybox "$root/bin/busybox"
cp "$vaqapp" "$root/bin/vaqapp"
# Each library at the path the dynamic loader looks for it.
ldd "$vaqapp" | grep -o '/[^ ]*' | while read -r library; do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
done
cp "$here/init" "$root/init"
cp "$here/inside.sh" "$root/inside.sh"
chmod +x "$root/init" "$root/inside.sh"
if [ "$drivers" = bochs ]; then
    modprobe --show-depends -S "$kernel_version" bochs | awk '$1 == "insmod" { print $2 }' |
        while read -r module; do
            cp "$module" "$root/modules/"
            basename "$module" >>"$root/modules/order"
        done
fi
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out"
