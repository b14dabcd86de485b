; The Windows installer of the Vintrels codec: one 32-bit program that installs the 32-bit
; vintrels.dll for 32-bit hosts and, on 64-bit Windows, the 64-bit one for 64-bit hosts,
; registers both as vidc.QVNT, puts the settings program in the Start menu and adds an entry
; to the installed programs. Running it over an earlier version upgrades in place; the
; settings file (vintrels.ini in the Windows folder) is kept, and so it is on uninstall unless
; the user asks for it to go (or passes /REMOVESETTINGS to the silent uninstaller).
;
;   makensis -DVERSION=2.1.1 -DDLL32=... -DDLL64=... -DSETTINGS32=... -DSETTINGS64=...
;            -DOUTFILE=... vintrels.nsi
;
; Silent: `vintrels-VERSION-setup.exe /S` (and /D=FOLDER, last, for another program folder);
; `uninstall.exe /S [/REMOVESETTINGS]` in the program folder.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define PRODUCT "Vintrels lossless video codec"
!define PUBLISHER "The Vintrels developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vintrels"
!define DRIVERS32_KEY "Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
!define DRIVERS_DESC_KEY "Software\Microsoft\Windows NT\CurrentVersion\drivers.desc"
!define START_MENU "$SMPROGRAMS\Vintrels"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Vintrels ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\vintrels-settings.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Open the Vintrels settings"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; vidc.QVNT and the drivers description, in the registry view chosen before.
!macro Register
  WriteRegStr HKLM "${DRIVERS32_KEY}" "vidc.QVNT" "vintrels.dll"
  WriteRegStr HKLM "${DRIVERS_DESC_KEY}" "vintrels.dll" "${PRODUCT}"
!macroend
!macro Unregister
  DeleteRegValue HKLM "${DRIVERS32_KEY}" "vidc.QVNT"
  DeleteRegValue HKLM "${DRIVERS_DESC_KEY}" "vintrels.dll"
!macroend

Function .onInit
  ; The uninstall entry and the program folder live in the system's own view, so that the
  ; 64-bit list of installed programs shows them on 64-bit Windows.
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ${If} $INSTDIR == ""
    ; An earlier version is upgraded where it is.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
      StrCpy $INSTDIR $0
    ${ElseIf} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\Vintrels"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\Vintrels"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Vintrels" SectionCodec
  SectionIn RO
  SetShellVarContext all
  SetOverwrite on
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    ; $SYSDIR is System32; a 32-bit program sees SysWOW64 there unless it asks otherwise.
    ${DisableX64FSRedirection}
    File "/oname=$SYSDIR\vintrels.dll" "${DLL64}"
    ${EnableX64FSRedirection}
    File "/oname=$SYSDIR\vintrels.dll" "${DLL32}"
    File "/oname=$INSTDIR\vintrels-settings.exe" "${SETTINGS64}"
    SetRegView 32
    !insertmacro Register
    SetRegView 64
    !insertmacro Register
  ${Else}
    File "/oname=$SYSDIR\vintrels.dll" "${DLL32}"
    File "/oname=$INSTDIR\vintrels-settings.exe" "${SETTINGS32}"
    !insertmacro Register
  ${EndIf}

  ; An installation by the INF left its copy there, whose uninstall section would remove
  ; these files behind the uninstaller's back; this entry replaces the INF's.
  Delete "$WINDIR\inf\vintrels.inf"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${START_MENU}"
  CreateShortcut "${START_MENU}\Vintrels settings.lnk" "$INSTDIR\vintrels-settings.exe" "" \
    "$INSTDIR\vintrels-settings.exe" 0 SW_SHOWNORMAL "" "Change the settings of the Vintrels codec"
  CreateShortcut "${START_MENU}\Uninstall Vintrels.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vintrels-settings.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionCodec} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; A DLL that a running host holds goes at the next restart.
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    Delete /REBOOTOK "$SYSDIR\vintrels.dll"
    ${EnableX64FSRedirection}
    Delete /REBOOTOK "$SYSDIR\vintrels.dll"
    SetRegView 32
    !insertmacro Unregister
    SetRegView 64
    !insertmacro Unregister
  ${Else}
    Delete /REBOOTOK "$SYSDIR\vintrels.dll"
    !insertmacro Unregister
  ${EndIf}

  Delete "${START_MENU}\Vintrels settings.lnk"
  Delete "${START_MENU}\Uninstall Vintrels.lnk"
  RMDir "${START_MENU}"
  Delete "$INSTDIR\vintrels-settings.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The settings stay for a later installation unless the user asks otherwise.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    Delete "$WINDIR\vintrels.ini"
  ${ElseIf} ${FileExists} "$WINDIR\vintrels.ini"
    MessageBox MB_YESNO|MB_DEFBUTTON2 "Remove your Vintrels settings (vintrels.ini) too?" \
      /SD IDNO IDNO settings_kept
    Delete "$WINDIR\vintrels.ini"
    settings_kept:
  ${EndIf}
SectionEnd
