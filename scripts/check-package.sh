#!/bin/bash
# Makes the Debian package from a build configured as the package installs it
# (prefix /usr, system configuration in /etc), checks it with lintian,
# desktop-file-validate and appstreamcli, extracts it into a scratch root and
# checks the installed programs there: bvprice prices the installed samples
# exactly as the build given (default build) does, the download reads
# /etc/bv_price_calculator.deploy.ini, and a program that is not its user's
# keeps its settings under $XDG_CONFIG_HOME, root included.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
package_build=${PACKAGE_BUILD:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

fail() {
    echo "check-package: $*" >&2
    exit 1
}

echo "== package build (prefix /usr, configuration in /etc)"
cmake -S . -B "$package_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_SYSCONFDIR=/etc \
    -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=OFF >/dev/null
cmake --build "$package_build" -j "$jobs" >/dev/null

rm -f "$package_build"/bv-price-calculator_*.deb
(cd "$package_build" && cpack -G DEB >/dev/null)
deb=$(ls "$package_build"/bv-price-calculator_*.deb)
echo "== package: $deb"
dpkg-deb --info "$deb" | grep -E "Package|Version|Depends|Recommends|Installed-Size"
# Without a platform plugin, which the Qt libraries only recommend, the window
# cannot start.
dpkg-deb --field "$deb" Depends | tr ',' '\n' | grep -qE '^ *qt6-qpa-plugins( |$)' ||
    fail "the package does not depend on qt6-qpa-plugins"

echo "== lintian"
lintian --fail-on error,warning --tag-display-limit 0 --allow-root "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
doc=$root/usr/share/doc/bv-price-calculator/samples
for f in prices.xml house.txt house.uoa art/artidx.mul art/art.mul art/bvartidx.mul art/bvart.mul; do
    test -f "$doc/$f" || fail "missing from the package: $f"
done
desktop=$root/usr/share/applications/bv_price_calculator.desktop
metainfo=$root/usr/share/metainfo/invalid.brisvale.bv_price_calculator.metainfo.xml
for f in usr/bin/bvprice usr/bin/bv_price_calculator "${desktop#"$root"/}" "${metainfo#"$root"/}" \
    usr/share/icons/hicolor/scalable/apps/bv_price_calculator.svg \
    usr/share/mime/packages/bv_price_calculator.xml \
    usr/share/man/man1/bvprice.1.gz usr/share/man/man1/bv_price_calculator.1.gz \
    usr/share/man/cs/man1/bvprice.1.gz usr/share/man/cs/man1/bv_price_calculator.1.gz \
    usr/share/icons/hicolor/scalable/mimetypes/application-x-uo-architect-uoa.svg \
    usr/share/bash-completion/completions/bvprice \
    usr/share/doc/bv-price-calculator/examples/bv_price_calculator.deploy.ini \
    usr/share/doc/bv-price-calculator/examples/bvprice-serve.nginx.conf; do
    test -e "$root/$f" || fail "missing from the package: $f"
done

echo "== the web service"
unit=$root/usr/lib/systemd/system/bvprice-serve.service
test -f "$unit" || fail "missing from the package: usr/lib/systemd/system/bvprice-serve.service"
test -f "$root/etc/default/bvprice-serve" || fail "missing from the package: etc/default/bvprice-serve"
dpkg-deb --info "$deb" conffiles | grep -qx /etc/default/bvprice-serve ||
    fail "/etc/default/bvprice-serve is not a conffile"
# Checked with the unpacked program in the place of the installed one.
sed "s|/usr/bin/bvprice|$root/usr/bin/bvprice|" "$unit" >"$scratch/bvprice-serve.service"
systemd-analyze verify --man=no "$scratch/bvprice-serve.service"
# The download's password reaches the service as a credential, so that the
# deployment file need not be readable by the service's dynamic user.
grep -qx 'LoadCredential=bv_price_calculator.deploy.ini:/etc/bv_price_calculator.deploy.ini' "$unit" ||
    fail "bvprice-serve.service does not hand the deployment file over as a credential"
exposure=$(systemd-analyze security --offline=yes "$scratch/bvprice-serve.service" |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e < 5.0) }' ||
    fail "bvprice-serve.service is exposed too much: ${exposure:-no score}"
echo "bvprice-serve.service: exposure $exposure"
# The installed server answers as the installed command line does, and ends
# with 0 on SIGTERM.
"$root/usr/bin/bvprice" serve --listen 127.0.0.1:0 --prices "$doc/prices.xml" \
    --art "$doc/art" 2>"$scratch/serve.log" &
serve=$!
for _ in $(seq 100); do
    grep -q "naslouchá na" "$scratch/serve.log" && break
    sleep 0.05
done
url=$(sed -n 's/.*naslouchá na \(http:[^ ]*\)$/\1/p' "$scratch/serve.log")
[ -n "$url" ] || fail "bvprice serve did not start: $(cat "$scratch/serve.log")"
served=$(curl -sf -H 'Content-Type: application/octet-stream' --data-binary "@$doc/house.uoa" \
    "${url}api/report?format=csv&name=house.uoa")
reported=$("$root/usr/bin/bvprice" report --format csv "$doc/prices.xml" "$doc/house.uoa")
[ "$served" = "$reported" ] || fail "bvprice serve reports otherwise than bvprice report"
curl -sf "$url" | grep -q "<html" || fail "bvprice serve has no page"
kill -TERM "$serve"
status=0
wait "$serve" || status=$?
[ "$status" -eq 0 ] || fail "bvprice serve ended with $status on SIGTERM"
echo "the installed bvprice serve answers as bvprice report"

echo "== icons, manual pages, example deployment"
# The PNG icons, rendered from the SVG at their own sizes, for the program
# and for its UOA files.
for size in 16 22 24 32 48 64 128 256; do
    for icon in apps/bv_price_calculator.png mimetypes/application-x-uo-architect-uoa.png; do
        f=$root/usr/share/icons/hicolor/${size}x$size/$icon
        file -b "$f" | grep -qF "PNG image data, $size x $size," ||
            fail "not a $size x $size PNG: ${f#"$root"}"
    done
done
grep -qF '<icon name="application-x-uo-architect-uoa"/>' \
    "$root/usr/share/mime/packages/bv_price_calculator.xml" || fail "the MIME type has no icon"
# The class Qt gives the window is the application's name.
grep -qx 'StartupWMClass=Brisvale Price Calculator' "$desktop" ||
    fail "StartupWMClass is not the window's class"
# English pages in man1, Czech ones in cs/man1, each with its keyboard section.
zcat "$root/usr/share/man/man1/bv_price_calculator.1.gz" | grep -qx '.SH KEYBOARD' ||
    fail "the English page has no keyboard section"
zcat "$root/usr/share/man/cs/man1/bv_price_calculator.1.gz" | grep -qx '.SH KLÁVESNICE' ||
    fail "the Czech page has no keyboard section"
for page in bvprice bv_price_calculator; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH DESCRIPTION' ||
        fail "man1/$page.1 is not the English page"
    zcat "$root/usr/share/man/cs/man1/$page.1.gz" | grep -q '^\.SH POPIS' ||
        fail "cs/man1/$page.1 is not the Czech page"
done
example=$root/usr/share/doc/bv-price-calculator/examples/bv_price_calculator.deploy.ini
grep -qx 'password=ZMENTE-HESLO' "$example" || fail "the example's password is not the placeholder"

echo "== bash completion"
completion=$root/usr/share/bash-completion/completions/bvprice
bash -n "$completion"
mkdir -p "$scratch/words/folder"
touch "$scratch/words/"{list.xml,LIST.XML,house.txt,house.uoa,house.png,note.pdf}
# The words offered for a command line whose last word is being completed.
offered() {
    (cd "$scratch/words" && bash -c 'source "$1"; shift; COMP_WORDS=("$@")
        [ -z "${BREAKS-}" ] || COMP_WORDBREAKS=$BREAKS
        COMP_CWORD=$(($# - 1)); _bvprice; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' \
        sh "$completion" "$@")
}
expect_offered() {
    local want=$1
    shift
    local got
    got=$(offered "$@")
    [ "$got" = "$want" ] || fail "completing \"$*\": \"$got\", not \"$want\""
}
expect_offered "art check diff download import preview prices render report serve" bvprice ""
expect_offered "render report" bvprice --decimal-separator , re
expect_offered "--decimal-separator --help --version" bvprice --
expect_offered "LIST.XML folder list.xml" bvprice report ""
expect_offered "folder house.txt house.uoa" bvprice report list.xml ""
expect_offered "csv json text" bvprice report --format ""
expect_offered "txt uoa" bvprice import house.txt --as ""
expect_offered "folder" bvprice render --art ""
expect_offered "folder house.png" bvprice render --art folder house.txt ""
expect_offered "folder house.png" bvprice preview --art folder 0x4000 ""
expect_offered "LIST.XML folder list.xml" bvprice diff list.xml ""
expect_offered "--art --as --floor --missing" bvprice render --
expect_offered "LIST.XML folder list.xml" bvprice render --missing ""
expect_offered "--art --connection-timeout --download --listen --max-design --per-ip-limit --prices \
--refresh" bvprice serve --
expect_offered "LIST.XML folder list.xml" bvprice serve --prices ""
expect_offered "" bvprice serve --listen ""
# --opt=value: "=" a word of its own, as bash breaks words by default, or
# not, where the value offered keeps its "--opt=".
expect_offered "csv json text" bvprice report --format = ""
expect_offered "json" bvprice report --format = j
expect_offered "txt uoa" bvprice import --as=
expect_offered "folder house.txt house.uoa" bvprice report --format = json list.xml ""
expect_offered "folder house.txt house.uoa" bvprice report --format=json list.xml ""
expect_offered "folder house.png" bvprice render --art = folder house.txt ""
expect_offered "LIST.XML folder list.xml" bvprice serve --prices = ""
expect_offered "render report" bvprice --decimal-separator = , re
BREAKS=$' \t\n' expect_offered "--format=csv --format=json --format=text" bvprice report --format=
BREAKS=$' \t\n' expect_offered "--as=uoa" bvprice import --as=u
echo "completes commands, options and file kinds"

echo "== desktop entry and AppStream metadata"
desktop-file-validate "$desktop"
appstreamcli validate --no-net --pedantic "$metainfo"

echo "== the installed programs"
# Without an ordinary build to compare with, the package's own build serves.
[ -x "$build/src/cli/bvprice" ] || build=$package_build
installed=$("$root/usr/bin/bvprice" --decimal-separator , report "$doc/prices.xml" "$doc/house.txt")
built=$("$build/src/cli/bvprice" --decimal-separator , report samples/prices.xml samples/house.txt)
if [ "$installed" != "$built" ]; then
    echo "the installed bvprice reports otherwise than the build"
    diff <(echo "$built") <(echo "$installed") || true
    exit 1
fi
"$root/usr/bin/bvprice" --version
QT_QPA_PLATFORM=offscreen "$root/usr/bin/bv_price_calculator" --version

# The installed programs run with a home, a configuration folder and a
# temporary folder of the scratch root only.
mkdir -p "$scratch/home" "$scratch/config" "$scratch/temp"
run_installed() {
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
        TEMP="$scratch/temp" LC_ALL=C.UTF-8 "$@"
}

# Without a display the window says so in one line and ends with status 1.
status=0
err=$(run_installed "$root/usr/bin/bv_price_calculator" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <<<"$err")" -eq 1 ] ||
    fail "bv_price_calculator without a display ended with $status: $err"
echo "$err"

echo "== deployment file: /etc/bv_price_calculator.deploy.ini"
# Without a deployment file the download names every place it looked.
status=0
out=$(run_installed "$root/usr/bin/bvprice" download) || status=$?
[ "$status" -eq 1 ] || fail "bvprice download without a server ended with $status"
grep -qF "$root/usr/bin/bv_price_calculator.deploy.ini, /etc/bv_price_calculator.deploy.ini" \
    <<<"$out" || fail "the download does not name /etc/bv_price_calculator.deploy.ini: $out"
# With one in /etc (a copy of /etc in a mount namespace of its own, so the
# machine's /etc is not touched), the download takes its server from there: a
# port nobody listens on gives the connection failure instead.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    cp -a /etc "$scratch/etc"
    # The shipped example, with a server of the test's own, is a working file.
    sed 's/^server=.*/server=127.0.0.1:9/' "$example" >"$scratch/etc/bv_price_calculator.deploy.ini"
    status=0
    out=$(unshare -m sh -c 'mount --bind "$1" /etc && shift && exec "$@"' sh "$scratch/etc" \
        env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
        TEMP="$scratch/temp" LC_ALL=C.UTF-8 "$root/usr/bin/bvprice" download) || status=$?
    [ "$status" -eq 1 ] || fail "bvprice download with /etc's server ended with $status"
    grep -qF "K serveru se nepodařilo připojit" <<<"$out" ||
        fail "the download did not use /etc/bv_price_calculator.deploy.ini: $out"
    echo "read /etc/bv_price_calculator.deploy.ini"
else
    echo "(not root or no mount namespaces: only the places named by the failure are checked)"
fi

echo "== settings of an installed program"
# A program folder owned by someone else than its user is an installed one,
# for root too: it keeps its settings in the configuration folder and leaves
# a settings file beside it as it was.
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$root/usr/bin"
fi
beside=$root/usr/bin/bv_price_calculator.ini
printf '[settings]\r\nprices_path=%s\r\nrewrite_prices=0\r\n' "$scratch/beside.xml" >"$beside"
before=$(sha256sum "$beside")
own=$scratch/config/bv_price_calculator/bv_price_calculator.ini
mkdir -p "$(dirname "$own")"
# The user's own settings send the download into a folder that does not
# exist, which names it before anything is fetched.
printf '[settings]\r\nprices_path=%s\r\nrewrite_prices=1\r\n' "$scratch/missing/prices.xml" >"$own"
status=0
err=$(run_installed "$root/usr/bin/bvprice" download 2>&1 >/dev/null) || status=$?
if [ "$(id -u)" -eq 0 ] || [ "$(stat -c %u "$root/usr/bin")" != "$(id -u)" ]; then
    [ "$status" -eq 2 ] || fail "bvprice download ended with $status: $err"
    grep -qF "$scratch/missing/prices.xml“ nelze uložit: složka neexistuje" <<<"$err" ||
        fail "the installed program did not read the settings in XDG_CONFIG_HOME: $err"
    echo "read $own"
fi
[ "$(sha256sum "$beside")" = "$before" ] || fail "the settings beside the program were written"
if find "$root/usr/bin" -newer "$own" -type f | grep -v '/bv_price_calculator.ini$' | grep -q .; then
    fail "an installed program wrote into its own folder"
fi
echo "== the package installs and runs as it should"
