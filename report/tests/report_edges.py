#!/usr/bin/env python3
"""quiz-report at the edges of its world, run as a teacher runs it.

  report_edges.py --report PATH/quiz-report

Each case runs the built program in a folder of its own and checks what is
left on disk: the visit log untouched, the report only ever whole HTML.
POSIX only (symbolic links, closed standard descriptors).
"""

import csv
import io
import os
import subprocess
import sys

from report_harness import check, run_cases, visit_line


def visit(time, address, last, first, answers=(b"a014",)):
    return [b"* 07 Mar 2004 (Dim) " + time, address, b"", b"", last, first, b"3e B"] + list(answers)


def run(report, arguments, folder, closed=""):
    """Runs the program; closed is a shell redirection such as 0<&- 1>&-."""
    command = " ".join(["exec", closed, "'" + report + "'"] + ["'" + a + "'" for a in arguments])
    return subprocess.run(["sh", "-c", command], cwd=folder, capture_output=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def symbolic_link_at_the_output(report, folder):
    log = visit_line(visit(b"09:05", b"10.0.0.7", b"Dupont", b"Jean"))
    write(os.path.join(folder, "memo.txt"), log)
    write(os.path.join(folder, "elsewhere.txt"), b"not to be touched\n")
    os.symlink("elsewhere.txt", os.path.join(folder, "report.html"))
    done = run(report, ["memo.txt", "-o", "report.html"], folder)
    check(done.returncode == 0, "symbolic link: exit %d (%r)" % (done.returncode, done.stderr))
    html_path = os.path.join(folder, "report.html")
    check(not os.path.islink(html_path), "symbolic link: the link is still there")
    check(read(html_path).startswith(b"<!DOCTYPE html>"), "symbolic link: no report in its place")
    check(read(os.path.join(folder, "elsewhere.txt")) == b"not to be touched\n",
          "symbolic link: its target was written over")
    check(read(os.path.join(folder, "memo.txt")) == log, "symbolic link: the log changed")


def closed_standard_descriptors(report, folder):
    # Started with standard input and output closed, the program must not
    # let the HTML file take descriptor 1: the text report, with its names
    # unescaped, would land in the page.
    log = visit_line(visit(b"09:05", b"10.0.0.7", b"<script>alert(1)</script>", b"Jean"))
    write(os.path.join(folder, "memo.txt"), log)
    done = run(report, ["memo.txt", "-o", "report.html"], folder, closed="0<&- 1>&-")
    check(done.returncode == 0, "closed descriptors: exit %d (%r)" % (done.returncode, done.stderr))
    html = read(os.path.join(folder, "report.html"))
    check(html.startswith(b"<!DOCTYPE html>"), "closed descriptors: the page does not start as HTML")
    check(html.rstrip().endswith(b"</html>"), "closed descriptors: the page does not end as HTML")
    check(b"<script" not in html, "closed descriptors: a name reached the page as markup")
    check(b"&lt;script&gt;" in html, "closed descriptors: the name is missing from the page")
    check(b"Quiz report of the visit log" not in html,
          "closed descriptors: the text report landed in the page")


def partial_line_then_a_forged_record(report, folder):
    # A crash cut the second visit short; the next run appended its whole
    # line right after it. That line's class holds CR LF and then text
    # shaped like a record of its own: it must never be read as a visit,
    # and the visit after it must be read whole.
    forged = b"x\r\n* 01 Jan 2000 (Sam) 00:00,6.6.6.6,,,Forged,Name,3e B,a014\r\n"
    log = (visit_line(visit(b"09:05", b"10.0.0.7", b"Dupont", b"Jean"))
           + b'"* 07 Mar 2004 (Dim) 09:06","10.0.0.8","","","Cut'
           + visit_line(visit(b"09:07", b"10.0.0.9", b"Martin", forged))
           + visit_line(visit(b"09:08", b"10.0.0.10", b"Petit", b"Zoe")))
    write(os.path.join(folder, "memo.txt"), log)
    done = run(report, ["memo.txt", "-o", "report.html"], folder)
    check(done.returncode == 0, "partial line: exit %d (%r)" % (done.returncode, done.stderr))
    text = done.stdout
    html = read(os.path.join(folder, "report.html"))
    for output, name in ((text, "text"), (html, "HTML")):
        check(b"Forged" not in output and b"6.6.6.6" not in output,
              "partial line: a value surfaced as a record in the " + name)
        check(b"Dupont" in output, "partial line: the visit before it is missing from the " + name)
        check(b"Petit" in output, "partial line: the visit after it was swallowed in the " + name)
    check(b"Attempts        2 (2 with a mark, 0 without)" in text, "partial line: wrong count\n"
          + text.decode("latin-1"))
    check(b"Skipped lines   1: line 2" in text, "partial line: the stretch is not listed once\n"
          + text.decode("latin-1"))


def formulas_in_the_spreadsheet(report, folder):
    # Names a spreadsheet would evaluate are written with the guard in
    # front; ordinary names and a signed number as they are.
    names = [b'=HYPERLINK("http://x","y")', b"+1+cmd|' /C calc'!A0", b"@SUM(1,2)",
             b"\tTab", b"Dupont", b"-3"]
    log = b"".join(visit_line(visit(b"09:%02d" % k, b"10.0.0.7", name, b"Jean"))
                   for k, name in enumerate(names))
    write(os.path.join(folder, "memo.txt"), log)
    done = run(report, ["memo.txt", "--csv", "marks.csv"], folder)
    check(done.returncode == 0, "formulas: exit %d (%r)" % (done.returncode, done.stderr))
    rows = list(csv.reader(io.StringIO(read(os.path.join(folder, "marks.csv")).decode("utf-8-sig"),
                                       newline="")))
    last_names = [row[5] for row in rows[1:]]
    check(last_names == ["'=HYPERLINK(\"http://x\",\"y\")", "'+1+cmd|' /C calc'!A0", "'@SUM(1,2)",
                         "'\tTab", "Dupont", "-3"], "formulas: the last names", repr(last_names))


def control_characters_in_a_name(report, folder):
    # A log name that holds a line end and an escape sequence: the message
    # stays one line, the characters shown as escapes.
    name = "memo\nquiz-report: the report was written\x1b[2J.txt"
    done = run(report, [name], folder)
    check(done.returncode == 1, "control characters: exit %d" % done.returncode, done.stderr)
    check(done.stderr.count(b"\n") == 1, "control characters: more than one line", done.stderr)
    check(b'"memo\\nquiz-report: the report was written\\x1b[2J.txt"' in done.stderr,
          "control characters: not shown escaped", done.stderr)


def main():
    return run_cases((symbolic_link_at_the_output, closed_standard_descriptors,
                      partial_line_then_a_forged_record, formulas_in_the_spreadsheet,
                      control_characters_in_a_name), "quiz-report-edges-")


if __name__ == "__main__":
    sys.exit(main())
