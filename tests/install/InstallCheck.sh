#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses the result as outsiders
# do: the program runs from its installed place, an extension module builds
# against the installed headers with every symbol it uses defined by the
# library, a C host links the module interface through pkg-config, and the
# library shows nothing of the engine's insides.
#
# usage: InstallCheck.sh <build dir> <source dir> <C++ compiler> <C compiler>
set -euo pipefail
build=$1 source=$2 cxx=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "install check: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qem include/qem/GL/qemglut.h include/qem/engine/ModuleExports.h include/qem/engine/VmContainer.h \
         include/qem/engine/ExternModule.h include/qem/vm/VmRegister.h include/qem/vm/VirtualMachine.h; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
pc=$(find "$prefix" -name qemengine.pc)
[ -n "$pc" ] || fail "qemengine.pc is not installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir qemengine)
for f in libqemengine.so libqemengine.so.2 libqemglut.so libqemglut.so.1; do
  [ -e "$libdir/$f" ] || fail "$libdir/$f is not installed"
done
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$(dirname "$pc")/.." && pwd -P)" ] || fail "pkg-config's libdir $libdir is not the installed one"

# Neither the built nor the installed program and library search the folder
# they are started in: their search paths hold no empty entry.
for f in "$build/qem" "$build/libqemengine.so.2" "$prefix/bin/qem" "$libdir/libqemengine.so.2"; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ -n "$runpath" ] || fail "$f has no search path"
  case ":$runpath:" in *::*) fail "$f searches the current folder: '$runpath'" ;; esac
done

# The COLLADA plug-in lies beside the library with its reader and shows only
# its interface; assimp stays out of the engine's process.
[ -e "$libdir/QemCollada.dll" ] || fail "$libdir/QemCollada.dll is not installed"
[ -x "$libdir/QemColladaReader" ] || fail "$libdir/QemColladaReader is not installed"
plugin=$(nm -D --defined-only "$libdir/QemCollada.dll" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$plugin" = "createDAEData createDAEDataFromDescriptor createDAEMaterial daePluginAbiVersion deleteDAEData deleteDAEMaterial " ] ||
  fail "QemCollada.dll exports more or less than its interface: $plugin"
if readelf -d "$libdir/QemCollada.dll" | grep -q "assimp"; then fail "QemCollada.dll links assimp"; fi

# The metafile plug-in lies beside its renderer, which alone links the
# drawing libraries.
[ -x "$libdir/QemMetafileRenderer" ] || fail "$libdir/QemMetafileRenderer is not installed"
if readelf -d "$libdir/QemMetafile.so" | grep -q "rsvg\|emf2svg\|wmf"; then fail "QemMetafile.so links the drawing libraries"; fi

# The image plug-in lies beside its decoder, which alone links the decoders.
[ -x "$libdir/QemImageDecoder" ] || fail "$libdir/QemImageDecoder is not installed"
if readelf -d "$libdir/QemImage.so" | grep -q "libpng\|libjpeg\|libtiff"; then fail "QemImage.so links the decoders"; fi

# The back ends' plug-ins lie beside the library and show only their two
# functions; the library itself needs none of their libraries.
for plugin in QemWeb.so QemMetafile.so QemStream.so QemNet.so QemImage.so QemFont.so QemMedia.so; do
  [ -e "$libdir/$plugin" ] || fail "$libdir/$plugin is not installed"
  exports=$(nm -D --defined-only "$libdir/$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$exports" = "qemPluginAbiVersion qemPluginInterface " ] || fail "$plugin exports more or less than its interface: $exports"
done
if needed=$(readelf -d "$libdir/libqemengine.so" | grep -E "NEEDED.*(gtk|gdk|webkit|javascriptcore|rsvg|cairo|wmf|emf2svg|vpx|enet|curl|libpng|libjpeg|libtiff|ftgl|fontconfig|avcodec|avformat|swscale|swresample|fluidsynth)"); then
  fail "libqemengine.so needs a plug-in's library: $needed"
fi

"$prefix/bin/qem" -v </dev/null | grep -q "Engine version: 0154" || fail "the installed qem does not run"

# shellcheck disable=SC2046
"$cxx" -std=c++17 -shared -fPIC -o "$work/module.so" "$source/tests/modules/TestModule.cpp" \
  $(pkg-config --cflags --libs qemengine) -Wl,--no-undefined || fail "a module does not build against the installation"

cat >"$work/host.c" <<'HOST'
#include <stdio.h>
#include "engine/ModuleExports.h"
int main(void) {
    const char* info = GetInfo(NULL, 1);
    printf("%s|%d\n", info ? info : "(null)", (int)GenericFrame(NULL, 0, 0, "x"));
    return 0;
}
HOST
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/host" "$work/host.c" $(pkg-config --cflags --libs qemengine) \
  -Wl,-rpath,"$libdir" || fail "a C host does not build against the installation"
[ "$("$work/host")" = "Versione 1|0" ] || fail "the C host does not reach the engine"

# A program on the engine's GLUT: glutCreateWindow("t", 1) gives a window
# without decorations, ("t", 0) an ordinary one, and code built against
# freeglut's own header in the same process still gets freeglut's
# one-argument glutCreateWindow.
cat >"$work/glut.c" <<'GLUT'
#include <GL/glx.h>
#include <stdio.h>
#include <stdlib.h>
#include "GL/qemglut.h"
int PlainWindow(void);
static void Show(const char* label) {
    char command[128];
    XSync(glXGetCurrentDisplay(), False);
    snprintf(command, sizeof command, "printf '%s '; xprop -id %lu _MOTIF_WM_HINTS", label,
             (unsigned long)glXGetCurrentDrawable());
    fflush(stdout);
    if (system(command) != 0) exit(1);
}
int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    if (glutCreateWindow("t", 1) < 1) return 1;
    Show("borderless");
    if (glutCreateWindow("t", 0) < 1) return 1;
    Show("ordinary");
    if (PlainWindow() < 1) return 1;
    Show("freeglut");
    glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, 'a');
    return 0;
}
GLUT
cat >"$work/plain.c" <<'PLAIN'
#include <GL/freeglut.h>
int PlainWindow(void) { return glutCreateWindow("plain"); }
PLAIN
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/glut" "$work/glut.c" "$work/plain.c" $(pkg-config --cflags --libs qemengine) \
  -lglut -lGL -lX11 -Wl,-rpath,"$libdir" || fail "a GLUT program does not build against the installation"
if [ -n "${DISPLAY:-}" ]; then
  windows=$("$work/glut" 2>&1) || fail "the GLUT program failed: $windows"
  grep -q "^borderless _MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" <<<"$windows" ||
    fail "glutCreateWindow(\"t\", 1) gave decorations: $windows"
  grep -q "^ordinary _MOTIF_WM_HINTS:  not found" <<<"$windows" || fail "glutCreateWindow(\"t\", 0) dropped them: $windows"
  grep -q "^freeglut _MOTIF_WM_HINTS:  not found" <<<"$windows" || fail "freeglut's own callers changed: $windows"
fi
glut=$(nm -D --defined-only "$libdir/libqemglut.so" | awk '{print $3}')
grep -qx qemglutCreateWindow <<<"$glut" && grep -qx __glutCreateWindowWithExit <<<"$glut" &&
  grep -qx glutMainLoopEvent <<<"$glut" || fail "libqemglut.so lacks its entry points"
! grep -qx glutCreateWindow <<<"$glut" || fail "libqemglut.so takes freeglut's glutCreateWindow"

exported=$(nm -D --defined-only "$libdir/libqemengine.so" | c++filt)
for entry in OnCreate OnDestroy GenericFrame GenericEvent GetInfo OnDownload OnDownload2 CallFunction Install; do
  grep -q " T $entry\$" <<<"$exported" || fail "$entry is not exported"
done
# The engine's own classes, the debugger's parser and the libraries it uses
# internally stay inside.
if inside=$(grep -E " (CVRMachine|CVRModule3D|CDownloadManager|DebugParseContext|DebugSession|ConfigStore|PathResolver)::|boost::" <<<"$exported"); then
  fail "internal symbols are exported:"$'\n'"$(head -5 <<<"$inside")"
fi
echo "install check: passed"
