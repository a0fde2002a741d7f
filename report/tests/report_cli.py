#!/usr/bin/env python3
"""quiz-report run as a teacher runs it, on logs with several quizzes,
classes and attempts: what the text, the HTML page and the CSV file say.

  report_cli.py --report PATH/quiz-report

POSIX only (locales, a non-root user, pipes).
"""

import csv
import html
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import unicodedata

from report_harness import cannot_check, check, run_cases, visit_line


RIGHT = [b"a014", b"a021", b"a023", b"a031", b"a036", b"a042", b"a045", b"a053", b"a063",
         b"a072", b"a082", b"a092", b"a094", b"a103", b"a105", b"a112", b"a123", b"a134"]
ONE = [b"a014"]            # mark 1
TWO = [b"a014", b"a021", b"a022"]  # mark 2
FIVE = [b"a014", b"a021", b"a023", b"a031", b"a036"]  # mark 6 ... see MARKS


def visit(minute, quiz, last, first, klass, answers):
    return visit_line([b"* 12 Mar 2024 (Mar) 09:%02d" % minute, b"10.0.0.%d" % minute, quiz,
                       b"1", last, first, klass] + answers)


# Server A and server B of one school, the same students on both: Chloé
# twice (her name cased differently, blanks around it), Łukasz as the
# browser sends him, a second quiz, a second class.
LOG_A = (visit(1, b"geographie-france", b"Dupont", b"Chlo\xe9", b"3e B", ONE)
         + visit(2, b"geographie-france", b"&#321;ukasz", b"Nowak", b"3e B", TWO)
         + visit(3, b"histoire", b"Dupont", b"Chlo\xe9", b"3e B", RIGHT)
         + b"an old line\r\n")
LOG_B = (visit(4, b"geographie-france", b" DUPONT ", b"CHLO\xc9", b"3E b", RIGHT)
         + visit(5, b"geographie-france", b"Martin", b"Luc", b"4e A", TWO)
         + visit(6, b"geographie-france", b"dupont", b"chlo\xe9", b"3e b", ONE))


def run(report, arguments, folder, env=None, stdin=None, user=None):
    command = [report] + arguments
    if user:
        command = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups"] + command
    full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    full_env.update(env or {"LANG": "C.UTF-8"})
    return subprocess.run(command, cwd=folder, input=stdin, capture_output=True, timeout=60,
                          env=full_env)


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def quiz_block(text, name):
    """The lines of the text report's section of one quiz."""
    start = text.find("\nQuiz " + name + "\n")
    if start < 0:
        return ""
    end = text.find("\nQuiz ", start + 1)
    return text[start:] if end < 0 else text[start:end]


def figure(block, label):
    found = re.search(r"\n  " + re.escape(label) + r" +([^\n]*)", block)
    return found.group(1) if found else None


def several_logs_and_standard_input(report, folder):
    a = write(folder, "a.txt", LOG_A)
    done = run(report, ["a.txt", "-"], folder, stdin=LOG_B)
    check(done.returncode == 0, "several logs: exit %d" % done.returncode, done.stderr)
    text = done.stdout.decode("utf-8")
    check("  1  a.txt\n" in text and "  2  -\n" in text, "several logs: the legend", text)
    # Line 1 of each log, each row saying which log.
    check(re.search(r"\n     1    1  \* 12 Mar 2024 \(Mar\) 09:01", text) is not None,
          "several logs: log 1's first row", text)
    check(re.search(r"\n     1    2  \* 12 Mar 2024 \(Mar\) 09:04", text) is not None,
          "several logs: log 2's first row", text)
    check("1:4" in text, "several logs: the skipped line named by its log", text)
    # One log alone has no log column.
    alone = run(report, [a], folder).stdout.decode("utf-8")
    check(re.search(r"\n     1  \* 12 Mar", alone) is not None, "one log: no log column", alone)


def attempts_and_filters(report, folder):
    write(folder, "a.txt", LOG_A)
    write(folder, "b.txt", LOG_B)
    # (arguments, quiz, students, attempts line, counted line, mean, median)
    cases = [
        # Chloé's geography attempts: 1, 21, 1 (three spellings, one
        # student); Łukasz 2; Luc 2.
        ([], "geographie-france", "3", "5 (5 with a mark, 0 without)",
         "3 (3 with a mark, 0 without), the last attempt of each student", "1.7", "2.0"),
        (["--attempts", "best"], "geographie-france", "3", "5 (5 with a mark, 0 without)",
         "3 (3 with a mark, 0 without), the best attempt of each student", "8.3", "2.0"),
        (["--attempts=all"], "geographie-france", "3", "5 (5 with a mark, 0 without)",
         "5 (5 with a mark, 0 without), every attempt of each student", "5.4", "2.0"),
        (["--class", " 3E b"], "geographie-france", "2", "4 (4 with a mark, 0 without)",
         "2 (2 with a mark, 0 without), the last attempt of each student", "1.5", "1.5"),
        (["--quiz", "histoire"], "histoire", "1", "1 (1 with a mark, 0 without)",
         "1 (1 with a mark, 0 without), the last attempt of each student", "21.0", "21.0"),
    ]
    for arguments, quiz, students, attempts, counted, mean, median in cases:
        done = run(report, arguments + ["a.txt", "b.txt"], folder)
        what = "attempts %s" % " ".join(arguments)
        check(done.returncode == 0, what + ": exit %d" % done.returncode, done.stderr)
        text = done.stdout.decode("utf-8")
        block = quiz_block(text, quiz)
        check(figure(block, "Students") == students, what + ": students", block)
        check(figure(block, "Attempts") == attempts, what + ": attempts", block)
        check(figure(block, "Counted") == counted, what + ": counted", block)
        check(figure(block, "Mean mark") == mean, what + ": mean", block)
        check(figure(block, "Median mark") == median, what + ": median", block)
        if "--quiz" in arguments:
            check("\nQuiz geographie-france\n" not in text, what + ": other quiz shown", text)
            check("Nowak" not in text, what + ": other quiz listed", text)
        if "--class" in arguments:
            check("Martin" not in text and "4e A" not in block, what + ": other class", text)
    # The listing numbers each student's attempts: Chloé's third
    # geography attempt, her first history one.
    text = run(report, ["a.txt", "b.txt"], folder).stdout.decode("utf-8")
    rows = [line for line in text.splitlines() if "09:0" in line]
    attempt_of = {row[row.index("09:0"):row.index("09:0") + 5]: row.split()[-2] for row in rows}
    check(attempt_of == {"09:01": "1", "09:02": "1", "09:03": "1", "09:04": "2",
                         "09:05": "1", "09:06": "3"}, "attempt numbers", text)
    # A section per quiz, and each class's figures in the quiz's summary.
    check(text.count("\nQuiz ") == 2, "a section per quiz", text)
    classes = quiz_block(text, "geographie-france")
    check(re.search(r"\n    3e B +2 +2 +2 +1\.5 +1\.5\n", classes) is not None,
          "class 3e B figures", classes)
    check(re.search(r"\n    4e A +1 +1 +1 +2\.0 +2\.0\n", classes) is not None,
          "class 4e A figures", classes)
    nothing = run(report, ["--class", "6e C", "a.txt"], folder)
    check(nothing.returncode == 0 and b"No attempt matches" in nothing.stdout,
          "a class nobody is in", nothing.stdout)


def csv_read_back(report, folder):
    write(folder, "a.txt", LOG_A)
    write(folder, "b.txt", LOG_B)
    done = run(report, ["a.txt", "b.txt", "--csv", "out.csv", "-o", "out.html"], folder)
    check(done.returncode == 0, "csv: exit %d" % done.returncode, done.stderr)
    data = open(os.path.join(folder, "out.csv"), "rb").read()
    check(data.startswith(b"\xef\xbb\xbf"), "csv: byte-order mark")
    rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline="")))
    header = rows[0]
    check(header[:11] == ["log", "line", "date", "address", "quiz", "last name", "first name",
                          "class", "attempt", "counted", "mark"]
          and header[11:] == ["question %d" % q for q in range(1, 14)]
          + ["points %d" % q for q in range(1, 14)],
          "csv: header", repr(header))
    body = [dict(zip(header, row)) for row in rows[1:]]
    check(len(body) == 6, "csv: one row per attempt", repr(rows))
    by_time = {row["date"][-5:]: row for row in body}
    first = by_time["09:01"]
    check(first["log"] == "a.txt" and first["line"] == "1" and first["last name"] == "Dupont"
          and first["first name"] == "Chloé" and first["mark"] == "1.0"
          and first["question 1"] == "4" and first["attempt"] == "1" and first["counted"] == "no",
          "csv: Chloé's first attempt", repr(first))
    check(by_time["09:02"]["last name"] == "Łukasz", "csv: the reference is the character",
          repr(by_time["09:02"]))
    check(by_time["09:02"]["question 2"] == "1 2", "csv: answers of a question",
          repr(by_time["09:02"]))
    check(by_time["09:04"]["last name"] == " DUPONT " and by_time["09:04"]["attempt"] == "2",
          "csv: names as logged", repr(by_time["09:04"]))
    check([by_time[t]["counted"] for t in ("09:01", "09:02", "09:03", "09:04", "09:05", "09:06")]
          == ["no", "yes", "yes", "no", "yes", "yes"], "csv: counted, last", repr(body))
    best = run(report, ["a.txt", "b.txt", "--csv", "best.csv", "--attempts", "best"], folder)
    rows = list(csv.DictReader(io.StringIO(
        open(os.path.join(folder, "best.csv"), "rb").read().decode("utf-8-sig"), newline="")))
    check(best.returncode == 0 and [r["counted"] for r in rows]
          == ["no", "yes", "yes", "yes", "yes", "no"], "csv: counted, best", repr(rows))
    leftovers = [n for n in os.listdir(folder) if n.startswith(".quiz-report-")]
    check(not leftovers, "csv: temporary files left", repr(leftovers))
    html = open(os.path.join(folder, "out.html"), "rb").read()
    check(b"&#321;ukasz" in html and b"&amp;#321;" not in html, "html: the reference passed",
          html)
    check(html.count(b'<section class="quiz"') == 2, "html: a section per quiz")


def students_csv(report, folder):
    write(folder, "a.txt", LOG_A)
    write(folder, "b.txt", LOG_B)
    for rule in ("last", "best"):
        done = run(report, ["a.txt", "b.txt", "--attempts", rule, "--students", "s.csv",
                            "--csv", "a.csv", "-o", "r.html"], folder)
        check(done.returncode == 0, "students csv: exit %d" % done.returncode, done.stderr)
        data = open(os.path.join(folder, "s.csv"), "rb").read()
        check(data.startswith(b"\xef\xbb\xbf"), "students csv: byte-order mark")
        rows = list(csv.DictReader(io.StringIO(data.decode("utf-8-sig"), newline="")))
        # One row per student and quiz, by name: Chloé on both quizzes
        # (three spellings, one student), Łukasz, Luc. Łukasz's name is
        # logged as the reference "&#321;ukasz", which sorts as that text.
        check([(r["quiz"], r["last name"], r["attempts"]) for r in rows]
              == [("geographie-france", "Łukasz", "1"), ("geographie-france", "Dupont", "3"),
                  ("histoire", "Dupont", "1"), ("geographie-france", "Martin", "1")],
              "students csv %s: the rows" % rule, repr(rows))
        # Each row's counted attempt is the attempts file's counted row of
        # that student: the same attempt number, mark and points.
        attempts = list(csv.DictReader(io.StringIO(
            open(os.path.join(folder, "a.csv"), "rb").read().decode("utf-8-sig"), newline="")))
        for row in rows:
            counted = [a for a in attempts if a["counted"] == "yes" and a["quiz"] == row["quiz"]
                       and a["first name"].lower() == row["first name"].lower()]
            check(len(counted) == 1 and counted[0]["attempt"] == row["counted attempt"]
                  and counted[0]["mark"] == row["mark"] and counted[0]["date"] == row["counted date"]
                  and all(counted[0]["points %d" % q] == row["points %d" % q]
                          for q in range(1, 14)),
                  "students csv %s: %s's counted attempt" % (rule, row["last name"]),
                  repr((row, counted)))
        # The text report's section: the same rows, each with its questions
        # (Chloé's last geography attempt gave question 1's right answer
        # alone; her best, every right answer).
        text = done.stdout.decode("utf-8")
        section = text[text.find("\nStudents\n"):]
        lines = [line.split() for line in section.splitlines()[4:]]
        check([line[0] for line in lines] == ["Łukasz", "Dupont", "Dupont", "Martin"],
              "students text %s: the rows" % rule, section)
        expected = (["Dupont", "Chloé", "3e", "B", "geographie-france", "3", "3", "1.0",
                     "+" + "." * 12] if rule == "last" else
                    ["Dupont", "Chloé", "3e", "B", "geographie-france", "3", "2", "21.0",
                     "+" * 13])
        check(len(lines) > 1 and lines[1] == expected, "students text %s: Chloé" % rule,
              section)
        # The HTML file's section: the same rows and marks, before every
        # attempt, and no link a file saved without its server cannot answer.
        page = open(os.path.join(folder, "r.html"), encoding="utf-8").read()
        table = page[page.find('<table class="students">'):]
        table = table[:table.find("</table>")]
        shown = re.findall(r'<th scope="row">([^<]*)</th><td class="num mark">([^<]*)</td>',
                           table)
        check([(html.unescape(n), m) for n, m in shown]
              == [("%s, %s" % (r["last name"], r["first name"]), r["mark"]) for r in rows],
              "students html %s: the rows and marks" % rule, table)
        check("?student=" not in page and "?sort=" not in page,
              "students html %s: no link to a server" % rule)
        check(0 < page.find('id="students"') < page.find('id="submissions"'),
              "students html %s: the section before the attempts" % rule)
        chloe = rows[1]
        check(chloe["counted attempt"] == ("3" if rule == "last" else "2")
              and chloe["mark"] == ("1.0" if rule == "last" else "21.0")
              and chloe["first date"].endswith("09:01") and chloe["last date"].endswith("09:06"),
              "students csv %s: Chloé's figures" % rule, repr(chloe))


def display_width(text):
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def locales(report, folder):
    log = (visit(1, b"geographie-france", b"Dupont", b"Chlo\xe9", b"3e B", ONE)
           + visit(2, b"geographie-france", b"&#321;ukasz", b"&#x4E2D;&#x6587;", b"3e B", TWO)
           + visit(3, b"geographie-france", b"Tr\xe8s-long-nom-de-famille-" * 2, b"\x80uro",
                   b"3e B", ONE))
    write(folder, "memo.txt", log)
    cases = [("C.UTF-8", "utf-8", "Chloé", "Łukasz", "…"),
             ("fr_FR.UTF-8", "utf-8", "Chloé", "Łukasz", "…"),
             ("fr_FR.ISO-8859-15", "iso-8859-15", "Chloé", "?ukasz", "..."),
             ("C", "ascii", "Chlo?", "?ukasz", "...")]
    # The one 8-bit locale, which the C library's converter serves, is
    # generated when it is missing and this runs as root.
    listed = subprocess.run(["locale", "-a"], capture_output=True).stdout.decode().lower()
    if "iso885915" not in listed and os.geteuid() == 0 and shutil.which("localedef"):
        subprocess.run(["localedef", "-i", "fr_FR", "-f", "ISO-8859-15", "fr_FR.ISO-8859-15"],
                       capture_output=True)
    available = subprocess.run(["locale", "-a"], capture_output=True).stdout.decode().lower()
    for lang, encoding, chloe, lukasz, ellipsis in cases:
        normalised = lang.lower().replace("-", "").replace("utf8", "utf8")
        if lang != "C" and normalised not in available.replace("-", ""):
            cannot_check("locale %s is not installed" % lang)
            continue
        done = run(report, ["memo.txt"], folder, env={"LANG": lang})
        check(done.returncode == 0, lang + ": exit", done.stderr)
        try:
            text = done.stdout.decode(encoding)
        except UnicodeDecodeError as error:
            check(False, lang + ": not valid " + encoding, str(error))
            continue
        check(chloe in text and lukasz in text, lang + ": names", text)
        check(ellipsis + "  " in text, lang + ": cut names end with " + ellipsis, text)
        # Every listed row starts its columns at the header's places.
        lines = text.splitlines()
        header = next(line for line in lines if line.lstrip().startswith("Line"))
        starts = [header.index(title) for title in ("Address", "Quiz", "Last name",
                                                    "First name", "Class")]
        for line in lines:
            if "* 12 Mar" not in line:
                continue
            for title_start, title in zip(starts, ("10.0.0.", "geographie", "", "", "3e B")):
                if title:
                    prefix = line[:line.index(title)]
                    check(display_width(prefix) == title_start,
                          "%s: column of %r moved" % (lang, title), line)
            check(display_width(line[:line.index("3e B")]) == starts[-1],
                  lang + ": class column moved", line)


def numeric_references_in_the_text(report, folder):
    log = visit(1, b"q", b"&#321;ukasz &#0; &#xD800; &#12", b"a", b"b", ONE)
    write(folder, "memo.txt", log)
    text = run(report, ["memo.txt"], folder).stdout.decode("utf-8")
    check("Łukasz &#0; &#x…  " in text, "text: references, good and bad", text)


def errors(report, folder):
    missing = run(report, ["no-such.txt"], folder)
    check(missing.returncode == 1 and b'"no-such.txt": No such file or directory'
          in missing.stderr, "missing log", missing.stderr)
    default = run(report, [], folder, env={"LANG": "C", "TMPDIR": folder})
    check(default.returncode == 1 and os.path.join(folder, "memo.txt").encode()
          in default.stderr, "default log named", default.stderr)
    unknown = run(report, ["--colour"], folder)
    check(unknown.returncode == 2 and b"unknown option --colour" in unknown.stderr
          and b"usage:" in unknown.stderr, "unknown option", unknown.stderr)
    version = run(report, ["--version"], folder)
    check(version.returncode == 0 and re.match(rb"quiz-report \d+\.\d+", version.stdout),
          "--version", version.stdout)
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        cannot_check("the denied log needs root and setpriv")
        return
    os.chmod(folder, 0o755)
    denied = write(folder, "denied.txt", LOG_A)
    os.chmod(denied, 0o600)
    done = run(report, ["denied.txt"], folder, env={"LANG": "C"}, user="nobody")
    check(done.returncode == 1 and b"Permission denied" in done.stderr
          and b"folder" in done.stderr, "denied log", done.stderr)


def reader_gone(report, folder):
    # quiz-report | head: the text's reader goes; the HTML is still whole,
    # the failure reported, no temporary file left.
    write(folder, "memo.txt", LOG_A * 20000)
    process = subprocess.Popen([report, "memo.txt", "-o", "r.html", "--csv", "r.csv"],
                               cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env={"LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "")})
    process.stdout.read(100)
    process.stdout.close()
    error = process.stderr.read()
    status = process.wait(timeout=60)
    check(status == 1, "reader gone: exit %d (a signal is negative)" % status, error)
    check(b"standard output failed" in error, "reader gone: reported", error)
    leftovers = [n for n in os.listdir(folder) if n.startswith(".quiz-report-")]
    check(not leftovers, "reader gone: temporary files left", repr(leftovers))


def markup_in_every_field(report, folder):
    # Markup in every field the quiz program logs (the date, the address,
    # the quiz, the version, the names, the class, an answer that cannot be
    # graded and one out of range): text on the HTML page wherever it shows,
    # the very texts in both CSV files. Each tag is its own, to tell which
    # field came through; the quotes would end an attribute early.
    fields = [b"* 12 Mar 2024 <zd>", b"10.0.0.1<za>", b"q\"'><zq>", b"1<zv>", b"L\"><zl>",
              b"F'><zf>", b"c\"'><zc>"]
    write(folder, "memo.txt", visit_line(fields + [b"a014", b"a01<", b"a0<zx>"])
          + visit_line(fields[:4] + [b"Second", b"S", fields[6]] + RIGHT))
    done = run(report, ["memo.txt", "-o", "page.html", "--csv", "rows.csv", "--items",
                        "items.csv"], folder)
    check(done.returncode == 0, "markup: exit %d" % done.returncode, done.stderr)
    with open(os.path.join(folder, "page.html"), encoding="utf-8") as f:
        page = f.read()
    for tag in ("zd", "za", "zq", "zv", "zl", "zf", "zc", "zx"):
        check("<" + tag not in page, "markup: <%s> made markup on the page" % tag, page)
    check(all("&lt;%s&gt;" % tag in page for tag in ("zd", "za", "zq", "zl", "zf", "zc", "zx")),
          "markup: each shown as text", page)
    with open(os.path.join(folder, "rows.csv"), encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    expected = dict(zip(("date", "address", "quiz", "last name", "first name", "class"),
                        [f.decode() for f in fields[:3] + fields[4:]]))
    check(len(rows) == 2 and all(rows[0][k] == v for k, v in expected.items())
          and rows[0]["question 1"] == "4 <", "markup: the attempts CSV", repr(rows))
    with open(os.path.join(folder, "items.csv"), encoding="utf-8-sig", newline="") as f:
        items = list(csv.reader(f))
    check(len(items) == 14 and all(row[0] == fields[2].decode() for row in items[1:]),
          "markup: the items CSV", repr(items))


def formula_quiz_name(report, folder):
    # A quiz name a spreadsheet would run, with a comma and quotes, in the
    # item analysis: one cell, guarded, in each of its 13 rows.
    name = b'@SUM(1,2)"x"'
    write(folder, "memo.txt", visit(1, name, b"Dupont", b"A", b"3e", RIGHT))
    done = run(report, ["memo.txt", "--items", "items.csv"], folder)
    with open(os.path.join(folder, "items.csv"), encoding="utf-8-sig", newline="") as f:
        items = list(csv.reader(f))
    check(done.returncode == 0 and len(items) == 14
          and all(len(row) == 8 and row[0] == "'" + name.decode() for row in items[1:]),
          "formula quiz name: the items CSV", repr(items))


def main():
    return run_cases((several_logs_and_standard_input, attempts_and_filters, csv_read_back,
                      students_csv, locales,
                 numeric_references_in_the_text, errors, reader_gone, markup_in_every_field,
                 formula_quiz_name), "quiz-report-cli-")


if __name__ == "__main__":
    sys.exit(main())
