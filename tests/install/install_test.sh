#!/usr/bin/env bash
# Installs the build tree into a temporary folder and uses it as a user would: a C program built
# with pkg-config against the installed headers and libraries, a CMake project that finds the
# package, the programs' run paths, and the udev rule.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail
build=$1 source=$2 cc=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qz-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# Under DESTDIR, so that even a rule directory configured as an absolute path stays in $work.
DESTDIR=$work/root cmake --install "$build" --prefix /opt/qz32 >"$work/install.log" \
    || { cat "$work/install.log"; fail "cmake --install failed"; }
prefix=$work/root/opt/qz32
for file in include/QZDap.h include/QZDapAccess.h include/Zorlib.h include/qz_mcu_dll.h bin/Zorvek_CLI; do
    [[ -e $prefix/$file ]] || fail "$file is not installed"
done
rule=$(find "$work/root" -name 70-zorvek-probe.rules -print -quit)
[[ -n $rule ]] || fail "the udev rule is not installed"
libdir=$(dirname "$(find "$prefix" -name libZorlib.so -print -quit)")
[[ -d $libdir ]] || fail "libZorlib.so is not installed"
for lib in libQZDap.so libQZ_MCU_DLL.so; do
    [[ -e $libdir/$lib ]] || fail "$lib is not installed beside libZorlib.so"
done

# A C program through pkg-config, linked and run.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs QZDap Zorlib QZ_MCU_DLL) || fail "pkg-config does not know the libraries"
# shellcheck disable=SC2086  # the flags are words
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/uses_each_library" "$source/tests/install/uses_each_library.c" $flags \
    || fail "the C program does not build against the installed tree"
LD_LIBRARY_PATH=$libdir "$work/uses_each_library" || fail "the C program failed against the installed libraries"

# The installed program and libraries find each other without LD_LIBRARY_PATH.
for binary in "$prefix/bin/Zorvek_CLI" "$libdir/libZorlib.so"; do
    if ldd "$binary" | grep -q "not found"; then
        ldd "$binary" >&2
        fail "$binary misses a library once installed"
    fi
done

# A CMake project through the package's imported targets.
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(QzConsumer LANGUAGES C)
find_package(QZ32Programmer 1 REQUIRED)
add_executable(uses_each_library uses_each_library.c)
target_link_libraries(uses_each_library PRIVATE QZ32::QZDap QZ32::Zorlib QZ32::QZ_MCU_DLL)
CMAKE
cp "$source/tests/install/uses_each_library.c" "$work/consumer/"
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package(QZ32Programmer) failed"; }
cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the CMake consumer does not build"; }
"$work/consumer/build/uses_each_library" || fail "the CMake consumer failed"

# The udev rule names the vendor id the library uses by default, and the script makes the same rule.
grep -q 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="fffe", TAG+="uaccess"' "$rule" || fail "the udev rule lacks the hidraw line for fffe"
grep -q 'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="fffe", TAG+="uaccess"' "$rule" \
    || fail "the udev rule lacks the usb line for fffe"
cmp -s "$rule" <(bash "$source/scripts/udev-rules.sh") || fail "scripts/udev-rules.sh makes another rule than the install"
bash "$source/scripts/udev-rules.sh" 0x1A2b | grep -q 'ATTRS{idVendor}=="1a2b"' || fail "scripts/udev-rules.sh ignores its vendor id"
if bash "$source/scripts/udev-rules.sh" 0x12345 >/dev/null 2>&1; then
    fail "scripts/udev-rules.sh accepts a vendor id of five digits"
fi
echo "install test: OK"
