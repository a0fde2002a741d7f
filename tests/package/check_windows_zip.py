#!/usr/bin/env python3
"""Checks the Windows zip that scripts/windows-zip makes, as far as it can be
checked without IIS:

- the layout: the site's own files, and nothing else, in its folder site/;
  the teacher's report and the README beside it, never in it;
- web.config: well-formed XML holding only sections a site's web.config may
  set on a stock server (the handlers section is locked there);
- the IIS steps of the README: each command on one line, starting with a
  program an administrator can run, in the order feature, copy, application,
  permissions, CGI restriction, handler access, test; and the paths they name
  agreeing with each other (the copy's target, the applications' folders,
  the restricted program, the folder given Execute, the test URL);
- with --wine, quiz.exe answering a submission when started from the folder
  the steps make its working directory, under either reading of where IIS
  starts a CGI program (its application's folder, or its own).

    check_windows_zip.py ZIP [--wine]
"""

import argparse
import ntpath
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SITE = "site"
FILES = ["README-windows.txt", "quiz-report.exe", "site/cgi-bin/c002.htm",
         "site/cgi-bin/quiz.exe", "site/index.html", "site/web.config"]
# Every right answer: the mark is 21.0.
QUERY = ("questionnaire=geographie-france&version=1&nom=Zip&prenom=Wine&classe=3e+B"
         "&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
         "&q7=a072&q8=a082&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134")

APPCMD = r"%windir%\system32\inetsrv\appcmd.exe"
# What a command line of the steps may start with; PowerShell's must be
# announced as such on the line before it.
CMD_PROGRAMS = ("dism ", "robocopy ", APPCMD + " ", "icacls ", "type nul >> ", "curl.exe ",
                "quiz-report.exe ")
POWERSHELL_PROGRAMS = ("Install-WindowsFeature ",)
# The steps in the order they must be taken, each known by its first command.
ORDER = [
    ("install the CGI feature", re.compile(r"^dism /online /enable-feature /featurename:IIS-CGI ")),
    ("copy the site", re.compile(r"^robocopy ")),
    ("create the application", re.compile(re.escape(APPCMD) + r" add app ")),
    ("permissions", re.compile(r"^icacls ")),
    ("CGI restriction", re.compile(r"-section:system\.webServer/security/isapiCgiRestriction ")),
    ("handler access", re.compile(r"-section:system\.webServer/handlers ")),
    ("test URL", re.compile(r"^curl\.exe ")),
]
ADD_APP = re.compile(re.escape(APPCMD) + r' add app /site\.name:"(?P<site>[^"]+)" '
                     r"/path:(?P<path>/\S*) /physicalPath:(?P<folder>\S+)$")
COPY = re.compile(r'^robocopy "[^"]*\\' + SITE + r'" (?P<target>\S+) /E$')
RESTRICTION = re.compile(r"\[path='(?P<program>[^']+)',allowed='True'")
HANDLER_ACCESS = re.compile(r'set config "(?P<location>[^"]+)" -section:system\.webServer/handlers '
                            r"/accessPolicy:(?P<policy>\S+) /commit:apphost$")
TEST_URL = re.compile(r'^curl\.exe -i "http://[^/"]+(?P<path>/[^?"]*)')


def same_path(a, b):
    return ntpath.normcase(ntpath.normpath(a)) == ntpath.normcase(ntpath.normpath(b))


def check_web_config(data):
    """The sections of the site's web.config: the form's charset and its
    default document, nothing that is locked at server level."""
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        return ["web.config is not well-formed XML: %s" % error]
    problems = []
    server = root.find("system.webServer")
    if root.tag != "configuration" or server is None:
        return ["web.config has no <configuration><system.webServer>"]
    sections = sorted(child.tag for child in server)
    if sections != ["defaultDocument", "staticContent"]:
        problems.append("web.config sets %s, expected defaultDocument and staticContent only "
                        "(handlers is locked for a site's web.config)" % sections)
    static = [(e.tag, e.get("fileExtension"), e.get("mimeType"))
              for e in server.findall("staticContent/*")]
    if static != [("remove", ".html", None), ("mimeMap", ".html",
                                              "text/html; charset=windows-1252")]:
        problems.append("web.config does not map .html to windows-1252 text: %s" % static)
    documents = [e.get("value") for e in server.findall("defaultDocument/files/add")]
    if documents != ["index.html"]:
        problems.append("web.config's default documents are %s, not index.html" % documents)
    return problems


def commands_of(readme):
    """The command lines of the README (indented by exactly four spaces), each
    with the line of text before it, and the lines indented deeper that
    continue a command: pasted into cmd.exe, such a line runs on its own."""
    commands, continued = [], []
    lines = readme.split("\r\n")
    in_command = False
    for number, line in enumerate(lines):
        indent = len(line) - len(line.lstrip(" "))
        if line.strip() and indent == 4:
            before = next((l for l in reversed(lines[:number]) if l.strip()), "")
            commands.append((line[4:], before))
            in_command = True
        elif line.strip() and indent > 4 and in_command:
            continued.append(line.strip())
        else:
            in_command = False
    return commands, continued


def check_steps(readme):
    """Returns the problems, and the site's working folder and program, both
    relative to the folder that the steps copy site/ to."""
    problems = []
    commands, continued = commands_of(readme)
    problems += ["a command split over lines, this one runs alone: %s" % line
                 for line in continued]
    for command, before in commands:
        if command.startswith(POWERSHELL_PROGRAMS):
            if "PowerShell" not in before:
                problems.append("PowerShell command not marked as such: %s" % command)
        elif not command.startswith(CMD_PROGRAMS):
            problems.append("not a command an administrator can run: %s" % command)
        if command.rstrip().endswith("^"):
            problems.append("command continued on the next line: %s" % command)
    texts = [command for command, _ in commands]
    found = []
    for step, pattern in ORDER:
        where = next((i for i, text in enumerate(texts) if pattern.search(text)), None)
        if where is None:
            problems.append("no command for the step '%s'" % step)
        found.append((where, step))
    ordered = [step for where, step in sorted(f for f in found if f[0] is not None)]
    if ordered != [step for step, _ in ORDER if step in ordered]:
        problems.append("the steps are in the order %s" % ordered)

    def one(pattern, what):
        hits = [m for m in map(pattern.search, texts) if m]
        if len(hits) != 1:
            problems.append("%d commands for %s, expected one" % (len(hits), what))
            return None
        return hits[0]

    apps = [m for m in map(ADD_APP.search, texts) if m]
    copy = one(COPY, "the copy of site")
    restriction = one(RESTRICTION, "the CGI restriction")
    access = one(HANDLER_ACCESS, "the handler access")
    url = one(TEST_URL, "the test URL")
    if not apps or None in (copy, restriction, access, url):
        return problems, None, None
    program = restriction["program"]
    # The application that serves the test URL is the deepest one above it.
    app = max((a for a in apps if (url["path"] + "/").startswith(a["path"].rstrip("/") + "/")),
              key=lambda a: len(a["path"]), default=None)
    if app is None:
        return problems + ["no application serves %s" % url["path"]], None, None
    served = ntpath.join(app["folder"], *url["path"][len(app["path"]):].split("/"))
    if not same_path(served, program):
        problems.append("the test URL runs %s, the CGI restriction allows %s" % (served, program))
    if not same_path(ntpath.dirname(program), app["folder"]):
        problems.append("quiz.exe's folder %s is not its application's folder %s: where IIS "
                        "starts it, c002.htm may not be found"
                        % (ntpath.dirname(program), app["folder"]))
    if access["location"] != "%s%s" % (app["site"], app["path"]):
        problems.append("Execute is given to %s, the program's application is %s%s"
                        % (access["location"], app["site"], app["path"]))
    policy = access["policy"].split(",")
    if "Execute" not in policy or "Read" in policy:
        problems.append("cgi-bin's access policy %s: Execute is needed, Read would serve "
                        "the template as a file" % access["policy"])
    target = copy["target"]
    site_apps = [a for a in apps if same_path(a["folder"], target)]
    if not site_apps:
        problems.append("no application for the folder %s that site is copied to" % target)
    if not same_path(ntpath.commonpath([target, program]), target):
        problems.append("the program %s is not in the copied folder %s" % (program, target))
        return problems, None, None
    relative = lambda path: ntpath.relpath(path, target).replace("\\", "/")
    return problems, relative(app["folder"]), relative(program)


def run_under_wine(z, top, workdir, program):
    """Runs the zipped quiz.exe with the working folder the steps give it."""
    with tempfile.TemporaryDirectory() as unpacked:
        z.extractall(unpacked)
        site = Path(unpacked, top, SITE)
        env = dict(os.environ, QUERY_STRING=QUERY, REMOTE_ADDR="10.0.0.9")
        run = subprocess.run(["wine", str(site / program)], cwd=site / workdir, env=env,
                             capture_output=True, timeout=120)
        if run.returncode != 0 or b"Note : 21" not in run.stdout:
            return ["quiz.exe started in site/%s under Wine: status %d, no mark 21 in its "
                    "page: %r" % (workdir, run.returncode, run.stdout[-300:])]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip", type=Path)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    problems = []
    with zipfile.ZipFile(args.zip) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        tops = {n.split("/", 1)[0] for n in names}
        if len(tops) != 1:
            print("FAIL - the zip has more than one top folder: %s" % sorted(tops))
            return 1
        top = tops.pop()
        listing = [n[len(top) + 1:] for n in names]
        if listing != FILES:
            problems.append("listing %s, expected %s" % (listing, FILES))
        read = lambda n: z.read("%s/%s" % (top, n)) if n in listing else b""
        if b'action="cgi-bin/quiz.exe"' not in read("site/index.html"):
            problems.append("site/index.html does not post to cgi-bin/quiz.exe")
        if read("site/cgi-bin/c002.htm") != (REPO / "examples/c002.htm").read_bytes():
            problems.append("site/cgi-bin/c002.htm differs from examples/c002.htm")
        for exe in ("site/cgi-bin/quiz.exe", "quiz-report.exe"):
            if not read(exe).startswith(b"MZ"):
                problems.append("%s is not a Windows program" % exe)
        problems += check_web_config(read("site/web.config"))
        readme = read("README-windows.txt")
        if b"\n" in readme.replace(b"\r\n", b""):
            problems.append("README-windows.txt has a line not ended by CR LF")
        if b"@VERSION@" in readme or b"UNTESTED" not in readme:
            problems.append("README-windows.txt: a version left unfilled, or no UNTESTED")
        steps, workdir, program = check_steps(readme.decode("ascii", "replace"))
        problems += ["README-windows.txt: " + p for p in steps]
        if args.wine and not problems:
            problems += run_under_wine(z, top, workdir, program)
    for p in problems:
        print("FAIL - windows zip: %s" % p)
    if not problems:
        print("ok   - windows zip: %s holds %s; web.config and the IIS steps agree; quiz.exe "
              "answers from site/%s" % (args.zip.name, ", ".join(FILES), workdir))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
