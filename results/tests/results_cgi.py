#!/usr/bin/env python3
"""quiz-results.cgi run as a web server runs it: an environment per request,
the answer read back as the server reads it (the header block, then the
body).

  results_cgi.py --report PATH/quiz-results.cgi

POSIX only (the log paths and their separator).
"""

import csv
import datetime
import gzip
import html.parser
import io
import os
import re
import signal
import subprocess
import sys
import time
import urllib.parse

# The harness the report's own scripts share, beside them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "report", "tests"))
from report_harness import check, run_cases, visit_line

RIGHT = [b"a014", b"a021", b"a023", b"a031", b"a036", b"a042", b"a045", b"a053", b"a063",
         b"a072", b"a082", b"a092", b"a094", b"a103", b"a105", b"a112", b"a123", b"a134"]
ONE = [b"a014"]

HOSTILE = b"<img src=x onerror=alert(1)>"
STYLE_END = b"</style><b>"


def visit(minute, quiz, last, first, klass, answers):
    return visit_line([b"* 12 Mar 2024 (Mar) 09:%02d" % minute, b"10.0.0.%d" % minute, quiz,
                       b"1", last, first, klass] + answers)


LOG = (visit(1, b"geo", b"Dupont", b"Chlo\xe9", b"3e B", ONE)
       + visit(2, b"geo", HOSTILE, STYLE_END, b"4e A", RIGHT)
       + visit(3, b"histoire", b"Martin", b"Luc", b"5e C", RIGHT))

TEACHER = {"REMOTE_USER": "teacher", "REMOTE_ADDR": "192.0.2.7", "HTTPS": "on"}

# Every answer's headers, the policy whole: a directive dropped (base-uri
# 'none' lets an injected <base> move the form and the links) is a fault.
SECURITY_HEADERS = {
    "cache-control": "no-store",
    "content-security-policy": "default-src 'none'; style-src 'unsafe-inline'; "
                               "form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
    "x-frame-options": "DENY",
}


class Answer:
    def __init__(self, raw):
        head, _, self.body = raw.partition(b"\n\n")
        self.headers = {}
        for line in head.decode("ascii").split("\n"):
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        self.status = int(self.headers.get("status", "0").split()[0])
        self.text = self.body.decode("utf-8")


def environment(folder, env, query):
    full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": folder,
            "QUERY_STRING": query, "TZ": "UTC"}
    full.update(env)
    return full


def serve(program, folder, env, query="", timeout=60):
    done = subprocess.run([program], cwd=folder, capture_output=True, timeout=timeout,
                          env=environment(folder, env, query))
    check(done.returncode == 0, "exit status %d" % done.returncode, done.stderr)
    return Answer(done.stdout)


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def with_logs(folder, *paths):
    return dict(TEACHER, QUIZ_LOGS=":".join(paths))


def access(program, folder):
    # Who may read: nothing from the logs unless both the connection and
    # the user pass. The connection is checked first.
    log = write(folder, "memo.txt", LOG)
    cases = [
        # REMOTE_USER, REMOTE_ADDR, HTTPS, status, the refusal's words
        ("teacher", "192.0.2.7", "on", 200, None),
        ("teacher", "192.0.2.7", "ON", 200, None),
        ("teacher", "192.0.2.7", "1", 200, None),
        ("teacher", "127.0.0.1", "", 200, None),
        ("teacher", "::1", "", 200, None),
        ("teacher", "::ffff:127.0.0.1", "", 200, None),
        ("teacher", "192.0.2.7", "", 403, "https://"),
        ("teacher", "192.0.2.7", "off", 403, "https://"),
        ("teacher", "127.0.0.2", "", 403, "https://"),
        ("teacher", "::ffff:192.0.2.7", "", 403, "https://"),
        ("", "192.0.2.7", "on", 403, "did not ask who you are"),
        ("", "127.0.0.1", "", 403, "did not ask who you are"),
        ("", "192.0.2.7", "", 403, "https://"),
    ]
    for user, address, https, status, words in cases:
        what = "access %r from %r, HTTPS=%r" % (user, address, https)
        env = {"REMOTE_USER": user, "REMOTE_ADDR": address, "HTTPS": https, "QUIZ_LOGS": log}
        answer = serve(program, folder, env)
        check(answer.status == status, what + ": status %d" % answer.status, answer.body)
        for name, value in SECURITY_HEADERS.items():
            check(answer.headers.get(name) == value, what + ": header " + name, answer.body)
        if words:
            check(words in answer.text, what + ": the refusal says why", answer.body)
            check(b"Dupont" not in answer.body and b"geo" not in answer.body,
                  what + ": something of the log shown", answer.body)


def page(program, folder):
    log = write(folder, "memo.txt", LOG)
    answer = serve(program, folder, with_logs(folder, log), "log=/etc/passwd&class=")
    check(answer.status == 200, "page: status", answer.body)
    check(answer.headers.get("content-type") == "text/html; charset=utf-8", "page: its type")
    for name, value in SECURITY_HEADERS.items():
        check(answer.headers.get(name) == value, "page: header " + name,
              answer.headers.get(name, ""))
    check("root:" not in answer.text, "page: a parameter read a file")
    check("Chlo\u00e9" in answer.text, "page: the log's bytes as UTF-8")
    # The hostile names are text wherever they appear: the attempts and
    # nowhere as markup, the style sheet never ended early.
    check("<img" not in answer.text and "&lt;img src=x onerror=alert(1)&gt;" in answer.text,
          "page: a name as markup", answer.body)
    check(answer.text.count("</style>") == 1 and "&lt;/style&gt;&lt;b&gt;" in answer.text,
          "page: a name ended the style sheet", answer.body)
    check("<script" not in answer.text, "page: a script")
    # The form lists every quiz and class the log holds.
    for option in ('<option value="geo">', '<option value="histoire">',
                   '<option value="3e B">', '<option value="4e A">', '<option value="5e C">'):
        check(option in answer.text, "page: the form lacks " + option, answer.body)
    order = [answer.text.find(mark) for mark in
             ("<form", 'id="summary"', '<section class="quiz"', 'id="students"')]
    check(-1 not in order and order == sorted(order), "page: form, summary, quizzes, students",
          repr(order))
    # The students are the page's list; the attempts are the other one.
    check('id="submissions"' not in answer.text, "page: the attempts listed by default")
    answer = serve(program, folder, with_logs(folder, log), "view=attempts")
    check('id="submissions"' in answer.text and 'id="students"' not in answer.text,
          "page: view=attempts", answer.body)


def filters(program, folder):
    log = write(folder, "memo.txt", LOG)
    env = with_logs(folder, log)
    # A class as the form sends it (UTF-8, form-encoded), any case.
    answer = serve(program, folder, env, "quiz=geo&class=4E+a&attempts=best")
    check(answer.status == 200, "filter: status", answer.body)
    check("Dupont" not in answer.text and "Martin" not in answer.text, "filter: others shown",
          answer.body)
    # The lists still hold every quiz and class, the chosen ones selected.
    check('<option value="histoire">' in answer.text and '<option value="3e B">' in answer.text,
          "filter: the lists hold only what is shown", answer.body)
    check('<option value="4e A" selected>' in answer.text
          and '<option value="best" selected>' in answer.text, "filter: selection kept")
    check('href="?format=csv&amp;quiz=geo&amp;class=4e%20a&amp;attempts=best"' in answer.text,
          "filter: the download keeps the filter", answer.body)
    # A quiz the logs do not hold: the page, saying so.
    answer = serve(program, folder, env, "quiz=nothing-like-it")
    check(answer.status == 200 and "No attempt matches" in answer.text,
          "unknown quiz: no attempt", answer.body)
    check('<option value="nothing-like-it" selected>' in answer.text,
          "unknown quiz: the form shows what was asked", answer.body)
    # A name with an accent, sent as UTF-8, matches the log's Windows-1252.
    write(folder, "accent.txt", visit(9, b"g\xe9o", b"Zo\xe9", b"A", b"6e", ONE))
    answer = serve(program, folder, with_logs(folder, os.path.join(folder, "accent.txt")),
                   "quiz=g%C3%A9o")
    check("Zo\u00e9" in answer.text and "No attempt matches" not in answer.text,
          "accent: the quiz found", answer.body)


def bad_queries(program, folder):
    log = write(folder, "memo.txt", LOG)
    env = with_logs(folder, log)
    # A % must have two hexadecimal digits after it, wherever it is: one
    # digit at the end (an address cut short) is no byte to guess at.
    for query in ("attempts=worst", "attempts=", "format=pdf", "format=ITEMS", "format=",
                  "quiz=%zz", "quiz=geo&attempts=LAST", "quiz=%4", "quiz=%", "quiz=%4&class=",
                  "quiz=geo%2", "quiz=%G1", "class=3e%20B&quiz=g%e"):
        answer = serve(program, folder, env, query)
        check(answer.status == 400, "bad query %r: status %d" % (query, answer.status),
              answer.body)
        check("Dupont" not in answer.text and "<form" not in answer.text,
              "bad query %r: the page shown" % query, answer.body)
        for name, value in SECURITY_HEADERS.items():
            check(answer.headers.get(name) == value, "bad query %r: header %s" % (query, name))
    answer = serve(program, folder, env, "quiz=%67%65%6F")
    check(answer.status == 200 and "Dupont" in answer.text, "whole escapes: the page",
          answer.body)


def download(program, folder, log, kind, name):
    """A CSV download of the filtered attempts: its headers checked, its rows returned."""
    answer = serve(program, folder, with_logs(folder, log),
                   "format=%s&quiz=geo&attempts=all" % kind)
    check(answer.status == 200, "%s: status" % kind, answer.body)
    check(answer.headers.get("content-type") == "text/csv; charset=utf-8", "%s: type" % kind)
    for header, value in SECURITY_HEADERS.items():
        check(answer.headers.get(header) == value, "%s: header %s" % (kind, header))
    # Dated year, month, day, as the server's clock (UTC here) has it.
    disposition = answer.headers.get("content-disposition", "")
    dates = {(datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=s))
             .strftime("%Y-%m-%d") for s in (-60, 0)}
    check(any(disposition == 'attachment; filename="quiz-%s-%s.csv"' % (name, date)
              for date in dates), "%s: an attachment dated %s" % (kind, sorted(dates)),
          disposition)
    return answer, list(csv.reader(io.StringIO(answer.body.decode("utf-8-sig"), newline="")))


def csv_download(program, folder):
    log = write(folder, "memo.txt", LOG)
    answer, rows = download(program, folder, log, "csv", "attempts")
    names = [row[rows[0].index("last name")] for row in rows[1:]] if rows else []
    check(sorted(names) == sorted(["Dupont", HOSTILE.decode()]), "csv: the filtered rows",
          answer.body)


def items_download(program, folder):
    # The item analysis of what the filter shows, one row per question.
    log = write(folder, "memo.txt", LOG)
    answer, rows = download(program, folder, log, "items", "items")
    check(rows and rows[0] == ["quiz", "question", "counted", "facility", "sd",
                               "discrimination", "efficiency", "flag"],
          "items: the header", answer.body)
    check([row[0] for row in rows[1:]] == ["geo"] * 13
          and [row[1] for row in rows[1:]] == [str(q) for q in range(1, 14)],
          "items: the filtered quiz's 13 questions", answer.body)
    answer = serve(program, folder, with_logs(folder, log), "quiz=geo")
    check('href="?format=items&amp;quiz=geo&amp;attempts=last"' in answer.text,
          "items: the page links the download with its filter", answer.body)


def logs_listed(program, folder):
    # QUIZ_LOGS: several paths, empty entries skipped; a log that cannot be
    # opened or read is named on the page and the others are shown.
    a = write(folder, "a.txt", visit(1, b"geo", b"Alpha", b"A", b"1", ONE))
    b = write(folder, "b.txt", visit(2, b"geo", b"Beta", b"B", b"1", ONE))
    missing = os.path.join(folder, "missing.txt")
    answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS="::%s::%s:%s:" % (a, missing, b)))
    check(answer.status == 200, "logs: status", answer.body)
    check("Alpha" in answer.text and "Beta" in answer.text, "logs: both read", answer.body)
    check(re.search(r'could not be opened[^<]*</p>', answer.text) is not None
          and "missing.txt" in answer.text, "logs: the missing one named", answer.body)
    # A folder holding no log: named, the rest still shown.
    answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS="%s:%s" % (folder, a)))
    check("Alpha" in answer.text and "holds no visit log" in answer.text,
          "logs: the folder without a log named", answer.body)
    # A folder: the log and its rotated copies, oldest first; a damaged
    # compressed one named, the others shown.
    logs = os.path.join(folder, "logs")
    os.mkdir(logs)
    write(logs, "memo.txt.3.gz", gzip.compress(visit(1, b"geo", b"Damaged", b"D", b"1", ONE))[:30])
    write(logs, "memo.txt.2.gz", gzip.compress(visit(2, b"geo", b"Oldest", b"O", b"1", ONE)))
    write(logs, "memo.txt.1", visit(3, b"geo", b"Older", b"O", b"1", ONE))
    write(logs, "memo.txt", visit(4, b"geo", b"Newest", b"N", b"1", ONE))
    answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS=logs), "view=attempts")
    at = [answer.text.find(name) for name in ("Oldest", "Older", "Newest")]
    check(min(at) >= 0 and at == sorted(at), "logs: a folder's logs, oldest first", answer.body)
    check(re.search(r"memo\.txt\.3\.gz[^<]*could not be read to its end", answer.text)
          is not None, "logs: the damaged compressed one named", answer.body)
    # None can be opened: a page that says so, not an empty log.
    answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS=missing))
    check(answer.status == 200 and "missing.txt" in answer.text
          and "No visit log could be read" in answer.text and "is empty" not in answer.text,
          "logs: none opened", answer.body)
    # No QUIZ_LOGS: the quiz program's own log, under TMPDIR.
    write(folder, "memo.txt", visit(3, b"geo", b"Gamma", b"G", b"1", ONE))
    answer = serve(program, folder, TEACHER)
    check("Gamma" in answer.text, "logs: the default log", answer.body)


# Markup in every field the quiz program logs: the date, the address, the
# quiz, the version, the names, the class and the answers (one that cannot
# be graded, so that the page names it). Each tag is its own, to tell which
# field came through as markup; the quotes would end an attribute early.
MARKUP_FIELDS = [b"* 12 Mar 2024 <zd>", b"10.0.0.1<za>", b"q\"'><zq>", b"1<zv>",
                 b"L\"><zl>", b"F'><zf>", b"c\"'><zc>"]
MARKUP_ANSWERS = [b"a014", b"a01<", b"a0<zx>"]
MARKUP_TAGS = ["zd", "za", "zq", "zv", "zl", "zf", "zc", "zx"]
MARKUP_LOG = (visit_line(MARKUP_FIELDS + MARKUP_ANSWERS)
              + visit_line(MARKUP_FIELDS[:4] + [b"Second", b"S", MARKUP_FIELDS[6]] + RIGHT))


def markup_in_every_field(program, folder):
    log = write(folder, "memo.txt", MARKUP_LOG)
    env = with_logs(folder, log)
    quiz = urllib.parse.quote(MARKUP_FIELDS[2].decode())
    klass = urllib.parse.quote(MARKUP_FIELDS[6].decode())
    for query in ("", "quiz=" + quiz, "class=" + klass, "quiz=%s&class=%s" % (quiz, klass)):
        # The attempts (every field), the students, and the first student's
        # own view (the answers given).
        answer = serve(program, folder, env, "&".join(filter(None, (query, "view=attempts"))))
        students = serve(program, folder, env, query)
        key = re.search(r'href="\?student=([0-9a-f]+)', students.text)
        check(key is not None, "markup %r: a student's link" % query, students.body)
        own = serve(program, folder, env, "student=" + (key.group(1) if key else ""))
        for view, shown in ((answer, ("&lt;zx&gt;", "&lt;zq&gt;")),
                            (students, ("&lt;zl&gt;", "&lt;zf&gt;", "&lt;zc&gt;", "&lt;zd&gt;")),
                            (own, ("&lt;zl&gt;", "&lt;zq&gt;", "&lt;"))):
            check(view.status == 200, "markup %r: status" % query, view.body)
            for tag in MARKUP_TAGS:
                check("<" + tag not in view.text, "markup %r: <%s> made markup" % (query, tag),
                      view.body)
            check(all(text in view.text for text in shown),
                  "markup %r: shown as text %r" % (query, [t for t in shown if t not in view.text]),
                  view.body[-3000:])
    # The downloads hold the very texts, markup being nothing to a spreadsheet.
    answer = serve(program, folder, env, "format=csv&attempts=all")
    rows = list(csv.DictReader(io.StringIO(answer.body.decode("utf-8-sig"), newline="")))
    expected = dict(zip(("date", "address", "quiz", "last name", "first name", "class"),
                        [f.decode() for f in MARKUP_FIELDS[:3] + MARKUP_FIELDS[4:]]))
    check(len(rows) == 2 and all(rows[0][k] == v for k, v in expected.items())
          and rows[0]["question 1"] == "4 <" and rows[0]["mark"] == "",
          "markup: the attempts CSV", answer.body)
    answer = serve(program, folder, env, "format=items&attempts=all")
    rows = list(csv.reader(io.StringIO(answer.body.decode("utf-8-sig"), newline="")))
    check(len(rows) == 14 and all(row[0] == MARKUP_FIELDS[2].decode() for row in rows[1:]),
          "markup: the items CSV", answer.body)


def rule_counted(program, folder):
    # Dupont tries twice, all right then one answer; Martin once. Each rule
    # counts its own attempts: the figures and the CSV's counted column say
    # which.
    log = write(folder, "memo.txt",
                visit(1, b"geo", b"Dupont", b"A", b"3e", RIGHT)
                + visit(2, b"geo", b"Dupont", b"A", b"3e", ONE)
                + visit(3, b"geo", b"Martin", b"B", b"3e", [b"a014", b"a021"]))
    env = with_logs(folder, log)
    cases = [  # rule, counted, mean, lowest, highest, counted column of each line
        ("last", "2", "1.5", "1.0", "2.0", ["no", "yes", "yes"]),
        ("best", "2", "11.5", "2.0", "21.0", ["yes", "no", "yes"]),
        ("all", "3", "8.0", "1.0", "21.0", ["yes", "yes", "yes"]),
        ("first", "2", "11.5", "2.0", "21.0", ["yes", "no", "yes"]),
    ]
    for rule, counted, mean, lowest, highest, column in cases:
        answer = serve(program, folder, env, "attempts=" + rule)
        figures = dict(re.findall(r"<dt>([^<]*)</dt><dd>([^<]*)</dd>", answer.text))
        check(figures.get("Counted", "").startswith(counted + " ")
              and figures.get("Mean mark") == mean and figures.get("Lowest mark") == lowest
              and figures.get("Highest mark") == highest,
              "rule %s: the page's figures %r" % (rule, figures), answer.body)
        answer = serve(program, folder, env, "format=csv&attempts=" + rule)
        rows = list(csv.DictReader(io.StringIO(answer.body.decode("utf-8-sig"), newline="")))
        check([row["counted"] for row in rows] == column,
              "rule %s: the CSV's counted attempts" % rule, answer.body)


def attempt_rows(answer):
    """The attempts' table: the line number of each row listed, and its other rows' texts."""
    table = answer.text[answer.text.find('<table class="submissions">'):]
    body = table[table.find("<tbody>"):table.find("</tbody>")]
    return [int(line) for line in re.findall(r'<tr[^>]*><td class="num">(\d+)</td>', body)], body


def paging(program, folder):
    # 250 students, one attempt each, alternately all right (21) and one
    # right answer (1): pages of 100, the figures over all 250 on each.
    lines = [visit_line([b"* 12 Mar 2024 (Mar) 10:%02d" % (k % 60), b"10.0.0.1", b"geo", b"1",
                         b"Name%03d" % k, b"A", b"3e"] + (RIGHT if k % 2 else ONE))
             for k in range(1, 251)]
    log = write(folder, "memo.txt", b"".join(lines))
    env = with_logs(folder, log)
    cases = [  # query, the lines listed, the pager's count, links (first, previous, next, last)
        ("", list(range(1, 101)), "1&ndash;100 of 250", (None, None, 2, 3)),
        ("page=1", list(range(1, 101)), "1&ndash;100 of 250", (None, None, 2, 3)),
        ("page=2", list(range(101, 201)), "101&ndash;200 of 250", (1, 1, 3, 3)),
        ("page=3&quiz=geo", list(range(201, 251)), "201&ndash;250 of 250", (1, 2, None, None)),
        ("page=0003", list(range(201, 251)), "201&ndash;250 of 250", (1, 2, None, None)),
        # Beyond the last: the empty list, saying which page is the last.
        ("page=9", [], "Page 9 of 3", (1, 3, None, 3)),
    ]
    for query, listed, count, links in cases:
        answer = serve(program, folder, env, "view=attempts&" + query)
        what = "paging %r" % query
        check(answer.status == 200, what + ": status %d" % answer.status, answer.body)
        rows, body = attempt_rows(answer)
        check(rows == listed, what + ": lines %r" % rows[:3], body)
        check(answer.text.count("<span>%s</span>" % count) == 2, what + ": the count", answer.body)
        if not listed:
            check("No row on page 9: the last page is 3." in body, what + ": the message", body)
        # Every link keeps the filter; one pager above the table, one below.
        nav = answer.text[answer.text.find('<nav class="pager"'):]
        nav = nav[:nav.find("</nav>")]
        for label, number in zip(("First", "Previous", "Next", "Last"), links):
            if number is None:
                check('<span class="off">%s</span>' % label in nav, what + ": %s live" % label,
                      nav)
            else:
                link = '<a href="?page=%d%s&amp;attempts=last&amp;view=attempts">%s</a>' % (
                    number, "&amp;quiz=geo" if "quiz=geo" in query else "", label)
                check(link in nav, what + ": " + label, nav)
        # The statistics still cover every attempt of the filter.
        figures = dict(re.findall(r"<dt>([^<]*)</dt><dd>([^<]*)</dd>", answer.text))
        check(figures.get("Students") == "250" and figures.get("Mean mark") == "11.0",
              what + ": the figures %r" % figures, answer.body)
    # The students are paged alike, in their order: by name here.
    for query, names in (("", range(1, 101)), ("page=3&sort=name", range(201, 251)),
                         ("page=3&sort=name&order=desc", range(50, 0, -1))):
        answer = serve(program, folder, env, query)
        listed = re.findall(r'<th scope="row"><a href="[^"]*">Name(\d+),', answer.text)
        check([int(n) for n in listed] == list(names), "paging students %r" % query,
              repr(listed[:3]))
    answer = serve(program, folder, env, "page=2&sort=mark&below=10")
    check('<a href="?page=1&amp;sort=mark&amp;order=asc&amp;attempts=last&amp;below=10">First'
          in answer.text and "<span>101&ndash;125 of 125</span>" in answer.text,
          "paging students: the links keep the order and the filters", answer.body)
    # A download ignores the page: every attempt.
    answer = serve(program, folder, env, "format=csv&page=2")
    check(answer.body.decode("utf-8-sig").count("Name") == 250, "paging: the CSV's rows",
          answer.body)
    # A small log: one page, no pager.
    answer = serve(program, folder, with_logs(folder, write(folder, "small.txt", LOG)))
    check('<nav class="pager"' not in answer.text, "paging: a pager for one page", answer.body)
    for query in ("page=0", "page=-1", "page=", "page=x", "page=1.5", "page=+2", "page=%202",
                  "page=12345678", "page=99999999999999999999999"):
        answer = serve(program, folder, env, query)
        check(answer.status == 400 and "page takes a whole number" in answer.text,
              "bad page %r: status %d" % (query, answer.status), answer.body)


# Four students of one quiz: Chloé three times (1, 21, 1; her name cased
# otherwise the third time), Luc once (2), Zoé Ébert once (21), Anna Nowak
# once without a mark (a question number that cannot be read).
STUDENTS_LOG = (visit(1, b"geo", b"Dupont", b"Chlo\xe9", b"3e B", ONE)
                + visit(2, b"geo", b"Martin", b"Luc", b"4e A", [b"a014", b"a021"])
                + visit(3, b"geo", b"Dupont", b"Chlo\xe9", b"3e B", RIGHT)
                + visit(4, b"geo", b"\xc9bert", b"Zo\xe9", b"3e B", RIGHT)
                + visit(5, b"geo", b"Nowak", b"Anna", b"4e A", [b"qx21"])
                + visit(6, b"geo", b"DUPONT", b"chlo\xe9", b"3e b", ONE))


def listed_students(answer):
    return re.findall(r'<th scope="row"><a href="[^"]*">([^<,]*),', answer.text)


def students_view(program, folder):
    env = with_logs(folder, write(folder, "memo.txt", STUDENTS_LOG))
    dupont, martin, ebert, nowak = "Dupont", "Martin", "\u00c9bert", "Nowak"
    cases = [  # query, the students listed in order
        ("", [dupont, ebert, martin, nowak]),
        ("sort=name&order=desc", [nowak, martin, ebert, dupont]),
        # Lowest first: no mark below every mark; Chloé's last attempt is 1.
        ("sort=mark", [nowak, dupont, martin, ebert]),
        ("sort=mark&order=desc", [ebert, martin, dupont, nowak]),
        ("sort=mark&attempts=best", [nowak, martin, dupont, ebert]),
        ("sort=class", [dupont, ebert, martin, nowak]),
        ("sort=class&order=desc", [nowak, martin, ebert, dupont]),
        # By when the counted attempt was logged: lines 2, 4, 5, 6 (last)
        # and 2, 3, 4, 5 (best).
        ("sort=date", [martin, ebert, nowak, dupont]),
        ("sort=date&attempts=best", [martin, dupont, ebert, nowak]),
        ("below=10&sort=mark", [nowak, dupont, martin]),
        ("below=1.5", [dupont, nowak]),
        ("below=1,5", [dupont, nowak]),
        ("below=1", [nowak]),
        ("below=10&attempts=best", [martin, nowak]),
        ("below=", [dupont, ebert, martin, nowak]),
        # A name, case and accents aside, in either order.
        ("student=CHLOE", [dupont]),
        ("student=ebert", [ebert]),
        ("student=%C3%A9BERT", [ebert]),
        ("student=zo%C3%A9+%C3%A9bert", [ebert]),
        ("student=dupont+chloe", [dupont]),
        ("student=an", [nowak]),
        ("student=xyz", []),
        ("student=../../../etc/passwd", []),
        ("class=4e+a&sort=mark", [nowak, martin]),
    ]
    for query, students in cases:
        answer = serve(program, folder, env, query)
        what = "students %r" % query
        check(answer.status == 200, what + ": status %d" % answer.status, answer.body)
        check(listed_students(answer) == students, what + ": %r" % listed_students(answer),
              answer.body)
        if not students:
            check("No student matches." in answer.text, what + ": the message", answer.body)
        check("root:" not in answer.text, what + ": a file read")
    # Chloé's row: three attempts, the counted one's mark, number and date,
    # and her first and last dates.
    answer = serve(program, folder, env, "student=chlo")
    row = answer.text[answer.text.find('<table class="students">'):]
    row = row[row.find('<th scope="row">'):]
    row = row[:row.find("</tr>")]
    check('<td class="num mark">1.0</td>' in row and '<td class="num second">3</td>' in row
          and "try 3, * 12 Mar 2024 (Mar) 09:06" in row
          and "* 12 Mar 2024 (Mar) 09:01 &ndash; * 12 Mar 2024 (Mar) 09:06" in row
          and row.count("question 1 right") == 1 and row.count(" not answered") == 12,
          "students: Chloé's row", row)
    # The column header of the sorted column turns its order round.
    answer = serve(program, folder, env, "sort=mark&below=10")
    check('aria-sort="ascending"><a href="?sort=mark&amp;order=desc&amp;attempts=last'
          '&amp;below=10">' in answer.text, "students: the sorted header's link", answer.body)
    # Her own view, by the link of her row, under "best".
    answer = serve(program, folder, env, "student=chlo&attempts=best")
    key = re.search(r'href="\?student=([0-9a-f]+)&amp;attempts=best"', answer.text)
    check(key is not None, "own view: the link", answer.body)
    answer = serve(program, folder, env, "attempts=best&student=" + (key.group(1) if key else ""))
    attempts = re.findall(r'<tr( class="counted")?><th scope="row" class="num">(\d)</th>'
                          r'<td>[^<]*</td><td class="num">([^<]*)</td><td>([^<]*)</td>',
                          answer.text)
    check(attempts == [("", "1", "1.0", "first, all"),
                       (' class="counted"', "2", "21.0", "best, all (counted here)"),
                       ("", "3", "1.0", "last, all")], "own view: %r" % attempts, answer.body)
    answers = re.search(r'<tr><th scope="row" class="num">2</th><td>1 3</td>(.*?)</tr>',
                        answer.text)
    check(answers is not None and answers.group(1).count("<td>") == 3
          and "question 2 not answered" in answers.group(1)
          and "question 2 right</span></span> 1 3</td>" in answers.group(1),
          "own view: question 2's answers", answer.body)
    check("Martin" not in answer.text[answer.text.find('id="student"'):],
          "own view: another student", answer.body)
    # The students as a download: the same rows, by name, with the filter.
    answer = serve(program, folder, env, "format=students&attempts=best&class=3e+b")
    check(answer.status == 200
          and answer.headers.get("content-disposition", "").startswith(
              'attachment; filename="quiz-students-'), "students csv: a download", answer.body)
    rows = list(csv.DictReader(io.StringIO(answer.body.decode("utf-8-sig"), newline="")))
    check([(r["last name"], r["counted attempt"], r["mark"]) for r in rows]
          == [("Dupont", "2", "21.0"), ("\u00c9bert", "1", "21.0")],
          "students csv: the filtered rows", answer.body)
    # A key of nobody: the empty view, saying so.
    answer = serve(program, folder, env, "student=" + "00" * 16)
    check(answer.status == 200 and "No student matches" in answer.text,
          "own view: a key of nobody", answer.body)
    for query in ("sort=grade", "sort=", "order=up", "order=ASC", "below=-1", "below=x",
                  "below=1.55", "below=.5", "below=12345", "view=list", "view="):
        answer = serve(program, folder, env, query)
        check(answer.status == 400 and "Dupont" not in answer.text,
              "bad query %r: status %d" % (query, answer.status), answer.body)


def formula_quiz_name(program, folder):
    # A quiz name a spreadsheet would run, with a comma and quotes: one cell,
    # guarded, in every row of the item analysis.
    name = b'=HYPERLINK("http://x","y"),1'
    log = write(folder, "memo.txt", visit(1, name, b"Dupont", b"A", b"3e", RIGHT))
    answer = serve(program, folder, with_logs(folder, log), "format=items")
    rows = list(csv.reader(io.StringIO(answer.body.decode("utf-8-sig"), newline="")))
    check(len(rows) == 14 and all(len(row) == 8 and row[0] == "'" + name.decode()
                                  for row in rows[1:]),
          "formula quiz name: the items CSV", answer.body)


class FormReader(html.parser.HTMLParser):
    """The filter form's option values and the page's links, as a browser
    reads them (attribute references resolved, the rest as it is)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.select, self.options, self.links = None, {}, {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "select":
            self.select = attrs.get("name")
            self.options[self.select] = []
        elif tag == "option" and self.select:
            self.options[self.select].append(attrs.get("value"))
        elif tag == "a" and "download" in attrs:
            self.links[attrs["href"].split("&")[0]] = attrs["href"]

    def handle_endtag(self, tag):
        if tag == "select":
            self.select = None


def read_form(answer):
    reader = FormReader()
    reader.feed(answer.text)
    return reader


def options_sent_back(program, folder):
    # Quiz and class names that the page shows otherwise than the log holds
    # them: a tab (shown as its picture), references the browser would read
    # ("&#65;", "&#233;"), an accent, markup, and a byte the code page leaves
    # undefined. Each option's value, sent back as the browser sends it
    # (UTF-8, form-encoded), selects that name's attempts and no other, and
    # so does the download link of the page it gives.
    names = [  # quiz, class, last name
        (b"geo\tgraphie", b"3e\tB", b"Tab"),
        (b"&#65;lpha", b"&#65;", b"Ref"),
        (b"&#233;t\xe9", b"&#233;", b"Accent"),
        (b"A", b"3e B", b"Plain"),
        (b"a&b<c>\"'", b"<i>&amp;", b"Markup"),
        (b"x\x81y", b"c\x81", b"Undefined"),
    ]
    log = write(folder, "memo.txt", b"".join(
        visit(k + 1, quiz, last, b"P", klass, ONE) for k, (quiz, klass, last) in
        enumerate(names)))
    env = with_logs(folder, log)
    form = read_form(serve(program, folder, env))
    for select, at in (("quiz", 0), ("class", 1)):
        values = [v for v in form.options.get(select, []) if v]
        check(len(values) == len(names), "options: every %s listed" % select, repr(values))
        for value in values:
            query = urllib.parse.urlencode({select: value}, encoding="utf-8")
            answer = serve(program, folder, env, query)
            shown = [last.decode() for quiz, klass, last in names
                     if last.decode() in answer.text.split('id="submissions"')[-1]]
            link = read_form(answer).links.get("?format=csv", "")
            rows = list(csv.DictReader(io.StringIO(serve(program, folder, env, link[1:]).body
                                                   .decode("utf-8-sig"), newline="")))
            picked = [row["last name"] for row in rows]
            check(len(shown) == 1 and picked == shown,
                  "options: %s %r shows %r, its download %r" % (select, value, shown, picked),
                  link)


def rotation_and_fifo(program, folder):
    # A folder as the rotation leaves it while compressing memo.txt.1 (its
    # .gz written, the plain copy not yet removed): each attempt once. Then
    # a FIFO under a log's name that nobody writes to: named, and no wait.
    logs = os.path.join(folder, "logs")
    os.mkdir(logs)
    year = visit(1, b"geo", b"Lastyear", b"L", b"1", ONE)
    write(logs, "memo.txt.1", year)
    write(logs, "memo.txt.1.gz", gzip.compress(year))
    write(logs, "memo.txt", visit(2, b"geo", b"Thisyear", b"T", b"1", ONE))
    for fifo in (False, True):
        if fifo:
            os.mkfifo(os.path.join(logs, "memo.txt.2"))
        what = "rotation%s" % (" and a FIFO" if fifo else "")
        try:
            answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS=logs), timeout=10)
        except subprocess.TimeoutExpired:
            check(False, what + ": the page still waiting after 10 s")
            continue
        attempts = answer.text.split('id="submissions"')[-1]
        check(attempts.count("Lastyear") == 1 and attempts.count("Thisyear") == 1
              and "memo.txt.1.gz" not in answer.text, what + ": each attempt once", answer.body)
        named = re.search(r"memo\.txt\.2</code> could not be opened: a FIFO, not a file",
                          answer.text) is not None
        check(named == fifo, what + ": the FIFO named", answer.body)


def scratch_left(program, folder):
    # The page's rows wait in a scratch file while the logs are read; it
    # has no name in TMPDIR at any time, so that a page stopped by SIGTERM
    # or SIGKILL leaves nothing there. The page is held part-way by a web
    # server that reads none of it, once the scratch file is full. A page
    # lists 100 rows: long first names make them more than a pipe holds.
    log = write(folder, "memo.txt", b"".join(
        visit(k % 60, b"geo", b"Student%05d" % k, b"F" * 2000, b"3e B", RIGHT)
        for k in range(3000)))
    for stop in (signal.SIGTERM, signal.SIGKILL):
        process = subprocess.Popen([program], cwd=folder, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL,
                                   env=environment(folder, with_logs(folder, log),
                                                   "view=attempts"))
        scratch, size, deadline = None, -1, time.monotonic() + 20
        while time.monotonic() < deadline and process.poll() is None:
            for fd in os.listdir("/proc/%d/fd" % process.pid):
                try:
                    target = os.readlink("/proc/%d/fd/%s" % (process.pid, fd))
                except OSError:
                    continue
                if target.startswith(folder) and target != log:
                    scratch = "/proc/%d/fd/%s" % (process.pid, fd)
            try:
                grown = os.stat(scratch).st_size if scratch else -1
            except OSError:
                grown = -1
            if grown > 0 and grown == size:
                break
            size = grown
            time.sleep(0.2)
        check(process.poll() is None and size > 0,
              "scratch %s: the page held with its rows written" % stop.name)
        check(sorted(os.listdir(folder)) == ["memo.txt"],
              "scratch %s: a name in TMPDIR while it runs" % stop.name,
              repr(os.listdir(folder)))
        process.send_signal(stop)
        process.stdout.close()
        process.wait(timeout=20)
        check(sorted(os.listdir(folder)) == ["memo.txt"],
              "scratch %s: left in TMPDIR" % stop.name, repr(os.listdir(folder)))
        for name in os.listdir(folder):
            if name != "memo.txt":
                os.remove(os.path.join(folder, name))


def main():
    return run_cases((access, page, filters, bad_queries, csv_download, items_download,
                      logs_listed, markup_in_every_field, rule_counted, paging, students_view,
                      formula_quiz_name,
                      options_sent_back, rotation_and_fifo, scratch_left), "quiz-results-")


if __name__ == "__main__":
    sys.exit(main())
