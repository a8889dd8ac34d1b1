#!/usr/bin/env bash
# Installs the build into a temporary prefix with "cmake --install" and checks
# the tree a user gets: every file in place, every program and library finds
# its libraries inside the prefix (never in the build tree), and a C program
# builds against the installed LUMO through pkg-config.
#
#   check_install.sh BUILD_DIR LIBDIR RULES_DIR GUI LUMO PGNUPLOT VERSION CC [C flags of the build...]
# GUI, LUMO, PGNUPLOT: 1 when the build has nubrio, liblumo.so, pgnuplot.
# VERSION: the project's version (major.minor.patch), which liblumo carries.
# The install goes through DESTDIR into a staging folder, so that even an
# absolute RULES_DIR (/etc/udev/rules.d) stays inside it.
set -euo pipefail
build=$1 libdir=$2 rules_dir=$3 gui=$4 lumo=$5 pgnuplot=$6 version=$7 cc=$8
shift 8
major=${version%%.*}
cflags=("$@")
src=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/opt/velka
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$stage "${CMAKE:-cmake}" --install "$build" --prefix /opt/velka >/dev/null
case $rules_dir in
  /*) rules=$stage$rules_dir/70-velka.rules ;;
  *) rules=$prefix/$rules_dir/70-velka.rules ;;
esac

expected=(bin/script-runner bin/velka-sample-images
          "$libdir/velka/libvelka_platform.so" "$libdir/velka/libcmd.so"
          include/lumo/lumo.h include/lumo/lumo_draw.h "$libdir/pkgconfig/lumo.pc")
[ "$gui" = 1 ] && expected+=(bin/nubrio libexec/velka/nubrio share/applications/nubrio.desktop
                             share/icons/hicolor/32x32/apps/nubrio.png)
[ "$lumo" = 1 ] && expected+=("$libdir/liblumo.so" "$libdir/liblumo.so.$major" "$libdir/liblumo.so.$version"
                             bin/lumo-input share/man/man1/lumo-input.1)
[ "$pgnuplot" = 1 ] && expected+=(libexec/velka/pgnuplot)
for f in "${expected[@]}"; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
cmp -s "$src/udev/70-velka.rules" "$rules" || fail "no rule as udev/70-velka.rules at ${rules#"$stage"}"
for h in lumo.h lumo_draw.h; do
  cmp -s "$src/lumo/include/$h" "$prefix/include/lumo/$h" || fail "$h differs"
done

# liblumo: the file of the full version, reached through its SONAME link and
# the development link, its SONAME of the major version, and every export in
# the version node of that major version.
if [ "$lumo" = 1 ]; then
  lib=$prefix/$libdir
  [ "$(readlink "$lib/liblumo.so")" = "liblumo.so.$major" ] || fail "liblumo.so does not link to liblumo.so.$major"
  [ "$(readlink "$lib/liblumo.so.$major")" = "liblumo.so.$version" ] ||
    fail "liblumo.so.$major does not link to liblumo.so.$version"
  [ -L "$lib/liblumo.so.$version" ] && fail "liblumo.so.$version is a link, not the library"
  soname=$(readelf -d "$lib/liblumo.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "liblumo.so.$major" ] || fail "SONAME is '$soname', expected liblumo.so.$major"
  exports=$(readelf --wide --dyn-syms "$lib/liblumo.so.$version" | awk '$7 != "UND" && $5 == "GLOBAL" {print $8}')
  for sym in LUMO_Open LUMO_SetCallbackAsyncMes getSenseLineNum Draw_FillCircle; do
    grep -qx "$sym@@LUMO_$major" <<<"$exports" || fail "$sym is not exported in version LUMO_$major"
  done
  unversioned=$(grep -v "@@LUMO_$major\$" <<<"$exports" | grep -vx "LUMO_$major" || true)
  [ -z "$unversioned" ] || fail "exports outside LUMO_$major: $unversioned"
fi

if [ "$gui" = 1 ]; then
  # The program's folder is where /proc/self/exe points: writeFile and
  # pgnuplot are looked for there, not in bin.
  [ "$(readlink -f "$prefix/bin/nubrio")" = "$(readlink -f "$prefix/libexec/velka/nubrio")" ] ||
    fail "bin/nubrio does not lead to libexec/velka/nubrio"
  desktop=$prefix/share/applications/nubrio.desktop
  for line in "Type=Application" "Exec=nubrio" "Icon=nubrio"; do
    grep -qx "$line" "$desktop" || fail "nubrio.desktop lacks $line"
  done
  [ "$(head -c 8 "$prefix/share/icons/hicolor/32x32/apps/nubrio.png" | od -An -tx1 | tr -d ' \n')" = \
    89504e470d0a1a0a ] || fail "nubrio.png is no PNG file"
fi

# Every installed ELF file loads its libraries from inside the prefix.
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q "ELF" || continue
  deps=$(env -u LD_LIBRARY_PATH LD_TRACE_LOADED_OBJECTS=1 "$f" 2>&1 || true)
  if grep -q "not found" <<<"$deps"; then fail "${f#"$prefix"/}: $(grep "not found" <<<"$deps" | head -1)"; fi
  if grep -qF "$build" <<<"$deps"; then fail "${f#"$prefix"/} loads from the build tree"; fi
done < <(find "$stage" -type f \( -perm -u+x -o -name '*.so*' \) -print0)

# An installed tool runs.
env -u LD_LIBRARY_PATH "$prefix/bin/velka-sample-images" "$prefix/writeFile" >/dev/null ||
  fail "velka-sample-images did not run"
[ -s "$prefix/writeFile/ROM/velka_arm.bin" ] || fail "velka-sample-images wrote no ARM image"

# A C host through pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_cflags=$(pkg-config --cflags lumo) || fail "pkg-config does not know lumo"
[ "$(pkg-config --modversion lumo)" = "$version" ] || fail "lumo.pc is not of version $version"
host=$prefix/lumo_host
if [ "$lumo" = 1 ]; then
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror -DLUMO_HOST_LINK "${cflags[@]}" $pc_cflags \
    "$src/tests/install/lumo_host.c" -o "$host" $(pkg-config --libs lumo) || fail "the C host does not build"
  LD_LIBRARY_PATH="$prefix/$libdir" "$host" >/dev/null || fail "the C host does not run"
else
  # No liblumo.so in this build yet: the header compiles, nothing links.
  "$cc" -std=c11 -Wall -Wextra -Werror "${cflags[@]}" $pc_cflags -c \
    "$src/tests/install/lumo_host.c" -o "$host.o" || fail "the C host does not compile"
  echo "liblumo.so is not built yet: the C host was compiled, not linked"
fi

[ "$failures" = 0 ] || exit 1
echo "install tree OK"
