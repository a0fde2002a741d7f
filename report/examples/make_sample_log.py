#!/usr/bin/env python3
"""Writes sample-memo.txt: a morning of two classes taking two quizzes, as
the quiz program logs it, some students trying again, with the odd lines a
real log gathers (a line of an older version whose quotes were not doubled,
a submission whose answers cannot be graded, a name the browser sent as a
numeric character reference). The README's screenshot is the report of
this log."""

import os
import random

RIGHT = {1: "4", 2: "13", 3: "16", 4: "25", 5: "3", 6: "3", 7: "2", 8: "2", 9: "24",
         10: "35", 11: "2", 12: "3", 13: "4"}
OFFERED = {1: 4, 2: 4, 3: 6, 4: 8, 5: 5, 6: 4, 7: 3, 8: 3, 9: 4, 10: 5, 11: 4, 12: 4, 13: 4}
STUDENTS = [("Martin", "Camille"), ("Bernard", "Lucas"), ("Dubois", "L\xe9a"),
            ("Thomas", "Hugo"), ("Robert", "Chlo\xe9"), ("Richard", "Nathan"),
            ("Petit", "Emma"), ("Durand", "Louis"), ("Leroy", "In\xe8s"),
            ("Moreau", "Jules"),
            ("Lefebvre", "Zo\xe9"), ("Michel", "Rapha\xebl")]


def field(text):
    return '"' + text.replace('"', '""') + '"'


def line(date, address, values):
    return ",".join([field(date), field(address)] + [field(v) for v in values]) + "\r\n"


def answers(rng, skill):
    given = []
    for q in range(1, 14):
        digits = [d for d in range(1, OFFERED[q] + 1)
                  if rng.random() < (skill if str(d) in RIGHT[q] else (1 - skill) / 2)]
        if q == 13:
            digits = digits[:1]
        given += ["q%02d%d" % (q, d) for d in digits]
    return given


def main():
    rng = random.Random(7)
    lines = []
    for n, (last, first) in enumerate(STUDENTS):
        date = "* 12 Mar 2024 (Mar) 09:%02d" % (5 + 2 * n)
        address = "192.168.1.%d" % (20 + n)
        values = ["geographie-france", "1", last, first, "3e B"]
        values += answers(rng, rng.choice([0.55, 0.7, 0.8, 0.9, 0.95]))
        lines.append(line(date, address, values))
    # From the version that did not double quotes.
    lines.insert(6, '"* 11 Mar 2024 (Lun) 17:40","192.168.1.9","geographie-france","1",'
                 '"Fournier","Paul "le Grand"","3e B","q014","q021"\r\n')
    # A hand-edited form whose answer codes the grading cannot read.
    lines.insert(10, line("* 12 Mar 2024 (Mar) 09:22", "192.168.1.60",
                          ["geographie-france", "1", "Girard", "Sarah", "3e B", "q014", "qx21"]))
    # The other class, later, on the second quiz; two of them try twice,
    # the second time with their names typed otherwise.
    others = [("Nowak", "&#321;ukasz"), ("Garcia", "Ana"), ("Lambert", "No\xe9"),
              ("Fontaine", "Elsa"), ("Rousseau", "Tom")]
    for n, (last, first) in enumerate(others):
        date = "* 12 Mar 2024 (Mar) 10:%02d" % (10 + 3 * n)
        values = ["histoire-moderne", "1", last, first, "4e A"]
        values += answers(rng, rng.choice([0.5, 0.7, 0.9]))
        lines.append(line(date, "192.168.2.%d" % (30 + n), values))
    for n, (last, first) in enumerate(others[:2]):
        date = "* 12 Mar 2024 (Mar) 10:%02d" % (40 + n)
        values = ["histoire-moderne", "1", last.upper(), first + " ", "4E A"]
        values += answers(rng, 0.95)
        lines.append(line(date, "192.168.2.%d" % (30 + n), values))
    # Three of them take the geography quiz too.
    for n, (last, first) in enumerate(others[2:]):
        date = "* 12 Mar 2024 (Mar) 10:%02d" % (50 + n)
        values = ["geographie-france", "1", last, first, "4e A"] + answers(rng, 0.6)
        lines.append(line(date, "192.168.2.%d" % (32 + n), values))
    # And one of the first class tries the geography quiz again.
    lines.append(line("* 12 Mar 2024 (Mar) 11:02", "192.168.1.23", ["geographie-france", "1",
                      "thomas", "hugo", "3e b"] + answers(rng, 0.95)))
    with open(os.path.join(os.path.dirname(__file__) or ".", "sample-memo.txt"), "wb") as f:
        f.write("".join(lines).encode("cp1252"))


if __name__ == "__main__":
    main()
