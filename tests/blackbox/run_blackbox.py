#!/usr/bin/env python3
"""Black-box tests of the built program, run the way a web server runs it.

    python3 tests/blackbox/run_blackbox.py --program build-ci/quiz.cgi
    python3 tests/blackbox/run_blackbox.py --program build-windows/quiz.exe --wine

Every case runs the program once in a fresh temporary folder that holds the
case's page template as "c002.htm", with an environment holding only what the
case sets (plus TZ=UTC, so that the date text can be checked against the
clock), standard input closed and standard output a pipe. It then compares
standard output byte for byte, the exit status, standard error and the bytes
the run added to the visit log.

On POSIX the log is <folder>/memo.txt (TMPDIR points to the case's folder).
Under Wine the suite makes one prefix of its own, keeps its wineserver
running for the whole suite, and the log is drive_c/windows/temp/memo.txt in
that prefix, removed before and after every case.

Expected bytes are written out by hand from the program's rules: nothing
below computes a page or a log line the way the program does. The one thing
matched rather than spelt out is the date text of a visit line, which is
checked against the clock read just before and just after the run.

Arguments after the ones above go to unittest (for instance -k example).
"""

import argparse
import contextlib
import fcntl
import os
import re
import resource
import signal
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from missing_fixture import fixture_missing
import short_write_fs

REPO = Path(__file__).resolve().parents[2]
EXAMPLE_TEMPLATE = REPO / "examples" / "c002.htm"

# Set by main() from the command line.
PROGRAM: Optional[Path] = None
LOCK_HOLDER: Optional[Path] = None  # tests/blackbox/hold_log_lock.cpp, built
SANITIZED = False  # built with the sanitizers, which reserve memory of their own
UNDER_WINE = False
WINE_BATCH = 25

RUN_TIMEOUT = 120  # seconds; a first Wine run under a new locale is slow

# ---------------------------------------------------------------------------
# The fixed texts of the program, byte for byte.

LINE_END = b"\n\r\r\n"  # every line of the page ends so, on every platform
LOG_ERROR = b"  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n"
TEMPLATE_MISSING = b"Vous avez perdu\n\r\r\n"
NO_ANSWER = b" pas de r\xe9ponse."
RUN_ERROR_REPORT = re.compile(rb"Error: Runtime error 217 at [0-9A-F]{8}\n")

# A small template with the 16 markers, each on a line of its own, lines
# ended by CR LF, with a CGI header block at its head and a line after the
# last marker.
TEMPLATE = (
    b"Content-Type: text/html\r\n"
    b"\r\n"
    b"<h1>$$$$</h1>\r\n"
    b"<p>$$$$</p>\r\n"
    b"Note : $$$$/20\r\n"
    b"Q1:$$$$\r\n"
    b"Q2:$$$$\r\n"
    b"Q3:$$$$\r\n"
    b"Q4:$$$$\r\n"
    b"Q5:$$$$\r\n"
    b"Q6:$$$$\r\n"
    b"Q7:$$$$\r\n"
    b"Q8:$$$$\r\n"
    b"Q9:$$$$\r\n"
    b"Q10:$$$$\r\n"
    b"Q11:$$$$\r\n"
    b"Q12:$$$$\r\n"
    b"Q13:$$$$\r\n"
    b"</html>\r\n"
)


def result_page(names, further, mark, answers):
    """The page of TEMPLATE with its 16 texts: the texts are the expectation,
    this only lays them on the template's lines."""
    assert len(answers) == 13
    lines = [
        b"Content-Type: text/html",
        b"",
        b"<h1>" + names + b"</h1>",
        b"<p>" + further + b"</p>",
        b"Note : " + mark + b"/20",
    ]
    lines += [b"Q%d:" % (number + 1) + answer for number, answer in enumerate(answers)]
    lines.append(b"</html>")
    return b"".join(line + LINE_END for line in lines)


# A submission with the 18 right answers: two hidden fields, last name, first
# name, class, then the answers in question order, question 13 last.
RIGHT_QUERY = (
    b"t=quiz&v=1&nom=Dupont&prenom=Jean&classe=3B"
    b"&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
    b"&q7=a072&q8=a082&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134"
)
RIGHT_LOGGED = (
    b',"10.0.0.7","quiz","1","Dupont","Jean","3B","a014","a021","a023","a031","a036",'
    b'"a042","a045","a053","a063","a072","a082","a092","a094","a103","a105","a112",'
    b'"a123","a134"\r\n'
)
# Written out whole once, so that the line form (LF CR CR LF, never turned
# into anything else) is plain to see.
RIGHT_PAGE = (
    b"Content-Type: text/html\n\r\r\n"
    b"\n\r\r\n"
    b"<h1>Dupont & Jean</h1>\n\r\r\n"
    b"<p>3B</p>\n\r\r\n"
    b"Note : 21.0/20\n\r\r\n"
    b"Q1: [4]\n\r\r\n"
    b"Q2: [1] , [3]\n\r\r\n"
    b"Q3: [1] , [6]\n\r\r\n"
    b"Q4: [2] , [5]\n\r\r\n"
    b"Q5: [3]\n\r\r\n"
    b"Q6: [3]\n\r\r\n"
    b"Q7: [2]\n\r\r\n"
    b"Q8: [2]\n\r\r\n"
    b"Q9: [2] , [4]\n\r\r\n"
    b"Q10: [3] , [5]\n\r\r\n"
    b"Q11: [2]\n\r\r\n"
    b"Q12: [3]\n\r\r\n"
    b"Q13: [4]\n\r\r\n"
    b"</html>\n\r\r\n"
)
RIGHT_ANSWERS_1_TO_12 = [
    b" [4]", b" [1] , [3]", b" [1] , [6]", b" [2] , [5]", b" [3]", b" [3]",
    b" [2]", b" [2]", b" [2] , [4]", b" [3] , [5]", b" [2]", b" [3]",
]
# The head of the page up to the second marker's line: where a run that
# grading ends stops.
PAGE_UP_TO_FURTHER_FIELD = (
    b"Content-Type: text/html\n\r\r\n"
    b"\n\r\r\n"
    b"<h1>Dupont & Jean</h1>\n\r\r\n"
    b"<p>3B</p>\n\r\r\n"
)

# The head of TEMPLATE's page: its header block, as the page writes it.
PAGE_HEAD = b"Content-Type: text/html" + LINE_END + LINE_END


def with_log_error(page):
    """The page of a run that could not log its visit: the log's error line
    right after the header block, where every web server takes it as part
    of the body."""
    assert page.startswith(PAGE_HEAD)
    return PAGE_HEAD + LOG_ERROR + page[len(PAGE_HEAD):]


# The page of a submission without names, class or answers.
BLANK_PAGE = result_page(b"", b"", b"0.0", [NO_ANSWER] * 13)

# A line some earlier run left in the log.
EARLIER_LINE = b'"* 01 Jan 2005 (Sam) 00:00","10.0.0.1","earlier"\r\n'

# ---------------------------------------------------------------------------
# Names of months (January first) and days (Sunday first) in the date text,
# as Windows-1252 bytes, by the regional settings in force.

BUILT_IN_NAMES = (
    [b"Jan", b"F\xe9v", b"Mar", b"Avr", b"Mai", b"Jun",
     b"Jul", b"Ao\xfb", b"Sep", b"Oct", b"Nov", b"D\xe9c"],
    [b"Dim", b"Lun", b"Mar", b"Mer", b"Jeu", b"Ven", b"Sam"],
)
ENGLISH_NAMES = (
    [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun",
     b"Jul", b"Aug", b"Sep", b"Oct", b"Nov", b"Dec"],
    [b"Sun", b"Mon", b"Tue", b"Wed", b"Thu", b"Fri", b"Sat"],
)
# The C library's French names (fr_FR): April is spelt out.
POSIX_FRENCH_NAMES = (
    [b"janv.", b"f\xe9vr.", b"mars", b"avril", b"mai", b"juin",
     b"juil.", b"ao\xfbt", b"sept.", b"oct.", b"nov.", b"d\xe9c."],
    [b"dim.", b"lun.", b"mar.", b"mer.", b"jeu.", b"ven.", b"sam."],
)
WINDOWS_FRENCH_NAMES = (
    [b"janv.", b"f\xe9vr.", b"mars", b"avr.", b"mai", b"juin",
     b"juil.", b"ao\xfbt", b"sept.", b"oct.", b"nov.", b"d\xe9c."],
    [b"dim.", b"lun.", b"mar.", b"mer.", b"jeu.", b"ven.", b"sam."],
)


def date_names(french):
    if UNDER_WINE:
        # Without LANG, Wine runs the program under English (United States).
        return WINDOWS_FRENCH_NAMES if french else ENGLISH_NAMES
    # Without LANG the C library's locale is "C", which gives no names: the
    # program's built-in ones stand in.
    return POSIX_FRENCH_NAMES if french else BUILT_IN_NAMES


FRENCH_ENV = {"LANG": "fr_FR.UTF-8"}

# ---------------------------------------------------------------------------
# The cases.

DIRECTORY = "directory"  # the log's path is a folder
SYMLINK = "symlink"  # the log is a symbolic link to another file
DANGLING_SYMLINK = "dangling symlink"  # ... to a file that does not exist
MISSING_FOLDER = "missing folder"  # the log's folder does not exist
FIFO = "fifo"  # the log is a named pipe that someone reads
LONELY_FIFO = "lonely fifo"  # ... that nobody reads: opening it must not wait
OTHER_OWNER = "other owner"  # the log belongs to another user (needs root)
WORLD_WRITABLE = "world writable"  # the log may be written by anybody
# The log in a shared sticky folder is a hard link to another file the
# program's user may write.
HARD_LINK = "hard link"

# What may stand in the template's place instead of a regular file.
TEMPLATE_FOLDER = "template folder"
TEMPLATE_FIFO = "template fifo"  # a FIFO nobody writes: opening it must not wait
TEMPLATE_DEVICE = "template device"  # /dev/zero, which never ends

UNSET = None


@dataclass
class Case:
    name: str
    query: Optional[bytes]  # QUERY_STRING; None leaves it out
    stdout: bytes
    # The visit line the run appends, from the comma after the date field
    # to its CR LF; None when the run must append nothing.
    logged: Optional[bytes]
    status: int = 0
    address: Optional[bytes] = b"10.0.0.7"  # REMOTE_ADDR; None leaves it out
    env: dict = field(default_factory=dict)
    template: object = TEMPLATE  # bytes, None for no c002.htm, or one of the kinds above
    log_before: object = None  # bytes already in the log, or one of the kinds above
    french: bool = False  # runs under French regional settings
    posix_only: bool = False


EVERY_BYTE_QUERY = b"b=" + b"".join(b"%%%02X" % code for code in range(1, 256))

CASES = [
    # --- The visit line.
    Case("example_line", b"a=1&b=&c=x%2Cy",
         result_page(b"x,y", b"", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7","1","","x,y"\r\n'),
    Case("empty_query", b"", BLANK_PAGE, b',"10.0.0.7"\r\n'),
    Case("nonempty_log_gets_line_at_end", b"a=1", BLANK_PAGE, b',"10.0.0.7","1"\r\n',
         log_before=EARLIER_LINE),

    # --- Splitting: only "=" and "&" separate, names are never logged.
    Case("split_no_equals_sign", b"abc", BLANK_PAGE, b',"10.0.0.7"\r\n'),
    Case("split_ampersand_without_pairs", b"a&b", BLANK_PAGE, b',"10.0.0.7"\r\n'),
    Case("split_trailing_ampersand", b"a=1&", BLANK_PAGE, b',"10.0.0.7","1"\r\n'),
    Case("split_lone_equals_sign", b"=", BLANK_PAGE, b',"10.0.0.7",""\r\n'),
    # "x&a" is one name, "&b" another; "2=3" is a value; "c&" has an empty
    # value; the escaped "&" and "=" do not separate; "e" is ignored.
    Case("split_names_values_and_leftovers", b"x&a=1&&b=2=3&c&=&d=%26%3D&e",
         result_page(b" & &amp;=", b"", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7","1","2=3","","&="\r\n'),
    Case("split_encoded_names_not_logged", b"a+b=c+d&a%3D1=2&e%26f=g",
         result_page(b"g", b"", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7","c d","2","g"\r\n'),

    # --- Decoding.
    Case("decode_plus_escapes_and_zero", b"v=a+b&w=%41%42&x=%e9%E9&y=%2B%25AB&z=ab%00cd",
         result_page(b"\xe9\xe9 & +%AB", b"ab", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7","a b","AB","\xe9\xe9","+%AB","ab"\r\n'),
    Case("decode_escape_at_the_end", b"a=%00&b=a%4&c=a%0&d=%f",
         result_page(b"a & \x0f", b"", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7","","a\x04","a","\x0f"\r\n'),
    # Bytes 1 to 255 each from an escape, logged as they are, the double
    # quote doubled.
    Case("decode_every_byte", EVERY_BYTE_QUERY, BLANK_PAGE,
         b',"10.0.0.7","' + bytes(range(0x01, 0x22)) + b'""' + bytes(range(0x23, 0x100))
         + b'"\r\n'),
    # Wine hands the environment to the program through its own character
    # conversion, so raw bytes above 127 can only be sent as such on POSIX.
    Case("raw_high_bytes_logged_as_sent", b"a=\x80\xe9\xff&b=caf\xe9", BLANK_PAGE,
         b',"10.0.0.7","\x80\xe9\xff","caf\xe9"\r\n', posix_only=True),

    # --- Bad escapes end the run before the line is complete: nothing on
    # standard output, nothing added to the log.
    Case("bad_escape_letters", b"a=%zz", b"", None, status=217),
    Case("bad_escape_plus_as_digit", b"a=%4+", b"", None, status=217, log_before=EARLIER_LINE),
    Case("bad_escape_blank_as_digit", b"a=% 41", b"", None, status=217),
    Case("bad_escape_percent_last", b"a=a%", b"", None, status=217, log_before=EARLIER_LINE),
    Case("bad_escape_one_bad_digit_last", b"a=a%z", b"", None, status=217),
    Case("bad_escape_in_a_name", b"a%zz=1", b"", None, status=217, log_before=EARLIER_LINE),
    Case("bad_escape_after_good_fields", b"a=1&b=2&c=x%zz", b"", None, status=217,
         log_before=EARLIER_LINE),

    # --- Fields that a value cannot break out of.
    Case("double_quotes_doubled", b"a=x%22y&b=%22&c=%22%22&d=x%22%2C%22forged",
         result_page(b"&quot;&quot; & x&quot;,&quot;forged", b"", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7""","x""y","""","""""","x"",""forged"\r\n',
         address=b'10.0.0.7"'),
    Case("cr_lf_inside_field", b"a=x%0D%0Ay&b=%0D%0A", BLANK_PAGE,
         b',"10.0.0.7","x\r\ny","\r\n"\r\n'),

    # --- Appending never changes what the log holds.
    Case("append_after_line_with_byte_26", b"a=1", BLANK_PAGE, b',"10.0.0.7","1"\r\n',
         log_before=b'"* 01 Jan 2005 (Sam) 00:00","10.0.0.1","a\x1ab"\r\n'),
    Case("append_after_final_byte_26", b"a=1", BLANK_PAGE, b',"10.0.0.7","1"\r\n',
         log_before=EARLIER_LINE + b"\x1a"),

    # --- The environment.
    Case("remote_addr_missing", b"a=1", BLANK_PAGE, b',"","1"\r\n', address=UNSET),
    Case("query_string_missing", UNSET, BLANK_PAGE, b',"10.0.0.7"\r\n'),
    Case("both_variables_missing", UNSET, BLANK_PAGE, b',""\r\n', address=UNSET),
    Case("address_of_999_bytes", b"a=1", BLANK_PAGE,
         b',"1' + b"8" * 997 + b'9","1"\r\n', address=b"1" + b"8" * 997 + b"9"),
    Case("address_of_1000_bytes_cut", b"a=1", BLANK_PAGE,
         b',"1' + b"8" * 997 + b'9","1"\r\n', address=b"1" + b"8" * 997 + b"9X"),
    Case("query_of_999_bytes", b"a=" + b"x" * 993 + b"&b=2", BLANK_PAGE,
         b',"10.0.0.7","' + b"x" * 993 + b'","2"\r\n'),
    Case("query_of_1000_bytes_cut", b"a=" + b"x" * 993 + b"&b=23", BLANK_PAGE,
         b',"10.0.0.7","' + b"x" * 993 + b'","2"\r\n'),
    Case("query_of_4000_bytes_cut", b"a=" + b"x" * 995 + b"yz&b=" + b"w" * 2997, BLANK_PAGE,
         b',"10.0.0.7","' + b"x" * 995 + b'yz"\r\n'),

    # --- At most 201 pairs.
    Case("pairs_201", b"=x&" * 200 + b"=L",
         result_page(b"x & x", b"x", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7"' + b',"x"' * 200 + b',"L"\r\n'),
    Case("pairs_202_last_dropped", b"=x&" * 200 + b"=L&=D",
         result_page(b"x & x", b"x", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7"' + b',"x"' * 200 + b',"L"\r\n'),
    Case("pairs_333_empty", b"a=&" * 333, BLANK_PAGE, b',"10.0.0.7"' + b',""' * 201 + b"\r\n"),

    # --- The log that cannot be opened: the error line heads the page, the
    # run goes on, nothing is logged anywhere.
    Case("log_folder_missing", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=MISSING_FOLDER, posix_only=True),
    Case("log_is_a_directory", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=DIRECTORY),
    Case("log_is_a_symlink", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=SYMLINK, posix_only=True),
    Case("log_is_a_dangling_symlink", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=DANGLING_SYMLINK, posix_only=True),
    Case("log_is_a_fifo", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=FIFO, posix_only=True),
    Case("log_is_a_fifo_nobody_reads", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=LONELY_FIFO, posix_only=True),
    Case("log_unopened_then_bad_escape", b"a=%zz", LOG_ERROR, None, status=217,
         log_before=DIRECTORY),
    # Without a header block to follow, the error line heads the page.
    Case("log_unopened_template_without_header", b"a=1",
         LOG_ERROR + b"x" + LINE_END + b"y" + LINE_END, None, log_before=DIRECTORY,
         template=b"x$$$$\r\ny\r\n"),
    # A blank line makes no header block of the lines before it unless
    # each is a header: the error line still heads the page.
    Case("log_unopened_blank_line_without_header_block", b"a=1",
         LOG_ERROR + b"<html>" + LINE_END + LINE_END + b"x" + LINE_END, None,
         log_before=DIRECTORY, template=b"<html>\r\n\r\nx$$$$\r\n"),
    Case("log_unopened_non_header_line_before_blank_line", b"a=1",
         LOG_ERROR + b"Content-Type: text/html" + LINE_END + b"<p>Note: none</p>" + LINE_END
         + LINE_END + b"x" + LINE_END, None, log_before=DIRECTORY,
         template=b"Content-Type: text/html\r\n<p>Note: none</p>\r\n\r\nx$$$$\r\n"),
    Case("log_unopened_template_missing", RIGHT_QUERY, LOG_ERROR + TEMPLATE_MISSING, None,
         status=217, log_before=DIRECTORY, template=None),
    # A log another user could read or rewrite is not the program's own.
    Case("log_owned_by_another_user", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=OTHER_OWNER, posix_only=True),
    Case("log_writable_by_everybody", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=WORLD_WRITABLE, posix_only=True),
    Case("log_with_a_second_name", RIGHT_QUERY, with_log_error(RIGHT_PAGE), None,
         log_before=HARD_LINK),

    # --- The page.
    Case("page_all_right_answers", RIGHT_QUERY, RIGHT_PAGE, RIGHT_LOGGED),
    Case("page_question_13_unanswered", RIGHT_QUERY.replace(b"&q13=a134", b""),
         result_page(b"Dupont & Jean", b"3B", b"20.0", RIGHT_ANSWERS_1_TO_12 + [NO_ANSWER]),
         RIGHT_LOGGED.replace(b',"a134"', b"")),
    Case("page_texts_escaped", b"t=&v=&nom=%3Cb%3E&prenom=O%27Neil&classe=%22A%22%26B",
         result_page(b"&lt;b&gt; & O&#39;Neil", b"&quot;A&quot;&amp;B", b"0.0",
                     [NO_ANSWER] * 13),
         b',"10.0.0.7","","","<b>","O\'Neil","""A""&B"\r\n'),
    # A character outside the form's charset arrives as a numeric reference
    # (%26 is "&"): a well-formed one is shown as its character, anything
    # else is escaped; the log keeps the bytes as sent.
    Case("page_numeric_references",
         b"t=&v=&nom=%26%23321%3Bukasz&prenom=%26%23x141%3B&classe=%26%23%3B%26%23x110000%3B",
         result_page(b"&#321;ukasz & &#x141;", b"&amp;#;&amp;#x110000;", b"0.0",
                     [NO_ANSWER] * 13),
         b',"10.0.0.7","","","&#321;ukasz","&#x141;","&#;&#x110000;"\r\n'),
    Case("page_numeric_references_malformed",
         b"t=&v=&nom=%26%230%3B&prenom=%26%2312&classe=%26%23xD800%3B",
         result_page(b"&amp;#0; & &amp;#12", b"&amp;#xD800;", b"0.0", [NO_ANSWER] * 13),
         b',"10.0.0.7","","","&#0;","&#12","&#xD800;"\r\n'),
    # Grading reads a question number that is no number: the page stops
    # after the second marker's line. The visit line was complete by then.
    Case("page_grading_error_first_answer",
         b"t=quiz&v=1&nom=Dupont&prenom=Jean&classe=3B&q1=aXY1",
         PAGE_UP_TO_FURTHER_FIELD,
         b',"10.0.0.7","quiz","1","Dupont","Jean","3B","aXY1"\r\n', status=217),
    Case("page_grading_error_after_question_12", RIGHT_QUERY.replace(b"q13=a134", b"q13=a1x4"),
         PAGE_UP_TO_FURTHER_FIELD, RIGHT_LOGGED.replace(b'"a134"', b'"a1x4"'), status=217),
    Case("page_template_missing", RIGHT_QUERY, TEMPLATE_MISSING, RIGHT_LOGGED, status=217,
         template=None),
    # Anything but a regular file is a template that cannot be opened, and
    # the run never waits on it.
    Case("page_template_is_a_folder", RIGHT_QUERY, TEMPLATE_MISSING, RIGHT_LOGGED, status=217,
         template=TEMPLATE_FOLDER),
    Case("page_template_is_a_fifo", RIGHT_QUERY, TEMPLATE_MISSING, RIGHT_LOGGED, status=217,
         template=TEMPLATE_FIFO, posix_only=True),
    Case("page_template_is_dev_zero", RIGHT_QUERY, TEMPLATE_MISSING, RIGHT_LOGGED, status=217,
         template=TEMPLATE_DEVICE, posix_only=True),
    Case("page_french_mark", RIGHT_QUERY, RIGHT_PAGE.replace(b"21.0/20", b"21,0/20"),
         RIGHT_LOGGED, env=FRENCH_ENV, french=True),
    Case("page_french_log_unopened", RIGHT_QUERY,
         with_log_error(RIGHT_PAGE.replace(b"21.0/20", b"21,0/20")), None, env=FRENCH_ENV,
         french=True, log_before=DIRECTORY),
]

# ---------------------------------------------------------------------------
# Regional settings: a French locale for the C library (and so for Wine,
# which takes its thread locale from the host's).

_french_locale_problem = "not checked"


def french_locale_problem():
    """None when fr_FR.UTF-8 is usable, else why not. Generates it when
    missing."""
    global _french_locale_problem
    if _french_locale_problem != "not checked":
        return _french_locale_problem

    def installed():
        listing = subprocess.run(["locale", "-a"], capture_output=True, text=True)
        names = {name.lower().replace("-", "") for name in listing.stdout.split()}
        return "fr_fr.utf8" in names

    _french_locale_problem = None
    if not installed():
        localedef = shutil.which("localedef")
        if localedef is None:
            _french_locale_problem = "fr_FR.UTF-8 is not installed and localedef is missing"
        else:
            made = subprocess.run([localedef, "-i", "fr_FR", "-f", "UTF-8", "fr_FR.UTF-8"],
                                  capture_output=True, text=True)
            if made.returncode != 0 or not installed():
                _french_locale_problem = ("fr_FR.UTF-8 is not installed and localedef could "
                                          "not make it: " + (made.stderr.strip() or "no reason"))
    return _french_locale_problem


# ---------------------------------------------------------------------------
# Running the program.


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    started: time.struct_time
    ended: time.struct_time


# The program is started through the shell only to close its standard input
# (a web server gives a GET request's program nothing to read), to set the
# usual umask and to keep the shell's own PWD out of its environment. The
# second form first waits for one byte from a FIFO, so that many runs can be
# let go at the same moment.
LAUNCH = 'umask 022; unset PWD; exec "$@" <&-'
LAUNCH_ON_SIGNAL = 'read go <"$0"; ' + LAUNCH


class PosixHost:
    def start(self):
        pass

    def stop(self):
        pass

    def log_path(self, folder):
        return folder / "memo.txt"

    def base_env(self, folder):
        return {"TMPDIR": str(folder), "TZ": "UTC"}

    def command(self):
        return [str(PROGRAM)]

    def helper_command(self, helper):
        return [str(helper)]

    def log_name(self, folder):
        """The log's path as the program's platform writes it."""
        return str(self.log_path(folder))

    def log_folder_env(self, folder):
        """The environment that points the log to another folder, or None
        where its folder is fixed."""
        return {b"TMPDIR": str(folder).encode()}

    def clean_log(self, folder):
        pass  # the folder goes away with the case


class WineHost:
    """One prefix for the suite, its server kept running between runs."""

    def __init__(self):
        self.root = None
        self.prefix = None
        self.server = None
        self.wine = shutil.which("wine")
        self.wineserver = shutil.which("wineserver")

    def env(self):
        return {"WINEPREFIX": str(self.prefix), "WINEDEBUG": "-all", "TZ": "UTC"}

    def start(self):
        if self.wine is None or self.wineserver is None:
            raise RuntimeError("wine and wineserver are needed for --wine")
        self.root = Path(tempfile.mkdtemp(prefix="quiz-blackbox-wine-"))
        self.prefix = self.root / "prefix"
        self.prefix.mkdir()
        # Started first and in the foreground of this process, so that it is
        # the one server of the prefix and this suite ends it.
        self.server = subprocess.Popen([self.wineserver, "-f", "-p"], env=self.env(),
                                       stdin=subprocess.DEVNULL)
        # Making the prefix starts Wine's background processes; they must not
        # inherit a pipe that anybody waits on.
        subprocess.run([self.wine, "wineboot", "--init"], env=self.env(),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)
        if not (self.prefix / "drive_c" / "windows" / "temp").is_dir():
            raise RuntimeError("the Wine prefix has no drive_c/windows/temp")

    def stop(self):
        if self.server is not None:
            # Ends this prefix's server and the Wine processes it serves.
            subprocess.run([self.wineserver, "-k"], env=self.env(), stdin=subprocess.DEVNULL)
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)

    def log_path(self, folder):
        return self.prefix / "drive_c" / "windows" / "temp" / "memo.txt"

    def base_env(self, folder):
        return self.env()

    def command(self):
        return [self.wine, str(PROGRAM)]

    def helper_command(self, helper):
        return [self.wine, str(helper)]

    def log_name(self, folder):
        return "c:\\windows\\temp\\memo.txt"

    def log_folder_env(self, folder):
        return None

    def clean_log(self, folder):
        remove_path(self.log_path(folder))


HOST = None


def fixture_missing(test, why):
    """A fixture this machine cannot make: the test is skipped at a
    developer's desk, but fails under CI, where every fixture must be made."""
    if os.environ.get("CI"):
        test.fail("cannot make the fixture: " + why)
    test.skipTest(why)


def remove_path(path):
    if path.is_symlink() or path.is_file():
        path.unlink()
    elif path.is_dir():
        shutil.rmtree(path)


def case_env(folder, query, address, extra):
    env = HOST.base_env(folder)
    if query is not None:
        env["QUERY_STRING"] = query
    if address is not None:
        env["REMOTE_ADDR"] = address
    env.update(extra)
    return {key.encode() if isinstance(key, str) else key:
            value.encode() if isinstance(value, str) else value
            for key, value in env.items()}


def start_program(folder, env, merge_stderr=False, signal_fifo=None, stdout=subprocess.PIPE,
                  preexec_fn=None):
    if signal_fifo is None:
        launcher = ["/bin/sh", "-c", LAUNCH, "launch"]
    else:
        launcher = ["/bin/sh", "-c", LAUNCH_ON_SIGNAL, str(signal_fifo)]
    return subprocess.Popen(
        launcher + HOST.command(), cwd=folder, env=env, stdout=stdout,
        stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE, preexec_fn=preexec_fn)


def wait_until_blocked(processes, limit=20.0):
    """Waits until every launcher sits in its read of the signal FIFO, so
    that the byte lets them all go at once. Where the kernel does not say
    what a process waits on, waits a second instead."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            waits = [Path("/proc/%d/wchan" % process.pid).read_text() for process in processes]
        except OSError:
            time.sleep(1.0)
            return
        if all("pipe" in wait or "fifo" in wait for wait in waits):
            return
        time.sleep(0.02)


def run_program(folder, env, timeout=RUN_TIMEOUT, preexec_fn=None):
    started = time.gmtime()
    process = start_program(folder, env, preexec_fn=preexec_fn)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError("the run did not end within %d s" % timeout) from None
    return Run(process.returncode, stdout, stderr, started, time.gmtime())


# A visit line: the date text "* dd mmm yyyy (ddd) hh:nn" in double quotes,
# then the rest of the line.
DATE_FIELD = re.compile(
    rb'"\* (?P<day>\d\d) (?P<month>[^ ]+) (?P<year>\d{4}) \((?P<weekday>[^)]+)\) '
    rb'(?P<hour>\d\d)(?P<separator>.)(?P<minute>\d\d)"')


def check_date_text(test, match, run, french):
    months, days = date_names(french)
    seen = (int(match["day"]), match["month"], int(match["year"]), match["weekday"],
            int(match["hour"]), match["separator"], int(match["minute"]))
    moments = {run.started, run.ended}
    expected = [(moment.tm_mday, months[moment.tm_mon - 1], moment.tm_year,
                 days[(moment.tm_wday + 1) % 7], moment.tm_hour, b":", moment.tm_min)
                for moment in moments]
    test.assertIn(seen, expected, "date text of the visit line does not match the clock")


def run_at_once(test, folder, log, env, runs, at_once):
    """Lets runs go at the same moment, at_once of them at a time, and
    checks that each got its page and appended its own whole line."""
    pad = b"p" * 900  # long lines, so that a torn or mixed write shows
    started = time.gmtime()
    outputs = []
    signal_fifo = folder / "go"
    os.mkfifo(signal_fifo)
    # Held open for reading and writing, so that no run blocks on
    # opening the FIFO and none misses its byte.
    signal = os.open(signal_fifo, os.O_RDWR)
    try:
        for first in range(0, runs, at_once):
            batch = [start_program(folder,
                                   {**case_env(folder, b"n=%03d&pad=" % k + pad,
                                               b"10.2.%d.%d" % (k // 100, k % 100), {}),
                                    **env},
                                   merge_stderr=True, signal_fifo=signal_fifo)
                     for k in range(first, min(first + at_once, runs))]
            wait_until_blocked(batch)
            os.write(signal, b"\n" * len(batch))
            for process in batch:
                stdout, _ = process.communicate(timeout=RUN_TIMEOUT)
                outputs.append((process.returncode, stdout))
    finally:
        os.close(signal)
    ended = time.gmtime()
    content = log.read_bytes()

    for k, (status, stdout) in enumerate(outputs):
        test.assertEqual((status, stdout), (0, BLANK_PAGE), "run %d" % k)
    test.assertTrue(content.endswith(b"\r\n"))
    lines = content[:-2].split(b"\r\n")
    test.assertEqual(len(lines), runs, "lines in the log")
    seen = set()
    moment = Run(0, b"", b"", started, ended)
    for line in lines:
        match = DATE_FIELD.match(line)
        test.assertIsNotNone(match, line[:60])
        check_date_text(test, match, moment, False)
        rest = re.fullmatch(rb',"10\.2\.(\d)\.(\d+)","(\d{3})","' + pad + rb'"',
                            line[match.end():])
        test.assertIsNotNone(rest, line[:80])
        k = int(rest[3])
        test.assertEqual((int(rest[1]), int(rest[2])), (k // 100, k % 100), line[:80])
        seen.add(k)
    test.assertEqual(seen, set(range(runs)), "every run logged once")


# ---------------------------------------------------------------------------
# The tests.


class CaseFolder:
    """A fresh current folder for one run, with the case's page template."""

    def __init__(self, template):
        self.template = template

    def __enter__(self):
        self.path = Path(tempfile.mkdtemp(prefix="quiz-blackbox-"))
        template = self.path / "c002.htm"
        if self.template == TEMPLATE_FOLDER:
            template.mkdir()
        elif self.template == TEMPLATE_FIFO:
            os.mkfifo(template)
        elif self.template == TEMPLATE_DEVICE:
            template.symlink_to("/dev/zero")
        elif self.template is not None:
            template.write_bytes(self.template)
        HOST.clean_log(self.path)
        return self.path

    def __exit__(self, *exc):
        HOST.clean_log(self.path)
        shutil.rmtree(self.path, ignore_errors=True)


class BlackBoxTest(unittest.TestCase):
    maxDiff = 4000

    def run_case(self, case):
        if case.posix_only and UNDER_WINE:
            self.skipTest("POSIX only")
        if case.french:
            problem = french_locale_problem()
            if problem:
                fixture_missing(self, problem)
        with CaseFolder(case.template) as folder:
            env = case_env(folder, case.query, case.address, case.env)
            log = HOST.log_path(folder)
            symlink_target = folder / "elsewhere.txt"
            target_bytes = b"not the visit log\r\n"
            if case.log_before == DIRECTORY:
                log.mkdir()
            elif case.log_before == SYMLINK:
                symlink_target.write_bytes(target_bytes)
                log.symlink_to(symlink_target)
            elif case.log_before == DANGLING_SYMLINK:
                log.symlink_to(symlink_target)
            elif case.log_before == FIFO:
                os.mkfifo(log)
                # With a reader present, opening it for writing succeeds: the
                # program has to see for itself that it is no log.
                fifo_reader = os.open(log, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, fifo_reader)
            elif case.log_before == LONELY_FIFO:
                os.mkfifo(log)
            elif case.log_before in (OTHER_OWNER, WORLD_WRITABLE):
                log.write_bytes(EARLIER_LINE)
                if case.log_before == OTHER_OWNER:
                    if os.geteuid() != 0:
                        fixture_missing(self, "giving the log to another user needs root")
                    os.chown(log, 65534, 65534)  # nobody
                else:
                    log.chmod(0o646)
            elif case.log_before == HARD_LINK:
                if not UNDER_WINE:
                    folder.chmod(0o1777)  # shared by every local user, as /var/tmp is
                linked = log.parent / "private.txt"
                linked.write_bytes(target_bytes)
                self.addCleanup(remove_path, linked)
                os.link(linked, log)
            elif case.log_before == MISSING_FOLDER:
                missing = folder / "no-such-folder"
                env[b"TMPDIR"] = str(missing).encode()
                log = missing / "memo.txt"
            elif case.log_before is not None:
                log.write_bytes(case.log_before)

            waits_possible = (case.log_before == LONELY_FIFO
                              or case.template in (TEMPLATE_FIFO, TEMPLATE_DEVICE))
            run = run_program(folder, env, timeout=10 if waits_possible else RUN_TIMEOUT)

            self.assertEqual(run.stdout, case.stdout, "standard output")
            self.assertEqual(run.status, case.status, "exit status")
            if case.status == 0:
                self.assertEqual(run.stderr, b"", "standard error")
            else:
                self.assertRegex(run.stderr, RUN_ERROR_REPORT, "standard error")
                self.assertEqual(len(run.stderr.splitlines()), 1, "standard error")

            if case.log_before == DIRECTORY:
                self.assertTrue(log.is_dir() and not any(log.iterdir()), "log folder touched")
            elif case.log_before == SYMLINK:
                self.assertTrue(log.is_symlink(), "symlink replaced")
                self.assertEqual(symlink_target.read_bytes(), target_bytes, "symlink followed")
            elif case.log_before == DANGLING_SYMLINK:
                self.assertTrue(log.is_symlink(), "symlink replaced")
                self.assertFalse(symlink_target.exists(), "symlink followed")
            elif case.log_before == FIFO:
                self.assertEqual(os.read(fifo_reader, 65536), b"", "line written into a FIFO")
            elif case.log_before == LONELY_FIFO:
                self.assertTrue(stat.S_ISFIFO(log.lstat().st_mode), "FIFO replaced")
            elif case.log_before == MISSING_FOLDER:
                self.assertFalse(log.parent.exists(), "log folder created")
            elif case.log_before in (OTHER_OWNER, WORLD_WRITABLE):
                self.assertEqual(log.read_bytes(), EARLIER_LINE, "a log not its own written")
            elif case.log_before == HARD_LINK:
                self.assertEqual(linked.read_bytes(), target_bytes, "the linked file written")
                self.assertEqual(log.stat().st_nlink, 2, "the link replaced")
            else:
                self.check_log(case, log, run)

    def check_log(self, case, log, run):
        before = case.log_before or b""
        after = log.read_bytes() if log.exists() else None
        if case.logged is None:
            # Opening may create the file before the run ends; it stays empty.
            self.assertEqual(after or b"", before, "visit log")
            return
        self.assertIsNotNone(after, "no visit log")
        self.assertEqual(after[:len(before)], before, "earlier log content changed")
        added = after[len(before):]
        match = DATE_FIELD.match(added)
        self.assertIsNotNone(match, "visit line does not start with the date text: %r"
                             % added[:60])
        self.assertEqual(added[match.end():], case.logged, "visit line after the date")
        check_date_text(self, match, run, case.french)
        if not UNDER_WINE and case.log_before is None:
            # Students' names in a shared folder: not readable by others.
            self.assertEqual(log.stat().st_mode & 0o777, 0o640, "mode of a new log")

    def test_sample_deployment_page(self):
        """The sample template a quiz owner deploys: the header block a web
        server needs, every line in the page's form, the texts in place."""
        with CaseFolder(EXAMPLE_TEMPLATE.read_bytes()) as folder:
            run = run_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}))
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stderr, b"")
        self.assertTrue(run.stdout.startswith(
            b"Content-Type: text/html; charset=windows-1252\n\r\r\n\n\r\r\n"), run.stdout[:80])
        self.assertTrue(run.stdout.endswith(b"</html>\n\r\r\n"))
        lines = run.stdout.split(LINE_END)
        self.assertEqual(lines.pop(), b"")
        for line in lines:
            self.assertNotIn(b"\r", line)
            self.assertNotIn(b"\n", line)
        self.assertNotIn(b"$$$$", run.stdout)
        for text in (b">Dupont & Jean<", b">3B<", b"Note : 21.0/20",
                     b"Question 2 : [1] , [3]<", b"Question 13 : [4]<"):
            self.assertIn(text, run.stdout)

    def test_simultaneous_runs(self):
        """Runs at the same time against one log: each gets its page and
        appends exactly its own whole line."""
        with CaseFolder(TEMPLATE) as folder:
            run_at_once(self, folder, HOST.log_path(folder), {}, 200,
                        WINE_BATCH if UNDER_WINE else 200)


# ---------------------------------------------------------------------------
# Regional settings that mix locales and character sets (POSIX only: Wine
# takes one thread locale from the host's, whatever the categories say).
#
# The names come from a made-up locale whose every abbreviated month and day
# name holds a character Windows-1252 keeps at 0x80 to 0x9F and one from its
# Latin-1 half, so that a wrong conversion shows whatever the date of the
# run. Its time separator is the middle dot. Everything else is fr_FR's,
# the decimal comma included. It is built for the suite, with fr_FR in a
# character set the program does not convert, into a folder of its own that
# LOCPATH points to.

MIXED_NAMES = (
    [("\u00e9%d\u20ac" % month).encode("cp1252") for month in range(1, 13)],
    [("\u0153%d\u00fc" % day).encode("cp1252") for day in range(7)],
)
MIXED_SEPARATOR = b"\xb7"


def mixed_locale_source():
    def quoted(names):
        return ";".join('"%s"' % "".join("<U%04X>" % ord(c) if ord(c) > 127 else c
                                         for c in name.decode("cp1252"))
                        for name in names)

    copied = ["LC_IDENTIFICATION", "LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC",
              "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
              "LC_MEASUREMENT"]
    lines = []
    for category in copied:
        lines += [category, 'copy "fr_FR"', "END " + category]
    lines += ["LC_TIME",
              "abday " + quoted(MIXED_NAMES[1]),
              "day " + ";".join('"d%d"' % day for day in range(7)),
              "abmon " + quoted(MIXED_NAMES[0]),
              "mon " + ";".join('"m%d"' % month for month in range(1, 13)),
              'd_t_fmt "%a %d %b %Y %T"', 'd_fmt "%d/%m/%Y"', 't_fmt "%H<U00B7>%M<U00B7>%S"',
              'am_pm "";""', 't_fmt_ampm ""', "END LC_TIME"]
    return "\n".join(lines) + "\n"


def make_locales(folder):
    """None when the locales are made in folder, else why not."""
    localedef = shutil.which("localedef")
    if localedef is None:
        return "localedef is missing"
    source = folder / "quiz_QZ.src"
    source.write_text(mixed_locale_source())
    for definition, charset, name in ((str(source), "UTF-8", "quiz_QZ.UTF-8"),
                                      (str(source), "ISO-8859-15", "quiz_QZ.ISO-8859-15"),
                                      ("fr_FR", "NEXTSTEP", "fr_FR.NEXTSTEP")):
        made = subprocess.run([localedef, "-i", definition, "-f", charset, str(folder / name)],
                              capture_output=True, text=True)
        if made.returncode != 0:
            return "localedef could not make %s: %s" % (name, made.stderr.strip()[-300:])
    return None


# Environment | names of the date text | its time separator | the mark.
MIXED_CASES = [
    # The names' locale is not the character set's: they are read in their own.
    ({"LANG": "C", "LC_TIME": "quiz_QZ.UTF-8"}, MIXED_NAMES, MIXED_SEPARATOR, b"21.0"),
    ({"LC_CTYPE": "quiz_QZ.ISO-8859-15", "LC_TIME": "quiz_QZ.UTF-8"},
     MIXED_NAMES, MIXED_SEPARATOR, b"21.0"),
    ({"LC_CTYPE": "quiz_QZ.UTF-8", "LC_TIME": "quiz_QZ.ISO-8859-15",
      "LC_NUMERIC": "quiz_QZ.UTF-8"}, MIXED_NAMES, MIXED_SEPARATOR, b"21,0"),
    ({"LC_ALL": "quiz_QZ.ISO-8859-15"}, MIXED_NAMES, MIXED_SEPARATOR, b"21,0"),
    # Names the program cannot convert fall back; the decimal comma stays.
    ({"LANG": "fr_FR.NEXTSTEP"}, BUILT_IN_NAMES, b":", b"21,0"),
    ({"LC_ALL": "fr_FR.NEXTSTEP", "LC_TIME": "quiz_QZ.UTF-8"}, BUILT_IN_NAMES, b":", b"21,0"),
]


class RegionalSettingsTest(unittest.TestCase):
    maxDiff = 4000

    @classmethod
    def setUpClass(cls):
        cls.locales = Path(tempfile.mkdtemp(prefix="quiz-blackbox-locales-"))
        cls.problem = None if UNDER_WINE else make_locales(cls.locales)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)

    def run_under(self, settings):
        with CaseFolder(TEMPLATE) as folder:
            env = case_env(folder, RIGHT_QUERY, b"10.0.0.7", settings)
            run = run_program(folder, env)
            log = HOST.log_path(folder).read_bytes()
        return run, log

    def test_names_separators_and_mark_by_locale(self):
        if UNDER_WINE:
            self.skipTest("POSIX only")
        if self.problem:
            fixture_missing(self, self.problem)
        for settings, (months, days), separator, mark in MIXED_CASES:
            with self.subTest(**settings):
                run, log = self.run_under(dict(settings, LOCPATH=str(self.locales)))
                self.assertEqual((run.status, run.stderr), (0, b""))
                self.assertEqual(run.stdout, RIGHT_PAGE.replace(b"21.0/20", mark + b"/20"))
                match = DATE_FIELD.match(log)
                self.assertIsNotNone(match, log[:60])
                self.assertEqual(log[match.end():], RIGHT_LOGGED)
                seen = (match["month"], match["weekday"], match["separator"])
                expected = [(months[moment.tm_mon - 1], days[(moment.tm_wday + 1) % 7],
                             separator) for moment in (run.started, run.ended)]
                self.assertIn(seen, expected, "date text of the visit line")

    def test_no_shared_object_loaded(self):
        """The program is linked statically: it must not load the host's
        shared objects (the C library's converters among them), which need
        not fit the C library it was built with."""
        if UNDER_WINE:
            self.skipTest("POSIX only")
        if SANITIZED:
            self.skipTest("the sanitizer build is linked dynamically, and its leak check "
                          "cannot run under strace")
        strace = shutil.which("strace")
        if strace is None:
            fixture_missing(self, "strace is missing")
        problem = french_locale_problem()
        if problem:
            fixture_missing(self, problem)
        with CaseFolder(TEMPLATE) as folder:
            trace = folder / "trace"
            env = case_env(folder, RIGHT_QUERY, b"10.0.0.7", FRENCH_ENV)
            traced = subprocess.run([strace, "-f", "-o", str(trace), "-e", "trace=openat",
                                     str(PROGRAM)], cwd=folder, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=RUN_TIMEOUT)
            opened = trace.read_text(errors="replace") if trace.exists() else ""
        if traced.returncode != 0 and not opened:
            fixture_missing(self, "strace cannot trace here: %r" % traced.stderr[-200:])
        self.assertEqual(traced.returncode, 0, traced.stderr[-500:])
        self.assertIn(b"21,0/20", traced.stdout)  # the French settings were read
        self.assertIn("openat(", opened)
        loaded = re.findall(r'openat\([^"]*"([^"]*\.so(?:\.[0-9.]+)?)"', opened)
        self.assertEqual(loaded, [], "shared objects opened")

    def test_no_converter_linked(self):
        """The C library's character converter (iconv) is quiz-report's
        alone: the program never links it, so no path through it can load
        the host's converters. (glibc's own __gconv internals come with any
        static program, a one-line one included, and are not asked about.)"""
        if UNDER_WINE:
            self.skipTest("POSIX only")
        nm = shutil.which("nm")
        if nm is None:
            self.skipTest("nm is missing")
        symbols = subprocess.run([nm, str(PROGRAM)], capture_output=True, text=True,
                                 timeout=RUN_TIMEOUT)
        self.assertEqual(symbols.returncode, 0, symbols.stderr[-300:])
        linked = re.findall(r"^\S*\s+\w\s+(iconv\w*)(?:@\S*)?$", symbols.stdout, re.MULTILINE)
        self.assertEqual(linked, [], "iconv symbols in the program")


class SurroundingsTest(unittest.TestCase):
    """The world around the run: a log that cannot take the whole line, a
    standard output that is gone or slow, other processes on the log."""

    def expect_visit_refused(self, run, log, before):
        """The run that could not store its line: the student is told after
        the header block, the run ends normally, the log is as it was."""
        self.assertEqual(run.stdout, with_log_error(RIGHT_PAGE), "standard output")
        self.assertEqual((run.status, run.stderr), (0, b""), "status and standard error")
        self.assertEqual(log.read_bytes(), before, "the log after a line it could not take")

    def test_log_beyond_the_file_size_limit(self):
        """A file-size limit reached before or in the middle of the line:
        no partial line stays behind, and the limit's signal kills nothing."""
        if UNDER_WINE:
            self.skipTest("a file-size limit is a POSIX resource limit")
        before = EARLIER_LINE * 20
        for room in (0, 25):
            with self.subTest(bytes_that_fit=room), CaseFolder(TEMPLATE) as folder:
                log = HOST.log_path(folder)
                log.write_bytes(before)
                limit = len(before) + room

                def limit_file_size(limit=limit):
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                run = run_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}),
                                  preexec_fn=limit_file_size)
                self.expect_visit_refused(run, log, before)

    @contextlib.contextmanager
    def small_filesystem(self, mount_point, kind):
        """A small file system of that kind on mount_point, for as long as
        the block runs: a 64 KiB tmpfs, or a 256 KiB image on a loop device
        (1 KiB blocks)."""
        if os.geteuid() != 0 or shutil.which("mount") is None:
            fixture_missing(self, "mounting a small file system needs root")
        mount_point.mkdir(parents=True, exist_ok=True)
        images = Path(tempfile.mkdtemp(prefix="quiz-blackbox-image-"))
        self.addCleanup(shutil.rmtree, images, ignore_errors=True)
        if kind == "tmpfs":
            mount = ["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs"]
        else:
            image = images / (kind + ".img")
            with open(image, "wb") as f:
                f.truncate(256 << 10)
            made = subprocess.run(["mkfs." + kind, "-q", "-F", "-m", "0", "-O", "^has_journal",
                                   str(image)], capture_output=True)
            if made.returncode != 0:
                fixture_missing(self, "mkfs.%s: %s" % (kind, made.stderr.decode().strip()))
            mount = ["mount", "-o", "loop", str(image)]
        mounted = subprocess.run(mount + [str(mount_point)], capture_output=True)
        if mounted.returncode != 0:
            fixture_missing(self, "cannot mount a small %s here: %s"
                            % (kind, mounted.stderr.decode().strip()))
        try:
            yield mount_point
        finally:
            subprocess.run(["umount", "-l", str(mount_point)], check=True)

    def fill_around_log(self, small, log, before, append_only):
        """Writes the log with those bytes (append-only if asked), then fills
        the rest of its file system: the filler to remove for room again."""
        log.write_bytes(before)
        if append_only:
            made = subprocess.run(["chattr", "+a", str(log)], capture_output=True)
            if made.returncode != 0:
                fixture_missing(self, "chattr +a: %s" % made.stderr.decode().strip())
        filler = small / "filler"
        written = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            with contextlib.suppress(OSError):
                while True:
                    os.write(written, b"f" * 1024)
            os.fsync(written)
        finally:
            os.close(written)
        return filler

    # Where a full disk is tried: tmpfs; ext4, where the room for the line is
    # made before it is written, with the log append-only so that nothing
    # written could be cut off again; ext2, which cannot make room that way,
    # so the line is written and cut back.
    FULL_FILE_SYSTEMS = (("tmpfs", False), ("ext4", True), ("ext2", False))

    def test_log_on_a_full_file_system(self):
        """The log's file system has room for the first bytes of the line,
        not all: none of them stays, the student is told; once there is room
        again the next visit is logged whole after the earlier lines."""
        for kind, append_only in self.FULL_FILE_SYSTEMS:
            with self.subTest(file_system=kind, append_only=append_only), \
                    CaseFolder(TEMPLATE) as folder:
                if append_only and UNDER_WINE:
                    self.skipTest("append-only files are a POSIX attribute")
                folder_env = HOST.log_folder_env(folder / "small")
                small = folder / "small" if folder_env else HOST.log_path(folder).parent
                with self.small_filesystem(small, kind):
                    log = small / "memo.txt"
                    # 96 bytes free in the log's last block (1 KiB) or page.
                    before = EARLIER_LINE * 80
                    filler = self.fill_around_log(small, log, before, append_only)
                    env = case_env(folder, RIGHT_QUERY, b"10.0.0.7", {})
                    env.update(folder_env or {})
                    self.expect_visit_refused(run_program(folder, env), log, before)

                    filler.unlink()
                    run = run_program(folder, env)
                    self.assertEqual((run.status, run.stdout), (0, RIGHT_PAGE))
                    after = log.read_bytes()
                    self.assertEqual(after[:len(before)], before, "earlier lines changed")
                    match = DATE_FIELD.match(after[len(before):])
                    self.assertIsNotNone(match, "the next visit not whole after them")
                    self.assertEqual(after[len(before) + match.end():], RIGHT_LOGGED)

    def test_simultaneous_runs_on_a_file_system_of_short_writes(self):
        """Runs at the same time on a file system whose writes each take
        only part of a line, as a network file system's may: each append
        is then several writes, and only the log's lock keeps the other
        runs' lines from coming in between."""
        if UNDER_WINE:
            self.skipTest("a user-space file system of the Linux kernel")
        with CaseFolder(TEMPLATE) as folder:
            mount_point = folder / "short-writes"
            with short_write_fs.mount_for_test(self, mount_point):
                run_at_once(self, folder, mount_point / "memo.txt",
                            {b"TMPDIR": str(mount_point).encode()}, 60, 60)

    def test_out_of_memory(self):
        """A template far larger than the memory the run may have: the run
        ends like any run error, reported, never aborted."""
        if UNDER_WINE:
            self.skipTest("an address-space limit is a POSIX resource limit")
        if SANITIZED:
            self.skipTest("the sanitizers' shadow memory needs more address space than this")
        with CaseFolder(None) as folder:
            with open(folder / "c002.htm", "wb") as template:
                template.truncate(256 << 20)  # sparse: no disk space taken

            def limit_memory():
                resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20))

            run = run_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}),
                              preexec_fn=limit_memory)
            self.assertEqual(run.status, 217, "exit status")
            self.assertRegex(run.stderr, RUN_ERROR_REPORT, "standard error")
            self.assertEqual(run.stdout, b"")
            self.assertTrue(HOST.log_path(folder).read_bytes().endswith(RIGHT_LOGGED))

    def test_standard_output_gone(self):
        """The web server has closed its end of the pipe: the run reports
        the failed write and ends with status 217; the visit is logged."""
        with CaseFolder(TEMPLATE) as folder:
            reader, writer = os.pipe()
            os.close(reader)
            try:
                process = start_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}),
                                        stdout=writer)
            finally:
                os.close(writer)
            _, stderr = process.communicate(timeout=RUN_TIMEOUT)
            self.assertEqual(process.returncode, 217, "exit status")
            self.assertRegex(stderr, RUN_ERROR_REPORT, "standard error")
            self.assertTrue(HOST.log_path(folder).read_bytes().endswith(RIGHT_LOGGED))

    def test_standard_output_non_blocking(self):
        """A non-blocking standard output that fills up is waited for: a
        page far beyond a pipe's 64 KiB arrives whole."""
        if UNDER_WINE:
            self.skipTest("POSIX only")
        filler = b"<p>the rest of a long page</p>"
        lines = 8000
        with CaseFolder(TEMPLATE + (filler + b"\r\n") * lines) as folder:
            reader, writer = os.pipe()
            os.set_blocking(writer, False)
            try:
                process = start_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}),
                                        stdout=writer)
            finally:
                os.close(writer)
            time.sleep(0.3)  # the pipe fills while nobody reads
            with os.fdopen(reader, "rb") as pipe:
                stdout = pipe.read()
            _, stderr = process.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual((process.returncode, stderr), (0, b""))
        self.assertEqual(stdout, RIGHT_PAGE + (filler + LINE_END) * lines)

    def test_log_under_a_lease(self):
        """Another process holds a lease on the log: the open waits for it
        to be given up, as an ordinary open does, and the visit is logged."""
        if UNDER_WINE:
            self.skipTest("leases are a Linux facility")
        set_lease, read_lease, no_lease = 1024, 0, 2  # F_SETLEASE, F_RDLCK, F_UNLCK
        with CaseFolder(TEMPLATE) as folder:
            log = HOST.log_path(folder)
            log.write_bytes(EARLIER_LINE)
            log.chmod(0o640)
            holder = os.open(log, os.O_RDONLY)
            self.addCleanup(os.close, holder)
            # The lease's holder is told by SIGIO to give it up.
            previous = signal.signal(signal.SIGIO, signal.SIG_IGN)
            self.addCleanup(signal.signal, signal.SIGIO, previous)
            try:
                fcntl.fcntl(holder, set_lease, read_lease)
            except OSError as error:
                fixture_missing(self, "no lease on this file system: %s" % error)
            process = start_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}))
            time.sleep(0.5)
            still_waiting = process.poll() is None
            fcntl.fcntl(holder, set_lease, no_lease)
            stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
            self.assertTrue(still_waiting, "the run did not wait for the lease")
            self.assertEqual((process.returncode, stdout, stderr), (0, RIGHT_PAGE, b""))
            self.assertTrue(log.read_bytes().startswith(EARLIER_LINE))
            self.assertTrue(log.read_bytes().endswith(RIGHT_LOGGED), "visit not logged")

    def test_log_lock_held_elsewhere(self):
        """Another process holds the log's lock: the run waits about three
        seconds by the clock, then appends its line regardless."""
        if LOCK_HOLDER is None:
            fixture_missing(self, "no --lock-holder given")
        with CaseFolder(TEMPLATE) as folder:
            log = HOST.log_path(folder)
            log.write_bytes(EARLIER_LINE)
            holder = subprocess.Popen(HOST.helper_command(LOCK_HOLDER)
                                      + [HOST.log_name(folder), "20000"],
                                      env=HOST.base_env(folder), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE)
            self.addCleanup(holder.wait)
            self.addCleanup(holder.kill)
            self.assertEqual(holder.stdout.readline().strip(), b"locked")
            began = time.monotonic()
            run = run_program(folder, case_env(folder, RIGHT_QUERY, b"10.0.0.7", {}))
            waited = time.monotonic() - began
            self.assertEqual((run.status, run.stdout), (0, RIGHT_PAGE))
            self.assertTrue(log.read_bytes().endswith(RIGHT_LOGGED), "visit not logged")
            # Three seconds of waiting, plus a start that is slow under Wine;
            # far from the twenty the holder keeps the lock.
            self.assertGreaterEqual(waited, 2.8, "the run did not wait for the lock")
            self.assertLess(waited, 10.0, "the wait was not bounded by the clock")


def add_case_tests():
    for case in CASES:
        name = "test_" + case.name
        assert not hasattr(BlackBoxTest, name), name

        def test(self, case=case):
            self.run_case(case)

        test.__name__ = name
        setattr(BlackBoxTest, name, test)


add_case_tests()


def main():
    global PROGRAM, UNDER_WINE, WINE_BATCH, HOST, LOCK_HOLDER, SANITIZED
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, type=Path, help="the built program")
    parser.add_argument("--wine", action="store_true", help="run it under Wine")
    parser.add_argument("--sanitized", action="store_true",
                        help="the program is a sanitizer build")
    parser.add_argument("--lock-holder", type=Path,
                        help="the built hold_log_lock helper (for the lock wait test)")
    parser.add_argument("--wine-batch", type=int, default=WINE_BATCH,
                        help="simultaneous runs under Wine in the load test")
    args, rest = parser.parse_known_args()
    PROGRAM = args.program.resolve()
    UNDER_WINE = args.wine
    WINE_BATCH = args.wine_batch
    SANITIZED = args.sanitized
    LOCK_HOLDER = args.lock_holder.resolve() if args.lock_holder else None
    if not PROGRAM.is_file():
        parser.error("no program at %s" % PROGRAM)

    HOST = WineHost() if UNDER_WINE else PosixHost()
    began = time.monotonic()
    try:
        HOST.start()
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    finally:
        HOST.stop()
    print("black-box suite (%s): %.1f s" % ("Wine" if UNDER_WINE else "POSIX",
                                            time.monotonic() - began))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
