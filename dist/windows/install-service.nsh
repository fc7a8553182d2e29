; The installer's last step: the service, if the user wants it.
MessageBox MB_YESNO|MB_ICONQUESTION "Run Quaylink as a Windows service, started with Windows? Edit QUAYLINK.INI first, then start it with: sc start Quaylink" /SD IDNO IDNO +2
ExecWait '"$INSTDIR\quaylink.exe" --install-service'
