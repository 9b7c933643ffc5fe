#!/usr/bin/env python3
"""Runs end-to-end cases against a built program.

Each case is a folder.  Its files are copied into a fresh working folder,
the program is run there without arguments, and the results are compared
with the case's expectations, all optional except `expect.json`:

  expect.json      {"status": 0 | "failure",
                    "stdout": [lines],            exact, in order
                    "stderr_contains": [texts],
                    "files": {"name": "name of a file in expected/"},
                    "absent": [names that must not exist afterwards],
                    "report": "name of a hits report to check against the
                               hits file named by "report_hits""}
  expected/        expected output files, with LF line ends

Expected text uses LF; for a Windows program (--windows) every line end of
stdout and of the expected files is CR LF instead.  Configuration files
(*.ini) are written, and standard output read, in --codepage (the system
code page the program uses: UTF-8 on Linux, the ANSI code page on Windows).
"""
import argparse
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile


class ReportParser(html.parser.HTMLParser):
    """Collects what a reviewer sees in the hits report."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.count = None
        self.in_count = False
        self.cell = None
        self.tags = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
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


def run_case(case_dir, program, wrapper, windows, codepage):
    eol = "\r\n" if windows else "\n"
    with open(os.path.join(case_dir, "expect.json"), encoding="utf-8") as f:
        expect = json.load(f)
    problems = []
    with tempfile.TemporaryDirectory(prefix="e2e-") as work:
        for name in os.listdir(case_dir):
            if name in ("expect.json", "expected"):
                continue
            src = os.path.join(case_dir, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(work, name))
            elif name.endswith(".ini"):
                with open(src, encoding="utf-8", newline="") as f:
                    text = f.read()
                with open(os.path.join(work, name), "wb") as f:
                    f.write(text.encode(codepage))
            else:
                shutil.copy(src, os.path.join(work, name))
        for folder in expect.get("make_folders", []):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        cmd = (wrapper or []) + [program]
        result = subprocess.run(cmd, cwd=work, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=300)
        status = expect.get("status", 0)
        if status == "failure":
            if result.returncode == 0:
                problems.append("exit status 0, expected a failure")
        elif result.returncode != status:
            problems.append(f"exit status {result.returncode}, expected {status}")
        want_out = "".join(line + eol for line in expect.get("stdout", []))
        got_out = result.stdout.decode(codepage, "replace")
        if got_out != want_out:
            problems.append(f"stdout {got_out!r}, expected {want_out!r}")
        got_err = result.stderr.decode("utf-8", "replace")
        for text in expect.get("stderr_contains", []):
            if text not in got_err:
                problems.append(f"stderr {got_err!r} lacks {text!r}")
        if status == 0 and got_err:
            problems.append(f"unexpected stderr {got_err!r}")
        for name, expected_name in expect.get("files", {}).items():
            path = os.path.join(work, name)
            if not os.path.exists(path):
                problems.append(f"{name} was not written")
                continue
            with open(os.path.join(case_dir, "expected", expected_name), "rb") as f:
                want = f.read().replace(b"\n", eol.encode())
            with open(path, "rb") as f:
                got = f.read()
            if got != want:
                problems.append(f"{name}: {got!r}, expected {want!r}")
        for name in expect.get("absent", []):
            if os.path.exists(os.path.join(work, name)):
                problems.append(f"{name} exists but should not")
        if "report" in expect:
            with open(os.path.join(case_dir, "expected", expect["report_hits"]),
                      "rb") as f:
                hits = f.read().decode("utf-8").split("\n")[:-1]
            path = os.path.join(work, expect["report"])
            if not os.path.exists(path):
                problems.append(f"{expect['report']} was not written")
            else:
                with open(path, "rb") as f:
                    problems += check_report(f.read(), hits, eol)
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--cases", required=True)
    ap.add_argument("--wrapper", help="command that runs the program (Wine)")
    ap.add_argument("--codepage", default="utf-8")
    ap.add_argument("--windows", action="store_true",
                    help="the program writes CR LF line ends")
    args = ap.parse_args()
    wrapper = [os.path.abspath(args.wrapper)] if args.wrapper else None
    passed = failed = 0
    for name in sorted(os.listdir(args.cases)):
        case_dir = os.path.join(args.cases, name)
        if not os.path.isfile(os.path.join(case_dir, "expect.json")):
            continue
        problems = run_case(case_dir, os.path.abspath(args.program), wrapper,
                            args.windows, args.codepage)
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for p in problems:
                print(f"    {p}")
        else:
            passed += 1
            print(f"ok   {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
