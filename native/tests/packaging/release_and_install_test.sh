#!/usr/bin/env bash
# shellcheck disable=SC2016 # the bash -c bodies expand their own arguments
# scripts/release and scripts/install end to end, with keys made here: the update package is
# reproducible and signed, the feed, bundle and Debian package are what the updater and the
# validators expect, bad arguments and failures leave earlier outputs whole, and an install
# comes and goes leaving only the user's data. Every release reuses build/dist.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
"$repo/scripts/deps" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zorvia packaging.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
failures=0 passes=0
check() { # check DESCRIPTION COMMAND...: one named expectation; failures are counted, not fatal
  local what=$1
  shift
  if "$@" >"$scratch/check.log" 2>&1; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$scratch/check.log" | tail -n 20
  fi
}
fails_with() { # fails_with TEXT COMMAND...: the command fails and says TEXT
  local text=$1 output
  shift
  if output=$("$@" 2>&1); then
    echo "succeeded, expected a failure saying: $text"
    return 1
  fi
  grep -qF -- "$text" <<<"$output" || { echo "expected '$text' in: $output"; return 1; }
}

keys="$scratch/keys"
mkdir -p "$keys"
minisign -G -W -p "$keys/plain.pub" -s "$keys/plain.sec" >/dev/null
printf 'pass phrase\npass phrase\n' | minisign -G -p "$keys/locked.pub" -s "$keys/locked.sec" >/dev/null 2>&1
url=https://downloads.example.org/zorvia/1.0.3/Zorvia.app.tar.gz
notes=$'Fixes "quotes", a back\\slash\tand\nsecond line'
release() { "$repo/scripts/release" --secret-key "$keys/plain.sec" --public-key "$keys/plain.pub" \
  --download-url "$url" "$@"; }

echo "packaging: two releases of 1.0.3"
release --version 1.0.3 --notes "$notes" --out "$scratch/one"
release --version 1.0.3 --notes "$notes" --out "$scratch/two"
one=$scratch/one two=$scratch/two
for file in Zorvia.app.tar.gz Zorvia.app.tar.gz.sig latest.json zorvia_1.0.3_amd64.deb; do
  check "$file is byte for byte the same in two runs" cmp "$one/$file" "$two/$file"
done

check "latest.json holds the version, notes, date and this platform's entry" python3 - "$one" "$url" "$notes" <<'EOF'
import base64, json, re, sys
out, url, notes = sys.argv[1:4]
feed = json.load(open(f"{out}/latest.json"))
assert set(feed) == {"version", "notes", "pub_date", "platforms"}, feed.keys()
assert feed["version"] == "1.0.3", feed["version"]
assert feed["notes"] == notes, repr(feed["notes"])
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", feed["pub_date"]), feed["pub_date"]
assert list(feed["platforms"]) == ["linux-x86_64"], feed["platforms"].keys()
entry = feed["platforms"]["linux-x86_64"]
assert entry["url"] == url, entry["url"]
assert base64.b64decode(entry["signature"], validate=True) == open(f"{out}/Zorvia.app.tar.gz.sig", "rb").read()
EOF
check "pub_date is the last commit's time when SOURCE_DATE_EPOCH is unset" \
  grep -qF "\"pub_date\": \"$(date -u -d "@$(git -C "$repo" log -1 --format=%ct)" +%Y-%m-%dT%H:%M:%SZ)\"" \
  "$one/latest.json"

check "minisign accepts the package with the public key" \
  minisign -V -p "$keys/plain.pub" -m "$one/Zorvia.app.tar.gz" -x "$one/Zorvia.app.tar.gz.sig"
check "the trusted comment names the version and platform key" \
  grep -qx "trusted comment: zorvia 1.0.3 linux-x86_64" "$one/Zorvia.app.tar.gz.sig"
check "the signature is prehashed (algorithm ED)" \
  bash -c 'sed -n 2p "$1" | base64 -d | head -c 2 | grep -qx ED' _ "$one/Zorvia.app.tar.gz.sig"
cp "$one/Zorvia.app.tar.gz" "$scratch/tampered.tar.gz"
printf 'x' | dd of="$scratch/tampered.tar.gz" bs=1 seek=5000 conv=notrunc status=none
check "minisign rejects a changed package" fails_with "Signature verification failed" \
  minisign -V -p "$keys/plain.pub" -m "$scratch/tampered.tar.gz" -x "$one/Zorvia.app.tar.gz.sig"

app=com.quarnelis.zorvia
expected_entries=$(printf '%s\n' Zorvia/ Zorvia/zorvia.bundle Zorvia/zorvia_desktop \
  Zorvia/share/ Zorvia/share/applications/ "Zorvia/share/applications/$app.desktop" \
  Zorvia/share/metainfo/ "Zorvia/share/metainfo/$app.metainfo.xml" \
  Zorvia/share/icons/ Zorvia/share/icons/hicolor/ |
  cat - <(for size in 32x32 128x128 128x128@2 256x256; do
    printf 'Zorvia/share/icons/hicolor/%s/\nZorvia/share/icons/hicolor/%s/apps/\n' "$size" "$size"
    printf 'Zorvia/share/icons/hicolor/%s/apps/%s.png\n' "$size" "$app"
  done) <(printf '%s\n' Zorvia/share/icons/hicolor/scalable/ Zorvia/share/icons/hicolor/scalable/apps/ \
    "Zorvia/share/icons/hicolor/scalable/apps/$app.svg") | LC_ALL=C sort)
check "the package holds exactly the bundle under one top folder Zorvia/" \
  diff <(echo "$expected_entries") <(tar -tzf "$one/Zorvia.app.tar.gz" | LC_ALL=C sort)
check "package entries are owned by 0/0" \
  bash -c '! tar --numeric-owner -tvzf "$1" | awk "\$2 != \"0/0\"" | grep .' _ "$one/Zorvia.app.tar.gz"
mkdir -p "$scratch/unpacked"
tar -xzf "$one/Zorvia.app.tar.gz" -C "$scratch/unpacked"
check "the package unpacks to the bundle folder" diff -r "$one/Zorvia" "$scratch/unpacked/Zorvia"
check "the bundle's executable is executable and stripped" \
  bash -c '[[ -x "$1" ]] && ! readelf -S "$1" | grep -q "\.symtab"' _ "$one/Zorvia/zorvia_desktop"
check "the bundle's PNG icons have the sizes of their folders" python3 - "$one/Zorvia/share/icons/hicolor" "$app" <<'EOF'
import struct, sys
root, app = sys.argv[1:3]
for folder, side in [("32x32", 32), ("128x128", 128), ("128x128@2", 256), ("256x256", 256)]:
    head = open(f"{root}/{folder}/apps/{app}.png", "rb").read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", folder
    assert struct.unpack(">II", head[16:24]) == (side, side), (folder, head[16:24])
EOF
check "desktop-file-validate passes on the bundle's entry" \
  desktop-file-validate "$one/Zorvia/share/applications/$app.desktop"
check "appstreamcli passes on the bundle's metainfo" \
  appstreamcli validate --no-net "$one/Zorvia/share/metainfo/$app.metainfo.xml"
check "the metainfo names the release" grep -q '<release version="1.0.3" date="' \
  "$one/Zorvia/share/metainfo/$app.metainfo.xml"

deb=$one/zorvia_1.0.3_amd64.deb
check "lintian finds no error in the Debian package" lintian --fail-on error "$deb"
lintian "$deb" 2>/dev/null | sed 's/^/  lintian: /' || true
dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}' >"$scratch/deb.list"
for path in ./usr/lib/zorvia/zorvia_desktop "./usr/bin/zorvia -> ../lib/zorvia/zorvia_desktop" \
  "./usr/share/applications/$app.desktop" "./usr/share/metainfo/$app.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$app.svg" ./usr/share/doc/zorvia/copyright; do
  check "the Debian package has $path" grep -qxF "$path" "$scratch/deb.list"
done
check "the Debian package carries no bundle marker" bash -c '! grep -q zorvia.bundle "$1"' _ "$scratch/deb.list"
check "the Debian package depends on the web engine and GTK" \
  bash -c 'dpkg-deb -f "$1" Depends | grep "libwebkitgtk-6.0-4" | grep -q "libgtk-4-1"' _ "$deb"
check "the Debian executable is built apart from the bundle's" \
  bash -c '! cmp -s "$1" <(dpkg-deb --fsys-tarfile "$2" | tar -xOf - ./usr/lib/zorvia/zorvia_desktop)' \
  _ "$one/Zorvia/zorvia_desktop" "$deb"

echo "packaging: arguments and failures"
cp -R "$one" "$scratch/before"
while IFS='|' read -r text args; do
  eval "set -- $args"
  check "release $args: '$text'" fails_with "$text" "$repo/scripts/release" "$@"
done <<EOF
--version is missing|--secret-key "$keys/plain.sec" --public-key "$keys/plain.pub" --download-url $url --out "$one"
not a semantic version|--version 1.0 --secret-key "$keys/plain.sec" --public-key "$keys/plain.pub" --download-url $url --out "$one"
must be an https:// URL|--version 1.0.3 --secret-key "$keys/plain.sec" --public-key "$keys/plain.pub" --download-url http://x/Z.tar.gz --out "$one"
is not a readable file|--version 1.0.3 --secret-key "$keys/none.sec" --public-key "$keys/plain.pub" --download-url $url --out "$one"
not a minisign public key file|--version 1.0.3 --secret-key "$keys/plain.sec" --public-key "$keys/plain.sec" --download-url $url --out "$one"
unknown argument '--sign'|--sign --version 1.0.3
--notes needs a value|--version 1.0.3 --notes
set ZORVIA_SIGNING_PASSWORD|--version 1.0.3 --secret-key "$keys/locked.sec" --public-key "$keys/locked.pub" --download-url $url --out "$one"
the key files are not one pair|--version 1.0.3 --secret-key "$keys/plain.sec" --public-key "$keys/locked.pub" --download-url $url --out "$one"
EOF
check "failed releases left the earlier outputs as they were" diff -r "$scratch/before" "$one"
check "a wrong password fails" env ZORVIA_SIGNING_PASSWORD=Qk7-not-this-one bash -c \
  '! "$0" --version 1.0.3 --secret-key "$1/locked.sec" --public-key "$1/locked.pub" --download-url "$2" --out "$3" >"$4" 2>&1' \
  "$repo/scripts/release" "$keys" "$url" "$one" "$scratch/wrong.log"
check "the password appears nowhere in the output" bash -c '! grep -qF Qk7-not-this-one "$1"' _ "$scratch/wrong.log"

echo "packaging: a release of 1.0.4 signed with a password-protected key"
ZORVIA_SIGNING_PASSWORD='pass phrase' "$repo/scripts/release" --version 1.0.4 \
  --secret-key "$keys/locked.sec" --public-key "$keys/locked.pub" --download-url "$url" \
  --out "$scratch/locked" | tee "$scratch/locked.log"
locked=$scratch/locked
check "minisign accepts the 1.0.4 package with its key" \
  minisign -V -p "$keys/locked.pub" -m "$locked/Zorvia.app.tar.gz" -x "$locked/Zorvia.app.tar.gz.sig"
check "the 1.0.4 executable carries its version and the base64 of its public key" bash -c \
  'strings "$1" | grep -qx 1.0.4 && strings "$1" | grep -qxF "$(base64 -w0 <"$2")"' \
  _ "$locked/Zorvia/zorvia_desktop" "$keys/locked.pub"
check "a new version recompiles only the build settings" \
  bash -c '! grep -E "compiled ([2-9]|[0-9]{2,}) translation units" "$1"' _ "$scratch/locked.log"

echo "packaging: install, reinstall, uninstall for one user"
home="$scratch/home dir"
data="$home/.local/share/$app"
mkdir -p "$data/webkit"
echo '{"school":"north"}' >"$data/settings.json"
echo cookie >"$data/webkit/cookies"
find "$home" | LC_ALL=C sort >"$scratch/home.before"
prefix="$home/opt apps/Zorvia"
install_as_user() { HOME=$home "$repo/scripts/install" "$@"; }
install_as_user --bundle "$one/Zorvia" --prefix "$prefix" >/dev/null
entry=$home/.local/share/applications/$app.desktop
check "the bundle is in the prefix" cmp "$one/Zorvia/zorvia_desktop" "$prefix/zorvia_desktop"
check "the entry's Exec names the installed executable" \
  grep -qxF "Exec=\"$prefix/zorvia_desktop\"" "$entry"
check "desktop-file-validate passes on the installed entry" desktop-file-validate "$entry"
check "appstreamcli passes on the installed metainfo" \
  appstreamcli validate --no-net "$home/.local/share/metainfo/$app.metainfo.xml"
check "the icons are installed" test -f "$home/.local/share/icons/hicolor/256x256/apps/$app.png"
check "the zorvia link in .local/bin starts the installed executable" \
  test "$(readlink -f "$home/.local/bin/zorvia")" = "$prefix/zorvia_desktop"

install_as_user --bundle "$locked/Zorvia" --prefix "$prefix" >/dev/null
check "a reinstall replaces the bundle" grep -q 1.0.4 "$prefix/zorvia.bundle"
check "a reinstall leaves no staging folder" \
  bash -c '! ls -A "$1" | grep -v -e "^Zorvia$" -e "^\.Zorvia\.install-manifest$"' _ "$(dirname "$prefix")"
check "a reinstall from a folder that is no bundle fails" fails_with "is not a Zorvia bundle" \
  install_as_user --bundle "$scratch/keys" --prefix "$prefix"
check "and keeps the installed bundle" grep -q 1.0.4 "$prefix/zorvia.bundle"
check "an install refuses a prefix that holds something else" fails_with "is not a Zorvia bundle" \
  install_as_user --bundle "$one/Zorvia" --prefix "$home/.local/share"

install_as_user --uninstall --prefix "$prefix" >/dev/null
check "uninstall leaves only the user's data" \
  diff "$scratch/home.before" <(find "$home" | LC_ALL=C sort)

XDG_DATA_HOME="$home/xdg data" install_as_user --bundle "$one/Zorvia" >/dev/null
check "XDG_DATA_HOME takes the entry; the default prefix the bundle" \
  grep -qxF "Exec=\"$home/.local/opt/Zorvia/zorvia_desktop\"" "$home/xdg data/applications/$app.desktop"
install_as_user --uninstall >/dev/null
check "uninstall with the default prefix leaves only the user's data" \
  diff "$scratch/home.before" <(find "$home" | LC_ALL=C sort)

echo "$passes passed, $failures failed"
((failures == 0))
