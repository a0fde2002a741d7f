#!/usr/bin/env python3
"""Checks the Windows zip that scripts/windows-zip makes: exactly the site's
files under one folder, the form posting to quiz.exe, the template as in
examples/, Windows programs, the IIS steps in the README; then, with --wine,
unpacks it and answers a submission with the zipped program and template.

    check_windows_zip.py ZIP [--wine]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
FILES = ["README-windows.txt", "cgi-bin/c002.htm", "cgi-bin/quiz.exe", "index.html",
         "quiz-report.exe", "web.config"]
# Every right answer: the mark is 21.0.
QUERY = ("questionnaire=geographie-france&version=1&nom=Zip&prenom=Wine&classe=3e+B"
         "&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
         "&q7=a072&q8=a082&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip", type=Path)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    problems = []
    with zipfile.ZipFile(args.zip) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        tops = {n.split("/", 1)[0] for n in names}
        if len(tops) != 1:
            print("FAIL - the zip has more than one top folder: %s" % sorted(tops))
            return 1
        top = tops.pop()
        listing = [n[len(top) + 1:] for n in names]
        if listing != FILES:
            problems.append("listing %s, expected %s" % (listing, FILES))
        read = lambda n: z.read("%s/%s" % (top, n)) if n in listing else b""
        if b'action="cgi-bin/quiz.exe"' not in read("index.html"):
            problems.append("index.html does not post to cgi-bin/quiz.exe")
        if read("cgi-bin/c002.htm") != (REPO / "examples/c002.htm").read_bytes():
            problems.append("cgi-bin/c002.htm differs from examples/c002.htm")
        for exe in ("cgi-bin/quiz.exe", "quiz-report.exe"):
            if not read(exe).startswith(b"MZ"):
                problems.append("%s is not a Windows program" % exe)
        readme = read("README-windows.txt")
        if b"\n" in readme.replace(b"\r\n", b""):
            problems.append("README-windows.txt has a line not ended by CR LF")
        for step in (b"CgiModule", b"isapiCgiRestriction", b"icacls", b"memo.txt"):
            if step not in readme:
                problems.append("README-windows.txt does not mention %s" % step.decode())
        if args.wine and not problems:
            with tempfile.TemporaryDirectory() as unpacked:
                z.extractall(unpacked)
                cgi = Path(unpacked, top, "cgi-bin")
                env = dict(os.environ, QUERY_STRING=QUERY, REMOTE_ADDR="10.0.0.9")
                run = subprocess.run(["wine", str(cgi / "quiz.exe")], cwd=cgi, env=env,
                                     capture_output=True, timeout=120)
                if run.returncode != 0 or b"Note : 21" not in run.stdout:
                    problems.append("the zipped quiz.exe under Wine: status %d, no mark 21 in "
                                    "its page: %r" % (run.returncode, run.stdout[-300:]))
    for p in problems:
        print("FAIL - windows zip: %s" % p)
    if not problems:
        print("ok   - windows zip: %s holds %s" % (args.zip.name, ", ".join(FILES)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
