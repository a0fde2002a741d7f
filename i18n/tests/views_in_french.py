#!/usr/bin/env python3
"""The teacher's views in French, run as a server and a shell run them.

quiz-results.cgi with the browser's Accept-Language and the query's lang=;
quiz-report with the environment's LANG or LANGUAGE, on a machine where no
French locale is generated (LOCPATH holds only C.UTF-8: glibc then loads no
other locale), and with the catalog missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARGS = None
NB = "\u00a0"
NN = "\u202f"


def results(query="", accept_language=None, catalogs=None, extra=None):
    env = {
        "REMOTE_USER": "alice",
        "REMOTE_ADDR": "127.0.0.1",
        "QUERY_STRING": query,
        "QUIZ_LOGS": ARGS.log,
        "QUIZ_FORMS": ARGS.form,
        "QUIZ_LOCALE_DIR": catalogs or ARGS.catalogs,
        "PATH": "/usr/bin:/bin",
    }
    if accept_language is not None:
        env["HTTP_ACCEPT_LANGUAGE"] = accept_language
    env.update(extra or {})
    run = subprocess.run([ARGS.results], env=env, capture_output=True, timeout=60, check=True)
    return run.stdout.decode("utf-8")


def report(args, env, catalogs=None):
    base = {"PATH": "/usr/bin:/bin", "QUIZ_LOCALE_DIR": catalogs or ARGS.catalogs}
    base.update(env)
    return subprocess.run([ARGS.report, *args], env=base, capture_output=True, timeout=60)


class ResultsPage(unittest.TestCase):
    def test_the_browsers_language_chooses(self):
        for header, lang in [("fr-FR,fr;q=0.9,en;q=0.8", "fr"), ("en-US,fr;q=0.5", "en"),
                             (None, "en"), ("x" * 9000, "en")]:
            with self.subTest(header=header and header[:20]):
                page = results(accept_language=header)
                self.assertIn(f'<html lang="{lang}">', page)

    def test_french_words_numbers_and_typography(self):
        page = results(accept_language="fr")
        self.assertIn("<title>Résultats des questionnaires</title>", page)
        self.assertIn("<h2 id=\"summary\">Résumé</h2>", page)
        self.assertIn(f"Télécharger{NB}:", page)
        # The marks with the decimal comma, never a point, in the figures.
        mean = page.split("<dt>Note moyenne</dt><dd>")[1].split("</dd>")[0]
        self.assertRegex(mean, r"^\d+,\d$")
        self.assertNotIn("Mean mark", page)
        # A French colon has its no-break space; none is left without.
        for text in page.split("<style>")[0], page.split("</style>")[1]:
            for piece in text.split(":")[:-1]:
                if piece.endswith(("Télécharger", "Questionnaires", "sans note")):
                    self.fail("a colon without its no-break space: " + piece[-30:])

    def test_english_is_as_before_without_a_language(self):
        self.assertEqual(results(), results(accept_language="en"))
        self.assertEqual(results(), results(query="lang=en", accept_language="fr").replace(
            "&amp;lang=en", "").replace('<input type="hidden" name="lang" value="en">\n', ""))

    def test_lang_overrides_and_every_link_keeps_it(self):
        page = results(query="view=attempts&attempts=best&lang=fr", accept_language="en")
        self.assertIn('<html lang="fr">', page)
        self.assertIn('<input type="hidden" name="lang" value="fr">', page)
        self.assertIn("?format=csv&amp;attempts=best&amp;lang=fr", page)

    def test_the_switch_keeps_the_whole_view(self):
        query = "view=students&sort=mark&order=desc&page=1&student=Du%20pont&below=12"
        page = results(query=query, accept_language="fr")
        self.assertIn(
            '<a href="?view=students&amp;sort=mark&amp;order=desc&amp;page=1&amp;'
            'student=Du%20pont&amp;below=12&amp;lang=en" lang="en" hreflang="en">English</a>',
            page)
        english = results(query=query + "&lang=en", accept_language="fr")
        self.assertIn('hreflang="fr">Français</a>', english)

    def test_nothing_of_the_query_leaves_the_link(self):
        page = results(query='view=students&x="><script>&lang=fr', accept_language="fr")
        self.assertNotIn("<script>", page)
        self.assertIn("x=%22%3E%3Cscript%3E&amp;lang=en", page)

    def test_a_refusal_speaks_french_too(self):
        page = results(accept_language="fr", extra={"REMOTE_USER": ""})
        self.assertIn("Identification nécessaire", page)
        self.assertIn('<html lang="fr">', page)

    def test_a_missing_catalog_is_english(self):
        with tempfile.TemporaryDirectory() as empty:
            page = results(accept_language="fr", catalogs=empty)
        self.assertIn('<html lang="en">', page)
        self.assertIn("<h2 id=\"summary\">Summary</h2>", page)

    def test_csv_keeps_the_point_and_names_its_columns(self):
        csv = results(query="format=csv", accept_language="fr")
        body = csv.split("\n\n", 1)[1]
        head = body.splitlines()[0]
        self.assertTrue(head.startswith("\ufeffjournal,ligne,date,adresse,questionnaire,nom,prénom"))
        marks = [row.split(",")[10] for row in body.splitlines()[1:] if row.count(",") > 20]
        self.assertTrue(marks)
        self.assertFalse([m for m in marks if "," in m or (m and "." not in m and m != "")])


def catalog_entries(path):
    """(msgid, msgstr) of each entry of a catalog, the header aside."""
    def joined(entry, key):
        m = re.search(r"^" + key + r' "(.*)"((?:\n".*")*)', entry, re.M)
        return None if m is None else m.group(1) + "".join(re.findall(r'\n"(.*)"', m.group(2)))
    entries = []
    for entry in Path(path).read_text(encoding="utf-8").split("\n\n"):
        msgid, msgstr = joined(entry, "msgid"), joined(entry, "msgstr")
        if msgid and msgstr is not None:
            entries.append((msgid, msgstr))
    return entries


class FrenchCatalog(unittest.TestCase):
    # French typography in every message, as the page and the text show it:
    # a no-break space before ":", a narrow one before ";", "?" and "!" and
    # inside guillemets; never a plain space there.
    RULES = [
        (r"[^\s\u00a0\u202f]:(\s|$)", "a colon without its no-break space"),
        (r" [:;?!»]|« ", "a plain space where a no-break one goes"),
        (r"\u00a0[;?!»]|«\u00a0", "a no-break space where a narrow one goes"),
        (r"[^\s\u202f][;?!](\s|$)", "no narrow no-break space before ; ? !"),
        (r"«[^\u202f]|[^\u202f]»", "guillemets without their narrow no-break spaces"),
    ]

    def test_french_typography(self):
        po = Path(__file__).resolve().parents[2] / "po" / "fr.po"
        slips = []
        for msgid, msgstr in catalog_entries(po):
            # The words a reader sees: no markup, no character reference
            # (whose ";" is no punctuation), no line end escape.
            text = re.sub(r"<[^>]*>", "", msgstr.replace("\\n", "\n").replace('\\"', '"'))
            text = re.sub(r"&#?\w+;", "x", text)
            slips += [f"{why}: {text[:70]!r}" for rule, why in self.RULES if re.search(rule, text)]
        self.assertEqual(slips, [])


class QuizReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A locale folder with C.UTF-8 alone: what a server with no French
        # locale generated offers.
        cls.scratch = tempfile.mkdtemp()
        cls.locales = Path(cls.scratch, "locales")
        cls.locales.mkdir()
        shutil.copytree("/usr/lib/locale/C.utf8", cls.locales / "C.utf8")
        probe = subprocess.run(["locale", "charmap"],
                               env={"LOCPATH": str(cls.locales), "LC_ALL": "fr_FR.UTF-8"},
                               capture_output=True, text=True)
        cls.charmap = probe.stdout.strip()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_french_without_a_french_locale(self):
        # The French locale cannot be loaded there: C's character set.
        self.assertEqual(self.charmap, "ANSI_X3.4-1968")
        env = {"LOCPATH": str(self.locales), "LANG": "fr_FR.UTF-8"}
        run = report([ARGS.log], env)
        self.assertEqual(run.returncode, 0, run.stderr)
        text = run.stdout.decode("utf-8", "replace")
        # The reader's set is ASCII there (LC_CTYPE fell back to C): the
        # words are French, each accent shown as "?".
        self.assertIn("\nR?sum?\n", text)
        self.assertIn("Questionnaires", text)
        self.assertIn("Statistiques", text)
        self.assertNotIn("Statistics", text)

    def test_french_in_utf8_with_the_comma(self):
        run = report([ARGS.log], {"LANGUAGE": "fr", "LC_ALL": "C.UTF-8"})
        text = run.stdout.decode("utf-8")
        self.assertIn("\nRésumé\n", text)
        self.assertRegex(text, r"Note moyenne +\d+,\d\n")
        self.assertNotRegex(text, r"Note moyenne +\d+\.\d\n")

    def test_french_tables_keep_their_columns(self):
        # A translated column head ends where its figures end (the figures are
        # right-aligned), as the English one does: a catalog that shifts a
        # word misaligns the table.
        cases = [({"LC_ALL": "C.UTF-8"}, ("Class ", "Question  Intended")),
                 ({"LANGUAGE": "fr", "LC_ALL": "C.UTF-8"}, ("Classe ", "Question     Prévu"))]
        for env, heads in cases:
            lines = report([ARGS.log], env).stdout.decode("utf-8").split("\n")
            for head in heads:
                with self.subTest(head=head):
                    at = next(k for k, line in enumerate(lines) if line.lstrip().startswith(head))
                    header, row = lines[at], lines[at + 1]
                    # Each figure (a class's name aside) ends under the last
                    # letter of a head.
                    figures = [m.end() for m in re.finditer(r"\S+", row)
                               if re.fullmatch(r"[-\d.,]+", m.group())]
                    self.assertTrue(figures and all(
                        header[end - 1] != " " and header[end:end + 1] in ("", " ")
                        for end in figures), f"{header!r} over {row!r}")

    def test_names_from_the_log_keep_their_letters(self):
        # The log's texts are Windows-1252, the messages UTF-8: a quiz named
        # "Léa's" is shown as such beside the words of either language.
        with tempfile.TemporaryDirectory() as folder:
            log = Path(folder, "memo.txt")
            fields = [b"* 12 Mar 2024 (Mar) 09:05", b"10.0.0.7", b"L\xe9a's", b"1", b"Dupont",
                      b"Chlo\xe9", b"3e B", b"a014"]
            log.write_bytes(b",".join(b'"' + f + b'"' for f in fields) + b"\r\n")
            for env, heading in [({"LC_ALL": "C.UTF-8"}, "\nQuiz L\u00e9a's\n"),
                                 ({"LC_ALL": "C.UTF-8", "LANGUAGE": "fr"},
                                  "\nQuestionnaire L\u00e9a's\n")]:
                with self.subTest(env=env):
                    text = report([str(log)], env).stdout.decode("utf-8", "replace")
                    self.assertIn(heading, text)
                    self.assertIn("Chlo\u00e9", text)

    def test_the_workbook_speaks_french_its_numbers_are_numbers(self):
        try:
            import openpyxl  # python3-openpyxl, which scripts/build-deps installs
        except ImportError:
            if os.environ.get("CI"):
                raise
            self.skipTest("no openpyxl (python3-openpyxl)")
        with tempfile.TemporaryDirectory() as folder:
            book = Path(folder, "r.xlsx")
            run = report(["--xlsx", str(book), ARGS.log], {"LANGUAGE": "fr", "LC_ALL": "C.UTF-8"})
            self.assertEqual(run.returncode, 0, run.stderr)
            workbook = openpyxl.load_workbook(book)
        self.assertEqual(workbook.sheetnames, ["Tentatives", "\u00c9l\u00e8ves",
                                               "Analyse des questions"])
        attempts = workbook["Tentatives"]
        heads = [cell.value for cell in attempts[1]]
        self.assertEqual(heads[:3], ["journal", "ligne", "date"])
        # A mark is a number in the sheet, whatever the page's comma.
        marks = [row[10].value for row in attempts.iter_rows(min_row=2) if row[10].value is not None]
        self.assertTrue(marks and all(isinstance(m, (int, float)) for m in marks), marks[:5])

    def test_english_when_nothing_is_asked(self):
        # The same bytes as with no language variable at all, locale for
        # locale (the locale still sets the character set and separator).
        plain = report([ARGS.log], {})
        self.assertIn(b"\nSummary\n", plain.stdout)
        self.assertEqual(report([ARGS.log], {"LANG": "C"}).stdout, plain.stdout)
        self.assertEqual(report([ARGS.log], {"LANGUAGE": "de:en"}).stdout, plain.stdout)
        utf8 = report([ARGS.log], {"LC_ALL": "C.UTF-8"}).stdout
        self.assertEqual(report([ARGS.log], {"LC_ALL": "C.UTF-8", "LANGUAGE": "en"}).stdout, utf8)
        self.assertEqual(report([ARGS.log], {"LC_ALL": "C.UTF-8", "LANG": "de_DE.UTF-8"}).stdout,
                         utf8)

    def test_a_missing_catalog_is_english(self):
        with tempfile.TemporaryDirectory() as empty:
            run = report([ARGS.log], {"LANGUAGE": "fr", "LC_ALL": "C.UTF-8"}, catalogs=empty)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, report([ARGS.log], {"LC_ALL": "C.UTF-8"}).stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("report", "results", "catalogs", "log", "form"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
