# Lays out the Linux application bundle from a built build folder. Sourced by scripts/release and
# scripts/install, which run from the repository root.

zorvia_app_id=com.quarnelis.zorvia

# zorvia_cache_value BUILD NAME: a value from the build folder's CMake cache.
zorvia_cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# zorvia_share BUILD SHARE DAY: icons, desktop entry and metainfo under SHARE, as XDG lays them out.
zorvia_share() {
  local build=$1 share=$2 day=$3 size
  for size in 32x32 128x128 256x256 128x128@2x; do
    # The icon build names the double-density one "@2x"; the icon theme's folder is "@2".
    install -D -m 644 "$build/native/icons/$size.png" \
      "$share/icons/hicolor/${size/@2x/@2}/apps/$zorvia_app_id.png"
  done
  install -D -m 644 native/icons/zorvia.svg "$share/icons/hicolor/scalable/apps/$zorvia_app_id.svg"
  install -D -m 644 "packaging/linux/$zorvia_app_id.desktop" \
    "$share/applications/$zorvia_app_id.desktop"
  mkdir -p "$share/metainfo"
  sed -e "s|@ZORVIA_ORGANISATION_DOMAIN@|$(zorvia_cache_value "$build" ZORVIA_ORGANISATION_DOMAIN)|" \
    -e "s|@ZORVIA_VERSION@|$(zorvia_cache_value "$build" ZORVIA_VERSION)|" \
    -e "s|@ZORVIA_RELEASE_DATE@|$day|" \
    "packaging/linux/$zorvia_app_id.metainfo.xml.in" >"$share/metainfo/$zorvia_app_id.metainfo.xml"
  chmod 644 "$share/metainfo/$zorvia_app_id.metainfo.xml"
}

# zorvia_bundle BUILD DEST DAY: the bundle folder DEST (made here): the stripped executable, the
# marker the updater looks for, and share/. Nothing else goes in.
zorvia_bundle() {
  local build=$1 dest=$2 day=$3
  mkdir -p "$dest"
  strip --strip-all --remove-section=.comment -o "$dest/zorvia_desktop" \
    "$build/native/src/zorvia_desktop"
  chmod 755 "$dest/zorvia_desktop"
  printf '%s %s\n' "$zorvia_app_id" "$(zorvia_cache_value "$build" ZORVIA_VERSION)" \
    >"$dest/zorvia.bundle"
  chmod 644 "$dest/zorvia.bundle"
  zorvia_share "$build" "$dest/share" "$day"
}
