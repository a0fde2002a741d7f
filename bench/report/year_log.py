#!/usr/bin/env python3
"""Writes a year's visit log of a school, for timing the results page: by
default 100,000 visits of 3,000 students in 30 classes taking 20 quizzes,
each visit a random set of answers, in the quiz program's own format.

    bench/report/year_log.py OUT [--visits 100000] [--seed 1]
"""

import argparse
import random

OFFERED = {1: 4, 2: 4, 3: 6, 4: 8, 5: 5, 6: 4, 7: 3, 8: 3, 9: 4, 10: 5, 11: 4, 12: 4, 13: 4}
LAST = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
        "Leroy", "Moreau", "Simon", "Laurent", "Lef\xe8vre", "Fran\xe7ois", "Garcia", "Nowak"]
FIRST = ["Camille", "Lucas", "L\xe9a", "Hugo", "Chlo\xe9", "Nathan", "Emma", "Louis", "In\xe8s",
         "Jules", "Zo\xe9", "Rapha\xebl"]
MONTHS = ["Jan", "F\xe9v", "Mar", "Avr", "Mai", "Jun", "Sep", "Oct", "Nov", "D\xe9\x63"]


def field(text):
    return '"' + text.replace('"', '""') + '"'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--visits", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    # 3,000 students: a last name, a first name and a number make each one.
    students = [("%s %d" % (rng.choice(LAST), n), rng.choice(FIRST), "%de %s" % (3 + n % 3,
                "ABCDEFGHIJ"[n // 3 % 10])) for n in range(3000)]
    quizzes = ["quiz-%02d" % q for q in range(1, 21)]
    with open(args.out, "wb") as f:
        lines = []
        for n in range(args.visits):
            last, first, klass = rng.choice(students)
            given = []
            for q in range(1, 14):
                digits = [d for d in range(1, OFFERED[q] + 1) if rng.random() < 0.35]
                given += ["q%02d%d" % (q, d) for d in (digits[:1] if q == 13 else digits)]
            date = "* %02d %s 2024 (Lun) %02d:%02d" % (1 + n % 28, MONTHS[n * 10 // args.visits],
                                                       8 + n % 10, n % 60)
            lines.append(",".join([field(date), field("10.0.%d.%d" % (n // 250 % 250, n % 250)),
                                   field(rng.choice(quizzes)), field("1"), field(last),
                                   field(first), field(klass)] + [field(a) for a in given])
                         + "\r\n")
            if len(lines) >= 4096:
                f.write("".join(lines).encode("cp1252"))
                lines = []
        f.write("".join(lines).encode("cp1252"))


if __name__ == "__main__":
    main()
