# Sourced by the CI scripts: a fresh minimal Debian root made with debootstrap, from the mirror this
# machine's own apt configuration names, with the kernel's file systems mounted for as long as the
# caller runs and unmounted on every way out.

# The first Debian mirror in this machine's apt sources (deb822 or one-line form).
debian_mirror() {
    local mirror
    mirror=$(grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v -- '-security' | head -1 | awk '{print $2}')
    if [ -z "$mirror" ]; then
        mirror=$(grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            grep -v -- '-security' | head -1 | awk '{print $2}')
    fi
    [ -n "$mirror" ] || { echo "no Debian mirror in this machine's apt configuration" >&2; return 1; }
    echo "$mirror"
}

debian_root_mounts=()

unmount_debian_roots() {
    local at
    for ((at = ${#debian_root_mounts[@]} - 1; at >= 0; at--)); do
        umount -l "${debian_root_mounts[$at]}" 2>/dev/null || true
    done
    debian_root_mounts=()
}

# make_debian_root RELEASE FOLDER: a minbase root of RELEASE in FOLDER, mounted and ready for chroot.
make_debian_root() {
    local release=$1 root=$2 mirror
    mirror=$(debian_mirror)
    if ! command -v debootstrap >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    fi
    debootstrap --variant=minbase "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -20 "$root.debootstrap.log" >&2; return 1; }
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    local fs
    for fs in proc sys dev dev/pts; do
        mount --bind "/$fs" "$root/$fs"
        debian_root_mounts+=("$root/$fs")
    done
}

# in_debian_root FOLDER COMMAND...: as root in the root, with a clean environment.
in_debian_root() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        TERM=dumb "$@"
}
