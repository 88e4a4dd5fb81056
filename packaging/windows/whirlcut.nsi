; Whirlcut's Windows setup program (NSIS 3, 64-bit "amd64-unicode" stubs).
; Built by make-setup.sh, which defines VERSION, SOURCE (the unpacked Windows
; package: Whirlcut.vst3, presets, licences), SIZE_KB, FILES (the generated
; lists of what is installed) and OUTFILE.
;
; Installs the VST3 bundle into the 64-bit Common Files VST3 folder, the
; factory presets into %ProgramData%\VST3 Presets\Kestrune\Whirlcut, the
; licence, notices and uninstaller into Program Files\Kestrune\Whirlcut, and
; registers the uninstaller under Add/Remove Programs. An earlier version is
; uninstalled first (upgrade in place). The uninstaller deletes exactly the
; files the setup program installed and only folders left empty, so a user's
; own presets stay. A factory preset the user changed (its file no longer the
; bytes this version installs) is neither overwritten by the setup program nor
; deleted by the uninstaller; both name it in their details.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Whirlcut"
!define BUNDLE "$COMMONFILES64\VST3\Whirlcut.vst3"
!define PRESETS "$APPDATA\VST3 Presets\Kestrune\Whirlcut"

Name "Whirlcut ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kestrune\Whirlcut"
BrandingText "Kestrune"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Whirlcut"
VIAddVersionKey "CompanyName" "Kestrune"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Whirlcut ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Kestrune, GPL-3.0"

Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${SOURCE}\LICENSE.txt"

; Whether two files hold the same bytes: the paths in $R0 and $R1; $R2 is 1
; if they do, 0 if not or if either cannot be read. Uses $R3 to $R6.
!macro SAME_BYTES_FUNCTION PREFIX
Function ${PREFIX}SameBytes
    StrCpy $R2 0
    ClearErrors
    FileOpen $R3 $R0 r
    ${If} ${Errors}
        Return
    ${EndIf}
    FileOpen $R4 $R1 r
    ${If} ${Errors}
        FileClose $R3
        Return
    ${EndIf}
    FileSeek $R3 0 END $R5
    FileSeek $R4 0 END $R6
    ${If} $R5 == $R6
        FileSeek $R3 0 SET
        FileSeek $R4 0 SET
        StrCpy $R2 1
        ${Do}
            ClearErrors
            FileReadByte $R3 $R5
            ${If} ${Errors}
                ${Break}
            ${EndIf}
            FileReadByte $R4 $R6
            ${If} $R5 != $R6
                StrCpy $R2 0
                ${Break}
            ${EndIf}
        ${Loop}
    ${EndIf}
    FileClose $R3
    FileClose $R4
FunctionEnd
!macroend
!insertmacro SAME_BYTES_FUNCTION ""
!insertmacro SAME_BYTES_FUNCTION "un."

; Whether the preset folder's file NAME holds the bytes of SOURCE (this
; version's factory preset, carried by the program): $R2 as above.
!macro SAME_AS_SHIPPED PREFIX NAME SOURCE
    File "/oname=$PLUGINSDIR\shipped.vstpreset" "${SOURCE}"
    StrCpy $R0 "$PLUGINSDIR\shipped.vstpreset"
    StrCpy $R1 "${PRESETS}\${NAME}"
    Call ${PREFIX}SameBytes
!macroend

; A factory preset goes in where the folder has no file of its name, or one
; with its bytes; a file of its name that differs (the user's) stays.
!macro FACTORY_PRESET NAME SOURCE
    StrCpy $R2 1
    ${If} ${FileExists} "${PRESETS}\${NAME}"
        !insertmacro SAME_AS_SHIPPED "" "${NAME}" "${SOURCE}"
    ${EndIf}
    ${If} $R2 == 1
        File "/oname=${PRESETS}\${NAME}" "${SOURCE}"
    ${Else}
        DetailPrint "Kept ${NAME}: it is not the factory preset as installed (changed since)"
    ${EndIf}
!macroend

; A factory preset goes only while it is as installed.
!macro FACTORY_PRESET_REMOVAL NAME SOURCE
    ${If} ${FileExists} "${PRESETS}\${NAME}"
        !insertmacro SAME_AS_SHIPPED "un." "${NAME}" "${SOURCE}"
        ${If} $R2 == 1
            Delete "${PRESETS}\${NAME}"
        ${Else}
            DetailPrint "Kept ${NAME}: it is not the factory preset as installed (changed since)"
        ${EndIf}
    ${EndIf}
!macroend

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "Whirlcut is a 64-bit plug-in and needs 64-bit Windows with a 64-bit host. This computer runs 32-bit Windows: nothing was installed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "Installing Whirlcut needs administrator rights (it installs into Program Files and ProgramData). Run the setup program as an administrator." /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
    InitPluginsDir
FunctionEnd

Section "Whirlcut"
    ; An earlier version: its own uninstaller removes what it installed.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UninstallString"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$1\Uninstall.exe"
        DetailPrint "Removing the installed version first"
        CopyFiles /SILENT "$1\Uninstall.exe" "$TEMP\Whirlcut-old-uninstall.exe"
        ExecWait '"$TEMP\Whirlcut-old-uninstall.exe" /S _?=$1'
        Delete "$TEMP\Whirlcut-old-uninstall.exe"
        Delete "$1\Uninstall.exe"
        RMDir "$1"
    ${EndIf}

    !include "${FILES}\install.nsh"

    SetOutPath "$INSTDIR"
    File "${SOURCE}\LICENSE.txt"
    File "${SOURCE}\THIRD-PARTY-NOTICES.txt"
    File "${SOURCE}\README.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Whirlcut ${VERSION} (VST3)"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kestrune"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://kestrune.com"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    InitPluginsDir
FunctionEnd

Section "Uninstall"
    !include "${FILES}\uninstall.nsh"

    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Kestrune"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
