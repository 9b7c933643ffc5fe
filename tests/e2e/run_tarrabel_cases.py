#!/usr/bin/env python3
"""Runs tarrabel's end-to-end cases against a build, native or under Wine.

Each folder under --cases is one case: `tarrabel.ini` (a template; absent
for a run without one) and `case.json`, which says what to set up, how the
stand-in copying tool is to behave and what must come out:

  files     {path: text}     files written into the working folder first
  dirs      [path]           folders made there first
  env       {name: value}    the stand-in's STANDIN_* variables
  stdin     text             given to tarrabel's standard input
  runs      n                how many times tarrabel runs (default 1)
  expect    what every run must give, and the state afterwards:
    status     exit status of each run (default 0)
    stdout     lines printed by each run
    stderr     a regular expression the error output must match whole
    log_file   where the run log is (relative to the working folder)
    log        its records in order, [level, message] or
               [level, {"match": regex}]; null when there must be no log;
               not given when the log is not looked at
    received   the arguments the stand-in got; null when it must not run
    copies     {path: text} files that must exist with that content
    absent     [path] that must not exist
    present    [path] that must exist
  linux, windows   replacements for entries of `expect` on one system

In texts, @STANDIN@ stands for the stand-in's path as the program sees it
and @OUT_LINES:n@ / @ERR_LINES:n@ for the n numbered lines the stand-in
writes for STANDIN_STDOUT_LINES / STANDIN_STDERR_LINES.  The stand-in
records its arguments in received.bin in the working folder.
"""

import argparse
import datetime
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

RECORD_RE = re.compile(
    r"(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d),(\d{3}) \[(INFO|ERROR)\] (.*)")
RUN_TIMEOUT = 300  # seconds; a hang must fail, not block the test run


class Platform:
    def __init__(self, args):
        self.windows = args.windows
        self.wine = os.path.abspath(args.wine) if args.wine else None
        bin_dir = pathlib.Path(args.bin_dir).resolve()
        exe = ".exe" if self.windows else ""
        self.tarrabel = bin_dir / ("tarrabel" + exe)
        standin = bin_dir / ("rawcopy_standin" + exe)
        # Wine shows the Unix root as drive Z:.
        self.standin = ("Z:" + str(standin).replace("/", "\\")
                        if self.windows else str(standin))
        # The system code page: Wine picks 1252 for the usual locales.
        self.encoding = "cp1252" if self.windows else "utf-8"
        self.line_end = "\r\n" if self.windows else "\n"

    def start_session(self):
        """Keeps Wine running for the whole test run.

        The first Windows program of a Wine session brings up Wine's own
        background processes, which keep that program's standard error (and
        report their own troubles there).  A quiet program of ours started
        first, fed by a pipe we close at the end, takes that place, so that
        each case's output is the program's alone.
        """
        self.keeper = None
        if not self.windows:
            return
        self.keeper_dir = tempfile.mkdtemp(prefix="tarrabel-e2e-wine-")
        ready = pathlib.Path(self.keeper_dir) / "received.bin"
        env = self.environment({"STANDIN_ECHO_STDIN": "1",
                                "STANDIN_SKIP_COPY": "1"})
        self.keeper = subprocess.Popen(
            [self.wine, str(self.tarrabel.with_name("rawcopy_standin.exe"))],
            cwd=self.keeper_dir, stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        # It records its arguments first thing: then Wine is up.
        deadline = time.monotonic() + RUN_TIMEOUT
        while not ready.exists() and self.keeper.poll() is None:
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)

    def end_session(self):
        if self.keeper is None:
            return
        self.keeper.stdin.close()
        try:
            self.keeper.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.keeper.kill()
            self.keeper.wait()
        shutil.rmtree(self.keeper_dir, ignore_errors=True)

    def command(self):
        if self.windows:
            return [self.wine, str(self.tarrabel)]
        return [str(self.tarrabel)]

    def environment(self, case_env):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("STANDIN_")}
        if self.windows:
            env["LC_ALL"] = "C.UTF-8"
        env.update(case_env)
        env["STANDIN_RECORD"] = "received.bin"
        return env


def volume(stream, count):
    lines = []
    for number in range(1, count + 1):
        line = f"{stream} {number:07d} "
        while len(line) < 63:
            line += chr(ord("a") + len(line) % 26)
        lines.append(line + "\n")
    return "".join(lines)


def expand(text, platform):
    text = text.replace("@STANDIN@", platform.standin)
    text = re.sub(r"@OUT_LINES:(\d+)@",
                  lambda m: volume("stdout", int(m.group(1))), text)
    text = re.sub(r"@ERR_LINES:(\d+)@",
                  lambda m: volume("stderr", int(m.group(1))), text)
    return text


def parse_log(data, platform, problems):
    """Splits the log into [level, message, time] records."""
    try:
        text = data.decode(platform.encoding)
    except UnicodeDecodeError as e:
        problems.append(f"log is not {platform.encoding}: {e}")
        return []
    if platform.windows:
        if re.search(r"(?<!\r)\n|\r(?!\n)", text):
            problems.append("log has a line end other than CR LF")
        lines = text.split("\r\n")
    else:
        if "\r" in text:
            problems.append("log has a CR")
        lines = text.split("\n")
    if lines[-1] != "":
        problems.append("log does not end with a line end")
    records = []  # [level, message lines, time]
    for line in lines[:-1]:
        m = RECORD_RE.fullmatch(line)
        if m:
            when = datetime.datetime(*(int(g) for g in m.groups()[:6]),
                                     int(m.group(7)) * 1000)
            records.append([m.group(8), [m.group(9)], when])
        elif records:
            records[-1][1].append(line)
        else:
            problems.append(f"log starts with a line that is no record: {line!r}")
    return [[level, "\n".join(text), when] for level, text, when in records]


def check_log(records, expected, platform, started, ended, problems):
    got = [[r[0], r[1]] for r in records]
    if len(got) != len(expected):
        problems.append(f"log has {len(got)} records, expected {len(expected)}:"
                        f"\n  got      {shorten(got)}\n  expected "
                        f"{shorten(expected)}")
        return
    for i, (record, (level, message)) in enumerate(zip(records, expected)):
        if record[0] != level:
            problems.append(f"record {i + 1}: level {record[0]}, expected {level}")
        if isinstance(message, dict):
            pattern = expand(message["match"], platform)
            if not re.fullmatch(pattern, record[1], re.DOTALL):
                problems.append(f"record {i + 1}: {shorten(record[1])} does not "
                                f"match {pattern!r}")
        elif record[1] != expand(message, platform):
            problems.append(f"record {i + 1}: " +
                            difference(record[1], expand(message, platform)))
    # Local time, to the millisecond, in the order written.
    slack = datetime.timedelta(minutes=2)
    times = [r[2] for r in records]
    for when in times:
        if not started - slack <= when <= ended + slack:
            problems.append(f"time stamp {when} is not the local time of the run")
    if times != sorted(times):
        problems.append("time stamps go backwards")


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


def read_received(path):
    data = path.read_bytes()
    return [a.decode("utf-8") for a in data.split(b"\0")[:-1]]


def run_case(case_dir, platform):
    definition = json.loads((case_dir / "case.json").read_text(encoding="utf-8"))
    expect = dict(definition.get("expect", {}))
    expect.update(definition.get("windows" if platform.windows else "linux", {}))
    problems = []
    work = pathlib.Path(tempfile.mkdtemp(prefix="tarrabel-e2e-"))
    try:
        for d in definition.get("dirs", []):
            (work / d).mkdir(parents=True, exist_ok=True)
        for name, text in definition.get("files", {}).items():
            (work / name).parent.mkdir(parents=True, exist_ok=True)
            (work / name).write_bytes(text.encode("utf-8"))
        ini = case_dir / "tarrabel.ini"
        if ini.exists():
            text = expand(ini.read_text(encoding="utf-8"), platform)
            (work / "tarrabel.ini").write_bytes(text.encode(platform.encoding))

        started = datetime.datetime.now()
        stdin = definition.get("stdin")
        for run in range(definition.get("runs", 1)):
            feed = ({"input": stdin.encode(platform.encoding)} if stdin
                    else {"stdin": subprocess.DEVNULL})
            try:
                result = subprocess.run(
                    platform.command(), cwd=work,
                    env=platform.environment(definition.get("env", {})),
                    capture_output=True, timeout=RUN_TIMEOUT, **feed)
            except subprocess.TimeoutExpired:
                problems.append(f"run {run + 1}: no end after {RUN_TIMEOUT} s")
                return problems
            where = f"run {run + 1}: "
            status = expect.get("status", 0)
            if result.returncode != status:
                problems.append(f"{where}exit status {result.returncode}, "
                                f"expected {status}")
            stdout = result.stdout.decode(platform.encoding, "replace")
            wanted = "".join(expand(line, platform) + platform.line_end
                             for line in expect.get("stdout", []))
            if stdout != wanted:
                problems.append(f"{where}standard output\n  got      "
                                f"{stdout!r}\n  expected {wanted!r}")
            stderr = result.stderr.decode(platform.encoding, "replace")
            stderr_re = expect.get("stderr")
            if stderr_re is None:
                if stderr:
                    problems.append(f"{where}unexpected error output {stderr!r}")
            elif not re.fullmatch(expand(stderr_re, platform) +
                                  re.escape(platform.line_end), stderr):
                problems.append(f"{where}error output {stderr!r} does not match "
                                f"{stderr_re!r}")
        ended = datetime.datetime.now()

        log_file = work / expect.get("log_file", "run.log")
        if "log" not in expect:
            pass
        elif expect["log"] is None:
            if log_file.exists():
                problems.append(f"a log was written: {log_file.name}")
        elif not log_file.exists():
            problems.append("no log was written")
        else:
            records = parse_log(log_file.read_bytes(), platform, problems)
            check_log(records, expect["log"], platform, started, ended, problems)

        received = work / "received.bin"
        if expect.get("received") is None:
            if received.exists():
                problems.append("the stand-in was started")
        elif not received.exists():
            problems.append("the stand-in was not started")
        else:
            args = read_received(received)
            wanted = [expand(a, platform) for a in expect["received"]]
            if args != wanted:
                problems.append(f"the stand-in received\n  {args!r}\n"
                                f"expected\n  {wanted!r}")

        for name, text in expect.get("copies", {}).items():
            path = work / name
            if not path.is_file():
                problems.append(f"no copy at {name}")
            elif path.read_bytes() != text.encode("utf-8"):
                problems.append(f"copy {name} holds {path.read_bytes()!r}")
        for name in expect.get("absent", []):
            if os.path.lexists(work / name):
                problems.append(f"{name} exists")
        for name in expect.get("present", []):
            if not os.path.lexists(work / name):
                problems.append(f"{name} does not exist")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--windows", action="store_true",
                        help="the programs are Windows programs run by --wine")
    parser.add_argument("--wine", help="runs a Windows program")
    parser.add_argument("only", nargs="*", help="names of cases to run")
    args = parser.parse_args()
    if args.windows and not args.wine:
        parser.error("--windows needs --wine")
    platform = Platform(args)

    cases = sorted(p for p in pathlib.Path(args.cases).iterdir()
                   if (p / "case.json").is_file())
    if args.only:
        cases = [c for c in cases if c.name in args.only]
    failed = 0
    platform.start_session()
    try:
        for case_dir in cases:
            problems = run_case(case_dir, platform)
            if problems:
                failed += 1
                print(f"FAIL {case_dir.name}", flush=True)
                for p in problems:
                    print("  " + p.replace("\n", "\n  "), flush=True)
            else:
                print(f"ok   {case_dir.name}", flush=True)
    finally:
        platform.end_session()
    print(f"{len(cases) - failed} of {len(cases)} cases passed")
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
