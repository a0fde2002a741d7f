#!/usr/bin/env python3
"""The .xlsx workbooks read back apart from the library that writes them:
openpyxl reads every cell of quiz-report --xlsx's three sheets and of the
results page's three downloads, and compares each with the same cell of
the CSV file (numbers as numbers of equal value, names and answers as
text, a name that a spreadsheet would run as a formula as text with no
guard character, dates as dates where the log's date text is surely one);
LibreOffice opens the workbook under French and English settings and
keeps its numbers numbers. Then what may go wrong on the way out: a folder,
a full device, a FIFO at the workbook's name, a scratch folder that cannot
be written to behind the page.

  workbook_check.py --report PATH/quiz-report --results PATH/quiz-results.cgi

POSIX only (the FIFO, /dev/full, the CGI's environment).
"""

import argparse
import csv
import datetime
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

from report_harness import FAILURES, cannot_check, check, visit_line

try:
    import openpyxl
    from openpyxl.utils import get_column_letter
except ImportError:
    openpyxl = None

RIGHT = {1: "4", 2: "13", 3: "16", 4: "25", 5: "3", 6: "3", 7: "2", 8: "2", 9: "24",
         10: "35", 11: "2", 12: "3", 13: "4"}


def answers(right, partly=()):
    """Every right answer of the questions in right, the first alone of
    those in partly (half points where a question has two right ones)."""
    given = []
    for q in range(1, 14):
        if q in right:
            given += ["q%02d%s" % (q, d) for d in RIGHT[q]]
        elif q in partly:
            given.append("q%02d%s" % (q, RIGHT[q][0]))
    return given


def visit(date, quiz, last, first, klass, given):
    # The answers in the form's order, as a browser sends them.
    return visit_line([f.encode("cp1252") for f in
                       [date, "10.0.0.1", quiz, "1", last, first, klass] + sorted(given)])


ALL = range(1, 14)
LOG = b"".join([
    visit("* 12 Mar 2024 (Mar) 09:05", "geo", "Martin", "Camille", "3e B", answers(ALL)),
    # Names a spreadsheet would run, or read as a sum.
    visit("* 12 Mar 2024 (Mar) 09:07", "geo", '=HYPERLINK("http://x","y")', "Eve", "3e B",
          answers((1, 4, 5, 6), partly=(9, 10)) + ["q021", "q022"]),
    visit("* 12 Mar 2024 (Mar) 09:09", "geo", "-Dupont", "+Jean", "@3e B", answers((1, 5))),
    # Accents; a second attempt; English settings and another time separator.
    visit("* 12 Mar 2024 (Mar) 09:11", "geo", "Dubois", "L\xe9a", "3e B", answers((1,))),
    visit("* 03 May 2024 (Fri) 14.07", "geo", "Dubois", "L\xe9a", "3e B", answers(ALL, (2,))),
    # The C library's French names; then a day February does not have.
    visit("* 05 f\xe9vr. 2024 (lun.) 10:15", "histoire", "Nowak", "Ana", "4e A", answers(ALL)),
    visit("* 30 F\xe9v 2024 (Ven) 09:05", "histoire", "Garcia", "Tom", "4e A", []),
    # Answers the grading cannot read: no mark, no points.
    visit("* 12 Mar 2024 (Mar) 10:00", "histoire", "Girard", "Sarah", "4e A", ["q014", "qx21"]),
])

MONTHS = {"Jan": 1, "F\xe9v": 2, "Feb": 2, "f\xe9vr.": 2, "Mar": 3, "May": 5}
NUMBERS = {"line", "attempt", "mark", "attempts", "counted attempt", "question", "facility",
           "sd", "discrimination", "efficiency"}
DATES = {"date", "counted date", "first date", "last date"}


def date_of(text):
    """The test's own reading of the dates the log above holds."""
    m = re.fullmatch(r"\* (\d\d) (\S+) (\d{4}) \([^)]+\) (\d\d)\D(\d\d)", text)
    if not m or m.group(2) not in MONTHS:
        return None
    try:
        return datetime.datetime(int(m.group(3)), MONTHS[m.group(2)], int(m.group(1)),
                                 int(m.group(4)), int(m.group(5)))
    except ValueError:
        return None


def unguarded(text):
    """The CSV cell's text without the guard it puts before a formula."""
    return text[1:] if text[:1] == "'" and text[1:2] in ("=", "+", "-", "@") else text


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def kind_of(head, sheet):
    if head in NUMBERS or head.startswith("points ") or (head == "counted" and sheet == "Items"):
        return "number"
    return "date" if head in DATES else "text"


def compare(what, sheet, rows):
    """Every cell of the sheet against the CSV file's rows."""
    values = [[cell.value for cell in row] for row in sheet.iter_rows()]
    check(values[:1] == rows[:1], "%s: the heads are the CSV's" % what, repr(values[:1]))
    check(len(values) == len(rows), "%s: %d rows, the CSV %d" % (what, len(values), len(rows)))
    heads = rows[0]
    for r, (got, want) in enumerate(zip(values[1:], rows[1:]), start=2):
        for head, value, text in zip(heads, got, want):
            where = "%s row %d %s" % (what, r, head)
            kind = kind_of(head, sheet.title)
            if text == "":
                check(value is None, where + ": empty", repr(value))
            elif kind == "number":
                check(isinstance(value, (int, float)) and value == float(text),
                      where + ": the number " + text, repr(value))
            elif kind == "date" and date_of(text):
                check(value == date_of(text), where + ": the date of " + text, repr(value))
            else:
                check(value == unguarded(text), where + ": the text " + text, repr(value))
    check(sheet.freeze_panes == "A2", what + ": the head row frozen", repr(sheet.freeze_panes))
    check(sheet.auto_filter.ref == "A1:%s%d" % (get_column_letter(len(heads)), len(rows)),
          what + ": the head row filters every row", repr(sheet.auto_filter.ref))


def report(program, folder, *arguments):
    return subprocess.run([program, *arguments], cwd=folder, capture_output=True, timeout=60)


def cli_workbook(program, results, folder):
    log = os.path.join(folder, "memo.txt")
    with open(log, "wb") as f:
        f.write(LOG)
    done = report(program, folder, "--xlsx", "book.xlsx", "--csv", "a.csv", "--students",
                  "s.csv", "--items", "i.csv", "--attempts", "best", log)
    check(done.returncode == 0, "--xlsx: exit status %d" % done.returncode, done.stderr)
    check(sorted(os.listdir(folder)) == ["a.csv", "book.xlsx", "i.csv", "memo.txt", "s.csv"],
          "--xlsx: nothing else left beside it", repr(os.listdir(folder)))
    book = openpyxl.load_workbook(os.path.join(folder, "book.xlsx"))
    check(book.sheetnames == ["Attempts", "Students", "Items"], "--xlsx: its sheets",
          repr(book.sheetnames))
    for name, file in (("Attempts", "a.csv"), ("Students", "s.csv"), ("Items", "i.csv")):
        compare("--xlsx " + name, book[name], read_csv(os.path.join(folder, file)))
    # What the comparison rests on, said outright: the formula is a text
    # cell, the half point a number, the unreadable date text.
    sheet = book["Attempts"]
    cells = {row[5].value: row for row in sheet.iter_rows(min_row=2)}
    formula = cells.get('=HYPERLINK("http://x","y")')
    check(formula is not None and formula[5].data_type == "s", "a name beginning with = is text")
    points = [cell.value for cell in formula[24:37]] if formula else []
    check(any(isinstance(p, float) and p % 1 == 0.5 for p in points),
          "the formula's row has half points, as numbers", repr(points))
    garcia = [row for row in sheet.iter_rows(min_row=2) if row[5].value == "Garcia"]
    check(garcia and garcia[0][2].data_type == "s", "a day February lacks stays text")
    libreoffice(folder, os.path.join(folder, "book.xlsx"), read_csv(os.path.join(folder, "a.csv")))


def libreoffice(folder, book, rows):
    """The workbook opened by LibreOffice under French and English settings:
    the attempts' marks and points stay numbers (float cells of the CSV's
    values in the flat file), no cell is a formula, and the sheet as text
    shows them with each setting's decimal separator."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        cannot_check("LibreOffice (libreoffice-calc-nogui) is not installed")
        return
    columns = [k for k, head in enumerate(rows[0]) if head == "mark" or head.startswith("points ")]
    wanted = [[row[k] for k in columns] for row in rows[1:]]
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
          "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0"}
    for locale, separator in (("fr_FR.UTF-8", ","), ("en_US.UTF-8", ".")):
        out = os.path.join(folder, locale)
        env = dict(os.environ, LC_ALL=locale, LANG=locale, HOME=folder)
        # The sheet as text: UTF-8 (76), comma-separated, quoted.
        for kind in ("fods", "csv:Text - txt - csv (StarCalc):44,34,76"):
            done = subprocess.run(
                [soffice, "-env:UserInstallation=file://" + os.path.join(folder, "lo-" + locale),
                 "--headless", "--convert-to", kind, "--outdir", out, book],
                capture_output=True, timeout=120, env=env)
            check(done.returncode == 0, "LibreOffice %s to %s" % (locale, kind), done.stderr)
        try:
            table = ET.parse(os.path.join(out, "book.fods")).find(
                ".//table:table[@table:name='Attempts']", ns)
        except (OSError, ET.ParseError) as e:
            check(False, "LibreOffice %s: the flat file" % locale, str(e))
            continue
        got = []
        formulas = 0
        for row in (table.findall("table:table-row", ns) if table is not None else [])[1:]:
            cells = []
            for cell in row.findall("table:table-cell", ns):
                repeat = int(cell.get("{%s}number-columns-repeated" % ns["table"], "1"))
                cells += [cell] * min(repeat, 64)
                formulas += cell.get("{%s}formula" % ns["table"]) is not None
            got.append([(cells[k].get("{%s}value-type" % ns["office"]),
                         cells[k].get("{%s}value" % ns["office"])) if k < len(cells) else None
                        for k in columns])
        want = [[("float", v) if v else (None, None) for v in row] for row in wanted]
        # The sheet may end with empty rows; a row without a mark is one too.
        got = got[:len(want)]
        same = len(got) == len(want) and all(
            (g[0], g[1] and float(g[1])) == (w[0], w[1] and float(w[1]))
            for grow, wrow in zip(got, want) for g, w in zip(grow, wrow) if g)
        check(same, "LibreOffice %s: every mark and point a number of its value" % locale,
              repr(got[:3]))
        check(formulas == 0, "LibreOffice %s: no cell is a formula" % locale)
        try:
            shown = read_csv(os.path.join(out, "book.csv"))
        except OSError:
            shown = []
        texts = [row[k] for row in shown[1:] for k in columns if k < len(row) and row[k]]
        check(any(separator in t for t in texts) and
              sorted(float(t.replace(separator, ".")) for t in texts) ==
              sorted(float(v) for row in wanted for v in row if v),
              "LibreOffice %s: the numbers shown with %r" % (locale, separator), repr(texts[:20]))


def fifo_and_failures(program, results, folder):
    log = os.path.join(folder, "memo.txt")
    with open(log, "wb") as f:
        f.write(LOG)
    # A folder at the name: refused, nothing left in it or beside it.
    os.mkdir(os.path.join(folder, "sub"))
    done = report(program, folder, "--xlsx", "sub", log)
    check(done.returncode == 1 and b"workbook" in done.stderr, "--xlsx at a folder: refused",
          done.stderr)
    check(os.listdir(os.path.join(folder, "sub")) == [] and
          sorted(os.listdir(folder)) == ["memo.txt", "sub"], "--xlsx at a folder: nothing left",
          repr(os.listdir(folder)))
    # A full device: the failure reported.
    done = report(program, folder, "--xlsx", "/dev/full", log)
    check(done.returncode == 1 and b"writing the workbook" in done.stderr,
          "--xlsx /dev/full: the failure reported", done.stderr)
    # A FIFO: the workbook goes through it whole.
    fifo = os.path.join(folder, "pipe")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.start()
    done = report(program, folder, "--xlsx", fifo, log)
    reader.join(60)
    check(done.returncode == 0, "--xlsx FIFO: exit status", done.stderr)
    with open(os.path.join(folder, "from-fifo.xlsx"), "wb") as f:
        f.write(got[0] if got else b"")
    try:
        book = openpyxl.load_workbook(os.path.join(folder, "from-fifo.xlsx"))
        check(book.sheetnames == ["Attempts", "Students", "Items"], "--xlsx FIFO: the sheets")
    except Exception as e:  # a workbook cut short is any of several errors
        check(False, "--xlsx FIFO: a workbook", str(e))
    leftovers = glob.glob(os.path.join(folder, ".*")) + glob.glob(os.path.join(folder, "*.tmp*"))
    check(not leftovers, "no temporary file left", repr(leftovers))


def cgi(results, folder, query, tmpdir=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REMOTE_USER": "teacher",
           "REMOTE_ADDR": "192.0.2.7", "HTTPS": "on", "QUERY_STRING": query, "TZ": "UTC",
           "QUIZ_LOGS": os.path.join(folder, "memo.txt"), "TMPDIR": tmpdir or folder}
    done = subprocess.run([results], cwd=folder, capture_output=True, timeout=60, env=env)
    head, _, body = done.stdout.partition(b"\n\n")
    headers = dict(line.split(": ", 1) for line in head.decode("ascii").split("\n") if ": " in line)
    return headers, body


def page_downloads(program, results, folder):
    log = os.path.join(folder, "memo.txt")
    with open(log, "wb") as f:
        f.write(LOG)
    scratch = os.path.join(folder, "tmp")
    os.mkdir(scratch)
    for kind, name, sheet, csv_kind in (("xlsx", "attempts", "Attempts", "csv"),
                                        ("students-xlsx", "students", "Students", "students"),
                                        ("items-xlsx", "items", "Items", "items")):
        # A name asked for is never the file's.
        headers, body = cgi(results, folder, "format=%s&attempts=best&filename=x.xlsx" % kind,
                            scratch)
        check(headers.get("Status") == "200 OK", kind + ": status", repr(headers))
        check(headers.get("Content-Type") ==
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
              kind + ": type", repr(headers))
        check(re.fullmatch(r'attachment; filename="quiz-%s-\d{4}-\d\d-\d\d\.xlsx"' % name,
                           headers.get("Content-Disposition", "")),
              kind + ": the program's file name", repr(headers))
        path = os.path.join(folder, kind + ".xlsx")
        with open(path, "wb") as f:
            f.write(body)
        _, csv_body = cgi(results, folder, "format=%s&attempts=best" % csv_kind, scratch)
        with open(path + ".csv", "wb") as f:
            f.write(csv_body)
        book = openpyxl.load_workbook(path)
        check(book.sheetnames == [sheet], kind + ": one sheet", repr(book.sheetnames))
        compare(kind, book[sheet], read_csv(path + ".csv"))
    check(os.listdir(scratch) == [], "the page leaves nothing in its scratch folder",
          repr(os.listdir(scratch)))
    # No scratch folder to make the workbook in: an error, not half a file.
    headers, body = cgi(results, folder, "format=students-xlsx",
                        os.path.join(folder, "missing"))
    check(headers.get("Status", "").startswith("500") and b"PK" not in body[:2],
          "no scratch folder: 500, no workbook", repr(headers))
    headers, _ = cgi(results, folder, "format=xlsx2")
    check(headers.get("Status", "").startswith("400"), "an unknown format: 400", repr(headers))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True)
    parser.add_argument("--results", required=True)
    args = parser.parse_args()
    if openpyxl is None:
        cannot_check("openpyxl (python3-openpyxl) is not installed for " + sys.executable)
        return 1 if FAILURES else 0
    for case in (cli_workbook, fifo_and_failures, page_downloads):
        with tempfile.TemporaryDirectory(prefix="quiz-workbook-") as folder:
            case(os.path.abspath(args.report), os.path.abspath(args.results), folder)
    if FAILURES:
        print("%d checks failed" % len(FAILURES), file=sys.stderr)
        return 1
    print("all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
