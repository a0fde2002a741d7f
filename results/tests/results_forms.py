#!/usr/bin/env python3
"""quiz-results.cgi given the quizzes' forms by QUIZ_FORMS (files or
folders, ':'-separated like QUIZ_LOGS): the page names the questions and
options of the quiz whose form is there, marks the right ones, and names a
form that cannot serve with its reason; without QUIZ_FORMS, numbers.

  results_forms.py --report PATH/quiz-results.cgi
"""

import os
import shutil
import sys

from results_cgi import TEACHER, serve, write
from report_harness import check, run_cases

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SAMPLE_LOG = os.path.join(ROOT, "report", "examples", "sample-memo.txt")
SAMPLE_FORM = os.path.join(ROOT, "examples", "index.html")


def named_on_the_page(program, folder):
    forms = os.path.join(folder, "www")
    os.mkdir(forms)
    shutil.copy(SAMPLE_FORM, os.path.join(forms, "index.html"))
    broken = write(folder, "broken.html", b"<p>no quiz here</p>")
    env = dict(TEACHER, QUIZ_LOGS=SAMPLE_LOG, QUIZ_FORMS="%s::%s" % (forms, broken))
    answer = serve(program, folder, env)
    check(answer.status == 200, "status", answer.body)
    text = answer.text
    check('class="question">1. Quel est le plus long fleuve de France ?</th>' in text,
          "question 1 by its words", answer.body)
    check('<li class="right">La Loire <span class="mark"' in text, "La Loire marked right")
    check("<code>%s</code> names no quiz (no hidden field); it is left out" % broken in text,
          "the broken form named with its reason", answer.body)
    # The quiz without a form keeps the numbered table.
    history = text[text.index("histoire-moderne</code></h2>"):]
    check('<th scope="col" class="num">other</th>' in history, "the other quiz numbered")
    # The downloads keep their numbered columns.
    items = serve(program, folder, env, "format=items")
    check("Quel est" not in items.text, "the item analysis CSV stays numbered")


def without_forms(program, folder):
    answer = serve(program, folder, dict(TEACHER, QUIZ_LOGS=SAMPLE_LOG))
    check("Quel est" not in answer.text and 'class="num">other</th>' in answer.text,
          "no QUIZ_FORMS: numbers as before")


if __name__ == "__main__":
    sys.exit(run_cases((named_on_the_page, without_forms), "quiz-results-forms-"))
