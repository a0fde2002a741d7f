#!/usr/bin/env python3
"""Checks that the peers (PHP, Go) do the program's job before they are
timed: for each submission of a table, the same mark as quiz.cgi, the same
page as quiz-fcgi behind the same server, and the same visit line.

    bench/peers/same_answers.py --cgi URL --fcgi URL --php URL --go URL \
        --cgi-log FILE --fcgi-log FILE --php-log FILE --go-log FILE

Each submission is sent once to each server, with a name of its own. The
logs must be empty at the start. Exits non-zero on the first difference.
"""

import argparse
import http.client
import re
import sys
import urllib.parse

HEAD = "questionnaire=geographie-france&version=1"
ALL = ("&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
       "&q7=a072&q8=a081&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134")

# (what the case is, the query after the names, the mark quiz.cgi gives)
CASES = [
    ("every question answered, one wrong", "&classe=3e+B" + ALL, "19.0"),
    ("every answer right", "&classe=3e&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042"
     "&q4=a045&q5=a053&q6=a063&q7=a072&q8=a082&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112"
     "&q12=a123&q13=a134", "21.0"),
    ("nothing answered", "&classe=4e", "0.0"),
    ("only wrong answers: never below zero", "&classe=4e&q1=a011&q2=a022&q3=a032&q13=a131",
     "0.0"),
    ("questions skipped in the middle", "&classe=5e&q1=a014&q4=a042&q9=a094&q13=a134", "5.0"),
    ("question 13 alone", "&classe=5e&q13=a134", "1.0"),
    ("an answer out of order ends the walk", "&classe=5e&q3=a031&q1=a014&q2=a021", "1.0"),
    ("a digit the key does not list", "&classe=5e&q1=a019&q2=a029&q13=a139", "0.0"),
    ("a hexadecimal question number", "&classe=5e&q1=a014&q13=a$d4", "2.0"),
    ("a blank before the question number", "&classe=5e&q1=a+14&q2=a021", "2.0"),
    ("a short value answers nothing", "&classe=5e&q1=a01&q2=a021", "1.0"),
    ("a mark past 99 in exponent form", "&classe=6e" + "&q1=a014" * 90, "1.1E2"),
    ("markup and quotes in the names", "&classe=%3Cb%3E%26%22'", "0.0"),
]
NAMES = [("Dupont", "Marie-No%EBlle"), ("O%27Hara", ""), ('Le+%22Grand%22', "A%26B")]
MARK = re.compile(rb"Note : ([^/]*)/20")


def fetch(url, query):
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    connection.request("GET", parts.path + "?" + query)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    if response.status != 200:
        sys.exit(f"same_answers: {url} answered {response.status}")
    return response.getheader("Content-Type", ""), body


def log_values(path):
    """Each line's fields after the date: the date text may differ by a minute."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    if lines[-1] != b"":
        sys.exit(f"same_answers: {path} does not end with CR LF")
    return [line.split(b",", 1)[1] for line in lines[:-1]]


PEERS = ("php", "go")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for what in ("cgi", "fcgi") + PEERS:
        parser.add_argument(f"--{what}", required=True)
        parser.add_argument(f"--{what}-log", required=True)
    args = parser.parse_args()
    servers = ("cgi", "fcgi") + PEERS
    checked = 0
    for n, (what, rest, mark) in enumerate(CASES):
        last, first = NAMES[n % len(NAMES)]
        query = f"{HEAD}&nom={last}-{n}&prenom={first}{rest}"
        answers = {server: fetch(getattr(args, server), query) for server in servers}
        marks = [m.group(1).decode() if m else None
                 for m in (MARK.search(answers[server][1]) for server in servers)]
        if marks != [mark] * len(servers):
            sys.exit(f"same_answers: {what}: marks of {', '.join(servers)}: {marks}, "
                     f"expected {mark}")
        cgi_page = answers["cgi"][1]
        for peer in PEERS:
            if answers[peer] != answers["fcgi"]:
                sys.exit(f"same_answers: {what}: the {peer} peer's page or type differs "
                         "from quiz-fcgi's")
            # fcgiwrap hands the page on after the header block the program
            # wrote with its own line ends: the body may start with white space.
            if answers[peer][1].lstrip() != cgi_page.lstrip():
                sys.exit(f"same_answers: {what}: the {peer} peer's page differs from quiz.cgi's")
        checked += 1
    logs = [log_values(getattr(args, f"{server}_log")) for server in servers]
    if len(logs[0]) != len(CASES) or any(log != logs[0] for log in logs):
        sys.exit("same_answers: the visit lines differ: "
                 + " / ".join(f"{len(log)} lines" for log in logs))
    print(f"same_answers: {checked} submissions: the same marks, pages and visit lines "
          f"from quiz.cgi, quiz-fcgi and the {' and '.join(PEERS)} peers")


if __name__ == "__main__":
    main()
