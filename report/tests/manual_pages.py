#!/usr/bin/env python3
"""quiz-report's manual pages, the English one and its French translation,
kept from drifting apart: every option the program's --help lists is in the
English page, the two pages list the same options, the same variables of
the environment and the same exit statuses, and groff renders each without
a warning (a stray control line, a character it cannot set, a page that is
not UTF-8), as man and lintian would show it.

  manual_pages.py --report PATH/quiz-report
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

from report_harness import cannot_check, check, run_cases

PAGES = Path(__file__).resolve().parents[1] / "cli"
ENGLISH = PAGES / "quiz-report.1"
FRENCH = PAGES / "quiz-report.fr.1"

# The sections each list is taken from, by their names in each language.
OPTIONS = {"en": "OPTIONS", "fr": "OPTIONS"}
ENVIRONMENT = {"en": "ENVIRONMENT", "fr": "ENVIRONNEMENT"}
EXIT_STATUS = {"en": "EXIT STATUS", "fr": "CODE DE RETOUR"}


def sections(page):
    """The lines of each section (.SH), by its name without quotes."""
    found, name = {}, None
    for line in page.splitlines():
        if line.startswith(".SH"):
            name = line[3:].strip().strip('"')
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def tags(lines):
    """The tag lines of a section's .TP items, as they read once set: the
    line right after each .TP, roff's escaped hyphen as a hyphen."""
    return [lines[i + 1].replace("\\-", "-")
            for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]


def options_in(text):
    return set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", text))


def page_lists(page, language):
    """The options, variables and exit statuses a page lists."""
    by_name = sections(page)
    listed = {}
    for what, names in (("options", OPTIONS), ("variables", ENVIRONMENT),
                        ("exit statuses", EXIT_STATUS)):
        lines = by_name.get(names[language])
        if lines is None:
            listed[what] = None
            continue
        items = tags(lines)
        if what == "options":
            listed[what] = set().union(*map(options_in, items)) if items else set()
        elif what == "variables":
            listed[what] = set(re.findall(r"\b[A-Z][A-Z_]{2,}\b", " ".join(items)))
        else:
            listed[what] = set(re.findall(r"\b\d+\b", " ".join(items)))
    return listed


def help_options(report, folder):
    """The options of the usage text: its lines that begin with an option."""
    result = subprocess.run([report, "--help"], cwd=folder, capture_output=True, timeout=60,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                 "LC_ALL": "C"})
    check(result.returncode == 0, "quiz-report --help succeeds", result.stderr)
    found = set()
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if re.match(r"\s+-", line):
            found |= options_in(re.split(r"\s{2,}", line.strip(), maxsplit=1)[0])
    check(bool(found), "quiz-report --help lists options", result.stdout)
    return found


def same_lists(report, folder):
    """The French page lists what the English one lists, which lists what
    --help lists: a new option added to one and not the others fails."""
    english = page_lists(ENGLISH.read_text(encoding="utf-8"), "en")
    try:
        french_text = FRENCH.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as error:
        check(False, "the French manual page is read as UTF-8", str(error))
        return
    french = page_lists(french_text, "fr")
    for what, listed in english.items():
        check(listed, "the English page lists its %s" % what)
        check(french[what] is not None, "the French page has a section of %s" % what)
        if listed and french[what] is not None:
            check(listed == french[what], "the two pages list the same %s" % what,
                  "only in English: %s\nonly in French: %s"
                  % (sorted(listed - french[what]), sorted(french[what] - listed)))
    usage = help_options(report, folder)
    if english["options"]:
        check(usage <= english["options"], "every option of --help is in the manual pages",
              "missing: %s" % sorted(usage - english["options"]))


def renders_cleanly(report, folder):
    """groff, with every warning on and the page's UTF-8 read by preconv (as
    man reads it), sets each page with nothing on its standard error."""
    del report
    groff = shutil.which("groff")
    if groff is None:
        cannot_check("groff (package groff-base) is not installed")
        return
    for page in (ENGLISH, FRENCH):
        if not page.is_file():
            check(False, "%s exists" % page.name)
            continue
        result = subprocess.run([groff, "-k", "-man", "-Tutf8", "-ww", str(page)], cwd=folder,
                                capture_output=True, timeout=60,
                                env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                     "LC_ALL": "C.UTF-8"})
        check(result.returncode == 0 and not result.stderr,
              "groff renders %s without a warning" % page.name, result.stderr)
        check(b"QUIZ-REPORT(1)" in result.stdout, "%s renders as a manual page" % page.name)


if __name__ == "__main__":
    raise SystemExit(run_cases([same_lists, renders_cleanly], "quiz-man-"))
