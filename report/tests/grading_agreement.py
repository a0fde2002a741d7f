#!/usr/bin/env python3
"""The report's marks against the marks on the answer pages.

Runs the real quiz program once per submission, as a web server would, with
its page template and its visit log in a folder of its own; then runs
quiz-report on that log and checks, submission by submission, that the mark
in the report is the mark on the page (or "no mark" where the page never got
one). Exits non-zero on the first disagreement.
"""

import argparse
import csv
import html.parser
import io
import os
import random
import re
import subprocess
import sys
import tempfile

# Every marker on a line of its own (template lines end with CR LF), the
# mark third: the mark is the text between "MARK:" and the end of its line.
TEMPLATE = (
    "NAMES:$$$$\r\n"
    "CLASS:$$$$\r\n"
    "MARK:$$$$\r\n"
    + "".join("Q%d:$$$$\r\n" % q for q in range(1, 14))
).encode("ascii")

RIGHT = ["a014", "a021", "a023", "a031", "a036", "a042", "a045", "a053", "a063",
         "a072", "a082", "a092", "a094", "a103", "a105", "a112", "a123", "a134"]
# Digits offered for each question on the sample form.
OFFERED = {1: 4, 2: 4, 3: 6, 4: 8, 5: 5, 6: 4, 7: 3, 8: 3, 9: 4, 10: 5, 11: 4, 12: 4, 13: 4}

LEAD = "questionnaire=geographie-france&version=1"


def query(names, answers):
    return "&".join([LEAD, names] + ["q=" + a for a in answers])


NAMES = "nom=Dupont&prenom=Jean&classe=3e+B"

# (what, query, expected): expected is "mark" (the page shows one), "no mark"
# (grading ended the run: logged, but the page never got its mark) or
# "not logged" (a bad escape ended the run before the visit was logged).
CASES = [
    ("all right", query(NAMES, RIGHT), "mark"),
    ("empty query", "", "mark"),
    ("no answers", NAMES, "mark"),
    ("half right", query(NAMES, ["a014", "a022", "a031", "a034", "a053", "a072", "a134"]), "mark"),
    ("wrong outweighs right", query(NAMES, ["a011", "a012", "a013", "a022"]), "mark"),
    ("out of order", query(NAMES, ["a014", "a031", "a021", "a134"]), "mark"),
    ("question 13 twice", query(NAMES, ["a123", "a134", "a134"]), "mark"),
    ("mark above a hundred", "&".join(["=a014"] * 160), "mark"),
    ("blank, plus and dollar numbers",
     query(NAMES, ["a%2013", "a+23", "a$34", "a$d4"]), "mark"),
    ("names with quotes, comma, CR LF, byte 26 and accents",
     query("nom=%22Le+Grand%22%2C+Jr&prenom=Zo%E9%0D%0AB%E9a&classe=3e%1AB", RIGHT[:5]), "mark"),
    ("a doubled quote in an answer value", query(NAMES, ["a014", 'a"14']), "no mark"),
    ("unreadable question number", query(NAMES, ["a014", "a021", "ax91", "a134"]), "no mark"),
    ("bad escape", query("nom=%zz&prenom=X&classe=Y", ["a014"]), "not logged"),
]


def random_cases(count, seed):
    """Submissions as students make them: right answers more often than
    wrong ones, mostly in order, now and then not."""
    rng = random.Random(seed)
    right = {}
    for answer in RIGHT:
        right.setdefault(int(answer[1:3]), set()).add(int(answer[3]))
    cases = []
    for n in range(count):
        answers = []
        for q in range(1, 14):
            picked = [d for d in range(1, OFFERED[q] + 1)
                      if rng.random() < (0.75 if d in right[q] else 0.15)]
            if q == 13:
                picked = picked[:1]
            answers += ["a%02d%d" % (q, d) for d in picked]
        if rng.random() < 0.15 and len(answers) > 2:
            i, j = rng.sample(range(len(answers)), 2)
            answers[i], answers[j] = answers[j], answers[i]
        cases.append(("random %d" % n, query("nom=E%d&prenom=R&classe=C" % n, answers), "mark"))
    return cases


class SubmissionRows(html.parser.HTMLParser):
    """The rows of the report's submissions table: address -> mark cell."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_table = False
        self.row = None
        self.cell = None
        self.marks = {}

    def handle_starttag(self, tag, attrs):
        if tag == "table" and ("class", "submissions") in attrs:
            self.in_table = True
        elif self.in_table and tag == "tr":
            self.row = []
        elif self.row is not None and tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.in_table = False
        elif tag == "td" and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            # Line, date, address, quiz, names, class, attempt, mark.
            if len(self.row) == 9:
                self.marks[self.row[2]] = self.row[8]
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def run(command, env, cwd, wine):
    if wine:
        command = ["wine"] + command
    return subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], stdout=subprocess.PIPE, check=True,
                          stderr=subprocess.DEVNULL).stdout.decode().strip()


def wine_log_path():
    return subprocess.run(["winepath", "-u", "C:\\windows\\temp\\memo.txt"],
                          stdout=subprocess.PIPE, check=True,
                          stderr=subprocess.DEVNULL).stdout.decode().strip()


def own_lines(log_bytes, token):
    """The visit lines of this run out of a log others append to as well,
    written again as the quiz program writes them."""
    out = io.StringIO(newline="")
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
    for row in csv.reader(io.StringIO(log_bytes.decode("latin-1"), newline="")):
        if len(row) >= 2 and row[1].startswith(token):
            writer.writerow(row)
    return out.getvalue().encode("latin-1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quiz", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--wine", action="store_true",
                        help="run Windows builds under Wine (the log is then the fixed one)")
    args = parser.parse_args()
    args.quiz = os.path.abspath(args.quiz)
    args.report = os.path.abspath(args.report)

    cases = CASES + random_cases(40, seed=20040307)
    token = "agree-%d-" % os.getpid()
    failures = []
    with tempfile.TemporaryDirectory(prefix="quiz-report-agreement-") as folder:
        with open(os.path.join(folder, "c002.htm"), "wb") as f:
            f.write(TEMPLATE)
        log = os.path.join(folder, "memo.txt")
        shared_log = wine_log_path() if args.wine else None
        start = os.path.getsize(shared_log) if shared_log and os.path.exists(shared_log) else 0

        page_marks = {}
        for n, (what, query_string, expected) in enumerate(cases):
            address = "%s%d" % (token, n)
            env = dict(os.environ, QUERY_STRING=query_string, REMOTE_ADDR=address,
                       LC_ALL="C", WINEDEBUG="-all")
            if not args.wine:
                # Where the POSIX build logs. Wine is left alone: it finds its
                # running server through the temp folder.
                env["TMPDIR"] = folder
            result = run([args.quiz], env, folder, args.wine)
            found = re.search(rb"\nMARK:([^\n]*)\n", b"\n" + result.stdout)
            page_marks[address] = (what, expected, found.group(1).decode("latin-1")
                                   if found else None, result.returncode)

        if shared_log:
            with open(shared_log, "rb") as f:
                f.seek(start)
                tail = f.read()
            with open(log, "wb") as f:
                f.write(own_lines(tail, token))

        report_html = os.path.join(folder, "report.html")
        command = [args.report, log, "-o", report_html]
        if args.wine:
            command = [args.report, windows_path(log), "-o", windows_path(report_html)]
        result = run(command, dict(os.environ, LC_ALL="C", WINEDEBUG="-all"), folder, args.wine)
        if result.returncode != 0:
            print("quiz-report failed (%d): %s" % (result.returncode, result.stderr.decode()))
            return 1
        rows = SubmissionRows()
        with open(report_html, "rb") as f:
            rows.feed(f.read().decode("utf-8"))

        for address, (what, expected, page_mark, status) in page_marks.items():
            report_mark = rows.marks.get(address)
            if expected == "mark":
                ok = status == 0 and page_mark is not None and report_mark == page_mark
            elif expected == "no mark":
                ok = (status != 0 and page_mark is None and report_mark is not None
                      and report_mark.startswith("no mark"))
            else:
                ok = status != 0 and report_mark is None
            print("%-4s %-55s page %-8s report %s" % ("ok" if ok else "FAIL", what,
                                                      page_mark, report_mark))
            if not ok:
                failures.append(what)
        marked = sum(1 for _, e, _, _ in page_marks.values() if e == "mark")
        print("%d submissions, %d with a mark on the page" % (len(page_marks), marked))
    if failures:
        print("disagreements: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
