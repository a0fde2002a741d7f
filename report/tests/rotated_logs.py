#!/usr/bin/env python3
"""quiz-report given the folder of the visit log: the log and the copies
the yearly rotation leaves beside it, compressed ones among them.

  rotated_logs.py --report PATH/quiz-report
"""

import gzip
import os
import subprocess
import sys

from report_harness import check, run_cases, visit_line


def visit(year, last):
    return visit_line([b"* 12 Mar %d (Mar) 09:00" % year, b"10.0.0.1", b"geo", b"1", last,
                       b"Jean", b"3e B", b"a014"])


def run(report, arguments, folder, timeout=60):
    return subprocess.run([report] + arguments, cwd=folder, capture_output=True, timeout=timeout,
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                               "LANG": "C.UTF-8"})


def write(folder, name, data):
    os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def corrupt(data):
    """A gzip file damaged in its middle, its header intact."""
    middle = len(data) // 2
    return data[:middle] + bytes(b ^ 0x5A for b in data[middle:middle + 8]) + data[middle + 8:]


# Years 2016 to 2026, one student each; the rotation numbers them from the
# newest, so memo.txt.10 is the oldest and must come before memo.txt.2
# (a name order would put it after).
ROTATED = {
    "memo.txt.10.gz": gzip.compress(visit(2016, b"Ydix")),
    "memo.txt.2.gz": gzip.compress(visit(2024, b"Ydeux")),
    "memo.txt.1": visit(2025, b"Yun"),
    "memo.txt": visit(2026, b"Ycourant"),
    # Not logs: left out.
    "notes.txt": visit(2000, b"Notes"),
    "memo.txt.bak": visit(2000, b"Bak"),
    "memo.txt.1.old": visit(2000, b"Old"),
    "memo.txt.x.gz": gzip.compress(visit(2000, b"Ixe")),
    "memo.txt.-3": visit(2000, b"Moins"),
    "old/memo.txt": visit(2000, b"Inside"),
}
IN_ORDER = [b"Ydix", b"Ydeux", b"Yun", b"Ycourant"]
NOT_LOGS = [b"Notes", b"Bak", b"Old", b"Ixe", b"Moins", b"Inside"]


def folder_of_logs(report, folder):
    for name, data in ROTATED.items():
        write(folder, os.path.join("logs", name), data)
    for given in ("logs", "logs/", os.path.join(folder, "logs")):
        done = run(report, [given], folder)
        check(done.returncode == 0, "folder %s: exit %d" % (given, done.returncode), done.stderr)
        text = done.stdout
        found = [text.find(n) for n in IN_ORDER]
        check(all(at >= 0 for at in found) and found == sorted(found),
              "folder %s: every year, oldest first" % given, text)
        check(not any(n in text for n in NOT_LOGS), "folder %s: other files left out" % given,
              text)
        prefix = given if given.endswith("/") else given + "/"
        legend = [b"  %d  %s%s\n" % (k + 1, prefix.encode(), name.encode())
                  for k, name in enumerate(["memo.txt.10.gz", "memo.txt.2.gz", "memo.txt.1",
                                            "memo.txt"])]
        check(all(line in text for line in legend), "folder %s: each log named" % given, text)


def compressed_files(report, folder):
    # (name, bytes, exit status, students read, named as unreadable)
    two = gzip.compress(visit(2020, b"Ypremier")) + gzip.compress(visit(2021, b"Ysecond"))
    whole = gzip.compress(visit(2020, b"Ypremier") * 200)
    cases = [
        ("plain.gz", gzip.compress(visit(2020, b"Ypremier")), 0, [b"Ypremier"], False),
        # gzip joins compressed files into one of several members.
        ("joined.gz", two, 0, [b"Ypremier", b"Ysecond"], False),
        ("corrupt.gz", corrupt(whole), 1, [], True),
        ("cut.gz", whole[:len(whole) // 2], 1, [], True),
        ("empty.gz", b"", 1, [], True),
        ("not-gzip.gz", visit(2020, b"Ypremier"), 1, [], True),
    ]
    write(folder, "memo.txt", visit(2026, b"Ycourant"))
    for name, data, status, students, unreadable in cases:
        write(folder, name, data)
        done = run(report, [name, "memo.txt"], folder)
        check(done.returncode == status, "%s: exit %d" % (name, done.returncode), done.stderr)
        check(all(s in done.stdout for s in students + [b"Ycourant"]),
              "%s: the students read, and the next log still" % name, done.stdout)
        named = (b'"%s" could not be read to its end' % name.encode() in done.stdout
                 and b'reading the visit log "%s" failed' % name.encode() in done.stderr)
        check(named == unreadable, "%s: named as unreadable: %s" % (name, named),
              done.stdout + done.stderr)
    # A damaged year among the others of a folder: the same.
    write(folder, "logs/memo.txt.2.gz", corrupt(whole))
    write(folder, "logs/memo.txt.1", visit(2025, b"Yun"))
    done = run(report, ["logs"], folder)
    check(done.returncode == 1 and b"Yun" in done.stdout
          and b'"logs/memo.txt.2.gz" could not be read to its end' in done.stdout,
          "corrupt year in a folder", done.stdout + done.stderr)


def compression_window(report, folder):
    # While the rotation compresses a year, the folder holds it twice: the
    # plain copy, whole, and the .gz being written (cut short), or already
    # whole in the moment before the plain copy is removed. Each year is
    # read once, from its plain copy; a year with only one form is read
    # from it.
    year_2025 = b"".join(visit(2025, b"Y%03d" % k) for k in range(200))
    compressed = gzip.compress(year_2025)
    for state, gz in (("being written", compressed[:len(compressed) // 2]),
                      ("written", compressed)):
        write(folder, "logs/memo.txt.2.gz", gzip.compress(visit(2024, b"Ydeux")))
        write(folder, "logs/memo.txt.1", year_2025)
        write(folder, "logs/memo.txt.1.gz", gz)
        write(folder, "logs/memo.txt", visit(2026, b"Ycourant"))
        done = run(report, ["logs"], folder)
        what = "compression window, the .gz %s" % state
        check(done.returncode == 0, "%s: exit %d" % (what, done.returncode), done.stderr)
        # In the listing of attempts, before the summary (the students'
        # section after it names each student again).
        listing = done.stdout.split(b"\nSummary\n")[0]
        check(all(listing.count(b" %s " % name) == 1 for name in
                  [b"Ydeux", b"Ycourant"] + [b"Y%03d" % k for k in range(200)]),
              what + ": each attempt once", done.stdout)
        check(b"logs/memo.txt.1.gz" not in done.stdout and b"logs/memo.txt.1\n" in done.stdout,
              what + ": the plain copy read", done.stdout)


def fifo_in_the_folder(report, folder):
    # A FIFO under a log's name (nobody writes to it, so opening it would
    # wait for ever): refused at once and named, the other years reported.
    write(folder, "logs/memo.txt", visit(2026, b"Ycourant"))
    write(folder, "logs/memo.txt.1", visit(2025, b"Yun"))
    os.mkfifo(os.path.join(folder, "logs/memo.txt.2"))
    try:
        done = run(report, ["logs"], folder, timeout=10)
    except subprocess.TimeoutExpired:
        check(False, "FIFO in the folder: still waiting after 10 s")
        return
    check(done.returncode == 1
          and b'"logs/memo.txt.2": a FIFO, not a file' in done.stderr,
          "FIFO in the folder: exit %d" % done.returncode, done.stderr)


def folder_without_log(report, folder):
    write(folder, "other/notes.txt", b"not a log\n")
    os.mkdir(os.path.join(folder, "empty"))
    for given in ("empty", "other"):
        done = run(report, [given], folder)
        check(done.returncode == 1 and done.stdout == b""
              and b'"%s": the folder holds no visit log' % given.encode() in done.stderr,
              "%s folder: exit %d" % (given, done.returncode), done.stderr)


def main():
    return run_cases((folder_of_logs, compressed_files, compression_window, fifo_in_the_folder,
                      folder_without_log), "quiz-report-rot-")


if __name__ == "__main__":
    sys.exit(main())
