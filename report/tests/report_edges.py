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
import stat
import subprocess
import sys
import threading

from report_harness import cannot_check, check, run_cases, visit_line


def visit(time, address, last, first, answers=(b"a014",)):
    return [b"* 07 Mar 2004 (Dim) " + time, address, b"", b"", last, first, b"3e B"] + list(answers)


def run(report, arguments, folder, closed="", env=None):
    """Runs the program; closed is a shell redirection such as 0<&- 1>&-
    or <memo.txt."""
    command = " ".join(["exec", closed, "'" + report + "'"] + ["'" + a + "'" for a in arguments])
    return subprocess.run(["sh", "-c", command], cwd=folder, capture_output=True, timeout=60,
                          env=env)


def device_copy(path, kind, major, minor):
    """A node for the device (a copy of /dev/null and the like); False when
    it cannot be made here."""
    try:
        os.mknod(path, kind | 0o666, os.makedev(major, minor))
        return True
    except OSError as error:
        cannot_check("mknod %s: %s" % (path, error))
        return False


class FifoEnd(threading.Thread):
    """The other end of a FIFO: reads all that is written to it, or writes
    data and closes."""

    def __init__(self, path, data=None):
        super().__init__(daemon=True)
        self.path, self.data, self.got = path, data, b""
        self.start()

    def run(self):
        if self.data is None:
            with open(self.path, "rb") as f:
                self.got = f.read()
        else:
            with open(self.path, "wb") as f:
                f.write(self.data)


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

# Each output named as a log, however the log is given: the run is refused
# before anything is written. (arguments, standard input, the log named)
OUTPUT_OVER_A_LOG = [
    (["memo.txt", "-o", "memo.txt"], "", "memo.txt"),
    (["memo.txt", "--csv", "memo.txt"], "", "memo.txt"),
    (["a.txt", "b.txt", "-o", "b.txt"], "", "b.txt"),
    (["a.txt", "b.txt", "--csv", "./b.txt"], "", "b.txt"),
    # Standard input read from the log: the name "-" is not the file's.
    (["-", "-o", "memo.txt"], "<memo.txt", "memo.txt"),
    (["-", "--csv", "memo.txt"], "<memo.txt", "memo.txt"),
    # One output of two over a log: the other is not written either.
    (["a.txt", "-", "-o", "report.html", "--csv", "b.txt"], "<b.txt", "b.txt"),
]


def output_over_a_log(report, folder):
    logs = {name: visit_line(visit(b"09:0%d" % k, b"10.0.0.%d" % k, b"Dupont", b"Jean"))
            for k, name in enumerate(("memo.txt", "a.txt", "b.txt"))}
    for name, data in logs.items():
        write(os.path.join(folder, name), data)
    for arguments, stdin, named in OUTPUT_OVER_A_LOG:
        what = "output over a log (%s %s)" % (" ".join(arguments), stdin)
        done = run(report, arguments, folder, closed=stdin)
        check(done.returncode == 1, what + ": exit %d" % done.returncode, done.stderr)
        check(b"would overwrite the visit log" in done.stderr
              and named.encode() in done.stderr, what + ": no message naming it", done.stderr)
        check(done.stdout == b"", what + ": a report was written", done.stdout)
        for name, data in logs.items():
            check(read(os.path.join(folder, name)) == data, what + ": %s changed" % name)
        check(sorted(os.listdir(folder)) == sorted(logs), what + ": files left",
              repr(os.listdir(folder)))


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


def outputs_that_are_streams(report, folder):
    # Copies of /dev/null and /dev/full and FIFOs with a reader, named as
    # the outputs: written in place as a shell redirection writes them,
    # never replaced by a file; the CSV rows wait in the scratch folder.
    write(os.path.join(folder, "memo.txt"),
          visit_line(visit(b"09:05", b"10.0.0.7", b"Dupont", b"Jean")))
    null, full = os.path.join(folder, "null"), os.path.join(folder, "full")
    if not (device_copy(null, stat.S_IFCHR, 1, 3) and device_copy(full, stat.S_IFCHR, 1, 7)):
        return
    scratch = os.path.join(folder, "scratch")
    os.mkdir(scratch)
    env = dict(os.environ, TMPDIR=scratch)
    for option in ("-o", "--csv"):
        done = run(report, ["memo.txt", option, "null"], folder, env=env)
        check(done.returncode == 0, "streams: /dev/null copy as %s: exit %d"
              % (option, done.returncode), done.stderr)
    done = run(report, ["memo.txt", "--csv", "full"], folder, env=env)
    check(done.returncode == 1 and b'CSV file "full"' in done.stderr,
          "streams: /dev/full copy: exit %d" % done.returncode, done.stderr)
    html, rows = os.path.join(folder, "html.fifo"), os.path.join(folder, "csv.fifo")
    os.mkfifo(html)
    os.mkfifo(rows)
    readers = FifoEnd(html), FifoEnd(rows)
    done = run(report, ["memo.txt", "-o", "html.fifo", "--csv", "csv.fifo"], folder, env=env)
    for reader in readers:
        reader.join(30)
    check(done.returncode == 0, "streams: FIFOs: exit %d" % done.returncode, done.stderr)
    check(readers[0].got.startswith(b"<!DOCTYPE html>") and b"Dupont" in readers[0].got
          and readers[0].got.rstrip().endswith(b"</html>"), "streams: the page through the FIFO",
          readers[0].got[-200:])
    check(readers[1].got.startswith(b"\xef\xbb\xbflog,line,") and b",Dupont,Jean," in readers[1].got,
          "streams: the CSV file through the FIFO", readers[1].got)
    for name, kind in (("null", stat.S_ISCHR), ("full", stat.S_ISCHR), ("html.fifo", stat.S_ISFIFO),
                       ("csv.fifo", stat.S_ISFIFO)):
        check(kind(os.lstat(os.path.join(folder, name)).st_mode), "streams: %s replaced" % name)
    left = sorted(os.listdir(folder)) + sorted(os.listdir(scratch))
    check(left == ["csv.fifo", "full", "html.fifo", "memo.txt", "null", "scratch"],
          "streams: files left behind", repr(left))


def logs_that_are_not_files(report, folder):
    # Only a regular file is read as a log, through any link; anything else
    # is refused at once, named with what it is: a copy of /dev/zero would
    # never end, a disk is no log, and a FIFO (here with no writer, so that
    # opening it would wait for ever) would hold the report until a writer
    # came. A stream is given as standard input.
    write(os.path.join(folder, "memo.txt"), visit_line(visit(b"09:05", b"10.0.0.7", b"Dupont",
                                                             b"Jean")))
    os.mkfifo(os.path.join(folder, "memo.fifo"))
    os.mkdir(os.path.join(folder, "sub"))
    os.symlink("memo.txt", os.path.join(folder, "to-log"))
    os.symlink("memo.fifo", os.path.join(folder, "to-fifo"))
    cases = [  # name, exit status, what the message says it is
        ("memo.fifo", 1, b"a FIFO, not a file"),
        ("to-fifo", 1, b"a FIFO, not a file"),
        ("to-log", 0, None),
    ]
    zero, disk = os.path.join(folder, "zero"), os.path.join(folder, "disk")
    if device_copy(zero, stat.S_IFCHR, 1, 5) and device_copy(disk, stat.S_IFBLK, 7, 0):
        cases += [("zero", 1, b"a device, not a file"), ("disk", 1, b"a device, not a file")]
    for name, status, kind in cases:
        try:
            done = subprocess.run([report, name, "memo.txt"], cwd=folder, capture_output=True,
                                  timeout=10)
        except subprocess.TimeoutExpired:
            check(False, "log %s: still waiting after 10 s" % name)
            continue
        check(done.returncode == status, "log %s: exit %d" % (name, done.returncode), done.stderr)
        if kind:
            check(b'"%s": %s' % (name.encode(), kind) in done.stderr,
                  "log %s: named with what it is" % name, done.stderr)
        check((b"Dupont" in done.stdout) == (status == 0), "log %s: what is reported" % name,
              done.stdout)
    # Standard input is the way to read a stream.
    done = subprocess.run([report, "-"], cwd=folder, capture_output=True, timeout=10,
                          input=visit_line(visit(b"09:06", b"10.0.0.8", b"Martin", b"Luc")))
    check(done.returncode == 0 and b"Martin" in done.stdout, "a stream on standard input",
          done.stderr)


def main():
    return run_cases((output_over_a_log, symbolic_link_at_the_output,
                      closed_standard_descriptors, partial_line_then_a_forged_record,
                      formulas_in_the_spreadsheet, control_characters_in_a_name,
                      outputs_that_are_streams, logs_that_are_not_files),
                     "quiz-report-edges-")


if __name__ == "__main__":
    sys.exit(main())
