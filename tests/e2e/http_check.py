#!/usr/bin/env python3
"""HTTP half of the end-to-end suite (started by ./run, which starts the servers).

For every server: real answer sets are submitted with http.client and each answer is
compared byte for byte with what the program writes when run directly with the same
query; the visit log of that server must hold one intact line per submission. Then the
two ways a run can end with status 217 (before any output, and in the middle of the
page) are submitted and the server's answer is checked against what was measured.

    http_check.py --program P --direct DIR --counts FILE --report FILE
                  --server=NAME=URL[=LOGDIR=SERVERDIR[=FCGI_PROGRAM]]...
                  --deployed=NAME=URL=LOGDIR...

A server with FCGI_PROGRAM serves the quiz with persistent FastCGI workers running that
program: there each failed run must leave its worker up, and that worker must answer
normally afterwards. The --deployed servers are the examples of deploy/ as set up by
./run: the form and the program under a prefix, the visit log in the folder that the
example names.
"""

import argparse
import concurrent.futures
import http.client
import os
import pwd
import re
import subprocess
import sys
import urllib.parse

CONTENT_TYPE = "text/html; charset=windows-1252"
HEADER_LINE = b"Content-Type: " + CONTENT_TYPE.encode()
EOL = b"\n\r\r\n"  # the program ends every line it writes with these four bytes

# What each server passes on ahead of the page's first line. The program writes the
# header line, EOL, then an empty line (EOL again); each server's CGI header parser
# stops at a different point inside those eight bytes, and fcgiwrap rewrites what it
# took as the header block's end. Browsers ignore the lead, but it shows that nothing
# else was changed. "bad_escape" is the answer when the run ends before any output:
# lighttpd's default URL normalisation turns "%zz" into "%25zz" before the program
# sees it, so there the run does not fail at all.
#
# quiz-fcgi sends the header block with CR LF line ends itself (nginx refuses the
# program's own line form from a FastCGI responder), so behind every FastCGI server the
# page follows the header with nothing in between; and for a run that fails before any
# byte of its page it sends "Status: 500", so every FastCGI server answers 500.
# "error_report" is the file of the server's folder that gets the program's own report
# of a run error (its standard error): the server's error log, or, where the server
# hands the program its own standard error (lighttpd's CGI), the stderr the server
# was started with.
SERVERS = {
    "apache": {"lead": b"\n\r\r\n", "bad_escape": 500, "error_report": "error.log"},
    "lighttpd": {"lead": b"\r\r\n", "bad_escape": "repaired", "error_report": "stderr.log"},
    "lighttpd-rawurl": {"lead": b"\r\r\n", "bad_escape": 500, "error_report": "stderr.log"},
    "nginx": {"lead": b"\r\n\r\r\n", "bad_escape": 502, "error_report": "error.log"},
    "nginx-fcgi": {"lead": b"", "bad_escape": 500, "error_report": "error.log"},
    "lighttpd-fcgi": {"lead": b"", "bad_escape": 500, "error_report": "error.log"},
    "apache-fcgid": {"lead": b"", "bad_escape": 500, "error_report": "error.log"},
    "nginx-kept": {"lead": b"", "bad_escape": 500, "error_report": "error.log"},
    "apache-proxy": {"lead": b"", "bad_escape": 500, "error_report": "error.log"},
    "apache-reuse": {"lead": b"", "bad_escape": 500, "error_report": "error.log"},
    "haproxy": {"lead": b"", "bad_escape": 500, "error_report": "stderr.log"},
    # Caddy 2.6's FastCGI transport drops the responder's error stream: the failed run
    # shows as its 500 alone (docs/deploying.md says so).
    "caddy": {"lead": b"", "bad_escape": 500, "error_report": None},
}

RIGHT = {1: [4], 2: [1, 3], 3: [1, 6], 4: [2, 5], 5: [3], 6: [3], 7: [2], 8: [2],
         9: [2, 4], 10: [3, 5], 11: [2], 12: [3], 13: [4]}
WRONG = {1: [1, 2, 3], 2: [2, 4], 3: [2, 3, 4, 5], 4: [1, 3, 4, 6, 7, 8], 5: [1, 2, 4, 5],
         6: [1, 2, 4], 7: [3], 8: [1, 3], 9: [1, 3], 10: [2, 4], 11: [1, 3, 4],
         12: [1, 2, 4], 13: [1, 2, 3]}
OPTIONS = {1: 4, 2: 4, 3: 6, 4: 8, 5: 5, 6: 4, 7: 3, 8: 3, 9: 4, 10: 5, 11: 4, 12: 4, 13: 4}
NO_ANSWER = b" pas de r\xe9ponse."
LOG_ERROR = b"  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n"


def form(last, first, klass, ticked):
    """The fields in the order the form sends them: two hidden ones, the person, the
    answers in question order (value layout: any char, question number, answer digit)."""
    fields = [("questionnaire", "geographie-france"), ("version", "1"),
              ("nom", last), ("prenom", first), ("classe", klass)]
    for q in sorted(ticked):
        fields += [("q%d" % q, "a%02d%d" % (q, d)) for d in ticked[q]]
    return fields


def encode(fields):
    """As a browser encodes a form of a windows-1252 page: bytes of that code page,
    %XX escapes, spaces as '+'."""
    return "&".join(urllib.parse.quote_plus(n.encode("cp1252")) + "=" +
                    urllib.parse.quote_plus(v.encode("cp1252")) for n, v in fields)


def listing(digits):
    if not digits:
        return NO_ANSWER
    return b" " + b" , ".join(b"[%d]" % d for d in digits)


ALL_BOXES = {q: list(range(1, OPTIONS[q] + 1)) for q in range(1, 13)}
ALL_BOXES[13] = [4]

# label, fields, the mark, a piece of the page that shows the names came through escaped
CASES = [
    ("all right answers", form("Dupont", "Zoé", "3e B", RIGHT), "21.0",
     b"Dupont & Zo\xe9"),
    # 18 right, 35 wrong: 0.5 points, 0.59 on the scale of 20
    ("every box ticked", form("Martin", "", "4e A", ALL_BOXES), "1.0", b">Martin<"),
    ("one wrong answer per question", form("Leroy", "Léa", "", {q: WRONG[q][:1] for q in RIGHT}),
     "0.0", b"Leroy & L\xe9a"),
    # 9 right in questions 1-6, nothing for 7-12, question 13 right: 10 points
    ("first six right, 7 to 12 left out", form("Petit", "Hugo", "3e C",
                                              {q: RIGHT[q] for q in (1, 2, 3, 4, 5, 6, 13)}),
     "12.0", b"Petit & Hugo"),
    ("names with markup", form("<b>O'Brien</b>", '"Zoé" & co', "3e <i>B</i>", RIGHT), "21.0",
     b"&lt;b&gt;O&#39;Brien&lt;/b&gt; & &quot;Zo\xe9&quot; &amp; co"),
]

# Field 3 cannot be decoded: the run ends before the program writes anything.
BAD_ESCAPE = "questionnaire=geographie-france&version=1&nom=Durand&prenom=%zz&classe=3e+B&q1=a014"
# Field 5 has no question number: the run ends after the second marker's line.
BAD_NUMBER = encode(form("Durand", "Paul", "3e B", {}) + [("q1", "aXY1"), ("q13", "a134")])


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def __call__(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("ok   - " + what, flush=True)
        else:
            self.failed += 1
            print("FAIL - " + what + (": " + detail if detail else ""), flush=True)
        return ok

    def finish(self, counts, label):
        """The tally for ./run in the file counts, and said: the exit status."""
        with open(counts, "w") as f:
            f.write("%d %d\n" % (self.passed, self.failed))
        print("%s: %d passed, %d failed" % (label, self.passed, self.failed))
        return 1 if self.failed else 0


def short(data, n=60):
    return repr(data[:n]) + ("..." if len(data) > n else "")


def first_diff(a, b):
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    return "first difference at byte %d: expected %s, got %s (lengths %d, %d)" % (
        i, short(a[i:i + 30]), short(b[i:i + 30]), len(a), len(b))


class Program:
    """The program run by hand, as a CGI server would, in a folder of its own."""

    def __init__(self, path, folder):
        self.path, self.folder = path, folder

    def run(self, query):
        env = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET",
               "SERVER_PROTOCOL": "HTTP/1.1", "REMOTE_ADDR": "127.0.0.1",
               "QUERY_STRING": query, "TMPDIR": self.folder}
        p = subprocess.run([self.path], cwd=self.folder, env=env, capture_output=True,
                           timeout=20)
        return p.returncode, p.stdout

    def page(self, query):
        """Exit status and the page after the header block, which must be exactly the
        template's header line and one empty line, both in the program's line form."""
        rc, out = self.run(query)
        head = HEADER_LINE + EOL + EOL
        return rc, (out[len(head):] if out.startswith(head) else None), out


def fetch(url, path):
    """GET path under url (which may end in a path prefix): status, Content-Type, body."""
    u = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=20)
    try:
        conn.request("GET", u.path.rstrip("/") + path)
        r = conn.getresponse()
        return r.status, r.getheader("Content-Type"), r.read()
    finally:
        conn.close()


def workers(program):
    """pid -> bytes written so far, for every live process that runs program."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % pid) != program:
                continue
            with open("/proc/%s/io" % pid) as f:
                io = dict(line.split(": ", 1) for line in f.read().splitlines())
            found[int(pid)] = int(io["wchar"])
        except (OSError, KeyError, ValueError):
            continue  # ended meanwhile
    return found


def fetch_watched(url, path, program, at_once=1):
    """fetch(), and the workers of program that wrote while it ran: the one that answered
    (the worker writes the visit line and its answer before the server can finish the
    reply). A worker that has only just started counts as having written. With at_once,
    that many fetches are made together, and every answer is returned."""
    before = workers(program)
    if at_once == 1:
        answer = fetch(url, path)
    else:
        with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
            answer = list(pool.map(lambda _: fetch(url, path), range(at_once)))
    after = workers(program)
    return answer, sorted(p for p, n in after.items() if before.get(p) != n)


def log_lines(folder):
    try:
        with open(os.path.join(folder, "memo.txt"), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


VISIT_DATE = re.compile(rb'^"\* \d\d [^",]+ \d{4} \([^",]+\) \d\d[^",]\d\d","127\.0\.0\.1"')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--direct", required=True)
    ap.add_argument("--counts", required=True)
    ap.add_argument("--report", required=True)
    ap.add_argument("--server", action="append", default=[])
    ap.add_argument("--deployed", action="append", default=[])
    args = ap.parse_args()

    check = Checks()
    prog = Program(args.program, args.direct)
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "index.html"),
              "rb") as f:
        form_page = f.read()
    www_uid = pwd.getpwnam("www-data").pw_uid
    report = []

    # What the program itself answers, once for all servers.
    expected = []
    for label, fields, mark, shows in CASES:
        query = encode(fields)
        rc, rest, out = prog.page(query)
        ok = check(rc == 0 and rest is not None,
                   "direct run, %s: status 0 and the template's header block" % label,
                   "status %d, output begins %s" % (rc, short(out)))
        if ok:
            ticked = {}
            for n, v in fields[5:]:
                ticked.setdefault(int(v[1:3]), []).append(int(v[3]))
            lines = [b"Note : " + mark.encode() + b"/20", shows]
            lines += [b"Question %d :%s</li>" % (q, listing(ticked.get(q))) for q in range(1, 13)]
            lines.append(b"Question 13 :" + listing(ticked[13]) + b"</li>")
            missing = [x for x in lines if x not in rest]
            check(not missing, "direct run, %s: mark %s, names and answers on the page"
                  % (label, mark), "missing " + ", ".join(map(short, missing)))
        expected.append((label, query, rest, fields))

    rc, bad_escape_out = prog.run(BAD_ESCAPE)
    check(rc == 217 and bad_escape_out == b"",
          "direct run, bad escape: status 217, nothing written",
          "status %d, output %s" % (rc, short(bad_escape_out)))
    # what the program makes of the query once lighttpd has repaired the escape
    rc, repaired_rest, out = prog.page(BAD_ESCAPE.replace("%zz", "%25zz"))
    check(rc == 0 and repaired_rest is not None and b"%zz" in repaired_rest,
          "direct run, escaped '%' (%25zz): status 0, shown as %zz", "status %d" % rc)
    rc, partial_rest, out = prog.page(BAD_NUMBER)
    check(rc == 217 and partial_rest is not None and b"Classe" in partial_rest
          and b"Note :" not in partial_rest,
          "direct run, bad question number: status 217, page cut after the second marker",
          "status %d, output ends %s" % (rc, repr(out[-80:])))

    for spec in args.server:
        name, url, logdir, serverdir, *fcgi = spec.split("=", 4)
        program = os.path.realpath(fcgi[0]) if fcgi else None
        conf = SERVERS[name]
        lead = conf["lead"]
        row = {"server": name}

        status, ctype, body = fetch(url, "/index.html")
        check(status == 200 and ctype == CONTENT_TYPE and body == form_page,
              "%s: the form page is served as it is" % name,
              "status %d, Content-Type %r, %d bytes" % (status, ctype, len(body)))

        for label, query, rest, fields in expected:
            status, ctype, body = fetch(url, "/cgi-bin/quiz.cgi?" + query)
            check(status == 200, "%s, %s: status 200" % (name, label), "got %d" % status)
            check(ctype == CONTENT_TYPE, "%s, %s: Content-Type from the template" % (name, label),
                  "got %r" % ctype)
            if rest is not None:
                check(body == lead + rest,
                      "%s, %s: body is the program's page" % (name, label),
                      first_diff(lead + rest, body))
        row["normal"] = "%d, %s" % (status, ctype)
        row["lead"] = "".join("%02X" % b for b in lead) or "none"

        # One intact line per submission, in order, before any run that ends in an error.
        data = log_lines(logdir)
        if check(data is not None, "%s: the visit log was written in its own folder" % name):
            lines = data.split(b"\r\n")
            check(lines[-1] == b"" and len(lines) - 1 == len(expected),
                  "%s: one CR LF line per submission in the visit log" % name,
                  "%d lines for %d submissions" % (len(lines) - 1, len(expected)))
            for line, (label, query, rest, fields) in zip(lines, expected):
                # A double quote inside a value is doubled, so no value can close its
                # field early and pass for further fields.
                values = b"".join(b',"' + v.encode("cp1252").replace(b'"', b'""') + b'"'
                                  for n, v in fields)
                m = VISIT_DATE.match(line)
                check(m is not None and line[m.end():] == values,
                      "%s, %s: visit line holds date, address and every value" % (name, label),
                      short(line, 120))
            st = os.stat(os.path.join(logdir, "memo.txt"))
            check(st.st_uid == www_uid and st.st_mode & 0o777 == 0o640,
                  "%s: the log is created by the server's user with mode 0640" % name,
                  "uid %d, mode %o" % (st.st_uid, st.st_mode & 0o777))

        def failing(label, query):
            """A request whose run ends in an error. Behind FastCGI, one worker must
            answer it, stay up, and answer a later request normally: keep asking (each
            answer checked) until that worker takes one, since the server may hand the
            next few to other workers."""
            if program is None:
                return fetch(url, "/cgi-bin/quiz.cgi?" + query)
            answer, who = fetch_watched(url, "/cgi-bin/quiz.cgi?" + query, program)
            if not check(len(who) == 1, "%s, %s: one worker answers" % (name, label),
                         "workers that wrote: %s" % who):
                return answer
            _, query_ok, rest_ok, _ = expected[0]
            # Requests one after another may all go to the worker that waits first (each
            # connection wakes one waiting worker, and an idle one is always waiting):
            # several at once keep it busy, so that the others get some.
            normal, tries = True, 0
            while normal and tries < 40:
                tries += 1
                answers, after = fetch_watched(url, "/cgi-bin/quiz.cgi?" + query_ok,
                                               program, at_once=4)
                bad = [a for a in answers if a[0] != 200 or a[1] != CONTENT_TYPE
                       or a[2] != lead + (rest_ok or b"")]
                normal = not bad
                st, ct, bd = (bad or answers)[0]
                if who[0] in after:
                    break
            check(normal and who[0] in after,
                  "%s, %s: the same worker (pid %d) then answers normally" % (
                      name, label, who[0]),
                  "after %d requests: status %d, answered by %s, body %s" % (
                      tries, st, after, "as expected" if normal else short(bd)))
            return answer

        if program is not None:
            # The program's folder holds the template and the program itself: the
            # examples serve neither as a file.
            for f in ("c002.htm", "quiz-fcgi"):
                status, _, body = fetch(url, "/cgi-bin/" + f)
                check(status in (403, 404), "%s: /cgi-bin/%s is not served (nor run)" % (name, f),
                      "status %d, %d bytes" % (status, len(body)))

        # Ended by an error before writing anything.
        status, ctype, body = failing("bad escape", BAD_ESCAPE)
        row["bad_escape"] = "%d, %s, %d bytes" % (status, ctype, len(body))
        if conf["bad_escape"] == "repaired":
            check(status == 200 and repaired_rest is not None and body == lead + repaired_rest,
                  "%s, bad escape: the server repairs it (%%25zz) and the page is complete" % name,
                  "status %d, body %s" % (status, short(body)))
            row["bad_escape"] += " (query repaired to %25zz, the program does not fail)"
        else:
            check(status == conf["bad_escape"] and b"Questionnaire" not in body,
                  "%s, bad escape: %d and nothing of the page" % (name, conf["bad_escape"]),
                  "status %d, body %s" % (status, short(body)))

        # Ended by an error after part of the page.
        status, ctype, body = failing("bad question number", BAD_NUMBER)
        row["bad_number"] = "%d, %s, %d bytes" % (status, ctype, len(body))
        if partial_rest is not None:
            check(status == 200 and ctype == CONTENT_TYPE and body == lead + partial_rest,
                  "%s, bad question number: 200 with the page up to the second marker" % name,
                  "status %d, %s" % (status, first_diff(lead + partial_rest, body)))

        # The server still serves the quiz after both failures.
        label, query, rest, fields = expected[0]
        status, ctype, body = fetch(url, "/cgi-bin/quiz.cgi?" + query)
        check(status == 200 and rest is not None and body == lead + rest,
              "%s: answers normally after the failed runs" % name, "status %d" % status)

        # A log that cannot be opened (a folder in its place): the student still gets
        # the page, with the log's error line after the header block, where the server
        # takes it as the first bytes of the body.
        log_file = os.path.join(logdir, "memo.txt")
        os.rename(log_file, log_file + ".kept")
        os.mkdir(log_file)
        try:
            status, ctype, body = fetch(url, "/cgi-bin/quiz.cgi?" + query)
        finally:
            os.rmdir(log_file)
            os.rename(log_file + ".kept", log_file)
        row["log_unopened"] = "%d, %s" % (status, ctype)
        check(status == 200 and ctype == CONTENT_TYPE and rest is not None
              and body == lead + LOG_ERROR + rest,
              "%s, visit log cannot be opened: 200, the header, the error line, the page"
              % name, "status %d, Content-Type %r, %s" % (
                  status, ctype, first_diff(lead + LOG_ERROR + (rest or b""), body)))

        # Where the program's own report of the error ended up: the server's error log,
        # or the stderr the server itself was started with (stderr.log: lighttpd hands
        # its own stderr to the program); in that one place, never lost.
        seen = []
        for f in sorted(os.listdir(serverdir)):
            if f.endswith(".log"):
                with open(os.path.join(serverdir, f), "rb") as fh:
                    if re.search(rb"[Rr]untime error.{0,3}217", fh.read()):
                        seen.append(f)
        row["error_report"] = ", ".join(seen) or "nowhere"
        check(seen == ([conf["error_report"]] if conf["error_report"] else []),
              "%s: the program's report of its run error is in %s" % (name, conf["error_report"]),
              "found in %s" % row["error_report"])
        report.append(row)

    # The deployment examples: form and program reachable, log where the example says.
    for spec in args.deployed:
        name, base, logdir = spec.split("=", 2)
        u = urllib.parse.urlsplit(base)
        url, prefix = "%s://%s" % (u.scheme, u.netloc), u.path
        status, ctype, body = fetch(url, prefix)
        check(status == 200 and ctype == CONTENT_TYPE and body == form_page,
              "%s, deploy/ example: the form is served at %s as windows-1252" % (name, prefix),
              "status %d, Content-Type %r, %d bytes" % (status, ctype, len(body)))
        label, query, rest, fields = expected[0]
        status, ctype, body = fetch(url, prefix + "cgi-bin/quiz.cgi?" + query)
        check(status == 200 and ctype == CONTENT_TYPE and rest is not None
              and body == SERVERS[name]["lead"] + rest,
              "%s, deploy/ example: the program answers with its page" % name,
              "status %d, Content-Type %r, body %s" % (status, ctype, short(body)))
        data = log_lines(logdir)
        check(data is not None and data.count(b"\r\n") == 1 and VISIT_DATE.match(data),
              "%s, deploy/ example: the visit goes to the log folder it sets" % name,
              "log holds %s" % (short(data) if data is not None else "nothing"))

    with open(args.report, "w") as f:
        f.write("| server | normal answer | bytes before the page | 217, nothing written "
                "(`%zz`) | 217 after part of the page (`aXY1`) | log cannot be opened "
                "| program's error report in |\n")
        f.write("|---|---|---|---|---|---|---|\n")
        for r in report:
            f.write("| {server} | {normal} | {lead} | {bad_escape} | {bad_number} | "
                    "{log_unopened} | {error_report} |\n".format(**r))
    return check.finish(args.counts, "http")


if __name__ == "__main__":
    sys.exit(main())
