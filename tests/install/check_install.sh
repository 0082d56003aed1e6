#!/bin/sh
# Installs the build into a temporary DESTDIR and checks what the desktop
# reads: the desktop entry, AppStream data, the MIME package (and that it
# really maps WSQ bytes and *.wsq to image/x-wsq), icons and the man page.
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
echo "install checks passed"
