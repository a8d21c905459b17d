#!/usr/bin/env bash
# Makes the Debian package from the build folder and checks it as a clinic machine would meet it:
# lintian finds no error or warning; installed by dpkg into a root of its own (never into this
# system), all three programs run through their /usr/bin links, with manual pages, copyright and
# changelog; a sample archive is anonymised; purging leaves nothing of the package and takes
# nothing else away. Usage: package-test.sh BUILD_FOLDER CPACK
set -euo pipefail
build=$1
cpack=$2
programs=(kestrin-anonymise kestrin-anonymise-cli kestrin-sample-archive)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/kestrin-anonymise_1.0.0_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single kestrin-anonymise_1.0.0_<arch>.deb in: $(ls "$work/out")"
deb=${debs[0]}
echo "Package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ ", $depends," =~ ,\ firebird3\.0-server-core[\ ,] ]] || fail "the database engine is not among the Depends"
[[ ", $depends," =~ ,\ libfbclient2[\ ,] ]] || fail "the client library is not among the Depends"
[[ ! "$depends" =~ -dev[\ ,]|-dev$ ]] || fail "a build-only package among the Depends"
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "the Maintainer has no e-mail address"

# --fail-on: any error or warning fails; lintian warns on stderr when run as root.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>/dev/null ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
echo "lintian: no error or warning"

# A root of our own with a package database, things that are not ours, and /opt without an owner.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/opt" "$root/usr/share/doc/other" \
    "$root/usr/lib/other"
touch "$root/var/lib/dpkg/status" "$root/usr/share/doc/other/copyright" "$root/usr/lib/other/keep"
foreign_before=$(cd "$root" && find . -not -path './var/*' | sort)
dpkg=(dpkg --root="$root" --force-not-root --force-depends --log=/dev/null)
"${dpkg[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }

# The client library and the engine's character sets come from packages this
# root does not hold: link the system's in their place.
engine_folder=$root/usr/lib/kestrin-anonymise/bin
[ -f "$engine_folder/firebird.conf" ] || fail "bin/firebird.conf, the engine's settings, is missing"
grep -qE '^[[:space:]]*Module = /[^ ]+/libEngine12\.so$' "$engine_folder/plugins.conf" ||
    fail "bin/plugins.conf does not name Firebird 3's engine by its path"
system_links=()
made_folders=()
for name in libfbembed.so intl; do
    link=$(readlink "$engine_folder/$name") || fail "bin/$name is not a link"
    [[ $link != /* ]] || fail "bin/$name is an absolute link: $link"
    target=$(realpath -m "$engine_folder/$link")
    [ -e "${target#"$root"}" ] || fail "bin/$name points to ${target#"$root"}, which the system does not have"
    # The folders made for it, deepest first, go again before those made for the one before.
    missing=()
    folder=$(dirname "$target")
    while [ ! -d "$folder" ]; do
        missing+=("$folder")
        folder=$(dirname "$folder")
    done
    mkdir -p "$(dirname "$target")"
    made_folders=("${missing[@]}" "${made_folders[@]}")
    ln -s "${target#"$root"}" "$target"
    system_links+=("$target")
done
[ -f "$engine_folder/intl/libfbintl.so" ] || fail "bin/intl does not lead to the engine's character sets"

doc=$root/usr/share/doc/kestrin-anonymise
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
zcat "$doc/changelog.gz" | head -1 | grep -q '^kestrin-anonymise (1\.0\.0) ' ||
    fail "the changelog's latest entry is not this version: $(zcat "$doc/changelog.gz" | head -1)"

for program in "${programs[@]}"; do
    bin=$root/usr/bin/$program
    [ -L "$bin" ] && [[ $(readlink "$bin") != /* ]] || fail "/usr/bin/$program is not a relative link"
    "$bin" --version >"$work/version" || { cat "$work/version" >&2; fail "$program --version: the engine does not load"; }
    [ "$(head -1 "$work/version")" = 1.0.0.0 ] || fail "$program --version: $(head -1 "$work/version")"
    grep -qE '^Database engine: Firebird 3\.0\.[0-9]+ \(loads\), for archives of on-disk structure 12$' "$work/version" ||
        fail "$program --version does not say that Firebird 3's engine loads: $(cat "$work/version")"
    "$bin" --help >"$work/help" || fail "$program --help"
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "no manual page for $program"
    MANWIDTH=200 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err" | col -b >"$work/man" ||
        fail "man $program"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "the manual page of $program has faults"; }
    grep -q "^ *$program - " "$work/man" || fail "the manual page of $program has no NAME line"
    # Every option --help names is in the manual page too.
    while read -r option; do
        grep -qF -- "$option" "$work/man" || fail "$program: $option is in --help but not in its manual page"
    done < <(grep -oE '^  --[a-z-]+' "$work/help" | sed 's/^ *//')
done

mkdir "$work/archives"
"$root/usr/bin/kestrin-sample-archive" --patients 3 --charset WIN1252 "$work/archives/Clinic" >/dev/null
status=0
"$root/usr/bin/kestrin-anonymise-cli" "$work/archives/Clinic" >/dev/null 2>"$work/run.err" || status=$?
[ $status -eq 0 ] || { cat "$work/run.err" >&2; fail "kestrin-anonymise-cli ended with exit status $status"; }
copies=$(ls "$work/archives" | grep -E '^Clinic_Anonymous_[0-9]{8}_[0-9]{6}$' || true)
[ -n "$copies" ] && [ "$(echo "$copies" | wc -l)" -eq 1 ] ||
    fail "no single copy folder Clinic_Anonymous_YYYYMMDD_HHNNSS beside the archive: $(ls "$work/archives")"
[ -f "$work/archives/$copies/LogData.FB" ] || fail "the copy $copies holds no database"
echo "Made $copies with the installed package"
# Where the package holds Firebird 2.5's engine, an archive of the clinic software's own structure.
if [ -d "$engine_folder/fb25" ]; then
    "$root/usr/bin/kestrin-sample-archive" --patients 3 --structure 11 "$work/archives/Old" >/dev/null
    status=0
    "$root/usr/bin/kestrin-anonymise-cli" "$work/archives/Old" >/dev/null 2>"$work/run.err" || status=$?
    [ $status -eq 0 ] || { cat "$work/run.err" >&2; fail "an archive of structure 11 ended with exit status $status"; }
    echo "Anonymised an archive of structure 11 with the installed package's Firebird 2.5"
fi

rm "${system_links[@]}"
[ ${#made_folders[@]} -eq 0 ] || rmdir "${made_folders[@]}"
"${dpkg[@]}" --purge kestrin-anonymise >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
foreign_after=$(cd "$root" && find . -not -path './var/*' | sort)
[ "$foreign_after" = "$foreign_before" ] ||
    fail "purging changed what is not the package's: $(diff <(echo "$foreign_before") <(echo "$foreign_after"))"
echo "Purged: nothing of the package left, /opt and the rest in place"
