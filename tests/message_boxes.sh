#!/bin/bash
# Fails when a file of the stub calls the platform's message box itself: every box goes through
# messageBox (platform/message_box.h), so that a quiet run (/Q) shows none.
#
#   tests/message_boxes.sh [ROOT]    ROOT defaults to the checkout holding this script
set -u
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2
found=$(grep -n -E '\bMessageBox(A|W|ExA|ExW|IndirectA|IndirectW)?[[:space:]]*\(' \
  platform/*.cpp package/*.cpp cabinet/*.cpp startup/*.cpp extract/*.cpp wizard/*.cpp program/*.cpp \
  2>/dev/null | grep -v '^platform/message_box_win32.cpp:')
if [ -n "$found" ]; then
  echo "$found" | sed 's/$/  <- use messageBox (platform\/message_box.h)/'
  exit 1
fi
exit 0
