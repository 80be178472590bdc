# SPDX-License-Identifier: MIT
"""R:BASE databases read from Python: tables as rows of Python values and as pandas DataFrames.

    import rbs
    with rbs.open("examples/SAMPLE") as db:
        print(db.tables)                     # ['CUSTOMER', 'ORDERS', ...]
        customers = db["CUSTOMER"]
        print(customers.columns, customers.row_count)
        for row in customers:                # tuples of int, float, Decimal, date, time, str, None
            ...
        frame = customers.to_pandas()
    pandas.read_sql("SELECT ... JOIN ...", rbs.connect("examples/SAMPLE"))

Values are those of `rbs export`: integers, reals (the number their shortest text stands
for), exact money as decimal.Decimal, dates as datetime.date, times as datetime.time, text
converted from the database's code page. A value that cannot be read (a money value that is
not a packed decimal, a date outside the years 1 to 9999) is None and is reported as a
DamageWarning once the rows are used up, or raised at once as a DamageError with strict=True.
"""

import itertools as _itertools
import os as _os
import sys as _sys

from . import _rbs
from ._rbs import Column, DamageError, DamageWarning, Database, Error, NotDatabaseError, Table

__all__ = ["open", "connect", "Database", "Table", "Column", "Error", "NotDatabaseError",
           "DamageError", "DamageWarning"]


def _options(encoding, dates, date_format, time_format, currency_digits, drop_nul):
    """The value options as every door of rbs takes them (name=value words)."""
    words = ["encoding=" + str(encoding), "dates=" + str(dates),
             "currency_digits=" + str(currency_digits), "drop_nul=" + ("yes" if drop_nul else "no")]
    if date_format is not None:
        words.append("date_format=" + str(date_format))
    if time_format is not None:
        words.append("time_format=" + str(time_format))
    return words


def open(path, encoding="CP437", dates="iso", currency_digits=2, strict=False, *,
         date_format=None, time_format=None, drop_nul=False):
    """Opens an R:BASE database for reading.

    path: what the rbs command takes, as str or os.PathLike: the data file (SALES2.RBF), the
        structure file (SALES1.RBF), the third file, or the database's name without digit and
        extension (SALES); names are also found in another case.
    encoding: the code page of the text (iconv's name for it), CP437 by default.
    dates: "iso" for datetime.date values, "raw" for the stored day numbers (int).
    date_format, time_format: dates, times as str through a strftime pattern ("%d.%m.%Y").
    drop_nul: leave NUL characters out of text.
    currency_digits: the decimal digits of the database's currency (0 to 16, 2 by default):
        a money value is stored in the currency's smallest unit, so 12345 is 123.45 with 2.
    strict: raise DamageError at the first damage instead of warning (DamageWarning): a
        record the data file ends inside (never delivered), fewer rows than stored, a chain
        of records that leaves the file, a money value or date that cannot be read.

    Returns a Database, also a context manager. Raises FileNotFoundError when the file (or
    the structure file beside it) is not there, NotDatabaseError when it is not an R:BASE
    database, LookupError for an unknown encoding, ValueError for a value no option takes (in
    the words every door of rbs uses).
    """
    words = _options(encoding, dates, date_format, time_format, currency_digits, drop_nul)
    return _rbs.Database(_os.fsencode(path), words + ["strict=" + ("yes" if strict else "no")])


def connect(path, encoding="CP437", dates="iso", currency_digits=2, *, date_format=None,
            time_format=None, drop_nul=False):
    """A sqlite3.Connection in which every table of the database is visible under its name.

    The connection is to an in-memory SQLite database with the module's SQLite extension
    loaded; each user table of the R:BASE database is a read-only virtual table of it, named
    as the exports name it, so that pandas.read_sql("SELECT ... JOIN ...", rbs.connect(p))
    works. Values are those of `rbs export --format sqlite`: integers, reals, ISO dates,
    money as exact decimal text, text converted from the code page, nulls.

    The options are as for rbs.open, which is called first, so the same exceptions are
    raised for a missing or foreign file; rbs.Error when this Python's sqlite3 cannot load
    extensions.
    """
    import sqlite3
    words = _options(encoding, dates, date_format, time_format, currency_digits, drop_nul)
    data_file = open(path, encoding, dates, currency_digits, date_format=date_format,
                     time_format=time_format, drop_nul=drop_nul).path
    extension = _os.path.join(_os.path.dirname(__file__), "rbs.so")
    if not _os.path.exists(extension):
        raise Error("rbs.connect: this build of rbs has no SQLite extension (" + extension + ")")
    connection = sqlite3.connect(":memory:")
    try:
        if not hasattr(connection, "enable_load_extension"):
            raise Error("rbs.connect: this Python's sqlite3 module cannot load extensions "
                        "(it was built without them); rbs.open reads the tables without SQL")
        connection.enable_load_extension(True)
        connection.load_extension(extension)
        connection.enable_load_extension(False)
        connection.execute("SELECT rbs_attach(?" + ", ?" * len(words) + ")",
                           [data_file] + words)
    except BaseException:
        connection.close()
        raise
    return connection


def _rows(self, *, as_dict=False, columns=None, limit=None, offset=0, money="decimal"):
    """The rows as tuples, or as dicts keyed by column name with as_dict=True.

    columns: the names of the columns to give, in that order (as Table.columns names them,
        else as stored, else ignoring case); all by default.
    limit: at most this many rows. offset: from this row on (0 for the first). A deep
        offset starts from the place nearest before it that an earlier read of the table
        saved (every 1,024 rows; a read with an offset keeps them for good, a table only
        ever read from its first row lets them go at its end), not from the table's first
        record.
    money: "decimal" for decimal.Decimal (exact, the default), "float" for the float nearest
        it, "text" for its exact decimal text as str ("123.45"), which costs the least.
    """
    reader = self._row_reader(as_dict, columns, limit, offset, money)
    return _itertools.chain.from_iterable(iter(reader.read, []))


def _iter(self):
    """The rows as tuples: int, float, decimal.Decimal, datetime.date, datetime.time, str,
    or None."""
    return self.rows()


def _frame(pandas, names, columns):
    data = {}
    for name, column in zip(names, columns):
        form = column[0]
        if form == "integer":
            data[name] = pandas.arrays.IntegerArray(column[1], column[2])
        elif form == "real":
            data[name] = column[1]
        elif form == "datetime64[ns]":
            data[name] = column[1].view("datetime64[ns]")
        elif form == "string":
            data[name] = pandas.array(column[1], dtype="string")
        else:
            data[name] = column[1]
    return pandas.DataFrame(data, columns=names)


def _chunks(pandas, reader, chunksize):
    while True:
        columns = reader.read(chunksize)
        if columns is None:
            return
        yield _frame(pandas, reader.names, columns)


def _to_pandas(self, columns=None, *, limit=None, offset=0, money="decimal", chunksize=None):
    """The table as a pandas DataFrame, one typed column per field.

    Column types: integers Int32 (nullable); reals float32 and doubles float64 (NaN for
    null); dates datetime64[ns] (NaT for null) when every date of the frame fits its range
    (1677-09-22 to 2262-04-11), else object of datetime.date; times object of datetime.time;
    money object of decimal.Decimal (exact), or float64 with money="float"; text string.
    With dates="raw", dates are Int32 day numbers.

    columns, limit and offset choose rows and columns as rows() does. With chunksize=N the
    result is an iterator of DataFrames of N rows each (the last may be shorter), read as
    they are asked for, so that memory stays flat however big the table; their dtypes are
    the same in every chunk, so a date outside datetime64[ns]'s range is NaT there, with a
    warning (rows() and dates="raw" give it).
    """
    import pandas
    if money not in ("decimal", "float"):
        raise ValueError("money must be 'decimal' or 'float', not %r" % (money,))
    if chunksize is not None and (not isinstance(chunksize, int) or chunksize < 1):
        raise ValueError("chunksize must be a positive integer")
    reader = self._column_reader(columns, limit, offset, money == "float", chunksize is not None)
    if chunksize is not None:
        return _chunks(pandas, reader, chunksize)
    # One read, so that each column's dtype is the whole frame's.
    return next(_chunks(pandas, reader, _sys.maxsize))


Table.rows = _rows
Table.__iter__ = _iter
Table.to_pandas = _to_pandas
