#!/usr/bin/env bash
# Builds the desk and the admin tool for 64-bit Windows on Debian 12, and collects them with
# their DLLs and Qt's platform plugin into one folder, a zip and an MSI installer.
#
#   bash scripts/build-windows.sh            libraries (once), programs, folder, zip and MSI
#   bash scripts/build-windows.sh --libs     only the libraries, into the cache
#   bash scripts/build-windows.sh --tests    also the Windows tests under Wine: the test programs,
#                                            HTTPS by IP address, the installer, and a screenshot
#                                            of the installed desk's first window
#   bash scripts/build-windows.sh --have-libs   exit 0 when the cache already holds the libraries
#
# The libraries come from Debian's own source packages (apt-get source, the same versions as
# the build machine's Qt, curl, OpenSSL, libxlsxwriter and zlib) and are cross-built with
# Debian's mingw-w64: Qt's Core, Gui, Widgets, Network and Test with the windows platform
# plugin, curl with OpenSSL, libxlsxwriter, zlib, GoogleTest. Nothing is fetched from anywhere
# but Debian's archive.
#
# Everything built lives outside the checkout, in DURORAZ_WINDOWS_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/duroraz-windows): the libraries under a folder named after
# their versions, so a new Debian version builds anew and an unchanged one is reused; the
# programs, the folder, the zip and the MSI under folders of each checkout's own.
# DURORAZ_JOBS sets the parallel jobs (default: the number of cores).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${DURORAZ_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/duroraz-windows}
JOBS=${DURORAZ_JOBS:-$(nproc)}
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
# Bump when a recipe below changes, so the cache is built again.
RECIPE=2

mode=all
case "${1:-}" in
  "") ;;
  --libs) mode=libs ;;
  --tests) mode=tests ;;
  --have-libs) mode=have ;;
  *) echo "usage: $0 [--libs|--tests|--have-libs]" >&2; exit 2 ;;
esac

log() { printf '== %s: %s\n' "$(date +%H:%M:%S)" "$*"; }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# ---- the build machine's packages --------------------------------------------------------
PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev zip
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  qt6-base-dev qt6-base-dev-tools libcurl4-openssl-dev libxlsxwriter-dev zlib1g-dev libssl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  nlohmann-json3-dev libgtest-dev
  wine wine64 fonts-wine xvfb xauth x11-utils imagemagick openssl msitools wixl
)

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# Source packages need deb-src lines; add them for the suites the machine already uses.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  log "adding deb-src lines for the machine's Debian suites"
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$f" | $SUDO tee /etc/apt/sources.list.d/duroraz-deb-src.sources >/dev/null
  else
    grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/duroraz-deb-src.list >/dev/null
  fi
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
}

srcver() { dpkg-query -W -f='${source:Version}' "$1"; }

# ---- the cache ------------------------------------------------------------------------------
key() {
  local gcc
  gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
  printf 'qt6-base=%s curl=%s openssl=%s libxlsxwriter=%s zlib=%s googletest=%s mingw=%s recipe=%s' \
    "$(srcver qt6-base-dev)" "$(srcver libcurl4-openssl-dev)" "$(srcver libssl-dev)" "$(srcver libxlsxwriter-dev)" \
    "$(srcver zlib1g-dev)" "$(srcver libgtest-dev)" "$gcc" "$RECIPE"
}

if [ "$mode" = have ]; then
  command -v dpkg-query >/dev/null || exit 1
  for p in qt6-base-dev libcurl4-openssl-dev libssl-dev libxlsxwriter-dev zlib1g-dev libgtest-dev g++-mingw-w64-x86-64-posix; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || exit 1
  done
  hash=$(key | sha256sum | cut -c1-16)
  [ -f "$CACHE/libs-$hash/.complete" ] && exit 0
  exit 1
fi

install_packages
KEY=$(key)
HASH=$(printf '%s' "$KEY" | sha256sum | cut -c1-16)
PREFIX=$CACHE/libs-$HASH
WORK=$CACHE/work-$HASH
mkdir -p "$PREFIX" "$WORK"
printf '%s\n' "$KEY" >"$PREFIX/versions.txt"
export DURORAZ_WINDOWS_PREFIX=$PREFIX

nice_run() { nice -n "${DURORAZ_NICE:-10}" "$@"; }

# Unpacks source package $1 at version $2 (Debian's patches applied) and prints its folder.
# A version the archive no longer serves falls back to the one it serves.
unpack() {
  local pkg=$1 ver=$2 dir=$WORK/src-$1
  if [ ! -f "$dir/.unpacked" ]; then
    # Only the folder goes to stdout: the caller captures it.
    ensure_deb_src >&2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && { apt-get source -qq --download-only "$pkg=$ver" >/dev/null 2>&1 ||
                    apt-get source -qq --download-only "$pkg" >/dev/null; }) || { echo "cannot fetch the source of $pkg" >&2; exit 1; }
    (cd "$dir" && dpkg-source --no-check -x ./*.dsc tree >/dev/null)
    touch "$dir/.unpacked"
  fi
  echo "$dir/tree"
}

stamp() { [ -f "$PREFIX/.built-$1" ]; }
done_stamp() { touch "$PREFIX/.built-$1"; }

# The libraries are compiled with the cache's folders mapped away, so the shipped DLLs carry no
# path of the machine that built them (in assertion texts and debug information).
MAP_FLAGS="-ffile-prefix-map=$WORK/= -ffile-prefix-map=$PREFIX/="

cmake_cross() {
  nice_run cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DDURORAZ_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_C_FLAGS="$MAP_FLAGS" -DCMAKE_CXX_FLAGS="$MAP_FLAGS" "$@"
}

build_zlib() {
  stamp zlib && return 0
  log "zlib"
  local src; src=$(unpack zlib "$(srcver zlib1g-dev)")
  # Debian's source leaves out zlib's Windows makefiles; a static library of its C files is
  # all libxlsxwriter needs.
  local b=$WORK/build-zlib f
  rm -rf "$b" && mkdir -p "$b"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    nice_run $TRIPLE-gcc-posix -O2 $MAP_FLAGS -c "$src/$f.c" -o "$b/$f.o"
  done
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  $TRIPLE-gcc-ar-posix rcs "$PREFIX/lib/libz.a" "$b"/*.o
  cp "$src/zlib.h" "$src/zconf.h" "$PREFIX/include/"
  done_stamp zlib
}

build_xlsxwriter() {
  stamp xlsxwriter && return 0
  log "libxlsxwriter"
  local src; src=$(unpack libxlsxwriter "$(srcver libxlsxwriter-dev)")
  local b=$WORK/build-xlsxwriter
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF >/dev/null
  nice_run cmake --build "$b" -j "$JOBS" >/dev/null
  cmake --install "$b" >/dev/null
  done_stamp xlsxwriter
}

# OpenSSL for curl: Schannel, curl's Windows TLS backend, does not match a certificate's IP
# address names, and the desk's servers are commonly reached by address. Built in its own source
# tree, so the file names compiled into it are relative.
build_openssl() {
  stamp openssl && return 0
  log "OpenSSL"
  local src; src=$(unpack openssl "$(srcver libssl-dev)")
  (cd "$src" && nice_run perl ./Configure mingw64 --prefix="$PREFIX" --libdir=lib \
    shared no-tests no-engine no-module \
    no-legacy no-comp no-ui-console \
    CC=$TRIPLE-gcc-posix RC=$TRIPLE-windres AR=$TRIPLE-gcc-ar-posix RANLIB=$TRIPLE-gcc-ranlib-posix \
    >configure.log 2>&1) || { tail -40 "$src/configure.log" >&2; exit 1; }
  # The folders compiled in: OpenSSL's own Windows default for its configuration, which only
  # administrators can write (Configure would put a path of this machine in front of it), and
  # the engines' and modules' folders under it (neither is used: no engines, no modules).
  local ssl="C:/Program Files/Common Files/SSL"
  local dirs=("OPENSSLDIR=$ssl" "ENGINESDIR=$ssl/engines-3" "MODULESDIR=$ssl/ossl-modules")
  (cd "$src" && nice_run make -j "$JOBS" "${dirs[@]}" build_libs >build.log 2>&1) ||
    { tail -40 "$src/build.log" >&2; exit 1; }
  (cd "$src" && make "${dirs[@]}" install_dev >install.log 2>&1) || { tail -40 "$src/install.log" >&2; exit 1; }
  done_stamp openssl
}

build_curl() {
  stamp curl && return 0
  log "curl (OpenSSL)"
  local src; src=$(unpack curl "$(srcver libcurl4-openssl-dev)")
  local b=$WORK/build-curl
  rm -rf "$b"
  # No CA bundle compiled in: the deployment's ca-file, or else Windows' certificate store
  # (CURLSSLOPT_NATIVE_CA, set by the desk's HTTP client).
  cmake_cross -S "$src" -B "$b" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$PREFIX" \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >/dev/null
  nice_run cmake --build "$b" -j "$JOBS" >/dev/null
  cmake --install "$b" >/dev/null
  done_stamp curl
}

build_googletest() {
  stamp googletest && return 0
  log "googletest"
  local b=$WORK/build-googletest
  rm -rf "$b"
  cmake_cross -S /usr/src/googletest -B "$b" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  nice_run cmake --build "$b" -j "$JOBS" >/dev/null
  cmake --install "$b" >/dev/null
  done_stamp googletest
}

build_qt() {
  stamp qtbase && return 0
  log "qtbase (the longest step: about 25 minutes on 2 cores)"
  local src; src=$(unpack qt6-base "$(srcver qt6-base-dev)")
  local b=$WORK/build-qtbase
  rm -rf "$b" && mkdir -p "$b"
  # The +dfsg source has no wintab or iaccessible2, hence no tablet events; without Direct2D
  # the DirectWrite 3 font engine is off too. No OpenGL: Widgets paint with the raster engine.
  (cd "$b" && CFLAGS="$MAP_FLAGS" CXXFLAGS="$MAP_FLAGS" nice_run "$src/configure" -prefix "$PREFIX" -release -shared \
    -qt-host-path /usr -nomake examples -nomake tests \
    -no-opengl -no-feature-vulkan -no-dbus -no-feature-sql -no-feature-printsupport \
    -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite3 \
    -no-openssl -no-icu -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz \
    -qt-doubleconversion \
    -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DDURORAZ_WINDOWS_PREFIX="$PREFIX" >"$b/configure.log" 2>&1) ||
    { tail -40 "$b/configure.log" >&2; exit 1; }
  nice_run cmake --build "$b" -j "$JOBS" >"$b/build.log" 2>&1 || { tail -40 "$b/build.log" >&2; exit 1; }
  cmake --install "$b" >/dev/null
  done_stamp qtbase
}

# nlohmann::json is headers only, the same for every target: the build machine's package serves.
# Copied with their times, and only when they differ: a new time stamp would rebuild everything
# that includes them, and other checkouts may be compiling against them.
stage_json() {
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
  if ! diff -rq /usr/include/nlohmann "$PREFIX/include/nlohmann" >/dev/null 2>&1 ||
     ! diff -rq /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/nlohmann_json" >/dev/null 2>&1; then
    rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
    cp -rp /usr/include/nlohmann "$PREFIX/include/"
    cp -rp /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
  fi
}

log "libraries in $PREFIX"
stage_json
build_zlib
build_xlsxwriter
build_openssl
build_curl
build_googletest
build_qt
touch "$PREFIX/.complete"
# The build trees are large (about 2 GB); the installed libraries are all that is kept.
rm -rf "$WORK"
[ "$mode" = libs ] && { log "libraries ready"; exit 0; }


# ---- the programs -------------------------------------------------------------------------
# Each checkout has its own build tree, configure log and dist folder, so two checkouts can
# build at once.
CHECKOUT=$(printf '%s' "$ROOT" | sha256sum | cut -c1-12)
APP=$CACHE/app-$CHECKOUT
OUT=$CACHE/dist-$CHECKOUT
TESTS=OFF
[ "$mode" = tests ] && TESTS=ON
log "programs in $APP"
mkdir -p "$APP" "$OUT"
# Debug information for the crash reports' debug files; the checkout, the build tree and the
# libraries mapped to short names, so neither the binaries nor their debug files name this
# machine's folders.
APP_FLAGS="-g -ffile-prefix-map=$ROOT/= -ffile-prefix-map=$APP=build -ffile-prefix-map=$PREFIX=libs"
nice_run "$PREFIX/bin/qt-cmake" -S "$ROOT" -B "$APP" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOOLCHAIN" -DDURORAZ_WINDOWS_PREFIX="$PREFIX" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_C_FLAGS="$APP_FLAGS" -DCMAKE_CXX_FLAGS="$APP_FLAGS" \
  -DDURORAZ_BUILD_SERVERS=OFF -DDURORAZ_BUILD_TESTS=$TESTS >"$APP/configure.log" 2>&1 ||
  { tail -40 "$APP/configure.log" >&2; exit 1; }
nice_run cmake --build "$APP" -j "$JOBS"

# ---- the folder, the zip and the MSI --------------------------------------------------------
VERSION=$(sed -n 's/^project(Duroraz VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
NAME=duroraz-$VERSION-windows-x64
DIST=$OUT/$NAME
DEBUG=$OUT/$NAME-debug
rm -rf "$DIST" "$DEBUG" && mkdir -p "$DIST/platforms" "$DIST/styles"
cp "$APP/src/duroraz-desk.exe" "$APP/src/admin/duroraz-admin.exe" "$DIST/"
cp "$PREFIX/plugins/platforms/qwindows.dll" "$DIST/platforms/"
[ -f "$PREFIX/plugins/styles/qwindowsvistastyle.dll" ] && cp "$PREFIX/plugins/styles/qwindowsvistastyle.dll" "$DIST/styles/"
# Qt's own Catalan and Spanish texts (message-box and file-dialog buttons), from the same Qt
# version's translations; the desk's own are inside the program.
mkdir -p "$DIST/translations"
cp /usr/share/qt6/translations/qtbase_ca.qm /usr/share/qt6/translations/qtbase_es.qm "$DIST/translations/"
[ -d "$PREFIX/plugins/tls" ] && mkdir -p "$DIST/tls" && cp "$PREFIX"/plugins/tls/*.dll "$DIST/tls/" 2>/dev/null || true

# Every DLL the programs and plugins import, found in the libraries' prefix or mingw's runtime;
# the system's own DLLs (kernel32 and the like) are not shipped.
SEARCH=("$PREFIX/bin" "$PREFIX/lib" /usr/lib/gcc/$TRIPLE/*-posix /usr/$TRIPLE/lib)
find_dll() {
  local d
  for d in "${SEARCH[@]}"; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 1
}
queue=("$DIST"/*.exe "$DIST"/*/*.dll)
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  f=${queue[0]}; queue=("${queue[@]:1}")
  while read -r dll; do
    lower=${dll,,}
    [ -n "${seen[$lower]:-}" ] && continue
    seen[$lower]=1
    if path=$(find_dll "$dll"); then
      cp "$path" "$DIST/"
      queue+=("$DIST/$dll")
    fi
  done < <($TRIPLE-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p')
done

# Shipped stripped; what was stripped is kept beside the zip, one .debug file per binary,
# which a debugger finds through the binary's debug link.
while IFS= read -r -d '' f; do
  rel=${f#"$DIST"/}
  mkdir -p "$DEBUG/$(dirname "$rel")"
  $TRIPLE-objcopy --only-keep-debug "$f" "$DEBUG/$rel.debug"
  $TRIPLE-strip --strip-unneeded "$f"
  (cd "$DEBUG/$(dirname "$rel")" && $TRIPLE-objcopy --add-gnu-debuglink="$(basename "$rel").debug" "$f")
done < <(find "$DIST" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)

# Texts for Windows: CRLF line ends.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$ROOT/packaging/windows/deployment.ini" "$DIST/deployment-example.ini"
sed "s/@VERSION@/$VERSION/g" "$ROOT/packaging/windows/README.txt.in" >"$OUT/README.txt.tmp"
crlf "$OUT/README.txt.tmp" "$DIST/README.txt" && rm -f "$OUT/README.txt.tmp"

(cd "$OUT" && rm -f "$NAME.zip" "$NAME-debug.zip" && zip -qr "$NAME.zip" "$NAME" && zip -qr "$NAME-debug.zip" "$NAME-debug")
MSI=$OUT/$NAME.msi
bash "$ROOT/packaging/windows/make-msi.sh" "$DIST" "$VERSION" "$MSI"
log "folder: $DIST"
log "zip:    $OUT/$NAME.zip"
log "debug:  $OUT/$NAME-debug.zip"
log "msi:    $MSI"

[ "$mode" = tests ] || exit 0

# ---- the Windows tests under Wine ---------------------------------------------------------
# The desk's first window is shown against the local servers, built for Linux here: the
# checkout's own Linux build when it has one (CI's, made just before), else a tree of their own.
LINUX=${DURORAZ_LINUX_BUILD:-}
if [ -z "$LINUX" ]; then
  if [ -f "$ROOT/build/default/CMakeCache.txt" ]; then
    LINUX=$ROOT/build/default
  else
    LINUX=$CACHE/linux-servers-$CHECKOUT
    log "the local servers for Linux in $LINUX"
    bash "$ROOT/scripts/install-deps.sh"
    mkdir -p "$LINUX"
    cmake -S "$ROOT" -B "$LINUX" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDURORAZ_BUILD_DESK=OFF \
      -DDURORAZ_BUILD_TESTS=OFF >"$LINUX/configure.log" 2>&1 || { tail -40 "$LINUX/configure.log" >&2; exit 1; }
  fi
  nice_run cmake --build "$LINUX" -j "$JOBS" --target biostar2-sim visit-service
fi
DURORAZ_LINUX_BUILD=$LINUX bash "$ROOT/scripts/wine-tests.sh" full "$APP" "$DIST" "$MSI"
