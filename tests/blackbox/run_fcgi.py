#!/usr/bin/env python3
"""Black-box tests of quiz-fcgi: one persistent responder, driven by the
FastCGI client of Debian's libfcgi-bin (cgi-fcgi), must answer every request
of a sequence exactly as a fresh run of the CGI program answers it alone.

    python3 tests/blackbox/run_fcgi.py --fcgi build-ci/quiz-fcgi --cgi build-ci/quiz.cgi

The responder is started the way spawn-fcgi and systemd start it: its
descriptor 0 is a listening Unix socket. It serves from one folder, the CGI
program runs in a twin folder with the same template; both log to their own
folder. For each request the page (its header block written with CR LF by
the responder), the exit status (the request's application status), the run
error report and the visit line after its date must be the same.

Arguments after the ones above go to unittest.
"""

import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from missing_fixture import fixture_missing

REPO = Path(__file__).resolve().parents[2]
TEMPLATE = (REPO / "examples" / "c002.htm").read_bytes()
FCGI = None
CGI = None
CLIENT = shutil.which("cgi-fcgi")

LINE_END = b"\n\r\r\n"
RUN_ERROR_REPORT = re.compile(rb"Error: Runtime error 217 at [0-9A-F]{8}\n")
DATE_FIELD = re.compile(rb'"\* \d\d [^ ]+ \d{4} \([^)]+\) \d\d.\d\d"')

RIGHT = (b"t=geographie-france&v=1&nom=Dupont&prenom=Jean&classe=3B"
         b"&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
         b"&q7=a072&q8=a082&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134")
NO_13 = RIGHT.replace(b"&q13=a134", b"").replace(b"Dupont", b"Durand")


def with_crlf_header(page):
    """What the responder sends for a page: its header block (lines
    "Name: value" and an empty line, in the page's line form) with CR LF."""
    lines, at = [], 0
    while True:
        end = page.find(LINE_END, at)
        if end < 0:
            return page
        line = page[at:end]
        at = end + len(LINE_END)
        if line == b"":
            if not lines:
                return page
            return b"".join(l + b"\r\n" for l in lines) + b"\r\n" + page[at:]
        if not re.fullmatch(rb"[!#$%&'*+.^_`|~0-9A-Za-z-]+:[^\r\n]*", line):
            return page
        lines.append(line)


def visit_lines(log):
    """The visit lines of a log after their date field (the minute may
    differ between the two runs)."""
    if not log.is_file():
        return []
    return [DATE_FIELD.sub(b"DATE", line, count=1) for line in
            log.read_bytes().split(b"\r\n") if line]


# Steps of the sequence: (label, query, what to do to both folders first).
def remove_log(folder):
    (folder / "memo.txt").unlink()


def log_as_folder(folder):
    (folder / "memo.txt").rename(folder / "memo.kept")
    (folder / "memo.txt").mkdir()


def log_back(folder):
    (folder / "memo.txt").rmdir()
    (folder / "memo.kept").rename(folder / "memo.txt")


def template_away(folder):
    (folder / "c002.htm").rename(folder / "c002.kept")


def template_as_folder(folder):
    template_away(folder)
    (folder / "c002.htm").mkdir()


def template_back(folder):
    if (folder / "c002.htm").is_dir():
        (folder / "c002.htm").rmdir()
    (folder / "c002.kept").rename(folder / "c002.htm")


SEQUENCE = [
    ("all right answers", RIGHT, None),
    # The answer to question 13 of the request before must not stand in.
    ("question 13 missing", NO_13, None),
    ("bad escape", b"nom=%zz", None),
    ("normal after a run error", RIGHT, None),
    ("bad question number", RIGHT.replace(b"q1=a014", b"q1=aXY1"), None),
    ("question 13 missing after one error", NO_13, None),
    ("empty query", b"", None),
    ("more than 201 pairs", b"=x&" * 250, None),
    ("query of 1000 bytes, cut", b"a=" + b"x" * 993 + b"&b=23", None),
    ("names to escape", b"t=&v=&nom=%3Cb%3E&prenom=O%27Neil&classe=%22A%22%26B", None),
    ("log removed by its owner", RIGHT, remove_log),
    ("log that cannot be opened", RIGHT, log_as_folder),
    ("log back", NO_13, log_back),
    ("template missing", RIGHT, template_away),
    ("template back", RIGHT, template_back),
    ("template is a folder", RIGHT, template_as_folder),
    ("template back again", NO_13, template_back),
]


def fcgi_request(socket_path, query, address=b"10.0.0.7"):
    """One request through cgi-fcgi: (application status, stdout, stderr)."""
    env = {b"PATH": b"/usr/bin:/bin", b"REQUEST_METHOD": b"GET", b"QUERY_STRING": query,
           b"REMOTE_ADDR": address, b"GATEWAY_INTERFACE": b"CGI/1.1"}
    done = subprocess.run([CLIENT, "-bind", "-connect", str(socket_path)], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    return done.returncode, done.stdout, done.stderr


def cgi_run(folder, query, address=b"10.0.0.7"):
    env = {b"TMPDIR": str(folder).encode(), b"TZ": b"UTC", b"QUERY_STRING": query,
           b"REMOTE_ADDR": address}
    done = subprocess.run([str(CGI)], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    return done.returncode, done.stdout, done.stderr


class Responder:
    """quiz-fcgi serving from folder, on a listening socket as descriptor 0."""

    def __init__(self, folder):
        self.socket_path = folder / "quiz.sock"
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(str(self.socket_path))
        listener.listen(16)
        self.process = subprocess.Popen(
            [str(FCGI)], cwd=folder, stdin=listener.fileno(), stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, env={"TMPDIR": str(folder), "TZ": "UTC"})
        listener.close()

    def stop(self):
        """Asks it to end as a server does (SIGTERM): (exit status, stderr)."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            _, stderr = self.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, stderr = self.process.communicate()
        return self.process.returncode, stderr


def begin_and_leave(socket_path, query):
    """A client that sends a whole request and leaves at once, before the
    answer: the responder's writes then fail."""
    def record(kind, content):
        return struct.pack(">BBHHBx", 1, kind, 1, len(content), 0) + content

    def pair(name, value):
        return bytes([len(name)]) + (bytes([len(value)]) if len(value) < 128 else
                                     struct.pack(">I", len(value) | 0x80000000)) + name + value
    params = pair(b"QUERY_STRING", query) + pair(b"REMOTE_ADDR", b"10.9.9.9")
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.connect(str(socket_path))
    client.sendall(record(1, struct.pack(">HB5x", 1, 0)) + record(4, params) + record(4, b"")
                   + record(5, b""))
    client.close()


class FcgiTest(unittest.TestCase):
    maxDiff = 2000

    def setUp(self):
        if CLIENT is None:
            fixture_missing(self, "cgi-fcgi (Debian's libfcgi-bin) is not installed")
        root = Path(tempfile.mkdtemp(prefix="quiz-fcgi-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        self.served, self.fresh = root / "served", root / "fresh"
        for folder in (self.served, self.fresh):
            folder.mkdir()
            (folder / "c002.htm").write_bytes(TEMPLATE)
        self.responder = Responder(self.served)
        self.addCleanup(self.check_clean_end)

    def check_clean_end(self):
        """SIGTERM ends it normally, with nothing on its own standard error:
        in a sanitizer build, no leak and no other report at exit."""
        status, stderr = self.responder.stop()
        self.assertEqual((status, stderr), (0, b""), "the responder's end")

    def test_sequence_answers_as_fresh_runs(self):
        """Each request of one persistent process is answered, logged and
        reported exactly as a fresh CGI run answers it."""
        descriptors = None
        for label, query, prepare in SEQUENCE:
            with self.subTest(label):
                if prepare is not None:
                    prepare(self.served)
                    prepare(self.fresh)
                status, stdout, stderr = fcgi_request(self.responder.socket_path, query)
                fresh_status, fresh_stdout, fresh_stderr = cgi_run(self.fresh, query)
                self.assertEqual(status, fresh_status, "status")
                self.assertEqual(stdout, with_crlf_header(fresh_stdout), "page")
                if fresh_status == 0:
                    self.assertEqual((stderr, fresh_stderr), (b"", b""))
                else:
                    self.assertRegex(stderr, RUN_ERROR_REPORT)
                    self.assertRegex(fresh_stderr, RUN_ERROR_REPORT)
                self.assertEqual(visit_lines(self.served / "memo.txt"),
                                 visit_lines(self.fresh / "memo.txt"), "visit log")
            if descriptors is None:
                descriptors = self.open_descriptors()
        self.assertIsNone(self.responder.process.poll(), "the responder ended")
        # Requests that errors ended keep no log or template open.
        self.assertEqual(self.open_descriptors(), descriptors, "descriptors after the sequence")

    def open_descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.responder.process.pid))

    def test_client_gone_ends_its_request_only(self):
        """A server that leaves before the answer: that request's writes
        fail, and the next request is served as usual."""
        big = TEMPLATE.replace(b"</html>", b"<p>more</p>\r\n" * 100000 + b"</html>")
        (self.served / "c002.htm").write_bytes(big)
        for _ in range(3):
            begin_and_leave(self.responder.socket_path, RIGHT)
        time.sleep(0.3)
        self.assertIsNone(self.responder.process.poll(), "the responder ended")
        (self.served / "c002.htm").write_bytes(TEMPLATE)
        status, stdout, _ = fcgi_request(self.responder.socket_path, NO_13)
        fresh_status, fresh_stdout, _ = cgi_run(self.fresh, NO_13)
        self.assertEqual((status, stdout), (fresh_status, with_crlf_header(fresh_stdout)))
        # Every visit was logged whole, the ones whose answer was lost too.
        lines = visit_lines(self.served / "memo.txt")
        self.assertEqual(len(lines), 4)
        self.assertTrue(all(line.startswith(b'DATE,"10.') for line in lines), lines)



class StartTest(unittest.TestCase):
    def test_started_without_a_socket(self):
        """Started by hand, with no listening socket: it says so and fails."""
        done = subprocess.run([str(FCGI)], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"not a listening socket", done.stderr)


def main():
    global FCGI, CGI
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fcgi", required=True, type=Path)
    parser.add_argument("--cgi", required=True, type=Path)
    args, rest = parser.parse_known_args()
    FCGI, CGI = args.fcgi.resolve(), args.cgi.resolve()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
