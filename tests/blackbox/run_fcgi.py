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
import contextlib
import fcntl
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

import short_write_fs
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


FAILED_RUN_HEADER = b"Status: 500 Internal Server Error\r\n\r\n"


def expected_page(fresh_status, fresh_stdout):
    """What the responder sends for the page a fresh run printed: a run that
    an error ended before any byte of its page gets a server error's header
    block, so that every web server answers 5xx."""
    if fresh_status != 0 and fresh_stdout == b"":
        return FAILED_RUN_HEADER
    return with_crlf_header(fresh_stdout)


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


def template_edited(folder):
    """Rewritten in place, the same size, at once after a request read it:
    only its times and bytes tell the new version from the one a process
    may keep."""
    template = folder / "c002.htm"
    template.write_bytes(template.read_bytes().replace(b"<title>", b"<TITLE>", 1))


def template_grown(folder):
    template = folder / "c002.htm"
    template.write_bytes(template.read_bytes().replace(b"</html>", b"<p>ajout</p>\r\n</html>"))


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
    # Nothing is appended, yet the student is told the log cannot be opened.
    ("bad escape, log that cannot be opened", b"nom=%zz", None),
    ("log back", NO_13, log_back),
    ("template missing", RIGHT, template_away),
    ("template back", RIGHT, template_back),
    ("template is a folder", RIGHT, template_as_folder),
    ("template back again", NO_13, template_back),
    ("template edited in place", RIGHT, template_edited),
    ("template grown", NO_13, template_grown),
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
    """quiz-fcgi serving from folder, on a listening socket as descriptor 0;
    descriptors, when given, is its descriptor limit (ulimit -n);
    environment, what it has besides TMPDIR and TZ."""

    def __init__(self, folder, arguments=(), descriptors=None, environment=None):
        self.socket_path = folder / "quiz.sock"
        environment = environment or {}
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(str(self.socket_path))
        listener.listen(256)

        def limit():
            if descriptors is not None:
                hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, max(hard, descriptors)))
        self.process = subprocess.Popen(
            [str(FCGI), *arguments], cwd=folder, stdin=listener.fileno(), stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, env={"TMPDIR": str(folder), "TZ": "UTC", **environment}, preexec_fn=limit)
        listener.close()

    def stop(self):
        """Asks it to end as a server does (SIGTERM): (exit status, stderr)."""
        if self.process.poll() is None:
            self.process.terminate()
        # Longer than the responder's own drain time (10 s): a stop that takes
        # all of it then ends with its own account on stderr, not a kill.
        try:
            _, stderr = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, stderr = self.process.communicate()
        return self.process.returncode, stderr


# Raw FastCGI records, for clients that do what cgi-fcgi never does.
BEGIN, ABORT, END, PARAMS, STDIN, STDOUT, STDERR, DATA, GET_VALUES, VALUES, UNKNOWN = range(1, 12)
COMPLETE, CANT_MPX_CONN, OVERLOADED, UNKNOWN_ROLE = range(4)


def record(kind, rid, content=b"", padding=0):
    return struct.pack(">BBHHBx", 1, kind, rid, len(content), padding) + content + b"\0" * padding


def pair(name, value):
    def length(n):
        return bytes([n]) if n < 128 else struct.pack(">I", n | 0x80000000)
    return length(len(name)) + length(len(value)) + name + value


def begin(rid, keep=True, role=1):
    return record(BEGIN, rid, struct.pack(">HB5x", role, 1 if keep else 0))


def request(rid, query, keep=True, address=b"10.0.0.7", body=b""):
    """A whole request as a web server sends it: BEGIN_REQUEST, the
    parameters and their end, the body in STDIN and its end."""
    params = pair(b"QUERY_STRING", query) + pair(b"REMOTE_ADDR", address)
    stdin = b"".join(record(STDIN, rid, body[at:at + 65535]) for at in range(0, len(body), 65535))
    return (begin(rid, keep) + record(PARAMS, rid, params) + record(PARAMS, rid) + stdin
            + record(STDIN, rid))


def connect(socket_path):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(10)
    client.connect(str(socket_path))
    return client


class Records:
    """The records a connection receives, read as they come."""

    def __init__(self, client):
        self.client, self.buffer, self.closed = client, b"", False

    def next(self):
        """The next record (type, id, content); None when the responder has
        closed the connection."""
        while True:
            if len(self.buffer) >= 8:
                _, kind, rid, length, padding = struct.unpack(">BBHHBx", self.buffer[:8])
                if len(self.buffer) >= 8 + length + padding:
                    content = self.buffer[8:8 + length]
                    self.buffer = self.buffer[8 + length + padding:]
                    return kind, rid, content
            try:
                data = self.client.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                self.closed = True
                return None
            self.buffer += data

    def answer(self):
        """One request's answer: (id, stdout, stderr, app status, protocol
        status), or None when the connection closed first. Management
        records on the way are skipped."""
        out, err = b"", b""
        while True:
            got = self.next()
            if got is None:
                return None
            kind, rid, content = got
            if kind == STDOUT:
                out += content
            elif kind == STDERR:
                err += content
            elif kind == END:
                status, protocol = struct.unpack(">IB3x", content)
                return rid, out, err, status, protocol

    def until_closed(self):
        """The records left, up to the responder's close."""
        left = []
        while (got := self.next()) is not None:
            left.append(got)
        return left


def begin_and_leave(socket_path, query):
    """A client that sends a whole request and leaves at once, before the
    answer: the responder's writes then fail."""
    client = connect(socket_path)
    client.sendall(request(1, query, keep=False, address=b"10.9.9.9"))
    client.close()


class ResponderCase(unittest.TestCase):
    """One responder serving a folder, beside a twin folder for fresh runs of
    the CGI program; it must end cleanly after each test."""
    maxDiff = 2000
    arguments = ()
    # Whatever the shell's limit: ample for 1,024 connections.
    descriptors = 4096
    environment = None

    def setUp(self):
        root = Path(tempfile.mkdtemp(prefix="quiz-fcgi-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        self.served, self.fresh = root / "served", root / "fresh"
        for folder in (self.served, self.fresh):
            folder.mkdir()
            (folder / "c002.htm").write_bytes(TEMPLATE)
        self.responder = Responder(self.served, self.arguments, self.descriptors,
                                   self.environment)
        self.addCleanup(self.check_clean_end)

    # What the responder says on its own standard error, once it has ended,
    # and its exit status (a test that kills it says so).
    end_report = b""
    end_status = 0

    def check_clean_end(self):
        """SIGTERM ends it normally, with nothing on its own standard error
        but end_report: in a sanitizer build, no leak and no other report at
        exit."""
        status, stderr = self.responder.stop()
        self.assertEqual((status, stderr), (self.end_status, self.end_report),
                         "the responder's end")


class FcgiTest(ResponderCase):
    def setUp(self):
        if CLIENT is None:
            fixture_missing(self, "cgi-fcgi (Debian's libfcgi-bin) is not installed")
        super().setUp()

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
                self.assertEqual(stdout, expected_page(fresh_status, fresh_stdout), "page")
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
        self.assertEqual((status, stdout), (fresh_status, expected_page(fresh_status, fresh_stdout)))
        # Every visit was logged whole, the ones whose answer was lost too.
        lines = visit_lines(self.served / "memo.txt")
        self.assertEqual(len(lines), 4)
        self.assertTrue(all(line.startswith(b'DATE,"10.') for line in lines), lines)


def get_values(*names):
    return record(GET_VALUES, 0, b"".join(pair(name, b"") for name in names))


def pairs_of(content):
    """A GET_VALUES_RESULT's pairs (short names and values only)."""
    found, at = {}, 0
    while at < len(content):
        name_length, value_length = content[at], content[at + 1]
        at += 2
        found[content[at:at + name_length]] = content[at + name_length:at + name_length + value_length]
        at += name_length + value_length
    return found


def summary(records):
    """What a connection received, in order: ("answer", id, app status) for
    a request answered with a page, ("end", id, protocol status) for an
    END_REQUEST with no page, ("values", {...}) and ("unknown", type)."""
    said, pages = [], set()
    for kind, rid, content in records:
        if kind == STDOUT and content:
            pages.add(rid)
        elif kind == END:
            status, protocol = struct.unpack(">IB3x", content)
            said.append(("answer", rid, status) if rid in pages else ("end", rid, protocol))
            pages.discard(rid)
        elif kind == VALUES:
            said.append(("values", pairs_of(content)))
        elif kind == UNKNOWN:
            said.append(("unknown", content[0]))
    return said


ANSWER_1 = ("answer", 1, 0)
PARTIAL_PARAMS = record(PARAMS, 1, pair(b"QUERY_STRING", RIGHT))

# One connection each: (label, what the client sends, what it gets, visits
# logged). The client shuts its side after sending, so every case reads all
# the responder sends up to its close.
STREAMS = [
    ("abort before any parameter: ended, nothing logged",
     begin(1) + record(ABORT, 1), [("end", 1, COMPLETE)], 0),
    ("abort part-way through the parameters",
     begin(1) + PARTIAL_PARAMS + record(ABORT, 1), [("end", 1, COMPLETE)], 0),
    ("abort, then a request on the same connection",
     begin(1) + record(ABORT, 1) + request(1, RIGHT), [("end", 1, COMPLETE), ANSWER_1], 1),
    ("kept requests pipelined in one write, answered in order",
     request(1, RIGHT) + request(1, NO_13) + request(2, RIGHT),
     [ANSWER_1, ANSWER_1, ("answer", 2, 0)], 3),
    ("unknown record type, then a request",
     record(20, 0, b"xy") + request(1, RIGHT), [("unknown", 20), ANSWER_1], 1),
    ("GET_VALUES: this responder's figures, unknown names left out",
     get_values(b"FCGI_MAX_CONNS", b"FCGI_MAX_REQS", b"FCGI_MPXS_CONNS", b"FCGI_OTHER"),
     [("values", {b"FCGI_MAX_CONNS": b"1024", b"FCGI_MAX_REQS": b"1024",
                  b"FCGI_MPXS_CONNS": b"0"})], 0),
    ("a second request id while one is under way is refused, the first served",
     begin(1) + begin(2) + record(PARAMS, 1) + record(STDIN, 1),
     [("end", 2, CANT_MPX_CONN), ANSWER_1], 1),
    ("a role other than responder",
     begin(1, role=2) + request(2, RIGHT), [("end", 1, UNKNOWN_ROLE), ("answer", 2, 0)], 1),
    ("a megabyte of body with a GET is read and dropped",
     request(1, RIGHT, body=b"b" * 1000000) + request(1, NO_13), [ANSWER_1, ANSWER_1], 2),
    ("not kept: what follows the request is not read",
     request(1, RIGHT, keep=False) + request(1, RIGHT), [ANSWER_1], 1),
    ("padded records", record(BEGIN, 1, struct.pack(">HB5x", 1, 1), padding=7)
     + record(PARAMS, 1, pair(b"QUERY_STRING", RIGHT), padding=3) + record(PARAMS, 1),
     [ANSWER_1], 1),
    ("another protocol version ends the connection", b"\x02" + request(1, RIGHT)[1:], [], 0),
]


def status_kib(pid, field):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def resident_kib(pid):
    return status_kib(pid, "VmRSS")


def peak_resident_kib(pid):
    return status_kib(pid, "VmHWM")


class StreamTest(ResponderCase):
    """Raw record streams on one responder process: the protocol in full,
    and clients that try to hold it."""

    def setUp(self):
        super().setUp()
        self.socket_path = self.responder.socket_path

    def logged(self):
        return len(visit_lines(self.served / "memo.txt"))

    def test_streams(self):
        for label, stream, expected, visits in STREAMS:
            with self.subTest(label):
                before = self.logged()
                client = connect(self.socket_path)
                client.sendall(stream)
                client.shutdown(socket.SHUT_WR)
                self.assertEqual(summary(Records(client).until_closed()), expected)
                client.close()
                self.assertEqual(self.logged() - before, visits, "visits logged")

    def test_run_error_before_the_page_is_a_server_error(self):
        client = connect(self.socket_path)
        client.sendall(request(1, b"nom=%zz"))
        rid, out, err, status, protocol = Records(client).answer()
        client.close()
        self.assertEqual((rid, out, status, protocol), (1, FAILED_RUN_HEADER, 217, COMPLETE))
        self.assertRegex(err, RUN_ERROR_REPORT)

    def answered_within(self, query=RIGHT):
        """Seconds a new connection waits for its answer."""
        started = time.monotonic()
        client = connect(self.socket_path)
        client.sendall(request(1, query, keep=False))
        answer = Records(client).answer()
        client.close()
        self.assertIsNotNone(answer)
        self.assertEqual(answer[3], 0)
        return time.monotonic() - started

    def test_clients_that_wait_hold_nothing(self):
        """Silent clients, clients that stop part-way through a record or a
        request, and a kept connection left idle: a new request is answered
        at once all the same; all but the kept one are dropped after the
        read deadline."""
        waiting = []
        for sent in [b"", b"", b"\x01", b"\x01\x01\x00", begin(1), begin(1) + PARTIAL_PARAMS]:
            client = connect(self.socket_path)
            client.sendall(sent)
            waiting.append(client)
        kept = connect(self.socket_path)
        kept.sendall(request(1, RIGHT))
        self.assertIsNotNone(Records(kept).answer())
        for _ in range(3):
            self.assertLess(self.answered_within(), 1.0)
        deadline = time.monotonic() + 10
        for client in waiting:
            client.settimeout(max(0.1, deadline - time.monotonic()))
            self.assertEqual(client.recv(100), b"", "a waiting client was not dropped")
            client.close()
        # Kept and idle past the read deadline, it still serves.
        kept.sendall(request(1, NO_13))
        self.assertEqual(Records(kept).answer()[3], 0)
        kept.close()

    def test_parameters_past_the_limit(self):
        """Up to 300 MB of parameters: refused once past the limit, the
        connection closed, the responder's memory as it was."""
        self.answered_within()
        resident = resident_kib(self.responder.process.pid)
        client = connect(self.socket_path)
        client.sendall(begin(1))
        chunk = record(PARAMS, 1, b"\x0c\x80\x00\xff\xff" + b"Q" * 65000)
        try:
            for _ in range(300 * 1000 * 1000 // len(chunk)):
                client.sendall(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assertEqual(summary(Records(client).until_closed()), [("end", 1, OVERLOADED)])
        client.close()
        self.assertLess(resident_kib(self.responder.process.pid) - resident, 4096)
        self.assertLess(self.answered_within(), 1.0)
        self.assertEqual(self.logged(), 2)


class ThreadsTest(StreamTest):
    """The same streams and clients on one process of three threads, which
    share its connections."""
    arguments = ("--threads", "3")

    def test_a_request_waits_only_for_a_free_thread(self):
        """Another program holds the visit log's lock, so that each request
        waits out its 3 s at the lock: on three kept connections, whichever
        thread served them before, the three requests wait side by side, not
        one after another."""
        kept = [connect(self.socket_path) for _ in range(3)]
        for client in kept:
            client.sendall(request(1, RIGHT))
            self.assertIsNotNone(Records(client).answer())
        with open(self.served / "memo.txt", "rb") as log:
            fcntl.flock(log, fcntl.LOCK_EX)
            started = time.monotonic()
            for client in kept:
                client.sendall(request(1, NO_13))
            answers = [Records(client).answer() for client in kept]
            elapsed = time.monotonic() - started
        for client in kept:
            client.close()
        self.assertEqual([answer[3] for answer in answers], [0, 0, 0])
        self.assertGreater(elapsed, 2.5, "the lock was not waited for")
        self.assertLess(elapsed, 5.0, "the requests waited one after another")
        self.assertEqual(self.logged(), 6)

    def test_requests_to_end_are_held_in_every_thread(self):
        assert_stop_requests_held(self, {self.responder.process.pid: 3})


# SIGINT and SIGTERM, as bits of the masks in /proc/PID/status.
STOP_SIGNALS = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))


def status_mask(path, field):
    for line in Path(path).read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1], 16)
    raise AssertionError("no %s in %s" % (field, path))


def assert_stop_requests_held(test, threads):
    """No handler for SIGTERM or SIGINT in any process of threads (pid: the
    threads it serves with), and both blocked in every thread of each, once
    it has them all: a request
    to end then waits in the kernel for a serving loop to take it. A handler
    would run in whichever thread the kernel picks, and a runtime standing
    between them (a sanitizer's, which defers handlers to its next
    interception) can lose it, so that the stop is never seen."""
    deadline = time.monotonic() + 5
    for pid, count in threads.items():
        while len(os.listdir("/proc/%d/task" % pid)) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        with test.subTest(pid=pid):
            test.assertEqual(status_mask("/proc/%d/status" % pid, "SigCgt") & STOP_SIGNALS, 0,
                             "a handler is set")
            tasks = os.listdir("/proc/%d/task" % pid)
            test.assertGreaterEqual(len(tasks), count)
            blocked = {int(tid): status_mask("/proc/%d/task/%s/status" % (pid, tid), "SigBlk")
                       & STOP_SIGNALS for tid in tasks}
            test.assertEqual(blocked, {int(tid): STOP_SIGNALS for tid in tasks},
                             "threads that take SIGTERM or SIGINT themselves")


def cpu_seconds(pid):
    """User and system time of a process so far."""
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class DeadlineTest(ResponderCase):
    """The read deadline (5 s) and the idle one (300 s) apart: a kept
    connection idle past the first still serves; a client that stops
    part-way through its request is cut at the first."""
    # Waits out deadlines (run_fcgi.py --part clock).
    clock = True

    def test_idle_is_not_slow(self):
        kept = connect(self.responder.socket_path)
        kept.sendall(request(1, RIGHT))
        self.assertEqual(Records(kept).answer()[3], 0)
        slow = connect(self.responder.socket_path)
        slow.sendall(begin(1) + PARTIAL_PARAMS)
        stopped = time.monotonic()
        slow.settimeout(8)
        self.assertEqual(slow.recv(100), b"", "the slow client was not cut")
        cut = time.monotonic() - stopped
        self.assertGreater(cut, 4.0)
        self.assertLess(cut, 6.5)
        slow.close()
        time.sleep(max(0.0, stopped + 7.5 - time.monotonic()))
        kept.sendall(request(1, NO_13))
        answer = Records(kept).answer()
        self.assertIsNotNone(answer, "the kept connection was dropped while idle")
        self.assertEqual(answer[3], 0)
        kept.close()


class LimitsTest(ResponderCase):
    """One worker of two threads, as the systemd unit starts it: requests
    that wait for a thread, a stop, a hang-up."""
    arguments = ("--workers", "1", "--threads", "2")
    clock = True

    def logged(self):
        return len(visit_lines(self.served / "memo.txt"))

    def lock_log(self):
        """The visit log, created by a first request and then locked by
        this process, as another run appending holds it."""
        client = connect(self.responder.socket_path)
        client.sendall(request(1, RIGHT, keep=False))
        self.assertIsNotNone(Records(client).answer())
        client.close()
        log = open(self.served / "memo.txt", "rb")
        fcntl.flock(log, fcntl.LOCK_EX)
        return log

    def send_kept(self, count):
        clients = [connect(self.responder.socket_path) for _ in range(count)]
        for client in clients:
            client.sendall(request(1, RIGHT))
        return clients

    def answers(self, clients):
        statuses = []
        for client in clients:
            answer = Records(client).answer()
            statuses.append(None if answer is None else answer[3])
            client.close()
        return statuses

    def test_requests_that_wait_for_a_thread_are_served(self):
        """The lock held 7 s: each request waits out its 3 s at it, two at a
        time, so that the last two wait 6 s for a thread, past the read
        deadline. Their requests had all come: they are served."""
        log = self.lock_log()
        clients = self.send_kept(6)
        time.sleep(7)
        log.close()
        self.assertEqual(self.answers(clients), [0] * 6)
        self.assertEqual(self.logged(), 7)

    def stop_asked(self):
        self.responder.process.send_signal(signal.SIGTERM)
        return time.monotonic()

    def test_stop_answers_every_request_sent(self):
        """SIGTERM while four requests wait (two at the lock, two for a
        thread) and a client has sent nothing: the four are answered and
        logged, the silent one closed, and the process ends at once."""
        silent = connect(self.responder.socket_path)
        time.sleep(0.2)
        log = self.lock_log()
        clients = self.send_kept(4)
        time.sleep(0.5)
        self.stop_asked()
        time.sleep(1.5)
        log.close()
        released = time.monotonic()
        self.assertEqual(self.answers(clients), [0] * 4)
        self.assertEqual(self.responder.process.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - released, 3.0, "the silent client held the end")
        self.assertEqual(silent.recv(100), b"")
        silent.close()
        self.assertEqual(self.logged(), 5)

    def test_stop_waits_for_a_request_under_way_within_the_drain_time(self):
        """After SIGTERM, a request still being sent is answered once it is
        complete; a client that keeps sending a byte at a time is closed
        when the drain time (10 s) is out, said on standard error, and the
        process ends."""
        self.end_report = (b"quiz-fcgi: stopping: 1 connection(s) still sending or not reading"
                           b" their answer after 10 s, closed\n")
        done, trickled = threading.Event(), []
        finishing, trickling = connect(self.responder.socket_path), connect(self.responder.socket_path)
        finishing.sendall(begin(1) + PARTIAL_PARAMS)
        trickling.sendall(begin(1) + struct.pack(">BBHHBx", 1, PARAMS, 1, 1000, 0))

        def trickle():
            try:
                while not done.wait(0.5):
                    trickling.sendall(b"x")
                    trickled.append(1)
            except OSError:
                pass
        sender = threading.Thread(target=trickle)
        sender.start()
        time.sleep(0.3)
        try:
            asked = self.stop_asked()
            time.sleep(2)
            finishing.sendall(record(PARAMS, 1) + record(STDIN, 1))
            answer = Records(finishing).answer()
            self.assertIsNotNone(answer, "the request under way was not answered")
            self.assertEqual(answer[3], 0)
            self.assertEqual(self.responder.process.wait(timeout=15), 0)
            ended = time.monotonic() - asked
        finally:
            done.set()
            sender.join()
        finishing.close()
        trickling.close()
        self.assertGreater(ended, 9.0)
        self.assertLess(ended, 12.0)
        self.assertGreater(len(trickled), 10, "the trickling client was cut early")

    def test_hang_up_is_ignored(self):
        """SIGHUP to the first process and to its worker, as a closed
        terminal sends it: both go on serving."""
        pid = self.responder.process.pid
        deadline = time.monotonic() + 5
        while not children(pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        workers = children(pid)
        for target in [pid, *workers]:
            os.kill(target, signal.SIGHUP)
        time.sleep(0.3)
        self.assertIsNone(self.responder.process.poll(), "the first process ended")
        self.assertEqual(children(pid), workers, "the worker ended")
        self.assertEqual(self.answers(self.send_kept(1)), [0])


class DescriptorLimitTest(ResponderCase):
    """Started under ulimit -n 64 with two threads: more clients part-way
    through a request than it has descriptors for."""
    descriptors = 64
    arguments = ("--threads", "2")

    def test_at_the_limit(self):
        """Accepting pauses short of the limit (as many connections as
        GET_VALUES tells, two descriptors per thread left), without spinning
        on the connections still queued, and a request still opens its log
        and template; once connections close, the queued ones are taken."""
        pid = self.responder.process.pid
        client = connect(self.responder.socket_path)
        client.sendall(get_values(b"FCGI_MAX_CONNS"))
        client.shutdown(socket.SHUT_WR)
        told = summary(Records(client).until_closed())
        client.close()
        self.assertEqual(len(told), 1)
        most = int(told[0][1][b"FCGI_MAX_CONNS"])
        clients = [connect(self.responder.socket_path) for _ in range(80)]
        for client in clients:
            client.sendall(begin(1) + PARTIAL_PARAMS)
        time.sleep(0.3)
        used = cpu_seconds(pid)
        open_now = len(os.listdir("/proc/%d/fd" % pid))
        time.sleep(1.5)
        self.assertLess(cpu_seconds(pid) - used, 0.2, "CPU seconds burnt in 1.5 s while saturated")
        self.assertGreater(most, 40)
        self.assertLessEqual(open_now, self.descriptors - 2 * 2, "descriptors left for requests")
        self.assertEqual(open_now, len(os.listdir("/proc/%d/fd" % pid)))
        clients[0].sendall(record(PARAMS, 1) + record(STDIN, 1))
        rid, out, err, status, _ = Records(clients[0]).answer()
        self.assertEqual((status, err), (0, b""))
        self.assertNotIn(b"Erreur", out)
        for client in clients:
            client.close()
        self.assertEqual(len(visit_lines(self.served / "memo.txt")), 1)
        # The queued clients, gone, are taken and dropped; a new one is served.
        client = connect(self.responder.socket_path)
        client.settimeout(10)
        client.sendall(request(1, RIGHT, keep=False))
        answer = Records(client).answer()
        client.close()
        self.assertIsNotNone(answer)
        self.assertEqual(answer[3], 0)
        self.assertEqual(len(visit_lines(self.served / "memo.txt")), 2)


class PipelinedTest(ResponderCase):
    """A process of two threads, and clients that send many requests before
    they read. Under AddressSanitizer, freed memory is not quarantined, so
    that the resident size shows what the process holds."""
    arguments = ("--threads", "2")
    environment = {"ASAN_OPTIONS": "quarantine_size_mb=0"}

    def logged(self):
        return len(visit_lines(self.served / "memo.txt"))

    def answered_within(self):
        client = connect(self.responder.socket_path)
        client.sendall(request(1, RIGHT, keep=False))
        self.assertIsNotNone(Records(client).answer())
        client.close()

    def test_pipelined_requests_wait_for_their_answers_to_be_read(self):
        """Clients that send hundreds of kept requests at once and read
        nothing: the process holds about the pending-output limit for each,
        not every answer of what one read brought; once they read, they get
        every answer, in order."""
        # A page of about 32 KiB: one read of requests would be 6 MiB of it.
        big = TEMPLATE.replace(b"</html>", b"<p>more</p>\r\n" * 2500 + b"</html>")
        (self.served / "c002.htm").write_bytes(big)
        self.answered_within()
        before = peak_resident_kib(self.responder.process.pid)
        count, clients = 400, [connect(self.responder.socket_path) for _ in range(4)]
        stream = b"".join(request(rid, RIGHT) for rid in range(1, count + 1))
        senders = [threading.Thread(target=client.sendall, args=(stream,)) for client in clients]
        for sender in senders:
            sender.start()
        # Until the responder has served all it will before they read.
        served, settled = -1, time.monotonic() + 10
        while self.logged() != served and time.monotonic() < settled:
            served = self.logged()
            time.sleep(0.5)
        held = peak_resident_kib(self.responder.process.pid) - before
        for client in clients:
            records = Records(client)
            ids = []
            for _ in range(count):
                answer = records.answer()
                self.assertIsNotNone(answer)
                self.assertEqual(answer[3], 0)
                ids.append(answer[0])
            self.assertEqual(ids, list(range(1, count + 1)))
        for sender in senders:
            sender.join()
        for client in clients:
            client.close()
        # About 1 MiB of answers each: some 32 pages, where one read of
        # requests would make 200; 4 to 8 MiB in all (a string grows by
        # doubling).
        self.assertLessEqual(served, 1 + 4 * 40, "requests served before any answer was read")
        self.assertLess(held, 12 * 1024, "KiB held for four clients that do not read")
        self.assertEqual(self.logged(), 1 + 4 * count)


def unit_settings():
    """The descriptor limit and the command line's options of the systemd
    unit the project ships."""
    limit, options = None, None
    for line in (REPO / "deploy" / "systemd" / "quiz-fcgi.service").read_text().splitlines():
        if line.startswith("LimitNOFILE="):
            limit = int(line.split("=", 1)[1])
        elif line.startswith("ExecStart="):
            options = tuple(line.split()[1:])
    return limit, options


class UnitLimitTest(ResponderCase):
    """Under the systemd unit's descriptor limit and options, a worker takes
    the whole connection maximum."""
    descriptors, arguments = unit_settings()

    def test_the_unit_takes_every_connection(self):
        client = connect(self.responder.socket_path)
        client.sendall(get_values(b"FCGI_MAX_CONNS", b"FCGI_MAX_REQS"))
        client.shutdown(socket.SHUT_WR)
        self.assertEqual(summary(Records(client).until_closed()),
                         [("values", {b"FCGI_MAX_CONNS": b"1024", b"FCGI_MAX_REQS": b"1024"})])
        client.close()


def running(pid):
    try:
        return "zombie" not in Path("/proc/%d/status" % pid).read_text()
    except FileNotFoundError:
        return False


def children(pid):
    return [int(p) for p in
            Path("/proc/%d/task/%d/children" % (pid, pid)).read_text().split()]


class WorkersTest(ResponderCase):
    """Started with two workers of two threads: one killed, the other
    serves meanwhile."""
    arguments = ("--workers", "2", "--threads", "2")
    count = 2

    def workers(self, count, but=(), within=5.0):
        """The worker pids once there are count of them, none of but; waits
        at most within seconds."""
        deadline = time.monotonic() + within
        while True:
            found = children(self.responder.process.pid)
            if len(found) == count and not set(found) & set(but):
                return found
            if time.monotonic() > deadline:
                self.fail("workers %s, waited for %d new ones" % (found, count))
            time.sleep(0.01)

    def test_killed_worker_is_replaced_within_a_second(self):
        """SIGKILL to a worker under load: a new one takes its place within a
        second, no connection is refused, and at most the requests that
        worker was answering are lost."""
        first = self.workers(self.count)
        outcomes, stop = [], threading.Event()

        def load():
            while not stop.is_set():
                try:
                    client = connect(self.responder.socket_path)
                    client.sendall(request(1, RIGHT, keep=False))
                    answer = Records(client).answer()
                    client.close()
                    outcomes.append("lost" if answer is None else "answered")
                except ConnectionRefusedError:
                    outcomes.append("refused")
                except OSError:
                    outcomes.append("lost")
        clients = [threading.Thread(target=load) for _ in range(3)]
        for client in clients:
            client.start()
        try:
            time.sleep(0.3)
            os.kill(first[0], signal.SIGKILL)
            killed = time.monotonic()
            replaced = self.workers(self.count, but=[first[0]])
            elapsed = time.monotonic() - killed
            time.sleep(0.3)
        finally:
            stop.set()
            for client in clients:
                client.join()
        self.assertLess(elapsed, 1.0, "replaced after %.2f s" % elapsed)
        # The workers not killed serve on, untouched.
        self.assertLessEqual(set(first[1:]), set(replaced))
        self.assertEqual(outcomes.count("refused"), 0)
        self.assertLessEqual(outcomes.count("lost"), 3)
        self.assertGreater(outcomes.count("answered"), 20)

    def test_requests_to_end_are_held_in_every_thread(self):
        # The first process serves nothing: it only watches its workers.
        assert_stop_requests_held(self, {self.responder.process.pid: 1,
                                         **{pid: 2 for pid in self.workers(self.count)}})

    def test_workers_end_with_their_first_process(self):
        """The first process killed outright, with no stop to pass on: the
        kernel asks each worker to end (SIGTERM), and each ends within the
        drain time, nothing to drain."""
        found = self.workers(self.count)
        self.addCleanup(self.kill_left, found)
        os.kill(self.responder.process.pid, signal.SIGKILL)
        self.end_status = -signal.SIGKILL
        deadline = time.monotonic() + 5
        while [pid for pid in found if running(pid)] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual([pid for pid in found if running(pid)], [], "workers left running")

    @staticmethod
    def kill_left(pids):
        """Whatever a failed case left, so that the responder's end is not
        waited for forever (its workers hold its standard error)."""
        for pid in pids:
            if running(pid):
                os.kill(pid, signal.SIGKILL)

    def test_stopped_with_its_workers(self):
        found = self.workers(self.count)
        self.assertEqual(self.responder.stop(), (0, b""))
        for pid in found:
            self.assertFalse(running(pid), "worker %d left running" % pid)


class OneWorkerTest(WorkersTest):
    """One worker of two threads, as the spawn script and the systemd unit
    start it: killed, it is replaced while the first process holds the
    socket, and connections wait for the new one."""
    arguments = ("--workers", "1", "--threads", "2")
    count = 1


LOG_ERROR_LINE = b"Erreur d'ouverture du fichier"
PAD = b"p" * 900  # long lines, so that a torn or mixed write shows
VISITOR_LINE = re.compile(rb'DATE,"10\.3\.(\d+)\.(\d+)",(.*)')


def visitor_query(k, pad=PAD):
    return RIGHT.replace(b"Dupont", b"V%04d" % k) + b"&pad=" + pad


def visitor_address(k):
    return b"10.3.%d.%d" % (k // 100, k % 100)


def ask(socket_path, k, pad=PAD):
    """One visitor's request on a connection of its own: its answer
    (id, stdout, stderr, app status, protocol status) or None."""
    client = connect(socket_path)
    client.settimeout(30)
    try:
        client.sendall(request(1, visitor_query(k, pad), keep=False, address=visitor_address(k)))
        return Records(client).answer()
    finally:
        client.close()


def ask_all(socket_path, visitors, clients, pad=PAD):
    """The visitors' requests from that many clients at once: {k: answer}."""
    answers, pending = {}, list(visitors)
    guard = threading.Lock()

    def client():
        while True:
            with guard:
                if not pending:
                    return
                k = pending.pop()
            answer = ask(socket_path, k, pad)
            with guard:
                answers[k] = answer
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers


def logged_visitors(test, log, pad=PAD):
    """The visitors a log holds, each line checked whole: a list, in the
    log's order, so that a line logged twice shows."""
    content = log.read_bytes() if log.exists() else b""
    test.assertTrue(content == b"" or content.endswith(b"\r\n"), "a line cut short")
    found = []
    for line in visit_lines(log):
        match = VISITOR_LINE.fullmatch(line)
        test.assertIsNotNone(match, line[:80])
        k = int(match[1]) * 100 + int(match[2])
        expected = visit_lines_of(visitor_query(k, pad), visitor_address(k))
        test.assertEqual(line, expected, "line of visitor %d" % k)
        found.append(k)
    return found


VISITOR_LINES = {}


def visit_lines_of(query, address):
    """The line a fresh CGI run logs for the request, after its date."""
    key = (query, address)
    if key not in VISITOR_LINES:
        folder = Path(tempfile.mkdtemp(prefix="quiz-fcgi-line-"))
        try:
            (folder / "c002.htm").write_bytes(TEMPLATE)
            cgi_run(folder, query, address)
            VISITOR_LINES[key] = visit_lines(folder / "memo.txt")[0]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return VISITOR_LINES[key]


def hold_lock(log):
    """Another process holding the log's lock until its standard input
    closes: the Popen, once it holds it."""
    holder = subprocess.Popen(
        [sys.executable, "-c", "import fcntl, sys\n"
         "f = open(sys.argv[1], 'ab')\nfcntl.flock(f, fcntl.LOCK_EX)\n"
         "print('locked', flush=True)\nsys.stdin.read()\n", str(log)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    assert holder.stdout.readline() == b"locked\n"
    return holder


def release(holder):
    holder.stdin.close()
    holder.wait(timeout=10)
    holder.stdout.close()


class GroupCommitCase(unittest.TestCase):
    """The threads of a process hand their lines to one append at a time:
    every rule of the log must hold for a batch of lines as for one."""
    maxDiff = 2000

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="quiz-group-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.served = self.root / "served"
        self.served.mkdir()
        (self.served / "c002.htm").write_bytes(TEMPLATE)

    def start(self, arguments, log_folder=None):
        with contextlib.suppress(FileNotFoundError):
            (self.served / "quiz.sock").unlink()
        environment = {"TMPDIR": str(log_folder)} if log_folder else None
        responder = Responder(self.served, arguments, 4096, environment)
        self.addCleanup(self.check_clean_end, responder)
        return responder

    def check_clean_end(self, responder):
        """SIGTERM ends it normally, with nothing on its standard error (in a
        sanitizer build: no report). Once per responder."""
        if getattr(responder, "checked", False):
            return
        responder.checked = True
        status, stderr = responder.stop()
        self.assertEqual((status, stderr), (0, b""), "the responder's end")

    def cgi_runs(self, visitors, env):
        for k in visitors:
            subprocess.run([str(CGI)], cwd=self.served, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30, check=True,
                           env={**env, b"QUERY_STRING": visitor_query(k),
                                b"REMOTE_ADDR": visitor_address(k)})

    def assert_answered(self, answers, visitors, error_line):
        self.assertEqual(sorted(answers), sorted(visitors))
        for k, answer in answers.items():
            self.assertIsNotNone(answer, "visitor %d not answered" % k)
            self.assertEqual(answer[3], 0, "visitor %d's status" % k)
            self.assertEqual(LOG_ERROR_LINE in answer[1], error_line, "visitor %d's page" % k)

    def ask_under_lock(self, responder, log, visitors, clients=8):
        """The visitors' requests sent while another process holds the log's
        lock, which it lets go once they all wait: they then go to the log
        in one batch (or a few), not one line per lock."""
        holder = hold_lock(log)
        try:
            result = {}
            sender = threading.Thread(target=lambda: result.update(
                ask_all(responder.socket_path, visitors, clients, pad=b"")))
            sender.start()
            time.sleep(0.7)  # all waiting by now, well within the lock's 3 s
        finally:
            release(holder)
        sender.join()
        return result

    # The small file systems a full disk is tried on: tmpfs (4 KiB pages),
    # and ext4 (1 KiB blocks) with the log append-only, so that nothing
    # written could be cut off again.
    FULL_FILE_SYSTEMS = (("tmpfs", False), ("ext4", True))


class GroupCommitTest(GroupCommitCase):
    def test_lines_whole_from_workers_threads_and_cgi_runs(self):
        """Four workers of eight threads and quiz.cgi runs append at once on
        a file system whose writes each take 200 bytes: every visit is in
        the log once, whole."""
        mount_point = self.root / "short-writes"
        with short_write_fs.mount_for_test(self, mount_point):
            responder = self.start(("--workers", "4", "--threads", "8"), mount_point)
            served = range(0, 320)
            fresh = list(range(1000, 1040))
            env = {b"TMPDIR": str(mount_point).encode(), b"TZ": b"UTC"}

            runs = [threading.Thread(target=self.cgi_runs, args=(ks, env))
                    for ks in (fresh[:20], fresh[20:])]
            for run in runs:
                run.start()
            answers = ask_all(responder.socket_path, served, 32)
            for run in runs:
                run.join()
            self.assert_answered(answers, served, False)
            found = logged_visitors(self, mount_point / "memo.txt")
            self.check_clean_end(responder)
        self.assertEqual(sorted(found), sorted([*served, *fresh]), "each visit logged once")

    def test_batch_on_a_full_file_system(self):
        """Room for two lines, eight of them in the batch: none is stored,
        the log is as it was and each of the eight pages says so; with room
        again, the next batch is stored whole."""
        import run_blackbox  # its small file systems
        for kind, append_only in self.FULL_FILE_SYSTEMS:
            with self.subTest(file_system=kind, append_only=append_only):
                small = self.root / ("small-" + kind)
                with run_blackbox.SurroundingsTest.small_filesystem(self, small, kind):
                    log = small / "memo.txt"
                    line = visit_lines_of(visitor_query(0, b""), visitor_address(0))
                    room = 2 * len(line) + 100
                    # Ends room bytes before the end of a page and of a block.
                    before = b"x" * (4096 * 2 - room - 2) + b"\r\n"
                    filler = run_blackbox.SurroundingsTest.fill_around_log(
                        self, small, log, before, append_only)
                    responder = self.start(("--threads", "8"), small)
                    answers = self.ask_under_lock(responder, log, range(8))
                    self.assert_answered(answers, range(8), True)
                    self.assertEqual(log.read_bytes(), before, "the log changed")

                    filler.unlink()
                    answers = self.ask_under_lock(responder, log, range(8, 16))
                    self.assert_answered(answers, range(8, 16), False)
                    self.assertEqual(log.read_bytes()[:len(before)], before)
                    # The lines after it, each whole and once.
                    after = self.root / "after"
                    after.write_bytes(log.read_bytes()[len(before):])
                    self.assertEqual(sorted(logged_visitors(self, after, pad=b"")),
                                     list(range(8, 16)))
                    self.check_clean_end(responder)
                    if append_only:
                        subprocess.run(["chattr", "-a", str(log)], check=True)

    def test_room_made_ahead_on_a_disk_that_fills(self):
        """A batch makes room past its lines for the batches after it: once
        the disk is full, the visits that fit in that room are logged, each
        whole, and the first that does not is refused whole, on an
        append-only log where nothing written could be cut off again."""
        import run_blackbox  # its small file systems
        small = self.root / "small-ahead"
        with run_blackbox.SurroundingsTest.small_filesystem(self, small, "ext4"):
            log = small / "memo.txt"
            run_blackbox.SurroundingsTest.fill_around_log(self, small, log, b"", True).unlink()
            responder = self.start(("--threads", "1"), small)
            self.assertNotIn(LOG_ERROR_LINE, ask(responder.socket_path, 0)[1], "the first visit")
            filler = os.open(small / "filler", os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                with contextlib.suppress(OSError):
                    while True:
                        os.write(filler, b"f" * 1024)
            finally:
                os.close(filler)
            stored = []
            # A few tens of these long lines fit in the room made ahead.
            for k in range(1, 500):
                before = log.read_bytes()
                if LOG_ERROR_LINE in ask(responder.socket_path, k)[1]:
                    break
                stored.append(k)
            else:
                self.fail("every visit logged on a full disk")
            self.assertEqual(log.read_bytes(), before, "the refused visit left bytes")
            self.assertGreater(len(stored), 0, "no visit logged in the room made before")
            self.assertEqual(logged_visitors(self, log), [0, *stored])
            self.check_clean_end(responder)
            subprocess.run(["chattr", "-a", str(log)], check=True)

    def test_log_changed_between_requests(self):
        """The log kept open between requests is given up when the path no
        longer names it, or names a file that is no longer the program's
        own: each visit lands where readers look, or is refused as a fresh
        open would refuse it."""
        log = self.served / "memo.txt"
        rotated = self.served / "memo.txt.1"

        def chmod(mode):
            return lambda: log.chmod(mode)

        def symlink():
            log.unlink()
            log.symlink_to(rotated)
        # (what is done before the request, the file the visit lands in or
        # None when refused)
        steps = [
            ("first visit", lambda: None, log),
            ("rotated by rename", lambda: log.rename(rotated), log),
            ("removed", log.unlink, log),
            ("made writable by others", chmod(0o646), None),
            ("its own again", chmod(0o640), log),
            ("given to another user", lambda: os.chown(log, 65534, 65534), None),
            ("given back", lambda: os.chown(log, 0, 0), log),
            ("a link to another file", symlink, None),
        ]
        responder = self.start(("--threads", "2"))
        for k, (label, change, lands) in enumerate(steps):
            with self.subTest(label):
                if label.startswith("given") and os.geteuid() != 0:
                    fixture_missing(self, "giving a file away needs root")
                change()
                files = {path: path.read_bytes() for path in (log, rotated)
                         if path.is_file() and not path.is_symlink()}
                answer = ask(responder.socket_path, k, pad=b"")
                self.assertEqual(answer[3], 0)
                self.assertEqual(LOG_ERROR_LINE in answer[1], lands is None, "the page")
                for path, content in files.items():
                    if path != lands:
                        self.assertEqual(path.read_bytes(), content, "%s changed" % path.name)
                if lands is not None:
                    self.assertEqual(logged_visitors(self, lands, pad=b"")[-1], k)
                    self.assertEqual(lands.read_bytes()[:len(files.get(lands, b""))],
                                     files.get(lands, b""))


class GroupCommitClockTest(GroupCommitCase):
    # Waits out the lock's deadline, again and again (run_fcgi.py --part clock).
    clock = True

    def test_lock_held_twelve_seconds(self):
        """Another process holds the log's lock for 12 s while six clients
        keep asking two threads: each wait ends after its 3 s and the lines
        are written regardless, so every request is answered, none lost and
        none dropped, and every visit is in the log once."""
        log = self.served / "memo.txt"
        log.write_bytes(b"")
        responder = self.start(("--threads", "2"))
        holder = hold_lock(log)
        held_until = time.monotonic() + 12
        answers, guard, sent = {}, threading.Lock(), iter(range(100000))

        def client():
            while time.monotonic() < held_until:
                with guard:
                    k = next(sent)
                answer = ask(responder.socket_path, k, pad=b"")
                with guard:
                    answers[k] = answer
        clients = [threading.Thread(target=client) for _ in range(6)]
        for thread in clients:
            thread.start()
        time.sleep(max(0.0, held_until - time.monotonic()))
        release(holder)
        for thread in clients:
            thread.join()
        self.assertGreater(len(answers), 6, "requests waited for one another's whole wait")
        self.assert_answered(answers, list(answers), False)
        self.assertEqual(sorted(logged_visitors(self, log, pad=b"")), sorted(answers))


class StartTest(unittest.TestCase):
    def test_started_by_hand(self):
        """Without a listening socket, or with a command line it does not
        take: it says so and fails."""
        for arguments, status, said in [
                ((), 1, b"not a listening socket"),
                (("--workers", "2"), 1, b"not a listening socket"),
                (("--workers", "0"), 2, b"usage: quiz-fcgi"),
                (("--workers", "65"), 2, b"usage: quiz-fcgi"),
                (("--workers", "2x"), 2, b"usage: quiz-fcgi"),
                (("--workers",), 2, b"usage: quiz-fcgi"),
                (("--threads", "2", "--workers", "2"), 1, b"not a listening socket"),
                (("--threads", "0"), 2, b"usage: quiz-fcgi"),
                (("--threads", "65"), 2, b"usage: quiz-fcgi"),
                (("--threads", "2", "--threads", "2"), 2, b"usage: quiz-fcgi"),
                (("--workers", "2", "--threads"), 2, b"usage: quiz-fcgi"),
                (("-h",), 2, b"usage: quiz-fcgi")]:
            with self.subTest(arguments=arguments):
                done = subprocess.run([str(FCGI), *arguments], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=10)
                self.assertEqual(done.returncode, status)
                self.assertIn(said, done.stderr)


def each_test(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from each_test(test)
        else:
            yield test


def main():
    global FCGI, CGI
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fcgi", required=True, type=Path)
    parser.add_argument("--cgi", required=True, type=Path)
    parser.add_argument("--part", choices=("clock", "rest"),
                        help="only the cases that wait out deadlines (clock), or only the others:"
                             " two runs side by side take half the time")
    args, rest = parser.parse_known_args()
    FCGI, CGI = args.fcgi.resolve(), args.cgi.resolve()
    if args.part is None:
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    else:
        everything = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
        chosen = [test for test in each_test(everything)
                  if getattr(test, "clock", False) == (args.part == "clock")]
        result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(chosen))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
