#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes toolkit/case_fold_table.inc from Python's Unicode database:

    python3 scripts/case_fold_table.py > toolkit/case_fold_table.inc

Each character that has one is mapped to its simple lowercase form, and that to its case
folding when the folding is one character: the key under which MariaDB (which compares
identifiers by their lowercase), case-insensitive file systems (by case folding) and SQLite
(ASCII case) take two names for one.
"""
import sys
import unicodedata

pairs = []
for cp in range(0x110000):
    if 0xD800 <= cp < 0xE000:
        continue
    lower = chr(cp).lower()[0]  # İ lowers to i and a combining dot: its simple form is i
    folded = lower.casefold()
    key = folded if len(folded) == 1 else lower
    if key != chr(cp):
        pairs.append((cp, ord(key)))

out = sys.stdout
out.write("// SPDX-License-Identifier: MIT\n")
out.write("// case_fold_table.inc - written by scripts/case_fold_table.py from Unicode %s: each\n"
          "// character that folds and the character it folds to, in order.\n"
          % unicodedata.unidata_version)
for i in range(0, len(pairs), 4):
    out.write(" ".join("{0x%04X, 0x%04X}," % p for p in pairs[i:i + 4]) + "\n")
