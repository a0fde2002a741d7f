#!/usr/bin/env python3
"""quiz-results.cgi run as a web server runs it: an environment per request,
the answer read back as the server reads it (the header block, then the
body).

  results_cgi.py --report PATH/quiz-results.cgi

POSIX only (the log paths and their separator).
"""

import csv
import gzip
import io
import os
import re
import subprocess
import sys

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

SECURITY_HEADERS = {
    "cache-control": "no-store",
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


def serve(program, folder, env, query=""):
    full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": folder,
            "QUERY_STRING": query}
    full.update(env)
    done = subprocess.run([program], cwd=folder, capture_output=True, timeout=60, env=full)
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
    policy = answer.headers.get("content-security-policy", "")
    for part in ("default-src 'none'", "style-src 'unsafe-inline'", "form-action 'self'",
                 "frame-ancestors 'none'"):
        check(part in policy, "page: the policy has " + part, policy)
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
             ("<form", 'id="summary"', '<section class="quiz"', 'id="submissions"')]
    check(-1 not in order and order == sorted(order), "page: form, summary, quizzes, attempts",
          repr(order))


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
    for query in ("attempts=first", "attempts=", "format=pdf", "format=ITEMS", "format=",
                  "quiz=%zz", "quiz=geo&attempts=LAST"):
        answer = serve(program, folder, env, query)
        check(answer.status == 400, "bad query %r: status %d" % (query, answer.status),
              answer.body)
        check("Dupont" not in answer.text and "<form" not in answer.text,
              "bad query %r: the page shown" % query, answer.body)
        check(answer.headers.get("x-frame-options") == "DENY", "bad query: headers")


def download(program, folder, log, kind, name):
    """A CSV download of the filtered attempts: its headers checked, its rows returned."""
    answer = serve(program, folder, with_logs(folder, log),
                   "format=%s&quiz=geo&attempts=all" % kind)
    check(answer.status == 200, "%s: status" % kind, answer.body)
    check(answer.headers.get("content-type") == "text/csv; charset=utf-8", "%s: type" % kind)
    disposition = answer.headers.get("content-disposition", "")
    check(re.fullmatch(r'attachment; filename="quiz-%s-\d{4}-\d\d-\d\d\.csv"' % name,
                       disposition) is not None, "%s: a dated attachment" % kind, disposition)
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
    answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS=logs))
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


def main():
    return run_cases((access, page, filters, bad_queries, csv_download, items_download,
                      logs_listed), "quiz-results-")


if __name__ == "__main__":
    sys.exit(main())
