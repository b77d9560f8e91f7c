#!/usr/bin/env bash
# Every program answers --version and --help without a display and without touching anything
# else (no config file read, no port opened): exit status 0 and the expected first words.
set -u
bin=${1:?usage: programs_help_test.sh BIN_DIR}
failures=0
for program in ravokctl RavokManager4 RavokViewer4 KeylistXml ravok-tracker-sim ravok-repo RavokSrv; do
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/$program" --version 2>&1)
  if [[ $? != 0 || "$version" != "$program 4.0.0" ]]; then
    echo "FAIL $program --version: '$version'"
    failures=$((failures + 1))
  fi
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/$program" --help 2>&1)
  if [[ $? != 0 || "${help,,}" != *usage* ]]; then
    echo "FAIL $program --help: '${help:0:80}'"
    failures=$((failures + 1))
  fi
done
# Every ravokctl command answers --help, also a device command asked without its connection.
for words in "read" "--serial /dev/null read" "--server 127.0.0.1:1 upgrade" "--usb dump" \
             "keylist write" "explain"; do
  # shellcheck disable=SC2086
  help=$("$bin/ravokctl" $words --help 2>&1)
  if [[ $? != 0 || "$help" != *"${words##* }"* ]]; then
    echo "FAIL ravokctl $words --help: '${help:0:80}'"
    failures=$((failures + 1))
  fi
done
echo "$failures failures"
[[ $failures == 0 ]]
