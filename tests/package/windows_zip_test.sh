#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows release archive as a user meets it: made by CPack, unzipped, it holds exactly
# its files in one folder, the programs need no DLL but Windows' own (the run times are
# linked in), rbs.exe holds its application manifest, and run there lists the sample's tables.
#   windows_zip_test.sh BUILD_DIR SCRATCH OBJDUMP EMULATOR...
set -eu
build=$1 scratch=$2 objdump=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
zip=$(ls "$scratch"/rbs-*-win*.zip)
(cd "$scratch" && unzip -q "$zip")
folder=$(basename "$zip" .zip)
cd "$scratch/$folder"

files=$(ls | sort | tr '\n' ' ')
expected="LICENSE README.md SAMPLE1.RBF SAMPLE2.RBF SAMPLE3.RBF rbs.exe rbs.txt vs_rbs.dll vs_rbs.h "
[ "$files" = "$expected" ] || { echo "the archive holds: $files"; echo "expected: $expected"; exit 1; }

for program in rbs.exe vs_rbs.dll; do
  foreign=$("$objdump" -p "$program" | awk '/DLL Name:/ {print $3}' |
    grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|ws2_32|bcrypt)\.dll$' || true)
  [ -z "$foreign" ] || { echo "$program needs $foreign"; exit 1; }
done

# The text files have CRLF line ends (Notepad), every one of them; the manual is there.
for text in README.md LICENSE rbs.txt; do
  [ "$(tr -d '\r' < "$text" | wc -l)" = "$(grep -c "$(printf '\r')\$" "$text")" ] ||
    { echo "$text has lines without CRLF"; exit 1; }
done
grep -q -- "--date-format" rbs.txt || { echo "rbs.txt is not the manual"; exit 1; }
"$@" ./rbs.exe export --help | tr -d '\r' | grep -q "(rbs.txt: MANY DATABASES)" ||
  { echo "rbs.exe export --help does not point to rbs.txt"; exit 1; }

# The application manifest is linked in: long paths, and UTF-8 as the process's code page.
for setting in '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true<' \
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8<'; do
  grep -qF "$setting" rbs.exe || { echo "rbs.exe has no manifest with $setting"; exit 1; }
done

got=$("$@" ./rbs.exe tables SAMPLE | tr -d '\r')
want="CUSTOMER
ORDERS
PRODUCT
ARCHIVE"
[ "$got" = "$want" ] || { echo "rbs.exe tables SAMPLE gave:"; echo "$got"; exit 1; }
echo "$folder.zip ok"
