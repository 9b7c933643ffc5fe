#!/usr/bin/env python3
"""Runs a program's end-to-end cases against its build, native or under Wine.

    run_cases.py --program PATH --cases DIR [--wine WINE] [--version V]
                 [CASE ...]

PATH is the built program; with --wine it is a Windows program that WINE
runs.  Every folder under DIR that holds a case.json is one case (CASE
names pick some).  A fresh working folder is made for each case, the case's
inputs are put there, the program is run there without arguments, and what
it printed and left behind is compared with the case's expectations.

A case folder holds:

  case.json     what to set up and what must come out (below)
  *.ini         settings files, as templates: @NAME@ texts are replaced
                (below), then the file is written in the system code page
  expected/     expected output files, stored with LF line ends
  anything else an input, copied byte for byte (folders with their files);
                a file NAME.xz is put there as NAME, decompressed (disk and
                volume images, kept small)

case.json, every key optional:

  description   what the case shows (for the reader)
  files         {path: text}    more inputs, written as UTF-8
  dirs          [path]          folders made before the run
  env           {name: value}   environment variables for the run
  stdin         text given to standard input (none: an empty input)
  runs          how many times the program runs in the folder (default 1)
  expect        what every run must give, and the state afterwards:
    status           exit status (default 0), or "failure" for any but 0
    stdout           [lines] printed, exactly and in order
    stderr           a regular expression the error output must match
                     whole, its last line end aside
    stderr_contains  [texts] the error output must hold
                     (with neither of these, the error output is empty)
    outputs          {path: name in expected/} files that must hold what the
                     expected file holds, line ends made the system's
    contents         {path: text} files that must hold exactly this text
                     (UTF-8, line ends as given), a copy for instance
    bytes            {path: name in expected/} files that must hold exactly
                     the bytes of the expected file (NAME.xz decompressed),
                     line ends untouched: binary outputs
    unchanged        [path] inputs of the case that must still hold exactly
                     the bytes they were given
    absent           [path] that must not exist afterwards
    present          [path] that must exist afterwards
    ...              the keys of the program's own checks (below)
  linux, windows  entries that replace those of `expect` on one system

Line ends: every line end a Windows program writes, on standard output and
standard error as in files, must be CR LF; elsewhere LF.  Expected texts are
written with LF and compared after that change; a bare LF, or a CR, where
the system's line end belongs is a fault.

The system code page (UTF-8 on Linux; 1252, which Wine picks for the usual
locales, for Windows programs) is that of the .ini files written and of the
standard streams read.

@NAME@ (or @NAME:n@) in the .ini templates and in the texts of `expect`
stands for a value the program's checks define, or @VERSION@ for the
version the programs were built with (--version); unknown names stay as
written.  Paths in case.json are relative to the working folder, with "/".

A new program needs a folder of cases, tests/e2e/<program>, and one line in
tests/CMakeLists.txt, mft_add_e2e_cases(<program>).  Only checks of its own
need code here: a subclass of Program, named in PROGRAMS.

Each program's own checks:

  any program   none
  pennowick     report  {"page": path, "hits": name in expected/}: the
                        review page lists exactly those hit lines
  tarrabel      the copying tool is the project's stand-in; env sets its
                STANDIN_* variables (tarrabel/standin/standin.h), and
                @STANDIN@ is its path as the program sees it,
                @OUT_LINES:n@ / @ERR_LINES:n@ the n numbered lines it writes
                for STANDIN_STDOUT_LINES / STANDIN_STDERR_LINES.
                received  the arguments the stand-in got; absent or null:
                          it must not have been started
                log_file  where the run log is (default run.log)
                log       its records in order, [level, message] or
                          [level, {"match": regex}]; null when there must be
                          no log; not given when it is not looked at
"""

import argparse
import datetime
import html.parser
import json
import lzma
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

RUN_TIMEOUT = 300  # seconds; a hang must fail, not block the test run

CASE_KEYS = {"description", "files", "dirs", "env", "stdin", "runs",
             "expect", "linux", "windows"}
EXPECT_KEYS = {"status", "stdout", "stderr", "stderr_contains", "outputs",
               "contents", "bytes", "unchanged", "absent", "present"}


class System:
    """How programs run: natively, or as Windows programs under Wine."""

    def __init__(self, wine, version=None):
        self.version = version
        self.windows = wine is not None
        self.wine = os.path.abspath(wine) if wine else None
        self.encoding = "cp1252" if self.windows else "utf-8"
        self.line_end = "\r\n" if self.windows else "\n"
        self.keeper = None

    def command(self, program):
        return [self.wine, str(program)] if self.windows else [str(program)]

    def path_seen(self, path):
        """`path` as the program sees it: Wine shows the Unix root as Z:."""
        return "Z:" + str(path).replace("/", "\\") if self.windows else str(path)

    def environment(self):
        env = dict(os.environ)
        if self.windows:
            env["LC_ALL"] = "C.UTF-8"
        return env

    def with_line_ends(self, text):
        return text.replace("\n", self.line_end)

    def line_end_faults(self, text, what):
        """Describes line ends in `text` that are not the system's."""
        if self.windows:
            if re.search(r"(?<!\r)\n", text):
                return [f"{what} has a bare LF: {shorten(text)}"]
            if re.search(r"\r(?!\n)", text):
                return [f"{what} has a CR without LF: {shorten(text)}"]
        elif "\r" in text:
            return [f"{what} has a CR: {shorten(text)}"]
        return []

    def start_session(self):
        """Keeps Wine running for the whole test run.

        The first Windows program of a Wine session brings up Wine's own
        background processes, which keep that program's standard error (and
        report their own troubles there).  Wine's command interpreter,
        started first and fed by a pipe we close at the end, takes that
        place, so that each case's output is the program's alone.
        """
        if not self.windows:
            return
        self.keeper_dir = tempfile.mkdtemp(prefix="e2e-wine-")
        self.keeper = subprocess.Popen(
            [self.wine, "cmd"], cwd=self.keeper_dir, stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.environment())
        # It answers its first command once Wine is up.
        ready = pathlib.Path(self.keeper_dir) / "ready"
        self.keeper.stdin.write(b"echo up>ready\r\n")
        self.keeper.stdin.flush()
        deadline = time.monotonic() + RUN_TIMEOUT
        while not ready.exists() and self.keeper.poll() is None:
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)

    def end_session(self):
        if self.keeper is None:
            return
        try:
            self.keeper.stdin.close()
            self.keeper.wait(timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            self.keeper.kill()
            self.keeper.wait()
        shutil.rmtree(self.keeper_dir, ignore_errors=True)


class Case:
    """One case being run: its folder, working folder and expectations."""

    def __init__(self, folder, work, definition, expect, system, program):
        self.folder = folder
        self.work = work
        self.definition = definition
        self.expect = expect
        self.system = system
        self.program = program
        self.problems = []
        self.started = self.ended = None

    def expand(self, text):
        values = self.program.values()
        if self.system.version is not None:
            values.setdefault("VERSION", self.system.version)

        def value(m):
            name, count = m.group(1), m.group(2)
            if name not in values:
                return m.group(0)
            v = values[name]
            return v(int(count)) if count is not None else v

        return re.sub(r"@([A-Z_]+)(?::(\d+))?@", value, text)

    def expected_file(self, name):
        """An expected/ file with the system's line ends."""
        data = (self.folder / "expected" / name).read_bytes()
        return data.replace(b"\n", self.system.line_end.encode())

    def fail(self, problem):
        self.problems.append(problem)


class Program:
    """A program whose cases need nothing beyond the common checks.

    A program with needs of its own subclasses this and is named in
    PROGRAMS; every hook is optional.
    """

    expect_keys = set()  # the keys of `expect` that check() reads

    def __init__(self, path, system):
        self.path = path
        self.system = system

    def values(self):
        """@NAME@ texts: a text, or a function of the n of @NAME:n@."""
        return {}

    def environment(self, env):
        """Adjusts the environment of a run; the case's `env` comes after."""

    def check(self, case):
        """The program's own checks, after the runs."""


class Pennowick(Program):
    expect_keys = {"report"}

    def check(self, case):
        report = case.expect.get("report")
        if report is None:
            return
        hits = (case.folder / "expected" / report["hits"]).read_bytes()
        hits = hits.decode("utf-8").split("\n")[:-1]
        page = case.work / report["page"]
        if not page.exists():
            case.fail(f"{report['page']} was not written")
            return
        for p in check_report(page.read_bytes(), hits, case.system.line_end):
            case.fail(p)


class ReportParser(html.parser.HTMLParser):
    """Collects what a reviewer sees in the hits report."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.count = None
        self.in_count = False
        self.cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "span" and attrs.get("id") == "hitCount":
            self.in_count = True
            self.count = ""
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = {"tag": tag, "attrs": attrs, "text": ""}
            self.rows[-1].append(self.cell)

    def handle_endtag(self, tag):
        if tag == "span":
            self.in_count = False
        elif tag in ("td", "th"):
            self.cell = None

    def handle_data(self, data):
        if self.in_count:
            self.count += data
        elif self.cell is not None:
            self.cell["text"] += data


def check_report(page_bytes, hits, eol):
    """Returns a list of problems with the report for the given hit lines."""
    problems = []
    page = page_bytes.decode("utf-8")
    if page.startswith("\ufeff"):
        problems.append("report starts with a byte-order mark")
    if not page.endswith("</html>" + eol):
        problems.append("report does not end with </html> and a line end")
    if eol == "\r\n" and "\n" in page.replace("\r\n", ""):
        problems.append("report has a bare LF")
    parser = ReportParser()
    parser.feed(page)
    if parser.count != str(len(hits)):
        problems.append(f"hitCount {parser.count!r}, expected {len(hits)}")
    header = [c["text"] for c in parser.rows[0]] if parser.rows else []
    if header != ["#", "Snippet", "Produce to Client", "Notes"]:
        problems.append(f"header row {header!r}")
    rows = parser.rows[1:]
    if len(rows) != len(hits):
        problems.append(f"{len(rows)} data rows, expected {len(hits)}")
    for i, (row, hit) in enumerate(zip(rows, hits), start=1):
        texts = [c["text"] for c in row]
        if texts != [str(i), hit, "", ""]:
            problems.append(f"row {i}: {texts!r}, expected hit {hit!r}")
        editable = [c["attrs"].get("contenteditable") for c in row]
        if editable != [None, "true", "true", "true"]:
            problems.append(f"row {i}: contenteditable {editable!r}")
        if row and len(row) > 1 and row[1]["attrs"].get("class") != "snippet":
            problems.append(f"row {i}: second cell is not a snippet")
    return problems


class Tarrabel(Program):
    expect_keys = {"received", "log_file", "log"}
    RECORD_RE = re.compile(r"(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d),(\d{3}) "
                           r"\[(INFO|ERROR)\] (.*)")

    def __init__(self, path, system):
        super().__init__(path, system)
        exe = ".exe" if system.windows else ""
        self.standin = pathlib.Path(path).with_name("rawcopy_standin" + exe)

    def values(self):
        return {"STANDIN": self.system.path_seen(self.standin),
                "OUT_LINES": lambda n: volume("stdout", n),
                "ERR_LINES": lambda n: volume("stderr", n)}

    def environment(self, env):
        # The stand-in behaves as the case says, and only so.
        for name in [n for n in env if n.startswith("STANDIN_")]:
            del env[name]
        env["STANDIN_RECORD"] = "received.bin"

    def check(self, case):
        self.check_log(case)
        received = case.work / "received.bin"
        if case.expect.get("received") is None:
            if received.exists():
                case.fail("the stand-in was started")
        elif not received.exists():
            case.fail("the stand-in was not started")
        else:
            args = [a.decode("utf-8")
                    for a in received.read_bytes().split(b"\0")[:-1]]
            wanted = [case.expand(a) for a in case.expect["received"]]
            if args != wanted:
                case.fail(f"the stand-in received\n  {args!r}\n"
                          f"expected\n  {wanted!r}")

    def check_log(self, case):
        if "log" not in case.expect:
            return
        path = case.work / case.expect.get("log_file", "run.log")
        if case.expect["log"] is None:
            if path.exists():
                case.fail(f"a log was written: {path.name}")
            return
        if not path.exists():
            case.fail("no log was written")
            return
        records = self.parse_log(path.read_bytes(), case)
        expected = case.expect["log"]
        got = [[r[0], r[1]] for r in records]
        if len(got) != len(expected):
            case.fail(f"log has {len(got)} records, expected {len(expected)}:"
                      f"\n  got      {shorten(got)}\n  expected "
                      f"{shorten(expected)}")
            return
        for i, (record, (level, message)) in enumerate(zip(records, expected)):
            if record[0] != level:
                case.fail(f"record {i + 1}: level {record[0]}, expected {level}")
            if isinstance(message, dict):
                pattern = case.expand(message["match"])
                if not re.fullmatch(pattern, record[1], re.DOTALL):
                    case.fail(f"record {i + 1}: {shorten(record[1])} does not "
                              f"match {pattern!r}")
            elif record[1] != case.expand(message):
                case.fail(f"record {i + 1}: " +
                          difference(record[1], case.expand(message)))
        # Local time, to the millisecond, in the order written.
        slack = datetime.timedelta(minutes=2)
        times = [r[2] for r in records]
        for when in times:
            if not case.started - slack <= when <= case.ended + slack:
                case.fail(f"time stamp {when} is not the local time of the run")
        if times != sorted(times):
            case.fail("time stamps go backwards")

    def parse_log(self, data, case):
        """Splits the log into [level, message, time] records."""
        encoding = case.system.encoding
        try:
            text = data.decode(encoding)
        except UnicodeDecodeError as e:
            case.fail(f"log is not {encoding}: {e}")
            return []
        for p in case.system.line_end_faults(text, "log"):
            case.fail(p)
        lines = text.replace("\r\n", "\n").split("\n")
        if lines[-1] != "":
            case.fail("log does not end with a line end")
        records = []  # [level, message lines, time]
        for line in lines[:-1]:
            m = self.RECORD_RE.fullmatch(line)
            if m:
                when = datetime.datetime(*(int(g) for g in m.groups()[:6]),
                                         int(m.group(7)) * 1000)
                records.append([m.group(8), [m.group(9)], when])
            elif records:
                records[-1][1].append(line)
            else:
                case.fail(f"log starts with a line that is no record: {line!r}")
        return [[level, "\n".join(text), when] for level, text, when in records]


def volume(stream, count):
    """The lines the stand-in writes for STANDIN_<stream>_LINES=count."""
    lines = []
    for number in range(1, count + 1):
        line = f"{stream} {number:07d} "
        while len(line) < 63:
            line += chr(ord("a") + len(line) % 26)
        lines.append(line + "\n")
    return "".join(lines)


PROGRAMS = {"pennowick": Pennowick, "tarrabel": Tarrabel}


def difference(got, wanted):
    """Where two long texts part, with some context."""
    at = next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b),
              min(len(got), len(wanted)))
    start = max(0, at - 60)
    return (f"first difference at character {at} of {len(got)} "
            f"(expected {len(wanted)}):\n  got      {got[start:at + 60]!r}"
            f"\n  expected {wanted[start:at + 60]!r}")


def shorten(value):
    text = repr(value)
    return text if len(text) < 400 else text[:300] + "..." + text[-80:]


def stored(path):
    """The bytes a case file stands for: PATH, or PATH.xz decompressed."""
    if path.suffix == ".xz":
        return lzma.decompress(path.read_bytes())
    if not path.exists() and path.with_name(path.name + ".xz").exists():
        return lzma.decompress(path.with_name(path.name + ".xz").read_bytes())
    return path.read_bytes()


def prepare(case):
    """Puts the case's inputs into the working folder."""
    work, system = case.work, case.system
    for entry in sorted(case.folder.iterdir()):
        if entry.name in ("case.json", "expected"):
            continue
        target = work / entry.name
        if entry.is_dir():
            shutil.copytree(entry, target)
        elif entry.suffix == ".xz":
            target.with_suffix("").write_bytes(lzma.decompress(entry.read_bytes()))
        elif entry.suffix == ".ini":
            text = case.expand(entry.read_bytes().decode("utf-8"))
            target.write_bytes(text.encode(system.encoding))
        else:
            shutil.copyfile(entry, target)
    for folder in case.definition.get("dirs", []):
        (work / folder).mkdir(parents=True, exist_ok=True)
    for name, text in case.definition.get("files", {}).items():
        (work / name).parent.mkdir(parents=True, exist_ok=True)
        (work / name).write_bytes(text.encode("utf-8"))


def check_run(case, result, where):
    """The status and the standard streams of one run."""
    system, expect = case.system, case.expect
    status = expect.get("status", 0)
    if status == "failure":
        if result.returncode == 0:
            case.fail(f"{where}exit status 0, expected a failure")
    elif result.returncode != status:
        case.fail(f"{where}exit status {result.returncode}, expected {status}")

    stdout = result.stdout.decode(system.encoding, "replace")
    wanted = system.with_line_ends(
        "".join(case.expand(line) + "\n" for line in expect.get("stdout", [])))
    if stdout != wanted:
        case.fail(f"{where}standard output\n  got      {stdout!r}\n"
                  f"  expected {wanted!r}")

    stderr = result.stderr.decode(system.encoding, "replace")
    pattern = expect.get("stderr")
    contains = expect.get("stderr_contains")
    if pattern is None and contains is None:
        if stderr:
            case.fail(f"{where}unexpected error output {stderr!r}")
        return
    for p in system.line_end_faults(stderr, f"{where}error output"):
        case.fail(p)
    text = stderr.replace("\r\n", "\n")
    if pattern is not None and not re.fullmatch(case.expand(pattern) + "\n",
                                                text):
        case.fail(f"{where}error output {stderr!r} does not match {pattern!r}")
    for part in contains or []:
        if case.expand(part) not in text:
            case.fail(f"{where}error output {stderr!r} lacks {part!r}")


def check_files(case):
    """The files the runs left behind."""
    work, expect = case.work, case.expect
    for name, expected_name in expect.get("outputs", {}).items():
        path = work / name
        if not path.is_file():
            case.fail(f"{name} was not written")
            continue
        want = case.expected_file(expected_name)
        got = path.read_bytes()
        if got != want:
            case.fail(f"{name}: {shorten(got)}, expected {shorten(want)}")
    for name, text in expect.get("contents", {}).items():
        path = work / name
        if not path.is_file():
            case.fail(f"{name} was not written")
        elif path.read_bytes() != text.encode("utf-8"):
            case.fail(f"{name} holds {shorten(path.read_bytes())}, "
                      f"expected {shorten(text)}")
    for name, expected_name in expect.get("bytes", {}).items():
        path = work / name
        if not path.is_file():
            case.fail(f"{name} was not written")
        elif path.read_bytes() != stored(case.folder / "expected" / expected_name):
            case.fail(f"{name} does not hold the bytes of expected/{expected_name} "
                      f"({path.stat().st_size} bytes)")
    for name in expect.get("unchanged", []):
        path = work / name
        if not path.is_file():
            case.fail(f"{name} is gone")
        elif path.read_bytes() != stored(case.folder / name):
            case.fail(f"{name} was changed")
    for name in expect.get("absent", []):
        if os.path.lexists(work / name):
            case.fail(f"{name} exists but should not")
    for name in expect.get("present", []):
        if not os.path.lexists(work / name):
            case.fail(f"{name} does not exist")


def unknown_keys(definition, program):
    """Keys a case gives that nothing reads: a misspelling, most likely."""
    unknown = set(definition) - CASE_KEYS
    for part in ("expect", "linux", "windows"):
        unknown |= {f"{part}.{k}" for k in definition.get(part, {})
                    if k not in EXPECT_KEYS | program.expect_keys}
    return sorted(unknown)


def run_case(folder, program, system):
    definition = json.loads((folder / "case.json").read_text(encoding="utf-8"))
    unknown = unknown_keys(definition, program)
    if unknown:
        return [f"case.json has keys nothing reads: {', '.join(unknown)}"]
    expect = dict(definition.get("expect", {}))
    expect.update(definition.get("windows" if system.windows else "linux", {}))
    work = pathlib.Path(tempfile.mkdtemp(prefix="e2e-"))
    case = Case(folder, work, definition, expect, system, program)
    try:
        prepare(case)
        env = system.environment()
        program.environment(env)
        env.update(definition.get("env", {}))
        stdin = definition.get("stdin")
        feed = ({"input": stdin.encode(system.encoding)} if stdin is not None
                else {"stdin": subprocess.DEVNULL})
        case.started = datetime.datetime.now()
        for run in range(definition.get("runs", 1)):
            try:
                result = subprocess.run(
                    system.command(program.path), cwd=work, env=env,
                    capture_output=True, timeout=RUN_TIMEOUT, **feed)
            except subprocess.TimeoutExpired:
                case.fail(f"run {run + 1}: no end after {RUN_TIMEOUT} s")
                return case.problems
            where = f"run {run + 1}: " if definition.get("runs", 1) > 1 else ""
            check_run(case, result, where)
        case.ended = datetime.datetime.now()
        check_files(case)
        program.check(case)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return case.problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built program")
    parser.add_argument("--cases", required=True, help="the folder of cases")
    parser.add_argument("--wine", help="runs the program as a Windows program")
    parser.add_argument("--version", help="the version the program reports")
    parser.add_argument("only", nargs="*", help="names of cases to run")
    args = parser.parse_args()
    system = System(args.wine, args.version)
    path = pathlib.Path(args.program).resolve()
    name = path.name.removesuffix(".exe")
    program = PROGRAMS.get(name, Program)(path, system)

    cases = sorted(p for p in pathlib.Path(args.cases).iterdir()
                   if (p / "case.json").is_file())
    if args.only:
        cases = [c for c in cases if c.name in args.only]
    failed = 0
    system.start_session()
    try:
        for folder in cases:
            problems = run_case(folder, program, system)
            if problems:
                failed += 1
                print(f"FAIL {folder.name}", flush=True)
                for p in problems:
                    print("  " + p.replace("\n", "\n  "), flush=True)
            else:
                print(f"ok   {folder.name}", flush=True)
    finally:
        system.end_session()
    print(f"{len(cases) - failed} of {len(cases)} cases passed")
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
