; The uninstaller's first step: the service goes, if there is one.
ExecWait '"$INSTDIR\quaylink.exe" --uninstall-service'
