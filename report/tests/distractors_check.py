#!/usr/bin/env python3
"""The options' figures and the questions' weights of quiz-report against a
second computation written
apart from the program, in item_analysis_check.py's manner: a log built to
hold an ambiguous option (question 8's wrong "Montpellier", which the
stronger students choose beside the right "Toulouse"), graded here from the
key, and every row of the options' table compared: how many chose each
answer, the mean rest-of-quiz points of those who did and of the others, the
point-biserial correlation, and the flag; and each question's intended and
effective weight, question 11 built to go against the rest (the weaker
students get it right), so that its covariance with the score is negative.

  distractors_check.py --report PATH/quiz-report
"""

import csv
import math
import os
import random
import re
import statistics
import subprocess
import sys

from item_analysis_check import KEY, OFFERED
from report_harness import check, run_cases, visit_line

SAMPLE_FORM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                           "index.html")
FLOOR = 20  # how far the correlation must lean the wrong way
AMBIGUOUS_QUESTION, AMBIGUOUS_DIGIT = 8, 1
CONTRARY_QUESTION = 11


def chosen_digits(rng, skill):
    """Each question's digits, in question order, never out of order or
    repeated: the grading then takes every one of them."""
    chosen = {}
    for q in range(1, 14):
        right = KEY[q][0]
        s = 1 - skill if q == CONTRARY_QUESTION else skill
        digits = [d for d in range(1, OFFERED[q] + 1)
                  if rng.random() < (s if str(d) in right else (1 - s) / 2)]
        if q == AMBIGUOUS_QUESTION and rng.random() < skill:
            digits = sorted(set(digits) | {AMBIGUOUS_DIGIT})  # the strong add it
        chosen[q] = digits[:1] if q == 13 else digits
    return chosen


def attempts_of(seed=11, students=60):
    rng = random.Random(seed)
    return [("Nom%d" % k, chosen_digits(rng, rng.random())) for k in range(students)]


def log_of(attempts):
    return b"".join(
        visit_line([b"* 12 Mar 2024 (Mar) 10:%02d" % (n % 60), b"10.0.0.2", b"geographie-france",
                    b"1", last.encode(), b"P", b"3e A"]
                   + [b"a%02d%d" % (q, d) for q in range(1, 14) for d in chosen[q]])
        for n, (last, chosen) in enumerate(attempts))


def points(q, digits):
    right, wrong = KEY[q]
    return sum(1 if str(d) in right else -0.5 if str(d) in wrong else 0 for d in digits)


def expected_rows(attempts):
    """(question, digit) -> (chose, mean chose, mean others, correlation)."""
    rows = {}
    scores = [{q: points(q, chosen[q]) for q in range(1, 14)} for _, chosen in attempts]
    for q in range(1, 14):
        rest = [sum(s.values()) - s[q] for s in scores]
        for d in range(1, 9):
            picked = [1 if d in chosen[q] else 0 for _, chosen in attempts]
            n1 = sum(picked)
            mine = [y for y, c in zip(rest, picked) if c]
            others = [y for y, c in zip(rest, picked) if not c]
            r = (100 * statistics.correlation(picked, rest)
                 if 0 < n1 < len(picked) and len(set(rest)) > 1 else None)
            rows[(q, d)] = (n1, statistics.fmean(mine) if mine else None,
                            statistics.fmean(others) if others else None, r)
    return rows


def shown_rows(text):
    """The options' table of the text: (question, digit) -> its cells."""
    part = text[text.index("  Options:"):]
    rows = {}
    for line in part.split("\n"):
        m = re.match(r"^ +(\d+) +(\d)(\*| ) +(\d+) +(\S+) +(\S+) +(\S+)(.*)$", line)
        if m:
            def number(cell):
                return None if cell == "\u2013" else float(cell)
            rows[(int(m.group(1)), int(m.group(2)))] = (
                int(m.group(4)), number(m.group(5)), number(m.group(6)), number(m.group(7)),
                m.group(3) == "*", m.group(8))
    return rows


def close(shown, expected):
    if shown is None or expected is None:
        return shown is None and expected is None
    return abs(shown - expected) <= 0.05 + 1e-9


def expected_weights(attempts):
    """question -> (intended, effective or "negative covariance" or None)."""
    scores = [[points(q, chosen[q]) for q in range(1, 14)] for _, chosen in attempts]
    totals = [sum(s) for s in scores]
    covariances = [statistics.covariance([s[q] for s in scores], totals) for q in range(13)]
    roots = sum(math.sqrt(c) for c in covariances if c >= 0)
    most = {q: len(KEY[q][0]) for q in range(1, 14)}
    weights = {}
    for q in range(1, 14):
        c = covariances[q - 1]
        effective = "negative covariance" if c < 0 else 100 * math.sqrt(c) / roots
        weights[q] = (100 * most[q] / sum(most.values()), effective)
    return weights


def shown_weights(text):
    part = text[text.index("  Weights:"):]
    weights = {}
    for line in part.split("\n")[3:16]:
        cells = line.split(None, 2)
        effective = cells[2] if cells[2] == "negative covariance" else float(cells[2])
        weights[int(cells[0])] = (float(cells[1]), effective)
    return weights


def weights(report, folder):
    attempts = attempts_of()
    log = os.path.join(folder, "memo.txt")
    with open(log, "wb") as f:
        f.write(log_of(attempts))
    done = subprocess.run([report, log], capture_output=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=60)
    check(done.returncode == 0, "exit status", done.stderr)
    shown = shown_weights(done.stdout.decode("utf-8"))
    expected = expected_weights(attempts)
    check(expected[CONTRARY_QUESTION][1] == "negative covariance",
          "the log was built with a negative covariance")
    for q, (intended, effective) in expected.items():
        row = shown.get(q)
        check(row is not None and close(row[0], intended), "question %d: intended %s, not %s"
              % (q, row and row[0], intended))
        if isinstance(effective, str):
            check(row is not None and row[1] == effective, "question %d: %s" % (q, effective))
        else:
            check(row is not None and not isinstance(row[1], str) and close(row[1], effective),
                  "question %d: effective %s, not %s" % (q, row and row[1], effective))


def chart(report, folder):
    """The chart's bars say the item analysis's figures (which
    item_analysis_check.py holds to its own computation): each bar's title
    the CSV's figure, its height that figure at 1.2 px a point of %."""
    log = os.path.join(folder, "memo.txt")
    with open(log, "wb") as f:
        f.write(log_of(attempts_of()))
    page, items = os.path.join(folder, "r.html"), os.path.join(folder, "items.csv")
    done = subprocess.run([report, "-o", page, "--items", items, log], capture_output=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=60)
    check(done.returncode == 0, "exit status", done.stderr)
    with open(items, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    with open(page, encoding="utf-8") as f:
        html = f.read()
    svg = html[html.index('<figure class="item-chart">'):html.index("</figure>")]
    bars = {(int(q), kind): (int(height), float(value)) for height, q, kind, value in re.findall(
        r'<rect class="\w+" x="\d+" y="\d+" width="\d+" height="(\d+)"><title>Question '
        r'(\d+): (facility|efficiency) (-?[\d.]+)</title>', svg)}
    check(len(rows) == 13, "13 rows in the items CSV")
    for row in rows:
        q = int(row["question"])
        for kind in ("facility", "efficiency"):
            expected = float(row[kind]) if row[kind] else None
            bar = bars.get((q, kind))
            if expected is None:
                check(bar is None, "question %d: no %s bar without a figure" % (q, kind))
                continue
            check(bar is not None and bar[1] == expected
                  and abs(bar[0] - max(1, round(abs(max(-50, min(100, expected))) * 1.2))) <= 1,
                  "question %d: the %s bar %s for %s" % (q, kind, bar, expected))
    check("<title id=\"item-chart-title-" in svg, "the chart names its text equivalent")


def against_an_independent_computation(report, folder):
    attempts = attempts_of()
    log = os.path.join(folder, "memo.txt")
    with open(log, "wb") as f:
        f.write(log_of(attempts))
    page = os.path.join(folder, "r.html")
    done = subprocess.run([report, "--form", SAMPLE_FORM, "-o", page, log], capture_output=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=60)
    check(done.returncode == 0, "exit status", done.stderr)
    shown = shown_rows(done.stdout.decode("utf-8"))
    expected = expected_rows(attempts)
    for (q, d), (n1, mean_chose, mean_others, r) in expected.items():
        right = str(d) in KEY[q][0]
        if n1 == 0 and not right and d > OFFERED[q]:
            check((q, d) not in shown, "question %d answer %d: no row for what nobody chose "
                  "and the form does not list" % (q, d))
            continue
        row = shown.get((q, d))
        check(row is not None, "question %d answer %d: a row" % (q, d))
        if row is None:
            continue
        what = "question %d answer %d" % (q, d)
        check(row[0] == n1, what + ": chose %s, not %s" % (row[0], n1))
        check(close(row[1], mean_chose), what + ": mean of the choosers %s, not %s"
              % (row[1], mean_chose))
        check(close(row[2], mean_others), what + ": mean of the others %s, not %s"
              % (row[2], mean_others))
        check(close(row[3], r), what + ": correlation %s, not %s" % (row[3], r))
        check(row[4] == right, what + ": marked right or not")
        ambiguous = r is not None and (r < -FLOOR if right else r > FLOOR)
        check(("ambiguous option?" in row[5]) == ambiguous, what + ": the flag", row[5].encode())
    # The log was built for it: the flag must be there, on the page too.
    flagged = shown.get((AMBIGUOUS_QUESTION, AMBIGUOUS_DIGIT))
    check(flagged is not None and "Montpellier" in flagged[5]
          and "ambiguous option?" in flagged[5], "Montpellier flagged ambiguous",
          done.stdout)
    with open(page, encoding="utf-8") as f:
        html = f.read()
    check(re.search(r"<tr><td class=\"num\">8</td><td>Montpellier</td>.*?"
                    r"<strong>ambiguous option\?</strong>", html) is not None,
          "the page flags Montpellier")


if __name__ == "__main__":
    sys.exit(run_cases((against_an_independent_computation, weights, chart),
                       "quiz-distractors-"))
