#!/usr/bin/env python3
"""How quiz-report copes with a large visit log: writes a log of generated
visits (100 MB by default, or a number of visits, in the quiz program's own
format, with the odd malformed line of an older version), runs the report on
it with -o (and --csv, --items when asked), and prints the wall time and the
peak memory of the report.

    bench/report/run_bench.py --report build/report/quiz-report [--size-mb 100]
        [--results build/results/quiz-results.cgi]
    bench/report/run_bench.py --report build/report/quiz-report --visits 100000 --csv --items
    bench/report/run_bench.py --report build/report/quiz-report --vs OLD/quiz-report --rounds 7
    bench/report/run_bench.py --report build/report/quiz-report --vs OLD/quiz-report --text-only

With --vs, the two programs read the same log in turn, A B A B ..., the text
and the HTML report only (what every version writes; the text alone with
--text-only, the report's default command), and the medians of
each and of the ratios A/B pair by pair are printed: pairs taken together
keep the comparison when the machine's speed drifts.

With --results, the teachers' results page is made from the same log as
well, as a web server starts it (a log of 20 MB holds about 100,000
attempts).

A benchmark, not a test: it prints figures and checks only that the report
ran and listed every visit it was given.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

RIGHT = {1: "4", 2: "13", 3: "16", 4: "25", 5: "3", 6: "3", 7: "2", 8: "2", 9: "24",
         10: "35", 11: "2", 12: "3", 13: "4"}
OFFERED = {1: 4, 2: 4, 3: 6, 4: 8, 5: 5, 6: 4, 7: 3, 8: 3, 9: 4, 10: 5, 11: 4, 12: 4, 13: 4}
LAST = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
        "Leroy", "Moreau", "Simon", "Laurent", 'O"Neil', "Lef\xe8vre", "Fran\xe7ois"]
FIRST = ["Camille", "Lucas", "L\xe9a", "Hugo", "Chlo\xe9", "Nathan", "Emma", "Louis",
         "In\xe8s", "Jules", "Zo\xe9", "Anne,\r\nMarie"]


def field(text):
    return '"' + text.replace('"', '""') + '"'


def answer_sets(rng, count):
    sets = []
    for _ in range(count):
        skill = rng.random()
        given = []
        for q in range(1, 14):
            digits = [d for d in range(1, OFFERED[q] + 1)
                      if rng.random() < (skill if str(d) in RIGHT[q] else (1 - skill) / 3)]
            if q == 13:
                digits = digits[:1]
            given += ["a%02d%d" % (q, d) for d in digits]
        sets.append(",".join(field(a) for a in given))
    return sets


def write_log(path, size, rng, visits_wanted=None):
    """Returns (visit lines, malformed lines) written: size bytes, or
    visits_wanted visit lines when given."""
    sets = answer_sets(rng, 2000)
    visits = malformed = 0
    written = 0
    with open(path, "wb") as f:
        chunk = []
        while (visits < visits_wanted) if visits_wanted else (written < size):
            n = visits + malformed
            if n % 1000 == 999:
                line = '"* 01 Mar 2004 (Lun) 08:00","10.0.0.1","q","1","Old "quoted"","x","3e","a014"\r\n'
                malformed += 1
            else:
                line = ",".join([
                    field("* %02d Mar 2004 (Lun) %02d:%02d" % (1 + n % 28, n % 24, n % 60)),
                    field("10.%d.%d.%d" % (n % 250, n // 250 % 250, n // 62500 % 250)),
                    field("geographie-france"), field("1"),
                    field(rng.choice(LAST)), field(rng.choice(FIRST)),
                    field("3e " + "ABCD"[n % 4]),
                    rng.choice(sets)]) + "\r\n"
                visits += 1
            data = line.encode("cp1252")
            chunk.append(data)
            written += len(data)
            if len(chunk) >= 4096:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
    return visits, malformed


def run_measured(command, out, figures_file, extra_env=None):
    """Runs the command with its standard output to out: (exit status, wall
    time, user time, system time, peak resident set in KiB).

    The peak is taken by GNU time when it is there: a child forked from this
    interpreter would count the interpreter's own memory in its peak."""
    env = dict(os.environ, LC_ALL="C", **(extra_env or {}))
    gnu_time = "/usr/bin/time"
    if os.path.exists(gnu_time):
        child = subprocess.run([gnu_time, "-o", figures_file, "-f", "%e %U %S %M"] + command,
                               stdout=out, env=env)
        with open(figures_file) as f:
            elapsed, user, system, peak = f.read().split()[-4:]
        return child.returncode, float(elapsed), float(user), float(system), int(peak)
    print("(no /usr/bin/time: the peak below includes this interpreter's own memory)")
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=out, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    return (os.waitstatus_to_exitcode(status), time.monotonic() - start, usage.ru_utime,
            usage.ru_stime, usage.ru_maxrss)


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def side_by_side(args, log, folder):
    """A B A B ...: the text and the HTML report of each, medians and the
    median ratio of the pairs."""
    runs = {"A": [], "B": []}
    programs = {"A": os.path.abspath(args.report), "B": os.path.abspath(args.vs)}
    for _ in range(args.rounds + 1):  # the first round warms the page cache, not counted
        for name in ("A", "B"):
            command = [programs[name], log]
            if not args.text_only:
                command += ["-o", os.path.join(folder, name + ".html")]
            with open(os.path.join(folder, name + ".txt"), "wb") as out:
                runs[name].append(run_measured(command, out, os.path.join(folder, "time.txt")))
    for name in ("A", "B"):
        runs[name] = runs[name][1:]
        print("%s  %s\n   wall %.2f s, user %.2f s, peak %.1f MB (medians of %d; exit %s)"
              % (name, programs[name], median([r[1] for r in runs[name]]),
                 median([r[2] for r in runs[name]]), median([r[4] for r in runs[name]]) / 1024,
                 args.rounds, sorted({r[0] for r in runs[name]})))
    for figure, index in (("wall", 1), ("user + system", None)):
        def cost(r):
            return r[index] if index else r[2] + r[3]
        ratios = [cost(b) / cost(a) for a, b in zip(runs["A"], runs["B"])]
        print("B/A %-13s median %.2f (min %.2f, max %.2f): A is that many times faster"
              % (figure, median(ratios), min(ratios), max(ratios)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True, help="the quiz-report program")
    parser.add_argument("--size-mb", type=float, default=100)
    parser.add_argument("--visits", type=int, help="a log of that many visits instead")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--csv", action="store_true", help="also write the CSV file")
    parser.add_argument("--results", help="also time quiz-results.cgi on the same log")
    parser.add_argument("--items", action="store_true", help="also write the item analysis")
    parser.add_argument("--vs", help="another quiz-report, timed in turn with this one")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of --vs")
    parser.add_argument("--text-only", action="store_true",
                        help="with --vs, the text report alone (no HTML page)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quiz-report-bench-") as folder:
        log = os.path.join(folder, "memo.txt")
        visits, malformed = write_log(log, int(args.size_mb * 1024 * 1024),
                                      random.Random(args.seed), args.visits)
        print("log          %.1f MB, %d visit lines, %d malformed lines"
              % (os.path.getsize(log) / 1e6, visits, malformed))
        if args.vs:
            side_by_side(args, log, folder)
            return 0
        html = os.path.join(folder, "report.html")
        text = os.path.join(folder, "report.txt")
        command = [os.path.abspath(args.report), log, "-o", html]
        if args.csv:
            command += ["--csv", os.path.join(folder, "report.csv")]
        if args.items:
            command += ["--items", os.path.join(folder, "items.csv")]
        with open(text, "wb") as out:
            figures = run_measured(command, out, os.path.join(folder, "time.txt"))
        code, elapsed, user, system, peak_kb = figures
        print("exit status  %d" % code)
        print("wall time    %.2f s (user %.2f s, system %.2f s)" % (elapsed, user, system))
        print("peak memory  %.1f MB (maximum resident set)" % (peak_kb / 1024))
        print("outputs      text %.1f MB, HTML %.1f MB%s"
              % (os.path.getsize(text) / 1e6, os.path.getsize(html) / 1e6,
                 ", CSV %.1f MB" % (os.path.getsize(os.path.join(folder, "report.csv")) / 1e6)
                 if args.csv else ""))
        with open(text, "rb") as f:
            f.seek(max(0, os.path.getsize(text) - 8000))
            tail = f.read().decode("cp1252", errors="replace")
        # The summary counts the attempts (older versions: "Submissions").
        expected = ["Attempts        %d\n" % visits, "Submissions     %d (" % visits]
        if code != 0 or not any(e in tail for e in expected):
            print("the report did not list every visit (looked for %r)" % expected)
            return 1
        if args.results:
            return time_results_page(args.results, folder, log, visits)
    return 0


def time_results_page(program, folder, log, visits):
    """The results page of the whole log, as a teacher over HTTPS asks for it."""
    page = os.path.join(folder, "page.cgi-out")
    request = {"REMOTE_USER": "teacher", "REMOTE_ADDR": "192.0.2.1", "HTTPS": "on",
               "QUERY_STRING": "", "QUIZ_LOGS": log, "TMPDIR": folder}
    with open(page, "wb") as out:
        code, elapsed, user, system, peak_kb = run_measured(
            [os.path.abspath(program)], out, os.path.join(folder, "time.txt"), request)
    print("results page exit status %d, %.2f s (user %.2f s, system %.2f s), peak %.1f MB, "
          "%.1f MB sent" % (code, elapsed, user, system, peak_kb / 1024,
                            os.path.getsize(page) / 1e6))
    with open(page, "rb") as f:
        listed = b"<dt>Attempts</dt><dd>%d</dd>" % visits in f.read()
    if code != 0 or not listed:
        print("the results page did not list every visit")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
