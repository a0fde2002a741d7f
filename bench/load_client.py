#!/usr/bin/env python3
"""Sends quiz submissions to a web server on 127.0.0.1 from concurrent
clients, then checks the visit log: exactly one intact line per submission.

    bench/load_client.py --url http://127.0.0.1:PORT/cgi-bin/quiz.cgi \
        --log LOGFILE [--submissions 2000] [--clients 16] [--time-limit 300]

Each submission carries a name of its own (load-CLIENT-N), so that every
page and every log line can be matched to the request that made it. Prints
requests per second and latency percentiles; exits non-zero when a request
failed, a page was wrong, or the log does not hold exactly the submissions.
"""

import argparse
import http.client
import re
import resource
import sys
import threading
import time
import urllib.parse

ANSWERS = ("&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
           "&q7=a072&q8=a081&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134")
ANSWER_VALUES = re.findall(r"=(a\d+)", ANSWERS)
# 17 right answers and one wrong (question 8): 16.5 * 20 / 17 = 19.4, shown
# with the built-in decimal separator, since the server passes no locale.
MARK = b"Note : 19.0/20"


def query(name):
    return ("questionnaire=geographie-france&version=1&nom=" + name +
            "&prenom=Marie-No%EBlle&classe=3e+B" + ANSWERS)


def expected_fields(name):
    return ["geographie-france", "1", name, "Marie-No\xeblle", "3e B"] + ANSWER_VALUES


def parse_line(line):
    """The quoted, comma-separated fields of a visit line, or None."""
    fields, at = [], 0
    while True:
        if at >= len(line) or line[at] != '"':
            return None
        at += 1
        text = []
        while True:
            if at >= len(line):
                return None
            if line[at] == '"':
                if at + 1 < len(line) and line[at + 1] == '"':
                    text.append('"')
                    at += 2
                    continue
                at += 1
                break
            text.append(line[at])
            at += 1
        fields.append("".join(text))
        if at == len(line):
            return fields
        if line[at] != ",":
            return None
        at += 1


def client(number, count, url, deadline, latencies, failures, lock):
    parts = urllib.parse.urlsplit(url)
    connection = None
    for k in range(count):
        if time.monotonic() > deadline:
            with lock:
                failures.append(f"client {number}: time limit reached after {k} requests")
            return
        name = f"load-{number}-{k}"
        target = parts.path + "?" + query(name)
        started = time.perf_counter()
        try:
            if connection is None:
                connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
            connection.request("GET", target)
            response = connection.getresponse()
            body = response.read()
            status = response.status
            if response.getheader("Connection", "").lower() == "close":
                connection.close()
                connection = None
        except (OSError, http.client.HTTPException) as error:
            if connection is not None:
                connection.close()
            connection = None
            with lock:
                failures.append(f"{name}: {error!r}")
            continue
        elapsed = time.perf_counter() - started
        problem = None
        if status != 200:
            problem = f"status {status}"
        elif name.encode() not in body or MARK not in body:
            problem = "page without its name or mark"
        with lock:
            latencies.append(elapsed)
            if problem:
                failures.append(f"{name}: {problem}")
    if connection is not None:
        connection.close()


def percentile(sorted_values, q):
    index = min(len(sorted_values) - 1, max(0, round(q * (len(sorted_values) - 1))))
    return sorted_values[index]


def check_log(path, names):
    """Problems of the log: every line intact and every submission once."""
    problems = []
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        data = b""
    if data and not data.endswith(b"\r\n"):
        problems.append("the log does not end with CR LF")
    lines = data.split(b"\r\n")[:-1] if data else []
    seen = {}
    for number, raw in enumerate(lines, 1):
        fields = parse_line(raw.decode("latin-1"))
        if fields is None or len(fields) != 2 + len(expected_fields("x")):
            problems.append(f"line {number} is broken: {raw[:80]!r}")
            continue
        date, address, values = fields[0], fields[1], fields[2:]
        name = values[2]
        if not re.fullmatch(r"\* \d\d \S{3} \d{4} \(\S{3}\) \d\d.\d\d", date, re.S):
            problems.append(f"line {number}: bad date {date!r}")
        if address != "127.0.0.1":
            problems.append(f"line {number}: address {address!r}")
        if values != expected_fields(name):
            problems.append(f"line {number}: values {values!r}")
        seen[name] = seen.get(name, 0) + 1
    for name in names:
        if seen.get(name, 0) != 1:
            problems.append(f"{name}: {seen.get(name, 0)} lines")
    extra = set(seen) - set(names)
    if extra:
        problems.append(f"{len(extra)} lines of no submission, e.g. {sorted(extra)[0]}")
    return len(lines), problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--submissions", type=int, default=2000)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--time-limit", type=float, default=300)
    args = parser.parse_args()
    host = urllib.parse.urlsplit(args.url).hostname
    if host != "127.0.0.1":
        sys.exit("load: only 127.0.0.1 is a target")
    if args.submissions < 1 or args.clients < 1 or args.submissions > 100000:
        sys.exit("load: 1 to 100000 submissions, at least one client")

    shares = [args.submissions // args.clients + (1 if c < args.submissions % args.clients else 0)
              for c in range(args.clients)]
    names = [f"load-{c}-{k}" for c in range(args.clients) for k in range(shares[c])]
    latencies, failures, lock = [], [], threading.Lock()
    deadline = time.monotonic() + args.time_limit
    threads = [threading.Thread(target=client,
                                args=(c, shares[c], args.url, deadline, latencies, failures, lock))
               for c in range(args.clients)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.perf_counter() - started

    latencies.sort()
    print(f"load: {len(latencies)} of {args.submissions} submissions answered by "
          f"{args.clients} concurrent clients in {wall:.2f} s: "
          f"{len(latencies) / wall:.0f} requests/s")
    if latencies:
        ms = {q: percentile(latencies, q) * 1000 for q in (0.5, 0.9, 0.99)}
        print(f"load: latency p50 {ms[0.5]:.1f} ms, p90 {ms[0.9]:.1f} ms, p99 {ms[0.99]:.1f} ms, "
              f"max {latencies[-1] * 1000:.1f} ms")
    usage = resource.getrusage(resource.RUSAGE_SELF)
    print(f"load: the clients' own CPU time: {usage.ru_utime + usage.ru_stime:.2f} s "
          f"over {wall:.2f} s")
    lines, problems = check_log(args.log, names)
    print(f"load: visit log: {lines} lines for {args.submissions} submissions")
    problems = failures + problems
    for problem in problems[:20]:
        print(f"load: FAIL {problem}", file=sys.stderr)
    if len(problems) > 20:
        print(f"load: ... and {len(problems) - 20} more", file=sys.stderr)
    if problems:
        sys.exit(1)
    print("load: every submission answered with its page and logged once, intact")


if __name__ == "__main__":
    main()
