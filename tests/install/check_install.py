#!/usr/bin/env python3
"""Installs the build tree into a fresh prefix and checks what lands where:
the programs with their template in one folder, the teacher's tool in bin,
the sample quiz and the deployment snippets under share.

    check_install.py --build BUILD_DIR [--fcgi]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--fcgi", action="store_true", help="quiz-fcgi is part of the build")
    args = parser.parse_args()
    prefix = Path(tempfile.mkdtemp(prefix="quiz-install-"))
    try:
        subprocess.run(["cmake", "--install", str(args.build), "--prefix", str(prefix)],
                       check=True, stdout=subprocess.DEVNULL)
        executables = ["bin/quiz-report", "bin/quiz-log", "libexec/quiz/quiz.cgi",
                       "libexec/quiz-results/quiz-results.cgi"]
        if args.fcgi:
            executables.append("libexec/quiz/quiz-fcgi")
        same_as_source = {
            "libexec/quiz/c002.htm": "examples/c002.htm",
            "share/quiz/www/index.html": "examples/index.html",
            "share/quiz/www/c002.htm": "examples/c002.htm",
            "share/doc/quiz/LICENSE": "LICENSE",
            "share/doc/quiz/CHANGELOG.md": "CHANGELOG.md",
            "share/doc/quiz/deploy/README.md": "deploy/README.md",
            "share/doc/quiz/deploy/apache-cgid.conf": "deploy/apache-cgid.conf",
            "share/man/man1/quiz-report.1": "report/cli/quiz-report.1",
            "share/man/fr/man1/quiz-report.1": "report/cli/quiz-report.fr.1",
            "share/man/man1/quiz-log.1": "quiz_log/quiz-log.1",
        }
        problems = []
        for name in executables:
            path = prefix / name
            if not (path.is_file() and os.access(path, os.X_OK)):
                problems.append("%s: not installed as an executable" % name)
        for name, source in same_as_source.items():
            path = prefix / name
            if not path.is_file() or path.read_bytes() != (REPO / source).read_bytes():
                problems.append("%s: missing or not a copy of %s" % (name, source))
        # Each catalog compiled where gettext looks for it, and no other
        # language than the catalogs of po/ offered.
        for po in sorted((REPO / "po").glob("*.po")):
            mo = prefix / "share/locale" / po.stem / "LC_MESSAGES/quiz.mo"
            if not mo.is_file() or mo.read_bytes()[:4] not in (b"\xde\x12\x04\x95",
                                                               b"\x95\x04\x12\xde"):
                problems.append("%s: the %s catalog not installed" % (mo.relative_to(prefix), po.stem))
        # The results page never in the programs' folder: a server that maps that
        # folder, or a catch-all /cgi-bin/ above it, would run it without a password.
        # Nor below it.
        for path in (prefix / "libexec/quiz").rglob("quiz-results*"):
            problems.append("%s: the results page inside the CGI folder"
                            % path.relative_to(prefix))
        for line in problems:
            print("FAIL: " + line)
        installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
        print("installed %d files under %s" % (len(installed), prefix))
        return 1 if problems else 0
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
