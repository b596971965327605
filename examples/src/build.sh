#!/bin/sh
# Rebuilds the sample data files and the expected outputs from the UTF-8 texts here:
# code page 866, every line end CR LF (add.dat keeps LF alone, which reads the same).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ex="$here/.."
crlf() { sed 's/$/\r/'; }
for f in crat find01 find02 doedit; do
    iconv -f UTF-8 -t CP866 "$here/$f.txt" | crlf > "$ex/$f.dat"
done
iconv -f UTF-8 -t CP866 "$here/add.txt" > "$ex/add.dat"
python3 "$here/expected.py" "$here"
mv "$here/binary.bin" "$ex/expected/binary.bin"
iconv -f UTF-8 -t CP866 "$here/l7_out.utf8.txt" | crlf > "$ex/expected/l7_out.txt"
# The question ends without a line end: no CR may be added after it.
iconv -f UTF-8 -t CP866 "$here/stdout.utf8.txt" | crlf | head -c -1 > "$ex/expected/stdout.txt"
