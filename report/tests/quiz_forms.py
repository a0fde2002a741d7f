#!/usr/bin/env python3
"""quiz-report given the quizzes' forms (--form): the sample log with the
sample form names the geography quiz's questions and options by their words,
with the very counts the numbered table gives, and leaves the quiz it has no
form for numbered; the form's text is escaped on the page; a form that
cannot serve is named with its reason while the report goes on.

  quiz_forms.py --report PATH/quiz-report
"""

import os
import re
import subprocess
import sys

from report_harness import check, run_cases

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SAMPLE_LOG = os.path.join(ROOT, "report", "examples", "sample-memo.txt")
SAMPLE_FORM = os.path.join(ROOT, "examples", "index.html")


def run(report, args, timeout=30):
    done = subprocess.run([report] + args, capture_output=True, timeout=timeout,
                          env=dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE=""))
    check(done.returncode == 0, "exit status %d for %s" % (done.returncode, args), done.stderr)
    return done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def quiz_part(text, name):
    start = text.index("Quiz " + name + "\n")
    end = text.find("\nQuiz ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def numbered_counts(part):
    """Question -> the counts of answers 1 to 8, from the numbered table."""
    counts = {}
    for line in part.split("\n"):
        cells = line.split()
        if len(cells) == 12 and cells[0].isdigit() and cells[-1].endswith("%)"):
            counts[int(cells[0])] = [int(c.rstrip("*")) for c in cells[1:9]]
    return counts


def named_counts(part):
    """Question -> {option label: (count, marked right)}, from the named listing."""
    counts, question = {}, None
    for line in part.split("\n"):
        heading = re.match(r"^    (\d+)\. (.+)$", line)
        option = re.match(r"^ +(\d+) (\*| ) (.+)$", line)
        if heading:
            question = int(heading.group(1))
            counts[question] = {}
        elif option and question is not None and "Fully right" not in line:
            counts[question][option.group(3)] = (int(option.group(1)), option.group(2) == "*")
    return counts


def sample_form(report, folder):
    plain, _ = run(report, [SAMPLE_LOG])
    named, err = run(report, ["--form", SAMPLE_FORM, SAMPLE_LOG, "-o",
                              os.path.join(folder, "r.html")])
    check(err == "", "no message for the sample form", err.encode())
    geo = quiz_part(named, "geographie-france")
    check("    1. Quel est le plus long fleuve de France ?\n" in geo, "question 1 by its words",
          geo.encode())
    # The counts by label are the numbered table's, column for column: the
    # form's options in the order of their answer digits.
    numbers = numbered_counts(quiz_part(plain, "geographie-france"))
    words = named_counts(geo)
    check(sorted(words) == list(range(1, 14)), "every question named", geo.encode())
    check(words.get(1, {}).get("La Loire") == (numbers[1][3], True),
          "La Loire: answer 4 of question 1, marked right", geo.encode())
    check(words.get(1, {}).get("Le Rh\u00f4ne") == (numbers[1][0], False),
          "Le Rh\u00f4ne: answer 1, not marked", geo.encode())
    check(words.get(8, {}).get("Toulouse") == (numbers[8][1], True),
          "question 8's right answer by its words", geo.encode())
    # The quiz without a form keeps its numbered table.
    other = quiz_part(named, "histoire-moderne")
    check("    Question     1     2" in other, "the quiz without a form is numbered",
          other.encode())
    with open(os.path.join(folder, "r.html"), encoding="utf-8") as page:
        html = page.read()
    check('<th scope="row" class="question">1. Quel est le plus long fleuve de France ?</th>'
          in html, "the page heads question 1 by its words")
    check(re.search(r'<li class="right">La Loire <span class="mark"[^>]*>&#x2713;</span> '
                    r'<span class="count">%d</span>' % numbers[1][3], html) is not None,
          "the page marks La Loire right with its count")
    # The item analysis heads its rows with the words too.
    items = html[html.index('<table class="items">'):]
    check('class="question">12. Dans quelle r\u00e9gion se trouve le Mont-Saint-Michel ?</th>'
          in items, "the item analysis names question 12")


def form_with(question1, option1, quiz=b"geographie-france"):
    """The sample form with question 1's text and first option swapped."""
    with open(SAMPLE_FORM, "rb") as f:
        form = f.read()
    form = form.replace(b"Quel est le plus long fleuve de France ?", question1)
    form = form.replace(b"> Le Rh\xf4ne</label>", b"> " + option1 + b"</label>")
    return form.replace(b'value="geographie-france"', b'value="' + quiz + b'"')


def escaped(report, folder):
    path = os.path.join(folder, "form.html")
    with open(path, "wb") as f:
        f.write(form_with(b"&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"1 < 2\"",
                          b"<b>bold</b> <img src=x onerror=alert(1)>"))
    page = os.path.join(folder, "r.html")
    run(report, ["--form", path, SAMPLE_LOG, "-o", page])
    with open(page, encoding="utf-8") as f:
        html = f.read()
    check("<script>" not in html and "onerror" not in html, "no markup of the form's reaches the page")
    check("1. &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;1 &lt; 2&quot;</th>" in html,
          "the question's text escaped", html[html.find("1. &lt;"):][:200].encode())
    check('<li>bold <span class="count">' in html, "a label's markup is its text alone")


def bad_forms(report, folder):
    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    fifo = os.path.join(folder, "fifo.html")
    os.mkfifo(fifo)
    empty_folder = os.path.join(folder, "none")
    os.mkdir(empty_folder)
    with open(SAMPLE_FORM, "rb") as f:
        sample = f.read()
    cases = [
        (os.path.join(folder, "missing.html"), "cannot be read: "),
        (fifo, "cannot be read: "),
        (empty_folder, "holds no form"),
        (write("huge.html", sample + b" " * (1 << 20)), "is larger than 1 MiB"),
        (write("binary.html", bytes(range(256)) * 4), "is not an HTML page"),
        (write("text.html", b"just words, no markup"), "names no quiz (no hidden field)"),
        (write("noquiz.html", sample.replace(b'type="hidden"', b'type="text"')),
         "names no quiz (no hidden field)"),
        (write("twice.html", sample.replace(b'value="a021"', b'value="a011"')),
         "question 1 is asked in two places"),
        (write("nokey.html", sample.replace(b'value="a014"', b'value="a015"')),
         "question 1's right answer 4 is not among its options"),
    ]
    for path, reason in cases:
        # The report goes on, with numbers, and within the time a form takes.
        out, err = run(report, ["--form", path, SAMPLE_LOG], timeout=10)
        check(('the form "%s" ' % path) in err and reason in err and "left out" in err,
              "%s named with its reason" % os.path.basename(path), err.encode())
        check("    Question     1     2" in quiz_part(out, "geographie-france"),
              "%s: numbers as without a form" % os.path.basename(path))
    # A second form naming the same quiz: the first one serves.
    second = write("second.html", form_with(b"Second?", b"x"))
    out, err = run(report, ["--form", SAMPLE_FORM, "--form", second, SAMPLE_LOG])
    check("names a quiz that an earlier form names already" in err, "the second form refused",
          err.encode())
    check("1. Quel est le plus long fleuve de France ?" in out, "the first form serves")


def folder_of_forms(report, folder):
    # A folder: its .html and .htm files are read, anything else left alone.
    with open(SAMPLE_FORM, "rb") as f:
        sample = f.read()
    with open(os.path.join(folder, "geo.HTM"), "wb") as f:
        f.write(sample)
    with open(os.path.join(folder, "notes.txt"), "wb") as f:
        f.write(b"not a form")
    out, err = run(report, ["--form", folder, SAMPLE_LOG])
    check(err == "", "nothing said of a folder's other files", err.encode())
    check("1. Quel est le plus long fleuve de France ?" in out, "the folder's form serves")


def too_many_forms(report, folder):
    # A folder given by mistake (a web site's): at most 100 forms read, the
    # first by name, the folder named with the reason; the forms after the
    # 16 MiB they may hold together left out, each named; the report goes on.
    with open(SAMPLE_FORM, "rb") as f:
        sample = f.read()
    many = os.path.join(folder, "site")
    os.mkdir(many)
    for k in range(101):
        quiz = b"quiz-%03d" % k if k else b"geographie-france"
        with open(os.path.join(many, "form-%03d.html" % k), "wb") as f:
            f.write(sample.replace(b'value="geographie-france"', b'value="' + quiz + b'"'))
    out, err = run(report, ["--form", many, SAMPLE_LOG], timeout=20)
    check(('the form "%s" holds 101 forms: only the first 100 by name are read' % many) in err,
          "the folder named with the bound", err.encode())
    check(err.count("\n") == 1, "one message for the folder", err.encode())
    check("1. Quel est le plus long fleuve de France ?" in out, "its first form serves")
    out, err = run(report, ["--form", many, "--form", SAMPLE_FORM, SAMPLE_LOG], timeout=20)
    check(('the form "%s" is left out: no more than 100 forms are read' % SAMPLE_FORM) in err,
          "a form past the bound named", err.encode())

    big = os.path.join(folder, "big")
    os.mkdir(big)
    # Each one exactly the bound of a form (1 MiB), so each is read.
    for k in range(17):
        with open(os.path.join(big, "big-%02d.html" % k), "wb") as f:
            quiz = b"big-%02d" % k
            form = sample.replace(b'value="geographie-france"', b'value="' + quiz + b'"')
            f.write(form + b" " * ((1 << 20) - len(form)))
    out, err = run(report, ["--form", big, SAMPLE_LOG], timeout=30)
    last = os.path.join(big, "big-16.html")
    check(('the form "%s" is left out: the forms read before it hold 16 MiB' % last) in err,
          "the form past the forms' total named", err.encode())
    check(err.count("\n") == 1, "only the last one left out", err.encode())


if __name__ == "__main__":
    sys.exit(run_cases((sample_form, escaped, bad_forms, folder_of_forms, too_many_forms),
                       "quiz-forms-"))
