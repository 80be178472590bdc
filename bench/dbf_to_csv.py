# SPDX-License-Identifier: MIT
"""dbf_to_csv.py - the Python peer of the comparison: a dBASE file to CSV through dbfread,
record by record, the loop a user would write.

    /usr/bin/python3 dbf_to_csv.py TABLE.dbf OUT.csv
"""
import csv
import sys

from dbfread import DBF


def main(source, target):
    table = DBF(source, encoding="utf-8")
    with open(target, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out)
        writer.writerow(table.field_names)
        for record in table:
            writer.writerow(record.values())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: dbf_to_csv.py TABLE.dbf OUT.csv")
    main(sys.argv[1], sys.argv[2])
