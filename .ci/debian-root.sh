# Sourced by the CI scripts: a fresh minimal Debian root made with debootstrap, from the mirror this
# machine's own apt configuration names, with the kernel's file systems mounted for as long as the
# caller runs and unmounted on every way out.

# The first Debian mirror in this machine's apt sources (deb822 or one-line form, with or
# without options in brackets).
debian_mirror() {
    local mirror
    mirror=$(grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v -- '-security' | head -1 | awk '{print $2}')
    if [ -z "$mirror" ]; then
        mirror=$(grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            grep -v -- '-security' | head -1 | sed 's/\[[^]]*\] *//' | awk '{print $2}')
    fi
    [ -n "$mirror" ] || { echo "no Debian mirror in this machine's apt configuration" >&2; return 1; }
    echo "$mirror"
}

debian_root_mounts=()

# Unmounts what make_debian_root mounted; fails, naming it, where something stays mounted.
unmount_debian_roots() {
    local at mounted=()
    for ((at = ${#debian_root_mounts[@]} - 1; at >= 0; at--)); do
        umount "${debian_root_mounts[$at]}" 2>/dev/null || umount -l "${debian_root_mounts[$at]}" 2>/dev/null || true
        if mountpoint -q "${debian_root_mounts[$at]}"; then
            mounted+=("${debian_root_mounts[$at]}")
        fi
    done
    debian_root_mounts=()
    if [ ${#mounted[@]} -gt 0 ]; then
        echo "still mounted: ${mounted[*]}" >&2
        return 1
    fi
}

# remove_debian_work FOLDER: the work folder of a root, once nothing is mounted in it, never
# crossing into another file system (the host's /dev, had an unmount failed).
remove_debian_work() {
    unmount_debian_roots && rm -rf --one-file-system "$1"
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
