; The Windows installer of Talvora GPRS, made by scripts/windows with Debian's makensis:
;
;   makensis -DDEFINES=installer-defines.nsh -DBUNDLE=DIR -DFILES=files.nsh \
;            -DUNFILES=unfiles.nsh -DICON=talvora-gprs.ico -DOUTFILE=OUT.exe installer.nsi
;
; DEFINES gives VERSION and PUBLISHER (written by the build from the project), BUNDLE the folder
; of the programs with their DLLs and plug-ins, FILES and UNFILES the lines that install and
; remove each of its files. Silent: /S, with /PATH to put the command line on the PATH and
; /D=FOLDER (last) for another folder than Program Files.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "${DEFINES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include x64.nsh

${UnStrRep}

!define PRODUCT "Talvora GPRS"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TalvoraGPRS"
!define FILE_TYPE "TalvoraGPRS.SettingsFile"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\talvora-gprs.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_NOTCHECKED

!insertmacro MUI_PAGE_LICENSE "${BUNDLE}\licenses\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Shell notices that file types changed (SHCNE_ASSOCCHANGED).
!macro NotifyAssociations
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Section "${PRODUCT}, its demo and the command line" SectionTool
    SectionIn RO
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The demo works without a communicator: for trying the tool out, and for training.
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\talvora-gprs.exe" "" \
        "$INSTDIR\talvora-gprs.exe" 0
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} demo.lnk" "$INSTDIR\talvora-gprs-demo.exe" \
        "" "$INSTDIR\talvora-gprs-demo.exe" 0

    ; Opening a settings file starts the tool with it.
    WriteRegStr HKLM "Software\Classes\.kt5" "" "${FILE_TYPE}"
    WriteRegStr HKLM "Software\Classes\${FILE_TYPE}" "" "${PRODUCT} settings file"
    WriteRegStr HKLM "Software\Classes\${FILE_TYPE}\DefaultIcon" "" "$INSTDIR\talvora-gprs.exe,0"
    WriteRegStr HKLM "Software\Classes\${FILE_TYPE}\shell\open\command" "" \
        '"$INSTDIR\talvora-gprs.exe" "%1"'
    !insertmacro NotifyAssociations

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\talvora-gprs.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The installer's strings hold NSIS_MAX_STRLEN characters: a longer PATH would come back cut
; short, and writing it back would lose the rest, so it is left alone and the user told.
Section /o "Command line (talvora-gprs-cli) on the PATH" SectionPath
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    ${If} $1 >= ${NSIS_MAX_STRLEN}
        DetailPrint "The PATH is too long to change safely: add $INSTDIR to it by hand."
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "The PATH is too long for the installer to change safely. Add $INSTDIR to it by hand." \
            /SD IDOK
    ${Else}
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 1
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SectionPath} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} demo.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"

    ReadRegStr $0 HKLM "Software\Classes\.kt5" ""
    ${If} $0 == "${FILE_TYPE}"
        DeleteRegKey HKLM "Software\Classes\.kt5"
    ${EndIf}
    DeleteRegKey HKLM "Software\Classes\${FILE_TYPE}"
    !insertmacro NotifyAssociations

    ; Only the entry this installer added, and only from a PATH read whole.
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PathAdded"
    ${If} $0 == 1
        ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
        StrLen $1 $0
        ${If} $1 < ${NSIS_MAX_STRLEN}
            ${UnStrRep} $0 ";$0;" ";$INSTDIR;" ";"
            StrCpy $0 $0 "" 1
            StrCpy $0 $0 -1
            WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
            SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
        ${EndIf}
    ${EndIf}

    ; The files this installer put there, by name: a folder chosen by the user may hold others.
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
