@echo off
rem Installs a package with nobody at the screen; ends with the package's exit code when it fails.
rem   silent-install.bat PACKAGE.exe FOLDER
start "" /wait "%~1" /Q /D="%~2"
set code=%ERRORLEVEL%
if not "%code%" == "0" (
  echo %~nx1 failed with exit code %code%
  exit /b %code%
)
echo %~nx1 installed into %~2
