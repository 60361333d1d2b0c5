; The per-user NSIS installer of Harrowlight.
;
; Built by cmake/WindowsPackaging.cmake (target package_nsis):
;   makensis -DPRODUCT=... -DVERSION=... -DVERSION_QUAD=... -DCOMPANY=...
;            -DAPP_ID=... -DSTAGE=<staged files> -DICON=<.ico> -DOUTFILE=<.exe>
;            harrowlight.nsi
; STAGE holds the files to install and files.nsh, written by the staging
; step: INSTALL_FILES and REMOVE_FILES, one File / Delete line per file.
;
; Installs into %LOCALAPPDATA%\Programs\<product> without elevation, with a
; Start-menu shortcut carrying the application identifier as its
; AppUserModelID (the toast sender identity) and an entry in Add/Remove
; Programs under HKCU.
;
; Command line (besides NSIS's own /S and /D=<folder>), as the program's
; updater passes it: [/S | /P] /UPDATE [/R] /ARGS <arguments...>
;   /P       passive: no questions, only the progress page, closed at the end
;   /UPDATE  an update of an installed copy: the installed folder is kept,
;            and the installer waits for the running copy to end
;   /R       starts the program once installed, with the arguments of /ARGS
;   /ARGS    everything after it is the program's own command line, already
;            quoted for Windows; it is handed on verbatim
; The options are whole words before /ARGS, in any letter case.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
!pragma warning disable 9100 ; no LegalCopyright in the version information
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define EXE "harrowlight.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

Var Passive
Var Update
Var Relaunch
Var LaunchArgs

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUnattended
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUnattended
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinish
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Korean"

; Sets 1 in OUT when the word WORD is among the space-separated words of
; TEXT (compared without regard to letter case), 0 otherwise.
!macro HasWord TEXT WORD OUT
  Push " ${TEXT} "
  Push " ${WORD} "
  Call FindText
  Pop ${OUT}
  ${If} ${OUT} >= 0
    StrCpy ${OUT} 1
  ${Else}
    StrCpy ${OUT} 0
  ${EndIf}
!macroend

; Stack: haystack, needle (on top). Leaves the needle's first position in
; the haystack, or -1.
Function FindText
  Exch $1 ; needle
  Exch
  Exch $0 ; haystack
  Push $2
  Push $3
  Push $4
  StrLen $2 $1
  StrCpy $3 0
  ${Do}
    StrCpy $4 $0 $2 $3
    ${If} $4 == ""
      StrCpy $3 -1
      ${Break}
    ${EndIf}
    ${If} $4 == $1
      ${Break}
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  StrCpy $0 $3
  Pop $4
  Pop $3
  Pop $2
  Exch
  Pop $1
  Exch $0
FunctionEnd

; Reads the options before /ARGS and the program's arguments after it.
Function ReadParameters
  ${GetParameters} $0
  StrCpy $1 " $0 "
  Push $1
  Push " /ARGS "
  Call FindText
  Pop $2
  ${If} $2 >= 0
    StrCpy $3 $1 $2           ; the options
    IntOp $2 $2 + 7
    StrCpy $LaunchArgs $1 "" $2
    StrCpy $LaunchArgs $LaunchArgs -1  ; the padding blank
  ${Else}
    StrCpy $3 $1
    StrCpy $LaunchArgs ""
  ${EndIf}
  !insertmacro HasWord $3 "/P" $Passive
  !insertmacro HasWord $3 "/UPDATE" $Update
  !insertmacro HasWord $3 "/R" $Relaunch
FunctionEnd

Function .onInit
  Call ReadParameters
  ${If} ${Silent}
    StrCpy $Passive 1
  ${EndIf}
FunctionEnd

Function SkipWhenUnattended
  ${If} $Passive = 1
  ${OrIf} $Update = 1
    ; An update goes where the installed copy is, without asking.
    Abort
  ${EndIf}
FunctionEnd

; Unattended, or when /R starts the program anyway, there is nothing to
; finish.
Function SkipFinish
  ${If} $Passive = 1
  ${OrIf} $Relaunch = 1
    Abort
  ${EndIf}
FunctionEnd

; The updater starts the installer and then ends: wait (at most about 30 s)
; until the installed program file can be written.
Function WaitForProgramEnd
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 60
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

; Gives the shortcut LNK the AppUserModelID ID through the shell link's
; property store, so that toasts sent under ID belong to this shortcut.
!macro SetShortcutAppUserModelId LNK ID
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  ; CLSID_ShellLink, CLSCTX_INPROC_SERVER, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 = 0
    ; IPersistFile: Load (5) with STGM_READWRITE
    System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r0'
    ${If} $0 = 0
      System::Call '$2->5(w "${LNK}", i 2) i .r0'
      ${If} $0 = 0
        ; IPropertyStore: SetValue (6) of PKEY_AppUserModel_ID, Commit (7)
        System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r0'
        ${If} $0 = 0
          System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
          System::Call '*(&w128 "${ID}") p .r6'
          ; PROPVARIANT: VT_LPWSTR (31), three reserved words, the string
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r6, p 0) p .r5'
          System::Call '$3->6(p r4, p r5) i .r0'
          ${If} $0 = 0
            System::Call '$3->7() i .r0'
          ${EndIf}
          ${If} $0 = 0
            ; IPersistFile::Save (6)
            System::Call '$2->6(w "${LNK}", i 1) i .r0'
          ${EndIf}
          System::Free $5
          System::Free $6
          System::Free $4
          System::Call '$3->2()'
        ${EndIf}
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

!include "${STAGE}/files.nsh"

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call WaitForProgramEnd
  !insertmacro INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu shortcut (per user).
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  !insertmacro SetShortcutAppUserModelId "$SMPROGRAMS\${PRODUCT}.lnk" "${APP_ID}"

  ; Add/Remove Programs, for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch = 1
    Exec '"$INSTDIR\${EXE}" $LaunchArgs'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\licenses"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The program's own start at logon, when it names this copy ("<path>
  ; --hidden", the path unquoted). The user's data in %APPDATA% stays.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  StrLen $1 "$INSTDIR\${EXE}"
  StrCpy $2 $0 $1
  ${If} $2 == "$INSTDIR\${EXE}"
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
SectionEnd
