; The per-user setup program of the Windows client and its uninstaller.
;
; Built by the Windows build (`cmake --build build-win --target installer`), which passes:
;   VERSION      the project's version, e.g. 0.1.2
;   FILEVERSION  the same as four numbers for the version block, e.g. 0.1.2.0
;   APP_ID       the application id, e.g. com.korvinel.client
;   PROGRAM      the stripped korvinel.exe to ship
;   ICON         the program's icon file
;   OUTFILE      where the setup program is written
;
; It installs for the current user only and never asks for elevation: the program, its
; uninstaller and a log go to %LOCALAPPDATA%\Programs\Korvinel (or the folder chosen), a
; shortcut to the Start menu (and to the desktop when ticked), and an entry to the current
; user's list of installed apps. The user's own data, the profile folder
; %LOCALAPPDATA%\<APP_ID>, belongs to the user: nothing here writes or removes it.
;
; Exit status: 0 installed or uninstalled, 1 cancelled by the user, 2 stopped before anything
; was changed, since Korvinel is running from the folder (or its program file cannot be removed).

!ifndef VERSION | FILEVERSION | APP_ID | PROGRAM | ICON | OUTFILE
  !error "VERSION, FILEVERSION, APP_ID, PROGRAM, ICON and OUTFILE must be defined (see the build)"
!endif

Unicode true
; A 64-bit setup for a 64-bit program: Windows refuses both alike on a 32-bit system, and the
; registry and the file system are seen without redirection.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma

!define PRODUCT "Korvinel"
!define PUBLISHER "Korvinel"
!define PROGRAM_FILE "korvinel.exe"
!define UNINSTALLER_FILE "uninstall.exe"
!define LOG_FILE "install.log"
!define SHORTCUT "Korvinel.lnk"
; The application identifier names the uninstall entry, so that no other product called
; Korvinel (the server, say) can collide with it.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define PROFILE_FOLDER "$LOCALAPPDATA\${APP_ID}"
; The address the program's runtime-missing dialog links to.
!define RUNTIME_DOWNLOAD "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
!define EXIT_NOTHING_CHANGED 2

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "Uninstall ${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A reinstall goes where the last install went, unless /D= or the user says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

; The project states no copyright notice, so the version block carries none.
!pragma warning disable 9100
VIProductVersion "${FILEVERSION}"
VIFileVersion "${FILEVERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "korvinel-${VERSION}-setup.exe"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

Var LogHandle
Var RuntimeFolder
Var RuntimeVersion
Var FinishText

; ---- Pages -------------------------------------------------------------------------------------

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_LINK "Download the WebView2 Runtime"
!define MUI_FINISHPAGE_LINK_LOCATION "${RUNTIME_DOWNLOAD}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---- Shared by the setup program and the uninstaller --------------------------------------------

; Writes a line to the details list and, once it is open, to the log in the install folder.
!macro Log TEXT
  DetailPrint "${TEXT}"
  ${If} $LogHandle != ""
    FileWriteUTF16LE $LogHandle "${TEXT}$\r$\n"
  ${EndIf}
!macroend

!macro DefineRunningCheck PREFIX
  ; Pushes 1 when the program file in the install folder is in use: Windows refuses to open
  ; the image of a running program for writing, whatever the sharing mode.
  Function ${PREFIX}IsProgramRunning
    Push $0
    Push $1
    StrCpy $0 "$INSTDIR\${PROGRAM_FILE}"
    System::Call "kernel32::CreateFileW(w r0, i 0x40000000, i 7, p 0, i 3, i 0, p 0) p .r1 ?e"
    Pop $0
    ${If} $1 P<> -1
      System::Call "kernel32::CloseHandle(p r1)"
      StrCpy $0 0
    ${ElseIf} $0 = 32 ; ERROR_SHARING_VIOLATION
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
    Pop $1
    Exch $0
  FunctionEnd

  ; Asks the user to close the program for as long as it runs. Pushes 1 once it is closed,
  ; 0 when the user cancels; in silent mode nobody can answer, which counts as cancelling.
  Function ${PREFIX}ProgramClosed
    Push $0
    ${Do}
      Call ${PREFIX}IsProgramRunning
      Pop $0
      ${If} $0 != 1
        StrCpy $0 1
        ${ExitDo}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running from $INSTDIR.$\r$\n$\r$\nClose ${PRODUCT}, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      StrCpy $0 0
      ${ExitDo}
      retry:
    ${Loop}
    Exch $0
  FunctionEnd

  ; Stops the install or uninstall, before it has changed anything, unless the program is
  ; closed.
  Function ${PREFIX}EnsureProgramClosed
    Push $0
    Call ${PREFIX}ProgramClosed
    Pop $0
    ${If} $0 != 1
      DetailPrint "${PRODUCT} is running from $INSTDIR; nothing was changed."
      SetErrorLevel ${EXIT_NOTHING_CHANGED}
      Abort
    ${EndIf}
    Pop $0
  FunctionEnd
!macroend
!insertmacro DefineRunningCheck ""
!insertmacro DefineRunningCheck "un."

; ---- The runtime ------------------------------------------------------------------------------

; Sets $0 to 1 when $0 is a version of four numeric parts ("131.0.2903.146"), else to 0.
Function IsFourPartVersion
  Push $1 ; position
  Push $2 ; character
  Push $3 ; dots so far, -1 after a character that does not belong
  Push $4 ; digits in the current part
  Push $5
  StrCpy $1 0
  StrCpy $3 0
  StrCpy $4 0
  ${Do}
    StrCpy $2 $0 1 $1
    ${IfThen} $2 == "" ${|} ${ExitDo} ${|}
    IntOp $1 $1 + 1
    ${If} $2 == "."
    ${AndIf} $4 > 0
      IntOp $3 $3 + 1
      StrCpy $4 0
      ${Continue}
    ${EndIf}
    ; IntOp reads anything but a digit as 0.
    IntOp $5 $2 + 0
    ${If} $2 == "0"
    ${OrIf} $5 <> 0
      IntOp $4 $4 + 1
      ${Continue}
    ${EndIf}
    StrCpy $3 -1
    ${ExitDo}
  ${Loop}
  ${If} $3 = 3
  ${AndIf} $4 > 0
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Looks at one runtime record: the EBWebView value of the channel's key under the root key
; (the 32-bit view, where machine-wide installs are recorded). Sets $RuntimeFolder and
; $RuntimeVersion when the record names a usable runtime, as the program decides it: a folder
; whose last part is a four-part version not older than the first generally available runtime
; (86.0.616.0), holding the DLL for 64-bit programs.
!macro TryRuntimeRecord ROOT CHANNEL
  ${If} $RuntimeFolder == ""
    SetRegView 32
    ClearErrors
    ReadRegStr $0 ${ROOT} "Software\Microsoft\EdgeUpdate\ClientState\${CHANNEL}" "EBWebView"
    SetRegView default
    ${IfNot} ${Errors}
      Call CheckRuntimeFolder
    ${EndIf}
  ${EndIf}
!macroend

; Takes the recorded folder in $0; changes $0 to $3.
Function CheckRuntimeFolder
  ExpandEnvStrings $0 $0 ; the record may be an expandable string
  ; Without trailing separators...
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 != "\"
    ${AndIf} $1 != "/"
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
  ${IfThen} $0 == "" ${|} Return ${|}
  StrCpy $2 $0
  ; ...and its last part, the version.
  StrLen $3 $0
  ${Do}
    ${IfThen} $3 = 0 ${|} ${ExitDo} ${|}
    IntOp $3 $3 - 1
    StrCpy $1 $0 1 $3
    ${If} $1 == "\"
    ${OrIf} $1 == "/"
      IntOp $3 $3 + 1
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrCpy $0 $0 "" $3
  StrCpy $3 $0
  Call IsFourPartVersion
  ${IfThen} $0 != 1 ${|} Return ${|}
  ${VersionCompare} $3 "86.0.616.0" $1
  ${IfThen} $1 = 2 ${|} Return ${|}
  ${IfNot} ${FileExists} "$2\EBWebView\x64\EmbeddedBrowserWebView.dll"
    Return
  ${EndIf}
  StrCpy $RuntimeFolder $2
  StrCpy $RuntimeVersion $3
FunctionEnd

; The channels, most stable first (runtime, beta, dev, canary); machine-wide before per user.
; Uses $0 to $3.
Function FindRuntime
  StrCpy $RuntimeFolder ""
  StrCpy $RuntimeVersion ""
  !insertmacro TryRuntimeRecord HKLM "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro TryRuntimeRecord HKCU "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro TryRuntimeRecord HKLM "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro TryRuntimeRecord HKCU "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro TryRuntimeRecord HKLM "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro TryRuntimeRecord HKCU "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro TryRuntimeRecord HKLM "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  !insertmacro TryRuntimeRecord HKCU "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
FunctionEnd

; ---- Installing --------------------------------------------------------------------------------

; Early word in the wizard; the install itself checks again before it changes anything.
Function DirectoryLeave
  Push $0
  Call ProgramClosed
  Pop $0
  ${If} $0 != 1
    Pop $0
    Abort ; stays on the page
  ${EndIf}
  Pop $0
FunctionEnd

Section "${PRODUCT} (required)" SectionProgram
  SectionIn RO
  Call EnsureProgramClosed

  SetOutPath "$INSTDIR"
  ClearErrors
  FileOpen $LogHandle "$INSTDIR\${LOG_FILE}" w
  ${If} ${Errors}
    StrCpy $LogHandle ""
  ${Else}
    FileWriteWord $LogHandle 0xFEFF ; UTF-16 byte order mark
  ${EndIf}
  !insertmacro Log "Installing ${PRODUCT} ${VERSION} into $INSTDIR"

  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}" "" \
    "$INSTDIR\${PROGRAM_FILE}" 0 SW_SHOWNORMAL "" "${PRODUCT}"
  !insertmacro Log "Start menu shortcut: $SMPROGRAMS\${SHORTCUT}"
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}" "" \
    "$INSTDIR\${PROGRAM_FILE}" 0 SW_SHOWNORMAL "" "${PRODUCT}"
  !insertmacro Log "Desktop shortcut: $DESKTOP\${SHORTCUT}"
SectionEnd

Section "-Register"
  ; The size shown in the list of installed apps: what this setup put into the folder, in KiB.
  ${GetSize} "$INSTDIR" "/M=${PROGRAM_FILE} /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=${UNINSTALLER_FILE} /S=0K /G=0" $1 $2 $3
  IntOp $0 $0 + $1

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro Log "Registered as an installed app (${UNINSTALL_KEY})"

  Call FindRuntime
  ${If} $RuntimeFolder != ""
    !insertmacro Log "WebView2 Runtime found: $RuntimeVersion in $RuntimeFolder"
    StrCpy $FinishText "${PRODUCT} has been installed on your computer.$\r$\n$\r$\nClick Finish to close Setup."
  ${Else}
    !insertmacro Log "The WebView2 Runtime is not installed. ${PRODUCT} needs it to run: download it from ${RUNTIME_DOWNLOAD}"
    StrCpy $FinishText "${PRODUCT} has been installed, but it needs the Microsoft Edge WebView2 Runtime, which is not installed for this account.$\r$\n$\r$\nDownload and install the runtime from ${RUNTIME_DOWNLOAD}, then start ${PRODUCT}."
  ${EndIf}

  !insertmacro Log "Done"
  ${If} $LogHandle != ""
    FileClose $LogHandle
    StrCpy $LogHandle ""
  ${EndIf}
SectionEnd

Function FinishShow
  ${If} $RuntimeFolder == ""
    ; Starting the program now would only show that the runtime is missing.
    ${NSD_Uncheck} $mui.FinishPage.Run
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${Else}
    ShowWindow $mui.FinishPage.Link ${SW_HIDE}
  ${EndIf}
FunctionEnd

; ---- Uninstalling ------------------------------------------------------------------------------

Section "Uninstall"
  Call un.EnsureProgramClosed

  ; The program goes first: should it still be held, nothing else has been removed.
  ClearErrors
  Delete "$INSTDIR\${PROGRAM_FILE}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\${PROGRAM_FILE} could not be removed; nothing was changed." /SD IDOK
    SetErrorLevel ${EXIT_NOTHING_CHANGED}
    Abort
  ${EndIf}
  Delete "$INSTDIR\${LOG_FILE}"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  ; Only the files this setup put there: the folder goes when nothing else is left in it.
  RMDir "$INSTDIR"
  DetailPrint "Your settings and saved server address in ${PROFILE_FOLDER} are kept."
SectionEnd
