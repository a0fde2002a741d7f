#!/usr/bin/env python3
"""The results page through real servers, by HTTP (started by ./results).

  results_check.py NAME=TLSPORT:PLAINPORT...
"""

import base64
import csv
import http.client
import io
import ssl
import sys

GOOD = "teacher:correct horse"
HEADERS = {
    "cache-control": "no-store",
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
    "x-frame-options": "DENY",
}
passed = failed = 0


def check(ok, what, detail=b""):
    global passed, failed
    if ok:
        passed += 1
        print("ok   - " + what)
    else:
        failed += 1
        print("FAIL - " + what)
        if detail:
            print("       " + detail[:600].decode("utf-8", "replace").replace("\n", "\n       "))


def get(port, path, credentials=None, tls=True, source="127.0.0.1"):
    if tls:
        # The snakeoil certificate names the host, not 127.0.0.1, and no authority signs it.
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        conn = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30,
                                           source_address=(source, 0))
    else:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    headers = {}
    if credentials:
        headers["Authorization"] = "Basic " + base64.b64encode(credentials.encode()).decode()
    conn.request("GET", path, headers=headers)
    response = conn.getresponse()
    body = response.read()
    conn.close()
    return response.status, {k.lower(): v for k, v in response.getheaders()}, body


def server(name, tls, plain):
    page = "/quiz/results/"
    status, _, body = get(tls, page)
    check(status == 401, "%s: no credentials, 401 (got %d)" % (name, status), body)
    status, _, body = get(tls, page, "teacher:wrong")
    check(status == 401, "%s: wrong password, 401 (got %d)" % (name, status), body)

    status, headers, body = get(tls, page, GOOD)
    check(status == 200 and b"Dupont" in body, "%s: the teacher gets the page" % name, body)
    check(headers.get("content-type") == "text/html; charset=utf-8", "%s: UTF-8 page" % name)
    for header, value in HEADERS.items():
        check(headers.get(header) == value, "%s: header %s" % (name, header),
              repr(headers).encode())
    check("default-src 'none'" in headers.get("content-security-policy", ""),
          "%s: content security policy" % name)
    check(b"<img" not in body and b"&lt;img src=x" in body and body.count(b"</style>") == 1,
          "%s: the hostile name is text" % name, body)
    check("Chlo\u00e9".encode() in body, "%s: the log's bytes as UTF-8" % name)

    status, _, body = get(tls, page + "?class=4e+a&view=attempts", GOOD)
    attempts = body[body.find(b'id="submissions"'):]
    check(status == 200 and b"Dupont" not in attempts and b"&lt;img" in attempts
          and b'<option value="3e B">' in body, "%s: filtered by class" % name, body)

    status, _, body = get(tls, page + "?log=/etc/passwd&file=/etc/passwd", GOOD)
    check(status == 200 and b"root:" not in body and b"Dupont" in body,
          "%s: a parameter naming a file is ignored" % name, body)

    status, headers, body = get(tls, page + "?format=csv&quiz=geo", GOOD)
    disposition = headers.get("content-disposition", "")
    check(status == 200 and disposition.startswith('attachment; filename="quiz-attempts-'),
          "%s: the CSV is a dated download" % name, disposition.encode())
    rows = list(csv.reader(io.StringIO(body.decode("utf-8-sig"), newline="")))
    last = [r[rows[0].index("last name")] for r in rows[1:]] if rows else []
    # The two students of the log's start, and the sixty built to make
    # question 8's Montpellier an ambiguous option.
    check(sorted(last) == sorted(["<img src=x onerror=fetch('/stolen')>", "Dupont"]
                                 + ["Nom%d" % k for k in range(60)]),
          "%s: the CSV read back" % name, body)

    status, _, body = get(tls, page + "?attempts=worst", GOOD)
    check(status == 400, "%s: a bad attempts value, 400 (got %d)" % (name, status), body)

    status, _, body = get(tls, "/open/results/")
    check(status == 403 and b"Dupont" not in body and b"geo" not in body,
          "%s: no authentication configured, 403 with no name (got %d)" % (name, status), body)

    status, _, body = get(plain, page, GOOD, tls=False, source="127.0.0.2")
    check(status == 403 and b"https://" in body and b"Dupont" not in body,
          "%s: plain HTTP from another address refused (got %d)" % (name, status), body)
    status, _, body = get(plain, page, GOOD, tls=False)
    check(status == 200 and b"Dupont" in body,
          "%s: plain HTTP from the machine itself served (got %d)" % (name, status), body)


def main():
    for arg in sys.argv[1:]:
        name, _, ports = arg.partition("=")
        tls, _, plain = ports.partition(":")
        try:
            server(name, int(tls), int(plain))
        except OSError as error:
            check(False, "%s: %s" % (name, error))
    print("results http: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
