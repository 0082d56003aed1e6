#!/bin/sh
# Installs the build into a temporary DESTDIR and checks what the desktop
# reads: the desktop entry, AppStream data, the MIME package (and that it
# really maps WSQ bytes and *.wsq to image/x-wsq), icons, the man page, the
# thumbnailer entry (run as a thumbnailing service runs it), the Qt image
# plugin (loaded by a plain Qt program) and the gdk-pixbuf loader (found by
# gdk-pixbuf-query-loaders).
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
share=$dest/usr/share
id=com.brantel.Quorvel

for f in bin/quorvel bin/quorvel-convert share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/mime/packages/$id.xml share/icons/hicolor/scalable/apps/$id.svg \
         share/icons/hicolor/scalable/mimetypes/image-x-wsq.svg share/man/man1/quorvel-convert.1; do
  [ -s "$dest/usr/$f" ] || fail "not installed: $f"
done
for s in 16 22 24 32 48 64 128 256; do
  for f in apps/$id.png mimetypes/image-x-wsq.png; do
    png=$share/icons/hicolor/${s}x$s/$f
    [ "$(identify -format '%wx%h' "$png")" = "${s}x$s" ] || fail "icon $png is not ${s}x$s"
  done
done

desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=quorvel %f' "$share/applications/$id.desktop" || fail "Exec line"
grep -q '^MimeType=.*image/x-wsq;' "$share/applications/$id.desktop" || fail "desktop entry lacks image/x-wsq"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
xmllint --noout "$share/mime/packages/$id.xml" || fail "xmllint"

# The MIME database built from the package recognises WSQ by content and by name.
update-mime-database "$share/mime" 2>/dev/null
printf '\377\240\377\250\000\004AB' > "$dest/scan-no-extension"
printf '\377\240\377\242\000\021' > "$dest/frame-first"
printf '\000\001\002\003damaged' > "$dest/damaged.wsq"
for f in scan-no-extension frame-first damaged.wsq; do
  type=$(XDG_DATA_HOME="$dest/no-user-data" XDG_DATA_DIRS="$share" gio info -a standard::content-type "$dest/$f" |
         sed -n 's/.*standard::content-type: //p')
  [ "$type" = image/x-wsq ] || fail "$f is '$type', not image/x-wsq"
done

# The installed converter finds the module it loads for everything but its
# grey shortcuts (help, toolkit formats).
"$dest/usr/bin/quorvel-convert" --help | grep -qF 'quorvel-convert convert IN OUT' ||
  fail "installed quorvel-convert cannot run its full converter module"

# The man page renders without warnings and documents the commands.
warnings=$(groff -man -ww -z "$share/man/man1/quorvel-convert.1" 2>&1)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
grep -qF 'quorvel\-convert convert IN OUT' "$share/man/man1/quorvel-convert.1" || fail "man page lacks the usage"
# The thumbnailer entry: a key file whose group and keys are the thumbnail
# specification's, its TryExec the installed converter, its types known to
# the MIME database, and its Exec line working with %s %i %o substituted.
entry=$share/thumbnailers/quorvel.thumbnailer
[ -s "$entry" ] || fail "not installed: share/thumbnailers/quorvel.thumbnailer"
/usr/bin/python3 - "$entry" "$share/mime" <<'PY' || fail "thumbnailer entry"
import configparser, os, sys
kf = configparser.ConfigParser(interpolation=None, delimiters=("=",))
kf.optionxform = str
kf.read(sys.argv[1])
assert kf.sections() == ["Thumbnailer Entry"], kf.sections()
e = kf["Thumbnailer Entry"]
assert set(e) <= {"TryExec", "Exec", "MimeType"} and {"Exec", "MimeType"} <= set(e), set(e)
assert e["TryExec"] == "quorvel-convert", e["TryExec"]
assert e["Exec"].split()[0] == e["TryExec"] and "%o" in e["Exec"] and ("%i" in e["Exec"] or "%u" in e["Exec"])
types = e["MimeType"].split(";")
assert types[-1] == "" and "image/x-wsq" in types, e["MimeType"]
known = open(os.path.join(sys.argv[2], "types")).read().split()
known += [l.split()[0] for l in open("/usr/share/mime/types")]
for t in types[:-1]:
    assert t in known, "unknown MIME type " + t
PY
exec_line=$(sed -n 's/^Exec=//p' "$entry")
wsq=$(dirname "$0")/../data/fp_545x622.wsq
cp "$wsq" "$dest/print of 545.wsq"
# As a thumbnailing service does: TryExec and the program found on PATH, the
# line split into words, then %s, %i and %o replaced within them (so a path
# with spaces stays one argument).
PATH="$dest/usr/bin:$PATH" command -v "$(sed -n 's/^TryExec=//p' "$entry")" >/dev/null || fail "TryExec not on PATH"
set -f
set -- $exec_line
set +f
cmd=""
for word in "$@"; do
  case $word in
    %s) word=128 ;; %i) word="$dest/print of 545.wsq" ;; %o) word="$dest/thumb.png" ;;
  esac
  cmd="$cmd \"$word\""
done
PATH="$dest/usr/bin:$PATH" eval "$cmd" >/dev/null || fail "thumbnailer Exec line: $exec_line"
[ "$(identify -format '%wx%h %[channels]' "$dest/thumb.png")" = "112x128 gray" ] ||
  fail "thumbnail is $(identify -format '%wx%h %[channels]' "$dest/thumb.png"), not a 112x128 grey PNG"

# The Qt plugin under the prefix's Qt plugin folder, loaded by a plain Qt program.
plugin=$(find "$dest/usr/lib" -path '*/qt6/plugins/imageformats/libqwsq.so')
[ -n "$plugin" ] || fail "not installed: qt6/plugins/imageformats/libqwsq.so"
QT_PLUGIN_PATH=$(dirname "$(dirname "$plugin")") "$build/tests/qt_image_client" read "$wsq" "$dest/qt.pgm" |
  grep -qx 'format=wsq' || fail "the installed Qt plugin is not used by QImageReader"

# The gdk-pixbuf loader under the prefix's loaders folder, registered as its README says.
loader=$(find "$dest/usr/lib" -path '*/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-wsq.so')
[ -n "$loader" ] || fail "not installed: gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-wsq.so"
preload=$(ldd "$loader" | awk '/libasan|libubsan/ {printf "%s ", $3}')
LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 \
  /usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders "$loader" > "$dest/loaders.cache"
grep -q '"image/x-wsq"' "$dest/loaders.cache" || fail "gdk-pixbuf-query-loaders does not find the WSQ loader"
echo "install checks passed"
