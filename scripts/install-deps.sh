#!/bin/sh
# Installs every Debian package that the build, the tests, the benchmarks
# and the fuzz targets need. Safe to run again: it only asks apt for what
# is missing, and runs "apt-get update" at most once.
set -eu

PACKAGES="
build-essential
cmake
pkg-config
clang-format
clang-tidy
libexpat1-dev
libicu-dev
libpng-dev
librsvg2-bin
libcurl4-openssl-dev
libssl-dev
curl
libmicrohttpd-dev
nlohmann-json3-dev
openssl
python3
nodejs
chromium
lintian
systemd
desktop-file-utils
appstream
fakeroot
dpkg-dev
file
libgtest-dev
libgmock-dev
libbenchmark-dev
qt6-base-dev
qt6-base-dev-tools
qt6-translations-l10n
libgl-dev
xauth
xvfb
clang
libclang-rt-dev
nginx
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# A nodejs from elsewhere (NodeSource) brings npm itself, and Debian's npm
# package would conflict with it: npm is asked for only when it is missing.
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing npm"
fi

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi

    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # nginx is for the test of several instances behind it, which runs its
    # own nginx in a scratch folder: Debian's package would start the
    # system-wide one on port 80, so a policy-rc.d refuses that start (one
    # that is there already is left as it is) and the service is disabled.
    # Debian 12's nginx-light is only nginx with the echo module added: the
    # configuration needs nothing beyond nginx itself.
    policy=""
    case " $missing " in
    *" nginx "*)
        if [ ! -e /usr/sbin/policy-rc.d ]; then
            policy=/usr/sbin/policy-rc.d
            trap '$SUDO rm -f "$policy"' EXIT
            printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
            $SUDO chmod 755 "$policy"
        fi
        ;;
    esac
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
    case " $missing " in
    *" nginx "*)
        if [ -d /run/systemd/system ]; then
            $SUDO systemctl disable --now nginx.service
        else
            $SUDO update-rc.d nginx disable >/dev/null 2>&1 || true
        fi
        ;;
    esac
    if [ -n "$policy" ]; then
        $SUDO rm -f "$policy"
        trap - EXIT
    fi
fi

# The browser tests' driver, puppeteer-core, exactly as the lockfile says;
# it drives Debian's chromium and downloads no browser of its own. Installed
# again only when the lockfile changed since the last install.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
if ! cmp -s "$browser_tests/package-lock.json" "$browser_tests/node_modules/.installed-lock.json"; then
    (cd "$browser_tests" &&
        PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund &&
        cp package-lock.json node_modules/.installed-lock.json)
fi
