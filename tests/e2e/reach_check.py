#!/usr/bin/env python3
"""Where the teachers' results page can be reached, through real servers (started by ./run).

  reach_check.py --counts FILE NAME=URL=LOGDIR[=TEACHER:PASSWORD]...

nginx fills REMOTE_USER from the client's own "Authorization: Basic" header in every
location, with or without auth_basic: the program cannot tell a made-up user from a
checked one, so only the server's configuration keeps the page away from students.
Each server is asked for the results program by every path a student might guess, with
made-up credentials: each answer must be the server's refusal (401, 403 or 404) holding
no name of the log. The program's own refusal (403 with its security headers) is not
enough: it proves the program ran, and under nginx it would have shown the page. ./run
puts a copy of the program beside quiz.cgi too, so a students' location that runs
whatever its folder holds, instead of quiz.cgi alone, is caught.

Where a server also serves the page (TEACHER:PASSWORD given), the teacher must still
get it at /quiz/results/, with the names of the log: the refusals are not a page that
is refused everywhere.
"""

import argparse
import base64
import http.client
import os
import re
import sys
import urllib.parse

from http_check import Checks

MADE_UP = "x:y"
PAGE = "/quiz/results/"
# Under the server's root. The first ones are the students' folder, by the program's
# name and spellings of it that a server may normalise back to it.
GUESSES = [
    "/quiz/cgi-bin/quiz-results.cgi",
    "/quiz/cgi-bin/quiz-results.cgi/",
    "/quiz/cgi-bin/quiz-results.cgi?format=csv",
    "/quiz/cgi-bin/%71uiz-results.cgi",
    "/quiz/cgi-bin//quiz-results.cgi",
    "/quiz/cgi-bin/./quiz-results.cgi",
    "/quiz/cgi-bin/quiz.cgi/../quiz-results.cgi",
    # The page's own URL with made-up credentials, and below it.
    PAGE,
    PAGE + "?format=csv",
    PAGE + "quiz-results.cgi",
    "/quiz/results/x",
    # The program's folder by name, and Debian's /cgi-bin/.
    "/quiz-results/quiz-results.cgi",
    "/quiz/quiz-results/quiz-results.cgi",
    "/cgi-bin/quiz-results.cgi",
    "/cgi-bin/quiz/quiz-results.cgi",
]


def get(base, path, credentials):
    u = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=20)
    try:
        # The path as given: no client-side normalisation of "//", "." or "..".
        auth = "Basic " + base64.b64encode(credentials.encode()).decode()
        conn.request("GET", path, headers={"Authorization": auth})
        r = conn.getresponse()
        return r.status, r.getheader("Content-Security-Policy"), r.read()
    finally:
        conn.close()


def names(logdir):
    """The plain last names of the log's visits (the fifth quoted field of each line):
    letters alone, which every page and download writes as they are logged."""
    with open(os.path.join(logdir, "memo.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")
    found = set()
    for line in lines:
        fields = line.split(b'","')
        if len(fields) > 4 and re.fullmatch(rb"[A-Za-z]{3,}", fields[4]):
            found.add(fields[4])
    return found


def shown(body, found):
    return sorted(n.decode("latin-1") for n in found if n in body)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--counts", required=True)
    ap.add_argument("servers", nargs="+")
    args = ap.parse_args()
    check = Checks()
    for spec in args.servers:
        name, base, logdir, *teacher = spec.split("=", 3)
        try:
            found = names(logdir)
            check(bool(found), "%s: the log holds visits to look for" % name)
            if teacher:
                # The page lists a page of students; its CSV download every
                # attempt, so every name of the log.
                status, _, body = get(base, PAGE, teacher[0])
                check(status == 200 and shown(body, found),
                      "%s: the teacher gets the results page at %s" % (name, PAGE),
                      "status %d, names shown %s" % (status, shown(body, found)))
                status, _, body = get(base, PAGE + "?format=csv", teacher[0])
                check(status == 200 and shown(body, found) == sorted(
                    n.decode("latin-1") for n in found),
                      "%s: ... and its CSV download, every name of the log" % name,
                      "status %d, names shown %s" % (status, shown(body, found)))
            for path in GUESSES:
                status, policy, body = get(base, path, MADE_UP)
                leaked = shown(body, found)
                check(status in (401, 403, 404) and not leaked and policy is None,
                      "%s: %s with made-up credentials is refused by the server (%d)"
                      % (name, path, status),
                      "names shown: %s" % leaked if leaked else
                      "the program ran (its Content-Security-Policy)" if policy else "")
        except OSError as error:
            check(False, "%s: %s" % (name, error))
    return check.finish(args.counts, "reach")


if __name__ == "__main__":
    sys.exit(main())
