#!/usr/bin/env python3
"""Black-box tests of quiz-log erase, and of the quiz program appending to a
log that is rewritten under it (POSIX).

    python3 tests/blackbox/run_erase.py --tool build-ci/quiz_log/quiz-log \
        --program build-ci/quiz.cgi --lock-holder build-ci/tests/hold_log_lock \
        --fcgi build-ci/quiz-fcgi

Each case builds its logs byte by byte in a fresh folder, runs the built tool
the way an administrator does (under LC_ALL=C.UTF-8, the names typed in
UTF-8 while the log holds Windows-1252), and compares the files it leaves
with the bytes expected: the fixture's lines but the student's, written out
here, not computed the tool's way. Most cases need root (owners, mounts);
under CI a case that cannot run fails (missing_fixture.py).

Arguments after the ones above go to unittest (for instance -k link).
"""

import argparse
import contextlib
import gzip
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from typing import Optional

from missing_fixture import fixture_missing

REPO = Path(__file__).resolve().parents[2]
TEMPLATE = REPO / "examples" / "c002.htm"

TOOL: Optional[Path] = None
PROGRAM: Optional[Path] = None
LOCK_HOLDER: Optional[Path] = None
FCGI: Optional[Path] = None
TIMEOUT = 60

SCRATCH_NAMES = [".memo.txt.erase-%d" % n for n in range(1, 9)]


def line(date, last, first, further, quiz=b"c002", address=b"10.0.0.7", answers=b"1"):
    """A visit line as the quiz program writes it: the quiz's name, an empty
    field, the names, the class, one answer."""
    fields = [b"* " + date, address, quiz, b"", last, first, further, answers]
    return b",".join(b'"' + f.replace(b'"', b'""') + b'"' for f in fields) + b"\r\n"


DEC = b"07 D\xe9c 2026 (Lun) 09:05"  # "Déc": a Windows-1252 byte in every date

# The student erased, in every form the report counts as them: the names
# given as typed, another case, blanks (and a no-break space) around them.
MARIE = [
    line(DEC, b"M\xfcller", b"Marie-H\xe9l\xe8ne", b"3B"),
    line(DEC, b"M\xdcLLER", b"marie-h\xc9l\xc8ne", b"3b", quiz=b"c003"),
    line(DEC, b" M\xfcller\xa0", b"\tMarie-H\xe9l\xe8ne ", b" 3B "),
]
# Lines that are not hers, each kept byte for byte.
OTHERS = [
    line(DEC, b"M\xfcller", b"Marie-H\xe9l\xe8ne", b"3C"),        # another class
    line(DEC, b"M\xfcller", b"Marie", b"3B"),                     # another first name
    line(DEC, b"Mueller", b"Marie-H\xe9l\xe8ne", b"3B"),          # another spelling
    line(DEC, b"M\xfcller-Petit", b"Marie-H\xe9l\xe8ne", b"3B"),  # her name inside another
    line(DEC, b"Dupont", b"Paul", b"3B", answers=b'say "M\xfcller","Marie-H\xe9l\xe8ne","3B"'),
    line(DEC, b"Dupont", b"Jean\r\nLuc", b"3B"),                  # a value holding CR LF
]
ODD = [
    b"an older program's line, no date\r\n",
    b'"* 07 D\xe9c 2026 (Lun) 09:06","10.0.0.7","c002","","M\xfcller","Marie-H\xe9l\xe8ne"x\r\n',
    b"\r\n",
]
STUDENT = ["--last", "Müller", "--first", "Marie-Hélène", "--class", "3B"]


def fixture_log():
    """Her lines among the others and odd ones, and where they are."""
    order = [OTHERS[0], MARIE[0], ODD[0], OTHERS[1], OTHERS[2], MARIE[1], OTHERS[3], ODD[1],
             OTHERS[4], ODD[2], MARIE[2], OTHERS[5]]
    kept = b"".join(piece for piece in order if piece not in MARIE)
    return b"".join(order), kept


def run_tool(arguments, user=None, env=None, timeout=TIMEOUT):
    """The tool run in a C.UTF-8 locale, as the user (setpriv) when given."""
    command = [str(TOOL)] + arguments
    if user is not None:
        entry = pwd.getpwnam(user)
        command = ["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid,
                   "--clear-groups"] + command
    full_env = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
    full_env.update(env or {})
    return subprocess.run(command, env=full_env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)


def needs_root(test):
    if os.geteuid() != 0:
        fixture_missing(test, "owners and mounts need root")


def owner_user(test):
    """An existing user other than root that owns the logs of a case."""
    for name in ("nobody", "www-data"):
        with contextlib.suppress(KeyError):
            return pwd.getpwnam(name)
    fixture_missing(test, "no user nobody or www-data")
    return None


class Folder:
    """A fresh folder for one case, removed afterwards."""

    def __enter__(self):
        self.path = Path(tempfile.mkdtemp(prefix="quiz-erase-"))
        self.path.chmod(0o755)
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def give_to(path, user, mode):
    os.chown(path, user.pw_uid, user.pw_gid)
    os.chmod(path, mode)


def owned_fixture_log(folder, user, folder_mode):
    """The fixture log as folder/memo.txt, the user's, mode 640; the folder
    given to the user too with that mode, or left root's when None. Returns
    the log, its bytes and the bytes expected once her lines are erased."""
    log = folder / "memo.txt"
    before, kept = fixture_log()
    log.write_bytes(before)
    if folder_mode is not None:
        give_to(folder, user, folder_mode)
    give_to(log, user, 0o640)
    return log, before, kept


class EraseTest(unittest.TestCase):

    def assert_ran(self, run, status=0):
        self.assertEqual(run.returncode, status,
                         "exit status; stdout %r, stderr %r" % (run.stdout, run.stderr))

    def test_one_log_under_utf8_locale(self):
        """Her lines go, in every form the report counts as hers; every other
        byte stays, accented dates and names, odd lines and CR LF included;
        the dry run lists them and changes nothing."""
        needs_root(self)
        user = owner_user(self)
        with Folder() as folder:
            log, before, kept = owned_fixture_log(folder, user, 0o2750)
            inode = log.stat().st_ino

            dry = run_tool(["erase", "--dry-run"] + STUDENT + [str(log)])
            self.assert_ran(dry)
            listed = dry.stdout.decode()
            for number in (2, 6, 11):  # the physical lines hers begin on
                self.assertIn("%s: line %d: * 07 Déc 2026 (Lun) 09:05" % (log, number), listed)
            self.assertIn("3 lines of the student", listed)
            self.assertIn("quiz c003", listed)
            self.assertEqual(listed.count(": line "), 3, listed)
            self.assertEqual((log.read_bytes(), log.stat().st_ino), (before, inode),
                             "the dry run changed the log")

            run = run_tool(["erase"] + STUDENT + [str(log)])
            self.assert_ran(run)
            self.assertIn(b"3 lines erased", run.stdout)
            self.assertEqual(log.read_bytes(), kept)
            status = log.stat()
            self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)),
                             (user.pw_uid, user.pw_gid, 0o640), "owner, group, mode")
            self.assertEqual(sorted(p.name for p in folder.iterdir()), ["memo.txt"],
                             "a scratch file left behind")

            again = run_tool(["erase"] + STUDENT + [str(log)])
            self.assert_ran(again)
            self.assertIn(b"0 lines of the student", again.stdout)
            self.assertEqual(log.stat().st_ino, status.st_ino, "a log without her rewritten")

    def test_folder_with_rotated_copies(self):
        """A folder: the log and its rotated copies, a compressed one
        rewritten through gzip; a copy without her is left alone; other
        files of the folder are not touched."""
        needs_root(self)
        user = owner_user(self)
        with Folder() as folder:
            before, kept = fixture_log()
            plain_old = OTHERS[2] + MARIE[0] + ODD[0]
            compressed_old = MARIE[1] + OTHERS[3] * 3000 + MARIE[2] + OTHERS[5]
            untouched = OTHERS[0] + OTHERS[1]
            (folder / "memo.txt").write_bytes(before)
            (folder / "memo.txt.1").write_bytes(plain_old)
            (folder / "memo.txt.2.gz").write_bytes(gzip.compress(compressed_old))
            (folder / "memo.txt.3.gz").write_bytes(gzip.compress(untouched))
            (folder / "notes.txt").write_bytes(MARIE[0])
            give_to(folder, user, 0o2750)
            for path in folder.iterdir():
                give_to(path, user, 0o640)
            third = (folder / "memo.txt.3.gz").stat().st_ino

            run = run_tool(["erase"] + STUDENT + [str(folder)])
            self.assert_ran(run)
            self.assertIn(b"6 lines of the student erased in all", run.stdout)
            self.assertEqual((folder / "memo.txt").read_bytes(), kept)
            self.assertEqual((folder / "memo.txt.1").read_bytes(), OTHERS[2] + ODD[0])
            with gzip.open(folder / "memo.txt.2.gz") as unpacked:
                self.assertEqual(unpacked.read(), OTHERS[3] * 3000 + OTHERS[5])
            self.assertEqual((folder / "memo.txt.3.gz").stat().st_ino, third)
            self.assertEqual((folder / "notes.txt").read_bytes(), MARIE[0])
            for path in folder.iterdir():
                status = path.stat()
                self.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)),
                                 (user.pw_uid, 0o640), path.name)

    def test_folder_caught_mid_rotation_is_refused(self):
        """While the rotation compresses a year, the folder holds it plain
        and as a half-written .gz that becomes its only copy: erasing from
        the plain one would leave her there, so nothing is changed."""
        needs_root(self)
        user = owner_user(self)
        with Folder() as folder:
            before, _ = fixture_log()
            year = OTHERS[2] + MARIE[0]
            (folder / "memo.txt").write_bytes(before)
            (folder / "memo.txt.1").write_bytes(year)
            (folder / "memo.txt.1.gz").write_bytes(gzip.compress(year)[:20])
            give_to(folder, user, 0o2750)
            for path in folder.iterdir():
                give_to(path, user, 0o640)
            files = {path.name: path.read_bytes() for path in folder.iterdir()}

            run = run_tool(["erase"] + STUDENT + [str(folder)])
            self.assert_ran(run, 1)
            self.assertIn(b"memo.txt.1.gz: being written by the log's rotation", run.stderr)
            self.assertEqual({path.name: path.read_bytes() for path in folder.iterdir()}, files)

    def test_planted_links_at_the_scratch_names(self):
        """The log's owner may plant a link at any name the tool writes its
        new file under: run as root, it follows none. With one name free it
        uses that one; with none, it gives up and changes nothing."""
        needs_root(self)
        user = owner_user(self)
        for planted in (SCRATCH_NAMES[:1], SCRATCH_NAMES[:-1], SCRATCH_NAMES):
            with self.subTest(links=len(planted)), Folder() as folder:
                precious = folder / "root-only"
                precious.mkdir(mode=0o700)
                target = precious / "shadow"
                target.write_bytes(b"root's own file\n")
                logs = folder / "logs"
                logs.mkdir()
                log, before, kept = owned_fixture_log(logs, user, 0o2750)
                for k, name in enumerate(planted):
                    # Dangling or not: a missing file in a root-only folder,
                    # the file itself.
                    (logs / name).symlink_to(target if k % 2 == 0 else precious / "new")
                    os.lchown(logs / name, user.pw_uid, user.pw_gid)

                run = run_tool(["erase"] + STUDENT + [str(log)])
                self.assertEqual(target.read_bytes(), b"root's own file\n")
                self.assertEqual(sorted(p.name for p in precious.iterdir()), ["shadow"])
                self.assertEqual(sorted(p.name for p in logs.iterdir() if p.is_symlink()),
                                 sorted(planted), "a planted link removed or added")
                if len(planted) < len(SCRATCH_NAMES):
                    self.assert_ran(run)
                    self.assertEqual(log.read_bytes(), kept)
                else:
                    self.assert_ran(run, 1)
                    self.assertIn(b"every scratch name beside it is taken", run.stderr)
                    self.assertEqual(log.read_bytes(), before)
                self.assertEqual(sorted(p.name for p in logs.iterdir() if not p.is_symlink()),
                                 ["memo.txt"])

    def test_what_is_not_a_log_is_refused_at_once(self):
        """A FIFO, a folder, a device or a link where a log is expected:
        refused without waiting on it, nothing changed anywhere."""
        needs_root(self)

        def fifo(path):
            os.mkfifo(path)

        def folder_in_place(path):
            path.mkdir()

        def device(path):
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # /dev/null

        def link(path):
            path.symlink_to(path.parent / "elsewhere.txt")

        for name, make in (("fifo", fifo), ("folder", folder_in_place), ("device", device),
                           ("link", link)):
            for given in ("log", "folder of logs"):
                with self.subTest(kind=name, given=given), Folder() as folder:
                    (folder / "elsewhere.txt").write_bytes(MARIE[0])
                    (folder / "memo.txt.1").write_bytes(MARIE[0])
                    bad = folder / ("memo.txt" if given == "log" else "memo.txt.2")
                    make(bad)
                    began = time.monotonic()
                    run = run_tool(["erase"] + STUDENT + [str(bad if given == "log" else folder)],
                                   timeout=20)
                    self.assert_ran(run, 1)
                    self.assertLess(time.monotonic() - began, 5)
                    self.assertIn(str(bad).encode(), run.stderr)
                    self.assertEqual((folder / "elsewhere.txt").read_bytes(), MARIE[0])
                    self.assertEqual((folder / "memo.txt.1").read_bytes(), MARIE[0],
                                     "a log changed although another one was refused")

    def test_root_works_as_the_owner(self):
        """Run as root, the tool works as the logs' owner, with no group
        but theirs: in a folder only root may write in, the owner cannot
        make its new file, so neither does the tool; logs of two owners are
        refused. Run as the owner itself, it works."""
        needs_root(self)
        user = owner_user(self)
        with Folder() as folder:
            log, before, kept = owned_fixture_log(folder, user, None)  # a folder root's, 0755

            as_root = run_tool(["erase"] + STUDENT + [str(log)])
            self.assert_ran(as_root, 1)
            self.assertIn(b"Permission denied", as_root.stderr)
            self.assertEqual(log.read_bytes(), before)

            (folder / "memo.txt.1").write_bytes(MARIE[0])  # root's own
            give_to(folder, user, 0o755)
            mixed = run_tool(["erase"] + STUDENT + [str(folder)])
            self.assert_ran(mixed, 1)
            self.assertIn(b"not the owner and group", mixed.stderr)
            self.assertEqual((log.read_bytes(), (folder / "memo.txt.1").read_bytes()),
                             (before, MARIE[0]))

            (folder / "memo.txt.1").unlink()
            as_owner = run_tool(["erase"] + STUDENT + [str(log)], user=user.pw_name)
            self.assert_ran(as_owner)
            self.assertEqual(log.read_bytes(), kept)
            self.assertEqual(log.stat().st_uid, user.pw_uid)

    def test_full_file_system_leaves_the_old_log(self):
        """No room for the new file: the old log stays as it was, the
        scratch file is removed, the tool says why and fails."""
        needs_root(self)
        import run_blackbox  # its small file systems
        with Folder() as folder:
            with run_blackbox.SurroundingsTest.small_filesystem(self, folder / "small", "tmpfs"):
                small = folder / "small"
                log = small / "memo.txt"
                before = (OTHERS[3] + MARIE[0]) * 100  # about 22 KiB of a 64 KiB tmpfs
                log.write_bytes(before)
                with open(small / "filler", "wb") as filler, contextlib.suppress(OSError):
                    filler.write(b"f" * (64 << 10))
                    filler.flush()
                free = os.statvfs(small)
                self.assertLess(free.f_bavail * free.f_frsize, len(before) // 2)
                run = run_tool(["erase"] + STUDENT + [str(log)])
                self.assert_ran(run, 1)
                self.assertIn(b"No space left on device", run.stderr)
                self.assertIn(b"left as it was", run.stderr)
                self.assertEqual(log.read_bytes(), before)
                self.assertEqual(sorted(p.name for p in small.iterdir()), ["filler", "memo.txt"])

    def test_command_line_errors(self):
        for arguments, says in ((["erase", "--last", "A", "--first", "B", "x"], b"all three"),
                                (["erase"] + STUDENT, b"no log given"),
                                (["wipe"] + STUDENT + ["x"], b"unknown command"),
                                (["erase", "--colour"] + STUDENT + ["x"], b"unknown option")):
            with self.subTest(arguments=arguments):
                run = run_tool(arguments)
                self.assert_ran(run, 2)
                self.assertIn(says, run.stderr)


def visit_query(number):
    return "nom=c002&x=&last=Visit&first=N%d&class=4A&q1=1" % number


class AppendDuringRewriteTest(unittest.TestCase):
    """The quiz program appending while the log is replaced under it: a line
    that waited for the lock lands in the file the path names. Each run is
    given the sample template in its folder, so that it answers normally."""

    def run_visit(self, folder, number):
        env = {"TMPDIR": str(folder), "TZ": "UTC", "REMOTE_ADDR": "10.0.0.9",
               "QUERY_STRING": visit_query(number)}
        return subprocess.run([str(PROGRAM)], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)

    def start_visit(self, folder, program):
        """A visit, as a process to wait for: a run of quiz.cgi, or a request
        through Debian's FastCGI client to a quiz-fcgi serving the folder."""
        query = visit_query(1)
        if program == "quiz.cgi":
            return subprocess.Popen(
                [str(PROGRAM)], cwd=folder, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env={"TMPDIR": str(folder), "TZ": "UTC", "REMOTE_ADDR": "10.0.0.9",
                     "QUERY_STRING": query})
        client = shutil.which("cgi-fcgi")
        if FCGI is None or client is None:
            fixture_missing(self, "quiz-fcgi and cgi-fcgi (libfcgi-bin) are needed")
        socket_path = folder / "quiz.sock"
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(str(socket_path))
        listener.listen(4)
        responder = subprocess.Popen([str(FCGI)], cwd=folder, stdin=listener.fileno(),
                                     stdout=subprocess.DEVNULL,
                                     env={"TMPDIR": str(folder), "TZ": "UTC"})
        listener.close()
        self.addCleanup(responder.wait)
        self.addCleanup(responder.terminate)
        return subprocess.Popen(
            [client, "-bind", "-connect", str(socket_path)], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            env={"PATH": "/usr/bin:/bin", "REQUEST_METHOD": "GET", "QUERY_STRING": query,
                 "REMOTE_ADDR": "10.0.0.9", "GATEWAY_INTERFACE": "CGI/1.1"})

    def test_waiting_append_follows_a_replaced_log(self):
        """While another process holds the lock, a visit waits; meanwhile a
        new file is renamed over the log, or the log is renamed away as the
        yearly rotation does: the line goes to the log the path names once
        the lock is released, not into the old file. quiz.cgi and quiz-fcgi
        alike."""
        for program in ("quiz.cgi", "quiz-fcgi"):
            for how in ("replaced", "rotated"):
                with self.subTest(program=program, how=how), Folder() as folder:
                    shutil.copy(TEMPLATE, folder / "c002.htm")
                    log = folder / "memo.txt"
                    log.write_bytes(OTHERS[0])
                    holder = subprocess.Popen([str(LOCK_HOLDER), str(log), "1500"],
                                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
                    self.addCleanup(holder.stdout.close)
                    self.addCleanup(holder.wait)
                    self.addCleanup(holder.kill)
                    self.assertEqual(holder.stdout.readline().strip(), b"locked")
                    visit = self.start_visit(folder, program)
                    time.sleep(0.5)  # the visit is waiting for the lock by now
                    old = folder / "memo.txt.1"
                    if how == "replaced":
                        os.link(log, old)  # the old file kept, to look into
                        (folder / "new").write_bytes(OTHERS[1])
                        os.rename(folder / "new", log)
                    else:
                        os.rename(log, old)
                    self.assertEqual(visit.wait(timeout=TIMEOUT), 0)
                    self.assertNotIn(b"Visit", old.read_bytes(), "the line went to the old file")
                    self.assertIn(b'"Visit","N1"', log.read_bytes())

    def test_no_visit_lost_while_erasing(self):
        """Visits keep coming while student after student is erased from a
        large log: every visit is in the log at the end, every erased line
        is gone, every other line kept."""
        if os.geteuid() != 0:
            fixture_missing(self, "the log is root's here")
        with Folder() as folder:
            shutil.copy(TEMPLATE, folder / "c002.htm")
            log = folder / "memo.txt"
            students = [line(DEC, b"Student", b"S%d" % k, b"3B") for k in range(12)]
            filler = OTHERS[4] * 40000  # a few MB: each rewrite holds the lock a while
            log.write_bytes(filler + b"".join(students * 3))
            visits = 400
            failures = []

            def visit_in_turn(first):
                for number in range(first, visits, 4):
                    run = self.run_visit(folder, number)
                    if run.returncode != 0 or b"Erreur" in run.stdout:
                        failures.append((number, run.stdout[:200]))

            threads = [threading.Thread(target=visit_in_turn, args=(k,)) for k in range(4)]
            for thread in threads:
                thread.start()
            erased = 0
            for k in range(len(students)):
                if not any(thread.is_alive() for thread in threads):
                    break
                run = run_tool(["erase", "--last", "Student", "--first", "S%d" % k,
                                "--class", "3B", str(log)])
                self.assertEqual(run.returncode, 0, run.stderr)
                erased += 1
            for thread in threads:
                thread.join()
            self.assertGreater(erased, 3, "the visits ended before the erasing began")
            self.assertEqual(failures, [])
            after = log.read_bytes()
            for number in range(visits):
                self.assertEqual(after.count(b'"Visit","N%d","4A"' % number), 1,
                                 "visit %d lost or doubled" % number)
            for k, student in enumerate(students):
                self.assertEqual(after.count(student), 0 if k < erased else 3)
            self.assertTrue(after.startswith(filler))


def main():
    global TOOL, PROGRAM, LOCK_HOLDER, FCGI
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, type=Path, help="the built quiz-log")
    parser.add_argument("--program", required=True, type=Path, help="the built quiz.cgi")
    parser.add_argument("--lock-holder", required=True, type=Path,
                        help="the built hold_log_lock helper")
    parser.add_argument("--fcgi", type=Path, help="the built quiz-fcgi")
    args, rest = parser.parse_known_args()
    TOOL, PROGRAM, LOCK_HOLDER = (args.tool.resolve(), args.program.resolve(),
                                  args.lock_holder.resolve())
    FCGI = args.fcgi.resolve() if args.fcgi else None
    began = time.monotonic()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    print("quiz-log black-box suite: %.1f s" % (time.monotonic() - began))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
