#!/usr/bin/env bash
# Builds vintrels.dll for 32-bit and 64-bit Windows together with the test programs, checks
# what the DLLs export and import, installs the codec into a fresh Wine prefix with its INF,
# and runs the test programs of both builds under Xvfb. With the native `vintrels` program
# given, files also go between it and the platform's AVI library in both directions. The
# codec is removed again with the INF's uninstall section, and nothing may be left.
#
#   tests/wine/run.sh [work folder] [native vintrels]    everything, one program after another
#   tests/wine/run.sh --build [work folder]              the builds, DLL checks and package
#   tests/wine/run.sh --program NAME [work folder] [native vintrels]
#                                                        one program, in a prefix of its own,
#                                                        with the builds of --build in place
#   (default work folder: <repository>/build-wine)
#
# CTest runs --build as a fixture and every program as a test of its own, side by side.
# Programs: install, install-win32, installer, installer-win32, codec_test-64, codec_test-32, avi_test-64, avi_test-32,
# dialog_test-64, dialog_test-32, cli_interop-64, cli_interop-32 (with the native program),
# windows_cli-64, windows_cli-32.
#
# Environment:
#   VINTRELS_JOBS=N           parallel build jobs (default 4)
#   VINTRELS_UPDATE_DOCS=1    copy the dialog screenshots into docs/ as PNG files
#
# Needs: g++-mingw-w64-i686, g++-mingw-w64-x86-64, wine, wine64, wine32:i386, xvfb, and
# imagemagick for the screenshots.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=${VINTRELS_JOBS:-4}
# The version number of the installer that the upgrade test installs first.
earlier_version=1.0.0

failures=0
checks=0
pass() { checks=$((checks + 1)); echo "[  ok   ] $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "[ FAIL  ] $*"; }
check() {  # check "description" command...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# ---- Stage 2: runs inside xvfb-run, with the builds in place -----------------------------
#   run.sh --in-display WORK PROGRAM [NATIVE]   (PROGRAM "all": every one, in one prefix)
if [[ ${1:-} == --in-display ]]; then
  work=$2
  program=$3
  cli=${4:-}
  wine64_loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
  # No menu entries of the installer in the desktop of the machine running the tests.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDLLPATH=
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vintrels-wine.XXXXXX")
  cleanup() {
    wineserver -k >/dev/null 2>&1
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  drivers32='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'

  fresh_prefix() {  # fresh_prefix win64|win32
    wineserver -k >/dev/null 2>&1
    export WINEARCH=$1 WINEPREFIX=$scratch/prefix-$1
    echo "== fresh $1 prefix in $WINEPREFIX"
    # With several prefixes made at once on a loaded machine, one now and then comes up
    # without its system libraries ("could not load kernel32.dll"): it is made again.
    local attempt
    for attempt in 1 2 3; do
      rm -rf "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1
      wineserver -w
      wine cmd /c exit >/dev/null 2>&1 && break
      echo "== the $1 prefix does not start (attempt $attempt of 3)"
      wineserver -k >/dev/null 2>&1
    done
    # Wine draws the window frames itself (there is no window manager under Xvfb), so the
    # screenshots show the caption.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    windir=$WINEPREFIX/drive_c/windows
    # The caption buttons are drawn with this font; without it in the prefix they show letters.
    [[ -f /usr/share/wine/fonts/marlett.ttf ]] && cp /usr/share/wine/fonts/marlett.ttf "$windir/Fonts/"
  }

  install_win64() {  # install_win64 [check]: the INF into a fresh 64-bit prefix
    fresh_prefix win64
    echo "== install with the INF"
    # The README's line as written, in the package folder, by the 64-bit loader that a
    # command prompt of 64-bit Windows is.
    (cd "$work/package" && "$wine64_loader" rundll32 setupapi,InstallHinfSection DefaultInstall 132 '.\vintrels.inf')
    wineserver -w
    [[ ${1:-} == check ]] || return 0
    check "64-bit DLL in the system folder" cmp -s "$work/package/vintrels64.dll" "$windir/system32/vintrels.dll"
    check "32-bit DLL in the 32-bit system folder" cmp -s "$work/package/vintrels.dll" "$windir/syswow64/vintrels.dll"
    check "INF kept for the uninstall" test -f "$windir/inf/vintrels.inf"
    for view in 64 32; do
      check "vidc.QVNT registered in the ${view}-bit registry view" \
        bash -c "wine reg query '$drivers32' /v vidc.QVNT /reg:$view 2>/dev/null | grep -qi 'vintrels.dll'"
    done
  }

  uninstall_win64() {
    echo "== uninstall with the INF"
    "$wine64_loader" rundll32 setupapi,InstallHinfSection DefaultUninstall 132 'C:\windows\inf\vintrels.inf'
    wineserver -w
    check "64-bit DLL removed" test ! -e "$windir/system32/vintrels.dll"
    check "32-bit DLL removed" test ! -e "$windir/syswow64/vintrels.dll"
    check "INF removed" test ! -e "$windir/inf/vintrels.inf"
    for view in 64 32; do
      check "vidc.QVNT unregistered in the ${view}-bit view" \
        bash -c "! wine reg query '$drivers32' /v vidc.QVNT /reg:$view >/dev/null 2>&1"
    done
    check "no uninstall entry left" \
      bash -c "! wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vintrels' /reg:64 >/dev/null 2>&1"
  }

  # 32-bit Windows: a fresh 32-bit prefix, the INF, the compression manager test, the uninstall.
  install_win32() {
    echo "== 32-bit Windows: a fresh 32-bit prefix"
    fresh_prefix win32
    (cd "$work/package" && wine rundll32 setupapi,InstallHinfSection DefaultInstall 132 '.\vintrels.inf')
    wineserver -w
    check "32-bit Windows: the 32-bit DLL in the system folder" cmp -s "$work/package/vintrels.dll" "$windir/system32/vintrels.dll"
    check "32-bit Windows: vidc.QVNT registered" \
      bash -c "wine reg query '$drivers32' /v vidc.QVNT 2>/dev/null | grep -qi 'vintrels.dll'"
    run_program "codec_test-32-on-win32" "$work/win32/tests/codec_test.exe"
    wine rundll32 setupapi,InstallHinfSection DefaultUninstall 132 'C:\windows\inf\vintrels.inf'
    wineserver -w
    check "32-bit Windows: DLL removed" test ! -e "$windir/system32/vintrels.dll"
    check "32-bit Windows: vidc.QVNT unregistered" \
      bash -c "! wine reg query '$drivers32' /v vidc.QVNT >/dev/null 2>&1"
  }

  # ---- The installer -----------------------------------------------------------------
  uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vintrels'
  drivers_desc='HKLM\Software\Microsoft\Windows NT\CurrentVersion\drivers.desc'
  installer=$(ls "$work"/installer/vintrels-*-setup.exe 2>/dev/null | head -1)
  earlier_installer=$(ls "$work"/installer/earlier/vintrels-*-setup.exe 2>/dev/null | head -1)
  version=${installer##*/vintrels-}
  version=${version%-setup.exe}

  run_installer() {  # run_installer exe [arguments...]: silent, as a deployment runs it
    local exe=$1
    shift
    (cd "$(dirname "$exe")" && wine "$exe" /S "$@")
    local rc=$?
    wineserver -w
    return $rc
  }
  uninstall_value() {  # uninstall_value VIEW NAME: the value of the installed programs' entry
    wine reg query "$uninstall_key" /v "$2" /reg:"$1" 2>/dev/null | tr -d '\r' |
      sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
  }
  registered() {  # registered VIEW: vidc.QVNT and the drivers description in that view
    wine reg query "$drivers32" /v vidc.QVNT /reg:"$1" 2>/dev/null | grep -qi 'vintrels.dll' &&
      wine reg query "$drivers_desc" /v vintrels.dll /reg:"$1" 2>/dev/null | grep -q 'Vintrels lossless video codec'
  }
  nothing_left() {  # nothing_left VIEWS...: after an uninstall
    local view
    check "uninstall: no DLL in the system folder" test ! -e "$windir/system32/vintrels.dll"
    check "uninstall: no DLL in the 32-bit system folder" test ! -e "$windir/syswow64/vintrels.dll"
    check "uninstall: no program folder" test ! -e "$program_folder"
    check "uninstall: no Start menu folder" test ! -e "$start_menu"
    for view in "$@"; do
      check "uninstall: vidc.QVNT gone from the ${view}-bit view" \
        bash -c "! wine reg query '$drivers32' /v vidc.QVNT /reg:$view >/dev/null 2>&1"
      check "uninstall: drivers description gone from the ${view}-bit view" \
        bash -c "! wine reg query '$drivers_desc' /v vintrels.dll /reg:$view >/dev/null 2>&1"
      check "uninstall: no entry in the installed programs (${view}-bit view)" \
        bash -c "! wine reg query '$uninstall_key' /reg:$view >/dev/null 2>&1"
    done
  }
  installed_entry() {  # installed_entry VIEW VERSION
    check "installed programs: name" test "$(uninstall_value "$1" DisplayName)" = "Vintrels lossless video codec"
    check "installed programs: version $2" test "$(uninstall_value "$1" DisplayVersion)" = "$2"
    check "installed programs: publisher" test "$(uninstall_value "$1" Publisher)" = "The Vintrels developers"
    check "installed programs: uninstaller" \
      test "$(uninstall_value "$1" UninstallString)" = "\"$program_folder_w\\uninstall.exe\""
    check "installed programs: the uninstaller is there" test -f "$program_folder/uninstall.exe"
  }

  # 64-bit Windows: an earlier version, the settings program, the upgrade, the clients of
  # both bitnesses, the uninstall with and without the settings.
  installer_win64() {
    fresh_prefix win64
    program_folder="$WINEPREFIX/drive_c/Program Files/Vintrels"
    program_folder_w='C:\Program Files\Vintrels'
    start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vintrels"
    [[ -n $installer && -n $earlier_installer ]] || { fail "no installer in $work/installer"; return; }
    echo "== install the earlier version $earlier_installer"
    check "the earlier installer runs silently" run_installer "$earlier_installer"
    installed_entry 64 "$earlier_version"
    run_program "settings_program_test" "$work/win32/tests/settings_program_test.exe" \
      "$program_folder_w\vintrels-settings.exe"
    # Files that an earlier version left must be replaced.
    printf 'earlier' >>"$windir/system32/vintrels.dll"
    printf 'earlier' >>"$windir/syswow64/vintrels.dll"
    echo "== upgrade with $installer"
    check "the installer runs silently over the earlier version" run_installer "$installer"
    check "64-bit DLL in the system folder" cmp -s "$work/win64/dll/vintrels.dll" "$windir/system32/vintrels.dll"
    check "32-bit DLL in the 32-bit system folder" cmp -s "$work/win32/dll/vintrels.dll" "$windir/syswow64/vintrels.dll"
    check "the 64-bit settings program" cmp -s "$work/win64/dll/vintrels-settings.exe" "$program_folder/vintrels-settings.exe"
    check "Start menu entry of the settings program" test -f "$start_menu/Vintrels settings.lnk"
    check "the upgrade kept the settings file" grep -q 'yuy2method=0' "$windir/vintrels.ini"
    for view in 64 32; do
      check "vidc.QVNT and its description in the ${view}-bit registry view" registered "$view"
    done
    installed_entry 64 "$version"
    check "one entry, in the 64-bit list" bash -c "! wine reg query '$uninstall_key' /reg:32 >/dev/null 2>&1"
    # The real clients find the codec, 64-bit and 32-bit.
    for bits in 64 32; do
      run_program "codec_test-$bits-installed" "$work/win$bits/tests/codec_test.exe"
      run_program "avi_test-$bits-installed" "$work/win$bits/tests/avi_test.exe"
    done
    printf '[general]\r\nyuy2method=1\r\n' >"$windir/vintrels.ini"
    echo "== uninstall, silently"
    check "the uninstaller runs silently" run_installer "$program_folder/uninstall.exe"
    nothing_left 64 32
    check "uninstall kept the settings file" test -f "$windir/vintrels.ini"
    echo "== install again, uninstall with the settings"
    check "the installer runs silently" run_installer "$installer"
    check "the uninstaller runs silently with /REMOVESETTINGS" \
      run_installer "$program_folder/uninstall.exe" /REMOVESETTINGS
    nothing_left 64 32
    check "uninstall with /REMOVESETTINGS removed the settings file" test ! -e "$windir/vintrels.ini"
  }

  # 32-bit Windows: the 32-bit half only.
  installer_win32() {
    fresh_prefix win32
    program_folder="$WINEPREFIX/drive_c/Program Files/Vintrels"
    program_folder_w='C:\Program Files\Vintrels'
    start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vintrels"
    [[ -n $installer ]] || { fail "no installer in $work/installer"; return; }
    check "32-bit Windows: the installer runs silently" run_installer "$installer"
    check "32-bit Windows: the 32-bit DLL in the system folder" cmp -s "$work/win32/dll/vintrels.dll" "$windir/system32/vintrels.dll"
    check "32-bit Windows: the 32-bit settings program" cmp -s "$work/win32/dll/vintrels-settings.exe" "$program_folder/vintrels-settings.exe"
    check "32-bit Windows: vidc.QVNT and its description registered" registered 32
    installed_entry 32 "$version"
    run_program "codec_test-32-installed-on-win32" "$work/win32/tests/codec_test.exe"
    run_program "settings_program_test-win32" "$work/win32/tests/settings_program_test.exe" \
      "$program_folder_w\vintrels-settings.exe"
    check "32-bit Windows: the uninstaller runs silently" run_installer "$program_folder/uninstall.exe"
    nothing_left 32
  }

  run_program() {  # run_program name exe [arguments...]: runs it, keeps its output
    local name=$1 exe=$2
    shift 2
    local log=$work/logs/$name.log
    echo "== $name"
    (cd "$(dirname "$exe")" && timeout 900 wine "$exe" "$@") >"$log" 2>&1
    local rc=$?
    grep -E '^\[ FAIL|passed, [0-9]+ failed|^\[ group \] ' "$log" | grep -v '^\[ group' || true
    if [[ $rc -eq 0 ]] && tr -d '\r' <"$log" | grep -qE ' [0-9]+ passed, 0 failed$'; then
      pass "$name"
    else
      fail "$name (exit $rc, see $log)"
    fi
  }
  # AVI files between the native tool and avifil32 with the DLL of `bits`: the tool encodes
  # raw frames that the Wine program made, the Wine program reads the files back; the Wine
  # program writes files and the frames they hold, the tool decodes them. The tool runs with
  # an empty settings folder, so it has the defaults that the Wine side has.
  cli_interop() {  # cli_interop bits
    local bits=$1
    local exe=$work/win$bits/tests/cli_interop_test.exe
    local dir=$work/interop/$bits
    local log=$work/logs/cli_interop-$bits-native.log
    rm -rf "$dir" "$scratch/cli-config"
    mkdir -p "$dir" "$scratch/cli-config"
    : >"$log"
    local dir_w
    dir_w=$(winepath -w "$dir" 2>/dev/null)
    run_program "cli_interop_prepare-$bits" "$exe" prepare "$dir_w"
    # The tool reads no standard input here: the loops below feed it the case lists.
    native() { env VINTRELS_CONFIG_DIR="$scratch/cli-config" "$cli" "$@" </dev/null >>"$log" 2>&1; }
    decodes_exactly() {  # decodes_exactly FORMAT PATH-WITHOUT-.avi
      native decode -q -y --raw "$1" "$2.avi" "$2.decoded" && cmp "$2.raw" "$2.decoded" >>"$log" 2>&1
    }
    local name layout format options count=0
    while read -r name layout options; do
      count=$((count + 1))
      # shellcheck disable=SC2086  # the options are separate words
      check "cli->wine $bits: vintrels encode $name" \
        native encode -q -y --raw "$layout" $options "$dir/$name.raw" "$dir/$name.avi"
    done < <(tr -d '\r' <"$dir/cli_cases.txt" 2>/dev/null)
    [[ $count -gt 0 ]] || fail "cli->wine $bits: no cases in $dir/cli_cases.txt"
    check "cli->wine $bits: vintrels encode cli_y4m_records (4:2:0, tags, frame headers)" \
      native encode -q -y "$dir/cli_y4m_records.y4m" "$dir/cli_y4m_records.avi"
    run_program "cli_interop_read-$bits" "$exe" read "$dir_w"
    run_program "cli_interop_write-$bits" "$exe" write "$dir_w"
    count=0
    while read -r name format; do
      count=$((count + 1))
      check "wine->cli $bits: $name decodes bit-exact with vintrels" decodes_exactly "$format" "$dir/$name"
    done < <(tr -d '\r' <"$dir/wine_cases.txt" 2>/dev/null)
    [[ $count -gt 0 ]] || fail "wine->cli $bits: no cases in $dir/wine_cases.txt"
  }

  # The command-line tool built for Windows: it round-trips the sample clip, and writes the
  # same file as the native tool.
  windows_cli() {  # windows_cli bits
    local bits=$1
    local exe=$work/win$bits/dll/cli/vintrels.exe
    local dir=$work/windows-cli/$bits
    local log=$work/logs/windows-cli-$bits.log
    rm -rf "$dir"
    mkdir -p "$dir"
    # The earlier programs leave their settings behind; the tools compare with defaults.
    rm -f "$windir/vintrels.ini"
    local sample_w dir_w
    sample_w=$(winepath -w "$repo/samples/cups.y4m" 2>/dev/null)
    dir_w=$(winepath -w "$dir" 2>/dev/null)
    check "vintrels.exe ($bits-bit) verifies the sample bit-exact" \
      bash -c "wine '$exe' verify '$sample_w' >'$log' 2>&1 && grep -q 'bit-exact' '$log'"
    check "vintrels.exe ($bits-bit) encodes and decodes the sample" \
      bash -c "wine '$exe' encode -q '$sample_w' '$dir_w\\cups.avi' >>'$log' 2>&1 &&
               wine '$exe' decode -q '$dir_w\\cups.avi' '$dir_w\\cups.y4m' >>'$log' 2>&1 &&
               cmp '$repo/samples/cups.y4m' '$dir/cups.y4m'"
    if [[ -n $cli ]]; then
      check "vintrels.exe ($bits-bit) writes the native tool's file byte for byte" \
        bash -c "env VINTRELS_CONFIG_DIR='$dir' '$cli' encode -q '$repo/samples/cups.y4m' '$dir/native.avi' &&
                 cmp '$dir/native.avi' '$dir/cups.avi'"
    fi
  }

  dialog_test() {  # dialog_test bits: the 64-bit run keeps its screenshots
    if [[ $1 == 64 ]]; then
      run_program "dialog_test-64" "$work/win64/tests/dialog_test.exe" \
        "$(winepath -w "$work/screenshots" 2>/dev/null)"
    else
      run_program "dialog_test-32" "$work/win32/tests/dialog_test.exe"
    fi
  }

  mkdir -p "$work/logs" "$work/screenshots"
  case $program in
    all)
      install_win64 check
      for bits in 64 32; do
        run_program "codec_test-$bits" "$work/win$bits/tests/codec_test.exe"
        # The kernels run at the processor's best level; the lower ones, forced, must give
        # the same frames.
        for level in portable sse2; do
          VINTRELS_KERNELS=$level run_program "codec_test-$bits-$level" \
            "$work/win$bits/tests/codec_test.exe"
        done
        run_program "avi_test-$bits" "$work/win$bits/tests/avi_test.exe"
        dialog_test "$bits"
        if [[ -n $cli ]]; then
          cli_interop "$bits"
        fi
        windows_cli "$bits"
      done
      [[ -n $cli ]] || echo "== no native vintrels given: the files between it and avifil32 are not tested"
      uninstall_win64
      install_win32
      installer_win64
      installer_win32
      ;;
    install)
      install_win64 check
      uninstall_win64
      ;;
    install-win32) install_win32 ;;
    installer) installer_win64 ;;
    installer-win32) installer_win32 ;;
    codec_test-64 | codec_test-32 | avi_test-64 | avi_test-32)
      install_win64
      run_program "$program" "$work/win${program##*-}/tests/${program%-*}.exe"
      ;;
    codec_test-64-portable | codec_test-64-sse2 | codec_test-32-portable | codec_test-32-sse2)
      # A kernel level forced lower than the processor's must give the same frames.
      install_win64
      level=${program##*-}
      bits=${program#codec_test-}
      bits=${bits%-*}
      VINTRELS_KERNELS=$level run_program "$program" "$work/win$bits/tests/codec_test.exe"
      ;;
    dialog_test-64 | dialog_test-32)
      install_win64
      dialog_test "${program##*-}"
      ;;
    cli_interop-64 | cli_interop-32)
      [[ -n $cli ]] || { echo "$program needs the native vintrels program" >&2; exit 1; }
      install_win64
      cli_interop "${program##*-}"
      ;;
    windows_cli-64 | windows_cli-32)
      install_win64
      windows_cli "${program##*-}"
      ;;
    *)
      echo "unknown program $program" >&2
      exit 1
      ;;
  esac

  echo "wine stage: $((checks - failures)) passed, $failures failed"
  exit $((failures == 0 ? 0 : 1))
fi

# ---- Stage 1: builds and static checks ---------------------------------------------------
mode=all
program=all
if [[ ${1:-} == --build ]]; then
  mode=build
  shift
elif [[ ${1:-} == --program ]]; then
  mode=program
  program=${2:?--program needs a program name}
  shift 2
fi
work=${1:-$repo/build-wine}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cli=${2:-}
if [[ -n $cli ]]; then
  if [[ ! -x $cli ]]; then
    echo "the native vintrels program $cli is not there: build it first" >&2
    exit 1
  fi
  cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
fi
for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ makensis wine xvfb-run; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing $tool: install the packages named at the top of $0" >&2
    exit 1
  fi
done

update_docs() {  # with VINTRELS_UPDATE_DOCS=1, the dialog test's screenshots into docs/
  [[ ${VINTRELS_UPDATE_DOCS:-0} == 1 ]] || return 0
  if command -v convert >/dev/null && [[ -f $work/screenshots/configure.bmp ]]; then
    mkdir -p "$repo/docs"
    for shot in configure about; do
      convert "$work/screenshots/$shot.bmp" "$repo/docs/dialog-$shot.png" &&
        pass "docs/dialog-$shot.png written" || fail "docs/dialog-$shot.png"
    done
  else
    fail "screenshots (needs imagemagick and the dialog test's BMP files)"
  fi
}

# The DLLs, settings programs, tools and the installer, as the native build's target
# windows_installer makes them; then the test programs of both builds, and an installer of an
# earlier version number for the upgrade test.
build() {
  VINTRELS_JOBS=$jobs "$repo/packaging/windows/build.sh" "$work" || return 1
  local bits triple
  for bits in 32 64; do
    triple=i686-w64-mingw32
    [[ $bits == 64 ]] && triple=x86_64-w64-mingw32
    cmake -S "$repo/tests/wine" -B "$work/win$bits/tests" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-${triple%%-*}.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
      cmake --build "$work/win$bits/tests" -j "$jobs" >>"$work/build-win$bits.log" 2>&1 ||
      { echo "win$bits test programs failed to build, see $work/build-win$bits.log"; return 1; }
  done
  rm -rf "$work/installer/earlier"
  "$repo/packaging/windows/build.sh" --installer "$work" "$earlier_version" \
    "$work/installer/earlier/vintrels-$earlier_version-setup.exe"
}

# Exports exactly DriverProc; imports nothing but system libraries.
check_dll() {  # check_dll bits triple format
  local bits=$1 triple=$2 format=$3
  local dll=$work/win$bits/dll/vintrels.dll
  local dump
  dump=$("$triple-objdump" -p "$dll")
  check "win$bits: $format image" bash -c "'$triple-objdump' -f '$dll' | grep -q 'file format $format'"
  local exports
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] *//p')
  if [[ $exports == DriverProc ]]; then
    pass "win$bits: the only export is DriverProc"
  else
    fail "win$bits: exports are: $(echo $exports)"
  fi
  local imports bad=""
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
  for lib in $imports; do
    case $lib in
      kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | shell32.dll | winmm.dll | msvcrt.dll | \
        ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) bad="$bad $lib" ;;
    esac
  done
  if [[ -z $bad ]]; then
    pass "win$bits: imports only system libraries ($(echo $imports))"
  else
    fail "win$bits: imports$bad"
  fi
}

# One program in a prefix of its own, with the builds in place.
if [[ $mode == program ]]; then
  [[ -f $work/package/vintrels.inf ]] || { echo "no builds in $work: run $0 --build first" >&2; exit 1; }
  [[ $program != dialog_test-64 ]] || rm -rf "$work/screenshots"
  # Programs run side by side, each with an X server of its own: xvfb-run -a alone takes
  # the first free display for all of them at once, so two could share one server and lose
  # their windows when the other's ends. Each program starts its search at a number of its own.
  display=$((100 + $(printf %s "$program" | cksum | cut -d' ' -f1) % 800))
  xvfb-run -a -n "$display" -s "-screen 0 1024x768x24" "$0" --in-display "$work" "$program" "$cli"
  stage=$?
  [[ $program != dialog_test-64 ]] || update_docs
  [[ $stage -eq 0 && $failures -eq 0 ]]
  exit $?
fi

build || exit 1
check_dll 32 i686-w64-mingw32 pei-i386
check_dll 64 x86_64-w64-mingw32 pei-x86-64

# What a user gets: the INF with both builds beside it.
rm -rf "$work/package"
mkdir -p "$work/package"
cp "$repo/driver/vintrels.inf" "$work/package/"
cp "$work/win32/dll/vintrels.dll" "$work/package/vintrels.dll"
cp "$work/win64/dll/vintrels.dll" "$work/package/vintrels64.dll"

if [[ $mode == all ]]; then
  rm -rf "$work/screenshots"
  xvfb-run -a -s "-screen 0 1024x768x24" "$0" --in-display "$work" all "$cli"
  stage=$?
  [[ $stage -eq 0 ]] || failures=$((failures + 1))
  update_docs
fi

echo "wine: $((checks - failures)) passed, $failures failed"
exit $((failures == 0 ? 0 : 1))
