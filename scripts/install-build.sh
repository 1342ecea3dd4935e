#!/usr/bin/env bash
# Installs the programs of a build as the application of a sandbox root:
# <root>/Applications/Kestrova.app, holding copies (not links) of the shell,
# its App library and the daemon, with a property list that names no
# version (the build's own). The core takes a program started from there for
# the installed application, as on a real machine; an earlier installation
# there (an update's newer copy, too) is replaced. Each file is copied beside
# its place and renamed into it, so a program still running from the old
# copy keeps its file.
#   scripts/install-build.sh <build dir> <sandbox root>
set -euo pipefail
build_dir=$(realpath "${1:?build directory}")
root=${2:?sandbox root}
contents="$root/Applications/Kestrova.app/Contents"
mkdir -p "$contents/MacOS"
for program in Kestrova libApp.so service; do
  from="$build_dir/bin/$program"
  to="$contents/MacOS/$program"
  [ -e "$from" ] || { echo "install-build: $from is not built" >&2; exit 1; }
  cp -f "$from" "$to.new"
  chmod 0755 "$to.new"
  mv -f "$to.new" "$to"
done
cat > "$contents/Info.plist.new" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key><string>Kestrova</string>
  <key>CFBundleIdentifier</key><string>com.pellwin.Kestrova</string>
  <key>CFBundleName</key><string>Kestrova</string>
  <key>CFBundlePackageType</key><string>APPL</string>
</dict>
</plist>
PLIST
mv -f "$contents/Info.plist.new" "$contents/Info.plist"
