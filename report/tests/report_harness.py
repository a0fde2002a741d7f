"""What the black-box scripts of quiz-report share: checks that are counted
rather than stopping the run, the visit line as the quiz program writes it,
and the entry that runs each case in a folder of its own."""

import argparse
import os
import sys
import tempfile

FAILURES = []


def check(holds, what, detail=b""):
    if not holds:
        FAILURES.append(what)
        if isinstance(detail, bytes):
            detail = detail.decode("utf-8", "replace")
        print("FAIL: %s%s" % (what, "\n" + detail if detail else ""), file=sys.stderr)


def fixture_missing(what):
    """A fixture this machine cannot make (a device node needs root): the
    case is skipped at a developer's desk, but fails under CI, where every
    fixture must be made."""
    if os.environ.get("CI"):
        check(False, "cannot make the fixture: " + what)
    else:
        print("SKIP: cannot make the fixture: " + what, file=sys.stderr)


def visit_line(fields):
    """A visit line as the quiz program writes it: every field quoted, each
    quote inside doubled, CR LF at the end."""
    return b",".join(b'"' + f.replace(b'"', b'""') + b'"' for f in fields) + b"\r\n"


def run_cases(cases, prefix):
    """Runs each case(report, folder) in a fresh folder; the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True)
    report = os.path.abspath(parser.parse_args().report)
    for case in cases:
        with tempfile.TemporaryDirectory(prefix=prefix) as folder:
            case(report, folder)
    if FAILURES:
        print("%d checks failed" % len(FAILURES), file=sys.stderr)
        return 1
    print("all cases passed")
    return 0
