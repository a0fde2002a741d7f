#!/usr/bin/env python3
"""The item analysis of quiz-report against a second computation of its own.

Writes a generated visit log (several quizzes, classes, students trying
again, wrong, repeated and out-of-order answers, submissions that cannot be
graded, a question nobody answers, a quiz of one attempt, one of no mark, one
of identical attempts), grades it here from the answer key by the walk the
quiz program follows, chooses the counted attempts by each --attempts rule
and filter, and computes every figure with exact fractions and the textbook
formulas. Then checks, run by run, the --items file, the points columns of
the attempts CSV, and the raw score's figures in the text report.

  item_analysis_check.py --report PATH/quiz-report

Plain Python, no numpy: the formulas are written out here, apart from the
program's.
"""

import csv
import io
import math
import os
import random
import re
import statistics
import subprocess
from fractions import Fraction

from report_harness import cannot_check, check, run_cases, visit_line

# The answer key: for each question, the digits worth +1 and those worth -0.5.
KEY = {1: ("4", "123"), 2: ("13", "24"), 3: ("16", "2345"), 4: ("25", "134678"),
       5: ("3", "1245"), 6: ("3", "124"), 7: ("2", "3"), 8: ("2", "13"), 9: ("24", "13"),
       10: ("35", "24"), 11: ("2", "134"), 12: ("3", "124"), 13: ("4", "123")}
OFFERED = {1: 4, 2: 4, 3: 6, 4: 8, 5: 5, 6: 4, 7: 3, 8: 3, 9: 4, 10: 5, 11: 4, 12: 4, 13: 4}
MOST = {q: len(right) for q, (right, _) in KEY.items()}  # points of every right answer
LEAD = 5  # the answers start at form field 5
HEADER = ["quiz", "question", "counted", "facility", "sd", "discrimination", "efficiency",
          "flag"]
UNREADABLE = object()


# --- grading, from the key ------------------------------------------------

def question_number(value):
    """Characters 2 and 3 read as an integer: blanks, then "$" and hex
    digits or a sign and decimal digits. None for a value too short to carry
    one; UNREADABLE when they do not read."""
    if len(value) < 3:
        return None
    text = value[1:3].lstrip(" ")
    base, sign = 10, 1
    if text[:1] == "$":
        base, text = 16, text[1:]
    elif text[:1] in ("+", "-"):
        sign, text = (-1 if text[0] == "-" else 1), text[1:]
    digits = "0123456789abcdef"[:base]
    if not text or any(c.lower() not in digits for c in text):
        return UNREADABLE
    return sign * int(text, base)


def points_of(values):
    """Each question's points (Fractions) as the walk counts them, or None
    when the walk meets a number it cannot read (no mark)."""
    points = [Fraction(0)] * 13
    cursor = LEAD

    def number_at(k):
        return question_number(values[k]) if k < len(values) else None

    def score(q, value):
        digit = value[3] if len(value) >= 4 else ""
        right, wrong = KEY[q]
        if digit and digit in right:
            points[q - 1] += 1
        elif digit and digit in wrong:
            points[q - 1] -= Fraction(1, 2)

    for q in range(1, 13):
        while True:
            number = number_at(cursor)
            if number is UNREADABLE:
                return None
            if number != q:
                break
            score(q, values[cursor])
            cursor += 1
    number = number_at(cursor)
    if number is UNREADABLE:
        return None
    if number == 13:
        score(13, values[cursor])
    return points


def mark_of(points):
    raw = sum(points)
    return 0 if raw <= 0 else math.floor(raw * 20 / 17 + Fraction(1, 2))


# --- the generated log ----------------------------------------------------

def answers_of(rng, skill, skip=()):
    answers = []
    for q in range(1, 14):
        if q in skip:
            continue
        right = KEY[q][0]
        picked = [d for d in range(1, OFFERED[q] + 1)
                  if rng.random() < (skill if str(d) in right else (1 - skill) / 2)]
        if q == 13:
            picked = picked[:1]
        answers += ["a%02d%d" % (q, d) for d in picked]
        if picked and rng.random() < 0.03:
            answers.append(answers[-1])  # the same answer sent twice
    if len(answers) > 3 and rng.random() < 0.08:
        i, j = rng.sample(range(len(answers)), 2)  # out of order: the walk stops there
        answers[i], answers[j] = answers[j], answers[i]
    if rng.random() < 0.05:
        answers.insert(rng.randrange(len(answers) + 1), "ax91")  # no mark, where reached
    return answers


def generated_attempts(seed=7):
    """(quiz, last, first, class, answers) in log order."""
    rng = random.Random(seed)
    attempts = []
    spellings = {"3e A": ["3e A", "3E a", " 3e A"], "3e B": ["3e B", "3e b "], "4e C": ["4e C"]}
    for quiz, students, skip in (("geographie", 70, ()), ("histoire", 25, (7,))):
        roster = [("Nom%d" % k, "Prenom%d" % k, rng.choice(sorted(spellings)))
                  for k in range(students)]
        for _ in range(students * 2):
            last, first, klass = rng.choice(roster)
            if rng.random() < 0.3:
                last = " " + last.upper()
            attempts.append((quiz, last, first, rng.choice(spellings[klass]),
                             answers_of(rng, rng.random(), skip)))
    attempts.append(("seul", "Solo", "Han", "3e A", answers_of(rng, 0.8)))
    attempts += [("sans-note", "Nom%d" % k, "X", "3e A", ["a014", "ax91", "a134"])
                 for k in range(3)]
    same = ["a014", "a021", "a022", "a036", "a072", "a134"]
    attempts += [("pareil", "Nom%d" % k, "Y", "3e B", list(same)) for k in range(3)]
    return attempts


def log_of(attempts):
    return b"".join(
        visit_line([b"* 12 Mar 2024 (Mar) 09:%02d" % (n % 60), b"10.0.0.1", quiz.encode(),
                    b"1", last.encode(), first.encode(), klass.encode()]
                   + [a.encode() for a in answers])
        for n, (quiz, last, first, klass, answers) in enumerate(attempts))


# --- which attempts count -------------------------------------------------

def counted_lines(attempts, rule, quiz=None, klass=None):
    """The log lines (from 1) of the counted attempts, under the rule and
    the filters, with their points (None: no mark)."""
    graded = {}
    chosen = {}
    for line, (name, last, first, group, answers) in enumerate(attempts, 1):
        if (quiz is not None and name != quiz) or \
                (klass is not None and group.strip().lower() != klass.strip().lower()):
            continue
        points = points_of([name, "1", last, first, group] + answers)
        graded[line] = points
        student = (name, last.strip().lower(), first.strip().lower(), group.strip().lower())
        if rule == "all":
            chosen.setdefault(student, []).append(line)
        elif rule == "first":
            chosen.setdefault(student, [line])
        elif rule == "last" or student not in chosen:
            chosen[student] = [line]
        else:  # best: a mark beats none, a higher mark a lower one
            best = graded[chosen[student][0]]
            if points is not None and (best is None or mark_of(points) > mark_of(best)):
                chosen[student] = [line]
    counted = {line for lines in chosen.values() for line in lines}
    return graded, counted


# --- the figures, by the textbook formulas --------------------------------

def centered(a, b):
    ma, mb = Fraction(sum(a), len(a)), Fraction(sum(b), len(b))
    return sum((p - ma) * (q - mb) for p, q in zip(a, b))


def question_figures(xs, ys, most):
    n = len(xs)
    figures = {"facility": None, "sd": None, "discrimination": None, "efficiency": None}
    if n >= 1:
        figures["facility"] = float(100 * Fraction(sum(xs), n) / most)
    if n >= 2:
        sxx, syy, sxy = centered(xs, xs), centered(ys, ys), centered(xs, ys)
        figures["sd"] = 100 * math.sqrt(sxx / (n - 1)) / most
        if sxx > 0 and syy > 0:
            figures["discrimination"] = 100 * float(sxy) / math.sqrt(sxx * syy)
        most_cov = sum(p * q for p, q in zip(sorted(xs), sorted(ys))) \
            - Fraction(sum(xs)) * Fraction(sum(ys)) / n
        if most_cov > 0:
            figures["efficiency"] = float(100 * sxy / most_cov)
    figures["flag"] = (figures["discrimination"] is not None and figures["discrimination"] < 30) \
        or (figures["efficiency"] is not None and figures["efficiency"] < 15)
    return figures


def score_figures(rows):
    """The raw score's figures over the attempts' points."""
    totals = [sum(points) for points in rows]
    n = len(totals)
    figures = dict.fromkeys(["mean", "median", "standard deviation", "skewness",
                             "excess kurtosis", "internal consistency (CIC)", "error ratio",
                             "standard error"])
    if n == 0:
        return figures
    figures["mean"] = float(Fraction(sum(totals), n))
    figures["median"] = float(statistics.median(totals))
    if n < 2:
        return figures
    stt = centered(totals, totals)
    variance = stt / (n - 1)
    figures["standard deviation"] = math.sqrt(variance)
    if stt == 0:
        return figures
    mean = Fraction(sum(totals), n)
    m2, m3, m4 = (sum((t - mean) ** k for t in totals) / n for k in (2, 3, 4))
    g1 = float(m3) / float(m2) ** 1.5
    g2 = float(m4 / m2 ** 2) - 3
    if n >= 3:
        figures["skewness"] = g1 * math.sqrt(n * (n - 1)) / (n - 2)
    if n >= 4:
        figures["excess kurtosis"] = ((n + 1) * g2 + 6) * (n - 1) / ((n - 2) * (n - 3))
    item_variances = sum(centered(col, col) / (n - 1) for col in zip(*rows))
    alpha = Fraction(13, 12) * (1 - item_variances / variance)
    figures["internal consistency (CIC)"] = float(100 * alpha)
    if alpha <= 1:
        figures["error ratio"] = 100 * math.sqrt(1 - alpha)
        figures["standard error"] = figures["error ratio"] * figures["standard deviation"] / 100
    return figures


def expected_by_quiz(attempts, graded, counted):
    rows = {}
    for line in sorted(counted):
        if graded[line] is not None:
            rows.setdefault(attempts[line - 1][0], []).append(graded[line])
    return rows


# --- the checks -----------------------------------------------------------

def agrees(shown, expected, what):
    """A figure shown with one decimal against the exact one: empty (or the
    dash) exactly where it cannot be computed, else within the rounding."""
    if expected is None:
        check(shown in ("", "\u2013"), what + ": not computable, shown %r" % shown)
        return
    try:
        value = float(shown)
    except ValueError:
        check(False, what + ": %r for %.4f" % (shown, expected))
        return
    check(abs(value - expected) <= 0.05 + 1e-9, what + ": %r for %.4f" % (shown, expected))
    check(re.fullmatch(r"-?\d+\.\d", shown) is not None, what + ": one decimal, %r" % shown)


def read_csv(path):
    data = open(path, "rb").read()
    check(data.startswith(b"\xef\xbb\xbf"), "byte-order mark of " + os.path.basename(path))
    return list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline="")))


def check_items(path, attempts, graded, counted, what):
    rows = read_csv(path)
    check(rows[0] == HEADER, what + ": items header", repr(rows[0]))
    quizzes = sorted({attempts[line - 1][0] for line in graded})
    by_quiz = expected_by_quiz(attempts, graded, counted)
    check([r[0] for r in rows[1:]] == [q for q in quizzes for _ in range(13)]
          and [r[1] for r in rows[1:]] == [str(k) for _ in quizzes for k in range(1, 14)],
          what + ": a row per question of each quiz, quizzes by name", repr(rows))
    for row in rows[1:]:
        quiz, question = row[0], int(row[1])
        points = by_quiz.get(quiz, [])
        check(row[2] == str(len(points)), "%s: %s counted" % (what, quiz), repr(row))
        xs = [p[question - 1] for p in points]
        ys = [sum(p) - p[question - 1] for p in points]
        expected = question_figures(xs, ys, MOST[question])
        label = "%s: %s question %d" % (what, quiz, question)
        for column, name in zip(row[3:7], HEADER[3:7]):
            agrees(column, expected[name], label + " " + name)
        near = [v for v in (expected["discrimination"], expected["efficiency"]) if v is not None
                and (abs(v - 30) < 1e-6 or abs(v - 15) < 1e-6)]
        if not near:
            check(row[7] == ("review" if expected["flag"] else ""), label + " flag", repr(row))


def check_points(path, attempts, graded, counted, what):
    rows = read_csv(path)
    header = rows[0]
    for row in rows[1:]:
        cells = dict(zip(header, row))
        line = int(cells["line"])
        points = graded[line]
        shown = [cells["points %d" % q] for q in range(1, 14)]
        if points is None:
            check(shown == [""] * 13 and cells["mark"] == "", "%s: line %d no mark" % (what, line),
                  repr(row))
        else:
            check(shown == ["%.1f" % p for p in points], "%s: line %d points" % (what, line),
                  repr(row) + " for " + repr(points))
            check(cells["mark"] == "%d.0" % mark_of(points), "%s: line %d mark" % (what, line))
        check(cells["counted"] == ("yes" if line in counted else "no"),
              "%s: line %d counted" % (what, line))


def check_text(text, attempts, graded, counted, what):
    by_quiz = expected_by_quiz(attempts, graded, counted)
    sections = re.split(r"\nQuiz ", text)[1:]
    check(len(sections) == len({attempts[line - 1][0] for line in graded}),
          what + ": a section per quiz", text[-3000:])
    for section in sections:
        quiz = section.split("\n", 1)[0]
        shown = {}
        for label in ("Raw score", "Consistency"):
            found = re.search(r"\n  %s +(.*)\n" % label, section)
            if found:
                for part in found.group(1).split(", "):
                    name, _, value = part.rpartition(" ")
                    shown[name] = value
        points = by_quiz.get(quiz, [])
        if not points:
            check(not shown and "No counted attempt has a mark" in section,
                  "%s: %s without a mark shows no analysis" % (what, quiz), section)
            continue
        expected = score_figures(points)
        check(set(shown) == set(expected), "%s: %s figures named" % (what, quiz), repr(shown))
        for name, value in expected.items():
            agrees(shown.get(name, "?"), value, "%s: %s %s" % (what, quiz, name))


RUNS = [
    ("last", []),
    ("best", []),
    ("all", []),
    ("first", []),
    ("best, class 3e B", ["--attempts", "best", "--class", "3E b"]),
    ("all, quiz histoire", ["--attempts", "all", "--quiz", "histoire"]),
]


def rule_and_filters(arguments):
    rule, quiz, klass = "last", None, None
    for option, value in zip(arguments[::2], arguments[1::2]):
        if option == "--attempts":
            rule = value
        elif option == "--quiz":
            quiz = value
        elif option == "--class":
            klass = value
    return rule, quiz, klass


def against_an_independent_computation(report, folder):
    attempts = generated_attempts()
    with open(os.path.join(folder, "memo.txt"), "wb") as f:
        f.write(log_of(attempts))
    for what, arguments in RUNS:
        if what in ("last", "best", "first", "all"):
            arguments = ["--attempts", what]
        rule, quiz, klass = rule_and_filters(arguments)
        graded, counted = counted_lines(attempts, rule, quiz, klass)
        done = subprocess.run([report, "memo.txt", "--items", "items.csv", "--csv", "all.csv",
                               "-o", "report.html"] + arguments,
                              cwd=folder, capture_output=True, timeout=60,
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                   "LANG": "C.UTF-8"})
        check(done.returncode == 0, what + ": exit %d" % done.returncode, done.stderr)
        check_items(os.path.join(folder, "items.csv"), attempts, graded, counted, what)
        check_points(os.path.join(folder, "all.csv"), attempts, graded, counted, what)
        check_text(done.stdout.decode("utf-8"), attempts, graded, counted, what)
        page = open(os.path.join(folder, "report.html"), "rb").read()
        with_marks = len(expected_by_quiz(attempts, graded, counted))
        tables = [part.split(b"</table>")[0] for part in page.split(b'<table class="items">')[1:]]
        check(len(tables) == with_marks
              and all(table.startswith(b"\n<caption>")
                      and b'<th scope="row" class="num">13</th>' in table for table in tables),
              what + ": an item table with its caption per quiz with a mark")
    # The rules must change what is counted, or the runs above prove little.
    counts = {rule: len(counted_lines(attempts, rule)[1]) for rule in ("last", "best", "all")}
    check(counts["last"] == counts["best"] < counts["all"]
          and counted_lines(attempts, "last")[1] != counted_lines(attempts, "best")[1],
          "the rules count different attempts", repr(counts))


def comma_locale_and_no_dash(report, folder):
    """Under a decimal-comma locale the text shows commas and the CSV full
    stops; a reader whose character set lacks the en dash gets "-"."""
    # Question 2: 0 and 1 point, facility 25; T = 1 and 0.5, mean 0.75 (to
    # the even tenth, 0.8); two attempts give no skewness.
    attempts = [("q", "A", "B", "C", ["a014"]), ("q", "D", "E", "C", ["a011", "a021"])]
    with open(os.path.join(folder, "memo.txt"), "wb") as f:
        f.write(log_of(attempts))
    available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
    for lang, point, missing in (("fr_FR.UTF-8", ",", "\u2013"), ("C", ".", "-")):
        if lang != "C" and "fr_fr.utf8" not in available:
            cannot_check("the locale " + lang)
            continue
        done = subprocess.run([report, "memo.txt", "--items", "items.csv"], cwd=folder,
                              capture_output=True, timeout=60,
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                   "LANG": lang, "LC_ALL": lang})
        text = done.stdout.decode("utf-8")
        check(done.returncode == 0, lang + ": exit %d" % done.returncode, done.stderr)
        check(re.search(r"\n {11}2 +25%s0 " % re.escape(point), text) is not None,
              lang + ": facility in the text", text)
        check("mean 0%s8, median 0%s8," % (point, point) in text, lang + ": the mean", text)
        check("skewness %s," % missing in text, lang + ": the missing figure", text)
        rows = read_csv(os.path.join(folder, "items.csv"))
        check(rows[2][:5] == ["q", "2", "2", "25.0", "35.4"] and rows[2][5:] == ["-100.0", "-100.0", "review"],
              lang + ": full stops in the CSV", repr(rows))


if __name__ == "__main__":
    raise SystemExit(run_cases((against_an_independent_computation, comma_locale_and_no_dash),
                               "quiz-items-"))
