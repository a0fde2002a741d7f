#!/usr/bin/env python3
"""Prints the first sheet of an .xlsx workbook as JSON, read by openpyxl (a
reader apart from the library that wrote it): a list of rows, each a list
of [type, value] cells, the type openpyxl's ("s" text, "n" number, "d"
date), dates as ISO text.

    xlsx_cells.py FILE
"""

import json
import sys

import openpyxl

# Opened as a file, since the name a browser saves a download under has no
# extension, which openpyxl would refuse.
with open(sys.argv[1], "rb") as f:
    sheet = openpyxl.load_workbook(f).worksheets[0]
print(json.dumps([[[cell.data_type, cell.value.isoformat() if cell.data_type == "d"
                    else cell.value] for cell in row] for row in sheet.iter_rows()]))
