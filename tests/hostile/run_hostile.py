#!/usr/bin/env python3
"""Hostile inputs, end to end: each row of CASES sets up a working folder,
runs pennowick, tarrabel or trewint there, and checks the outcome, which is either
a normal run or a clear stop (failure status and a message on standard
error), and in every row that nothing written before the failure was lost.

Big inputs are generated here, in a temporary folder, never committed.
Rows marked slow (the largest inputs) run unless --skip-slow is given.
On Linux, without sanitizers, the peak memory of the program is measured
(getrusage of a child that runs it alone) and held to the row's bound.

  run_hostile.py --bin-dir DIR [--windows --wine WRAPPER] [--sanitized]
                 [--skip-slow | --only-slow] [--only NAME ...]
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

MB = 1 << 20
RUN_TIMEOUT = 900  # seconds; a hang must fail, not block the test run


class Env:
    """What differs between the Linux and the Windows build."""

    def __init__(self, args):
        self.windows = args.windows
        self.wine = args.wine
        self.sanitized = args.sanitized
        self.bin_dir = os.path.abspath(args.bin_dir)
        self.exe = ".exe" if self.windows else ""
        self.eol = "\r\n" if self.windows else "\n"
        # The system code page the programs read their INI files in.
        self.codepage = "cp1252" if self.windows else "utf-8"
        self.measure = not self.windows and not self.sanitized

    def program(self, name):
        return os.path.join(self.bin_dir, name + self.exe)

    def native_path(self, path):
        """A path as the program sees it (Wine shows / as Z:)."""
        if self.windows:
            return "Z:" + os.path.abspath(path).replace("/", "\\")
        return path


# ---------------------------------------------------------------- helpers

def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pennowick_ini(env, work, mft="mft.txt", keywords="keywords.txt",
                  hits="hits.txt", html="report.html", context=None,
                  extra=""):
    text = ("[Paths]\nmft_file = %s\nkeywords_file = %s\nhits_file = %s\n"
            "html_file = %s\n" % (mft, keywords, hits, html))
    if context is not None:
        text += "[Settings]\ncontext = %d\n" % context
    write(os.path.join(work, "pennowick.ini"),
          (text + extra).encode(env.codepage))


def hits_text(env, hits):
    return "".join(h + env.eol for h in hits).encode("utf-8")


def make_read_only(path, undo):
    """Makes a file unwritable, also for root (immutable attribute)."""
    os.chmod(path, 0o444)
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", path], check=True)
        undo.append(lambda: subprocess.run(["chattr", "-i", path]))


class Outcome:
    def __init__(self, status, stdout, stderr, peak_mb, seconds):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.peak_mb = peak_mb
        self.seconds = seconds


def run_program(env, name, work, extra_env=None, prefix=(), path=None,
                timeout=RUN_TIMEOUT):
    """Runs a program in `work`; its peak memory is measured when possible.
    `prefix` is a command that runs it (Linux only); `path` is where the
    program is, when not in the build; past `timeout` seconds it is a
    hang (subprocess.TimeoutExpired)."""
    command = list(prefix) + [path or env.program(name)]
    if env.windows:
        command = [env.wine] + command
    run_env = dict(os.environ)
    run_env.update(extra_env or {})
    peak_file = os.path.join(work, "..", "peak.txt")
    if env.measure:
        # A child of our own runs the program, so that RUSAGE_CHILDREN
        # covers this one program only.
        command = [sys.executable, os.path.abspath(__file__),
                   "--measure", peak_file, "--"] + command
    start = time.monotonic()
    with open(os.path.join(work, "..", "stdout.bin"), "wb") as out, \
            open(os.path.join(work, "..", "stderr.bin"), "wb") as err:
        proc = subprocess.run(command, cwd=work, stdout=out, stderr=err,
                              stdin=subprocess.DEVNULL, env=run_env,
                              timeout=timeout)
    seconds = time.monotonic() - start
    peak = None
    if env.measure:
        with open(peak_file) as f:
            peak = int(f.read()) / 1024.0
    stdout = read(os.path.join(work, "..", "stdout.bin"))
    stderr = read(os.path.join(work, "..", "stderr.bin"))
    lines = stdout.decode(env.codepage, "replace").split(env.eol)
    if lines and lines[-1] == "":
        lines.pop()
    return Outcome(proc.returncode, lines, stderr.decode("utf-8", "replace"),
                   peak, seconds)


# ------------------------------------------------------------ expectations

def ok_run(keywords, hits, hits_file="hits.txt", html_file="report.html"):
    """The three progress lines of a normal pennowick run."""
    return ["Loaded %d keywords." % keywords,
            "Found %d hits. Results written to %s" % (hits, hits_file),
            "HTML report generated: %s" % html_file]


def check_pennowick_ok(env, work, out, keywords, hits, hits_file="hits.txt",
                       html_file="report.html"):
    problems = []
    if out.status != 0:
        problems.append("status %d, stderr %r" % (out.status, out.stderr))
    want = ok_run(keywords, len(hits), hits_file, html_file)
    if out.stdout != want:
        problems.append("stdout %r, expected %r" % (out.stdout, want))
    hits_path = os.path.join(work, hits_file.replace("\\", "/"))
    if os.path.exists(hits_path) and read(hits_path) != hits_text(env, hits):
        got = read(hits_path)
        problems.append("hits file %r..., expected %r..." %
                        (got[:300], hits_text(env, hits)[:300]))
    report = os.path.join(work, html_file.replace("\\", "/"))
    if not os.path.exists(report):
        problems.append("no report")
    elif b'<span id="hitCount">%d</span>' % len(hits) not in read(report):
        problems.append("report does not count %d hits" % len(hits))
    return problems


def check_stop(out, stdout, stderr_has=None):
    """A clear stop: failure status, a message, the steps done printed."""
    problems = []
    if out.status == 0:
        problems.append("status 0, expected a failure")
    if not out.stderr.strip():
        problems.append("no error report on standard error")
    if stderr_has and stderr_has not in out.stderr:
        problems.append("stderr %r lacks %r" % (out.stderr, stderr_has))
    if out.stdout != stdout:
        problems.append("stdout %r, expected %r" % (out.stdout, stdout))
    return problems


def count_hit_lines(env, path):
    data = read(path)
    return data.count(env.eol.encode()) if data else 0


# ------------------------------------------------------------ the cases
#
# Each case: (name, options, function(env, work, undo) -> list of problems).
# Options: slow (a big input), linux (Linux build only), max_mb (peak
# memory bound when measured), max_s (a bound on the run's seconds, a few
# times what the slowest build takes: a step whose cost grows with the
# square of the input shows as a run many times longer).

def case_binary_listing(env, work, undo):
    # A raw copy of a table where a text listing belongs: records of random
    # bytes with a "FILE0" header and a UTF-16 name, 200 MB in all.
    rng = random.Random(1)
    size = 200 * MB
    with open(os.path.join(work, "mft.txt"), "wb") as f:
        record = 1024
        for _ in range(size // (record * 64)):
            block = bytearray(rng.randbytes(record * 64))
            for r in range(64):
                block[r * record:r * record + 5] = b"FILE0"
                name = "Secret%d.docx" % r
                block[r * record + 90:r * record + 90 + 2 * len(name)] = \
                    name.encode("utf-16-le")
            f.write(block)
    write(os.path.join(work, "keywords.txt"), "file0\nzq\n")
    pennowick_ini(env, work, context=10)
    out = run_program(env, "pennowick", work)
    problems = []
    if out.status != 0 or len(out.stdout) != 3:
        return ["status %d, stdout %r, stderr %r" %
                (out.status, out.stdout, out.stderr)]
    count = count_hit_lines(env, os.path.join(work, "hits.txt"))
    if out.stdout[1] != "Found %d hits. Results written to hits.txt" % count:
        problems.append("count line %r, hits file has %d" %
                        (out.stdout[1], count))
    if count < 1000:
        problems.append("only %d hits; FILE0 is in every record" % count)
    return problems, out


def case_one_line_1gb(env, work, undo):
    size = 1 << 30
    chunk = b"a" * (64 * MB)
    with open(os.path.join(work, "mft.txt"), "wb") as f:
        for _ in range(size // len(chunk) - 1):
            f.write(chunk)
        f.write(chunk[:-len("NeedleZ")] + b"NeedleZ")
    write(os.path.join(work, "keywords.txt"), "needlez\n")
    pennowick_ini(env, work, context=5)
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 1,
                              ["Line 1: ...aaaaaNeedleZ..."]), out


def case_no_thread_can_start(env, work, undo):
    # A user at its limit of processes: the scan and the report are done
    # by the one thread there is.  The listing is big enough to be searched
    # in blocks by several threads when they can be started.
    for folder in (os.path.dirname(work), work):
        os.chmod(folder, 0o777)
    lines = ["%d,.\\Users\\x,%s" % (i, "x" * 60) for i in range(60000)]
    lines[31000] += ",Needle"
    write(os.path.join(work, "mft.txt"), "\n".join(lines) + "\n")
    write(os.path.join(work, "keywords.txt"), "needle\n")
    pennowick_ini(env, work, context=3)
    # A copy of the program, where that user can surely run it.
    program = os.path.join(os.path.dirname(work), "pennowick")
    shutil.copy(env.program("pennowick"), program)
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              "prlimit", "--nproc=1:1", "--"]
    out = run_program(env, "pennowick", work, prefix=nobody, path=program)
    return check_pennowick_ok(env, work, out, 1,
                              ["Line 31001: ...xx,Needle..."]), out


def case_ten_million_empty_lines(env, work, undo):
    with open(os.path.join(work, "mft.txt"), "wb") as f:
        for _ in range(10):
            f.write(b"\n" * 1000000)
        f.write(b"\r\n\rlast key line")
    write(os.path.join(work, "keywords.txt"), "key\n")
    pennowick_ini(env, work)
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 1,
                              ["Line 10000003: ...last key line..."]), out


def case_nul_bytes(env, work, undo):
    write(os.path.join(work, "mft.txt"),
          b"\0\0\0\nx\0KEY\0y\r\n\0key\0\n\0\0")
    write(os.path.join(work, "keywords.txt"), "key\n")
    pennowick_ini(env, work, context=2)
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 1,
                              ["Line 2: ...x\0KEY\0y...",
                               "Line 3: ...\0key\0..."]), out


def case_only_invalid_bytes(env, work, undo):
    rng = random.Random(2)
    data = bytes(rng.choice(b"\x80\x9f\xbf\xc0\xc1\xf5\xfe\xff")
                 for _ in range(MB))
    write(os.path.join(work, "mft.txt"), data)
    write(os.path.join(work, "keywords.txt"), "a\n")
    write(os.path.join(work, "hits.txt"), "from an earlier run\n")
    pennowick_ini(env, work)
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 1, []), out


def case_invalid_keywords_file(env, work, undo):
    # The keywords file must be UTF-8: a clear stop, after the settings.
    write(os.path.join(work, "mft.txt"), "key\n")
    write(os.path.join(work, "keywords.txt"), b"good\n\xff\xfebad\n")
    write(os.path.join(work, "hits.txt"), "earlier hits\n")
    pennowick_ini(env, work)
    out = run_program(env, "pennowick", work)
    problems = check_stop(out, [])
    if read(os.path.join(work, "hits.txt")) != b"earlier hits\n":
        problems.append("the earlier hits file was changed")
    return problems, out


def case_100k_keywords(env, work, undo):
    keywords = ["kw%06d" % i for i in range(100000)]
    write(os.path.join(work, "keywords.txt"), "\n".join(keywords) + "\n")
    lines = ["nothing here %d" % i for i in range(300)]
    lines[10] = "C:\\files\\KW099999.txt"
    # kw000001 comes first in the list, so it wins wherever it stands.
    lines[20] = "C:\\files\\kw050000 and kw000001.txt"
    write(os.path.join(work, "mft.txt"), "\n".join(lines))
    pennowick_ini(env, work, context=3)
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 100000, [
        "Line 11: ...es\\KW099999.tx...",
        "Line 21: ...nd kw000001.tx...",
    ]), out


def case_keyword_10000_chars(env, work, undo):
    keyword = "".join("abcdefghij"[i % 10] for i in range(10000))
    upper = keyword.upper()
    write(os.path.join(work, "keywords.txt"), keyword + "\n")
    write(os.path.join(work, "mft.txt"),
          "x" * 50 + upper + "y" * 50 + "\n" + upper[:-1] + "\n")
    pennowick_ini(env, work, context=4)
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 1, [
        "Line 1: ...xxxx" + upper + "yyyy..."]), out


def case_keywords_in_many_scripts(env, work, undo):
    pairs = [  # keyword, line as it stands in the listing
        ("οδος", "ΟΔΟΣ ΑΘΗΝΑ"),               # Greek, final sigma
        ("документ", "ДОКУМЕНТ.doc"),          # Cyrillic
        ("հայ", "ՀԱՅ.txt"),                    # Armenian
        ("ⴀⴁ", "ႠႡ.txt"),                      # Georgian capitals
        ("𐐨𐐩", "𐐀𐐁.bin"),                    # Deseret, outside the BMP
        ("i̇stanbul", "İSTANBUL.pdf"),          # Turkish dotted I
        ("机密", "绝密机密文件.xlsx"),          # Chinese, no case
        ("سري", "ملف سري.txt"),                # Arabic
        ("סוד", "קובץ סוד.txt"),               # Hebrew
        ("गुप्त", "गुप्त फ़ाइल.txt"),              # Devanagari
        ("🔑", "key 🔑 file"),                  # emoji
        ("ǆ", "ǄUNGLA"),                       # a title-case digraph
    ]
    write(os.path.join(work, "keywords.txt"),
          "\n".join(k for k, _ in pairs) + "\n")
    write(os.path.join(work, "mft.txt"),
          "\r\n".join(line for _, line in pairs) + "\r\nno hit here\r\n")
    pennowick_ini(env, work, context=100)
    out = run_program(env, "pennowick", work)
    hits = ["Line %d: ...%s..." % (i + 1, line)
            for i, (_, line) in enumerate(pairs)]
    return check_pennowick_ok(env, work, out, len(pairs), hits), out


def paths_case(folder, names):
    def run(env, work, undo):
        base = os.path.join(work, folder)
        os.makedirs(base, exist_ok=True)
        write(os.path.join(base, names[0]), "one\nTWO secret three\n")
        write(os.path.join(base, names[1]), "secret\n")
        rel = [folder + "/" + n if folder else n for n in names]
        if env.windows:
            rel = [r.replace("/", "\\") for r in rel]
        pennowick_ini(env, work, *rel)
        out = run_program(env, "pennowick", work)
        return check_pennowick_ok(env, work, out, 1,
                                  ["Line 2: ...TWO secret three..."],
                                  rel[2], rel[3]), out
    return run


def case_folder_outside_code_page(env, work, undo):
    # The program runs in a folder whose name the system code page of
    # Windows cannot hold; every path in the INI file is relative to it.
    inner = os.path.join(work, "日本 ☃ Ωμέγα")
    os.makedirs(inner)
    write(os.path.join(inner, "mft.txt"), "a SECRET b\n")
    write(os.path.join(inner, "keywords.txt"), "secret\n")
    pennowick_ini(env, inner, hits="hits 1.txt", html="report 1.html")
    out = run_program(env, "pennowick", inner)
    return check_pennowick_ok(env, inner, out, 1, ["Line 1: ...a SECRET b..."],
                              "hits 1.txt", "report 1.html"), out


def output_failure_case(which, kind):
    """hits_file or html_file is a folder, a read-only file or a full disk."""
    def run(env, work, undo):
        write(os.path.join(work, "mft.txt"), "a key b\n")
        write(os.path.join(work, "keywords.txt"), "key\n")
        earlier = b"written by an earlier run\n"
        if kind == "folder":
            target = "out folder"
            os.makedirs(os.path.join(work, target))
        elif kind == "read-only":
            target = "locked.txt"
            write(os.path.join(work, target), earlier)
            make_read_only(os.path.join(work, target), undo)
        else:
            target = env.native_path("/dev/full")
        if which == "hits":
            pennowick_ini(env, work, hits=target)
            stdout = ["Loaded 1 keywords."]
        else:
            pennowick_ini(env, work, html=target)
            stdout = ["Loaded 1 keywords.",
                      "Found 1 hits. Results written to hits.txt"]
        out = run_program(env, "pennowick", work)
        problems = check_stop(out, stdout)
        if which == "html" and read(os.path.join(work, "hits.txt")) != \
                hits_text(env, ["Line 1: ...a key b..."]):
            problems.append("the hits file written before was lost")
        if kind == "read-only" and read(os.path.join(work, target)) != earlier:
            problems.append("the read-only file was changed")
        if kind == "folder" and os.listdir(os.path.join(work, target)):
            problems.append("something was written into the folder")
        return problems, out
    return run


def case_config_10mb(env, work, undo):
    bulk = "".join("key%07d = value of some length, %d\n" % (i, i)
                   for i in range(270000))
    pennowick_ini(env, work, extra="[Bulk]\n" + bulk + "; the end\n")
    size = os.path.getsize(os.path.join(work, "pennowick.ini"))
    write(os.path.join(work, "mft.txt"), "a key b\n")
    write(os.path.join(work, "keywords.txt"), "key\n")
    out = run_program(env, "pennowick", work)
    problems = check_pennowick_ok(env, work, out, 1, ["Line 1: ...a key b..."])
    if size < 10 * MB:
        problems.append("the INI file has only %d bytes" % size)
    return problems, out


def case_config_not_in_code_page(env, work, undo):
    # Bytes that are not UTF-8, the system code page on Linux: a clear stop
    # before anything is printed or written.  (Windows decodes every byte
    # in code page 1252, the five undefined ones as C1 controls.)
    bad = b"\xff\xc0\xaf"
    write(os.path.join(work, "pennowick.ini"),
          b"[Paths]\nmft_file = mft" + bad + b".txt\nkeywords_file = k.txt\n"
          b"hits_file = hits.txt\nhtml_file = report.html\n")
    write(os.path.join(work, "k.txt"), "key\n")
    out = run_program(env, "pennowick", work)
    problems = check_stop(out, [])
    for name in ("hits.txt", "report.html"):
        if os.path.exists(os.path.join(work, name)):
            problems.append(name + " was written")
    return problems, out


def case_config_100k_sections(env, work, undo):
    sections = "".join("[section %d]\nkey = %d\n" % (i, i)
                       for i in range(100000))
    pennowick_ini(env, work, extra=sections)
    write(os.path.join(work, "mft.txt"), "a key b\n")
    write(os.path.join(work, "keywords.txt"), "key\n")
    out = run_program(env, "pennowick", work)
    return check_pennowick_ok(env, work, out, 1,
                              ["Line 1: ...a key b..."]), out


def reference_chain_case(depth, doubling, expect_ok, end="mft.txt"):
    """mft_file = %(r0)s, r0 = %(r1)s, ... r{depth} = end; with `doubling`
    each link refers twice to the next."""
    def run(env, work, undo):
        link = "%%(r%d)s%%(r%d)s" if doubling else "%%(r%d)s"
        chain = "".join(("r%d = " + link + "\n") %
                        ((i, i + 1, i + 1) if doubling else (i, i + 1))
                        for i in range(depth))
        chain += "r%d = %s\n" % (depth, end)
        mft = "%(r0)s" + ("mft.txt" if end == "" else "")
        text = ("[Paths]\nmft_file = %s\nkeywords_file = keywords.txt\n"
                "hits_file = hits.txt\nhtml_file = report.html\n%s" %
                (mft, chain))
        write(os.path.join(work, "pennowick.ini"), text.encode(env.codepage))
        write(os.path.join(work, "mft.txt"), "a key b\n")
        write(os.path.join(work, "keywords.txt"), "key\n")
        out = run_program(env, "pennowick", work)
        if expect_ok:
            return check_pennowick_ok(env, work, out, 1,
                                      ["Line 1: ...a key b..."]), out
        problems = check_stop(out, [])
        for name in ("hits.txt", "report.html"):
            if os.path.exists(os.path.join(work, name)):
                problems.append(name + " was written")
        return problems, out
    return run


# tarrabel: the stand-in copying tool misbehaves as its variables say.

EARLIER_LOG = "2026-01-01 00:00:00,000 [INFO] Record of an earlier run"


def tarrabel_case(tool_env, check):
    def run(env, work, undo):
        write(os.path.join(work, "evidence.bin"), b"FILE0 stand-in record\n")
        write(os.path.join(work, "run.log"), EARLIER_LOG + env.eol)
        standin = env.native_path(env.program("rawcopy_standin"))
        ini = ("[rawcopy]\nrawcopy_exe = %s\nfile_name_path = evidence.bin\n"
               "output_dir = out\noutput_name = copy.bin\nlog_file = run.log\n"
               % standin)
        write(os.path.join(work, "tarrabel.ini"), ini.encode(env.codepage))
        out = run_program(env, "tarrabel", work, tool_env(env))
        problems = []
        if out.status != 0:
            problems.append("status %d, stderr %r" % (out.status, out.stderr))
        log = read(os.path.join(work, "run.log"))
        if not log.startswith((EARLIER_LOG + env.eol).encode()):
            problems.append("the earlier log record was lost")
        problems += check(env, work, out, log)
        return problems, out
    return run


def tool_floods_both_pipes(env):
    lines = str(100 * MB // 64)  # 64 bytes a line
    return {"STANDIN_STDOUT_LINES": lines, "STANDIN_STDERR_LINES": lines}


def check_flood(env, work, out, log):
    problems = []
    if out.stdout != ["RawCopy completed successfully. Output saved to "
                      "out\\copy.bin"]:
        problems.append("stdout %r" % out.stdout)
    last = ("stdout %07d " % (100 * MB // 64)).encode()
    last_err = ("stderr %07d " % (100 * MB // 64)).encode()
    if last not in log or last_err not in log:
        problems.append("the last lines of the tool's output are not logged")
    if len(log) < 200 * MB:
        problems.append("the log has only %d bytes" % len(log))
    if read(os.path.join(work, "out", "copy.bin")) != \
            b"FILE0 stand-in record\n":
        problems.append("no copy")
    return problems


def check_killed(env, work, out, log):
    problems = []
    if out.stdout != ["RawCopy failed. See log file: run.log"]:
        problems.append("stdout %r" % out.stdout)
    if b"Return code: " not in log or b"half a line" not in log:
        problems.append("log %r" % log[-300:])
    return problems


def tool_writes_bad_bytes(env):
    # Bytes the system code page does not decode: in UTF-8 (Linux) lone
    # continuation bytes, a surrogate and 0xFF; in code page 1252 the five
    # bytes it leaves undefined.
    if env.windows:
        bad = "\\x81\\x8D\\x8F\\x90\\x9D"
    else:
        bad = "\\x80\\xBF\\xED\\xA0\\x80\\xFF\\xC3"
    return {"STANDIN_STDOUT": "before " + bad + " after\\n",
            "STANDIN_STDERR": bad + "\\r\\n"}


def check_bad_bytes(env, work, out, log):
    problems = []
    if out.stdout != ["RawCopy completed successfully. Output saved to "
                      "out\\copy.bin"]:
        problems.append("stdout %r" % out.stdout)
    text = log.decode(env.codepage, "strict") if not env.windows else \
        log.decode("cp1252", "replace")
    if "before " not in text or " after" not in text or "STDERR:" not in text:
        problems.append("log %r" % log[-300:])
    return problems


# ------------------------------------------------------------ trewint

def trewint_ini(work, mft_file, listing_file="MFT.csv", extra=""):
    write(os.path.join(work, "trewint.ini"),
          "[Paths]\nmft_file = %s\nlisting_file = %s\n%s" %
          (mft_file, listing_file, extra))


def ntfs_record(number, attributes, base=0):
    """A 512-byte FILE record, in use, with its update sequence applied."""
    import struct
    body = b"".join(attributes) + struct.pack("<I", 0xFFFFFFFF) + bytes(4)
    r = bytearray(512)
    struct.pack_into("<4sHHQHHHHIIQHHI", r, 0, b"FILE", 0x30, 2, 0, 1, 1,
                     0x38, 1, 0x38 + len(body), 512, base, 0, 0, number)
    r[0x38:0x38 + len(body)] = body
    assert 0x38 + len(body) <= 510
    r[0x30:0x34] = struct.pack("<H", 1) + r[510:512]
    r[510:512] = struct.pack("<H", 1)
    return bytes(r)


def resident(type_, value):
    import struct
    length = (24 + len(value) + 7) & ~7
    a = bytearray(length)
    struct.pack_into("<IIBBHHHIH", a, 0, type_, length, 0, 0, 24, 0, 0,
                     len(value), 24)
    a[24:24 + len(value)] = value
    return bytes(a)


def non_resident(type_, first_vcn, last_vcn, size, pairs):
    import struct
    length = (64 + len(pairs) + 7) & ~7
    a = bytearray(length)
    struct.pack_into("<IIBBHHHQQHHIQQQ", a, 0, type_, length, 1, 0, 64, 0, 0,
                     first_vcn, last_vcn, 64, 0, 0, size, size, size)
    a[64:64 + len(pairs)] = pairs
    return bytes(a)


def one_run(lcn, length):
    """Mapping pairs for one run of `length` (< 2^24) clusters at `lcn`."""
    return bytes([0x43]) + length.to_bytes(3, "little") + \
        lcn.to_bytes(4, "little") + b"\0"


def chained_mft_volume(path, n):
    """An NTFS volume of 512-byte clusters and records whose $MFT (records
    0 to n, VCN v on cluster 16 + v) is pieced together from n - 1
    extension records, each holding the run that locates the one before:
    record 0 gives VCN 0 and VCN n, record n gives VCN n - 1, and so on to
    record 2, which gives VCN 1.  Read in the order of their numbers, only
    one of them can be placed at a time."""
    import struct
    first = 16
    entries = bytearray()
    for k in range(2, n + 1):
        entries += struct.pack("<IHBBQQH6x", 0x80, 32, 0, 0x1A, k - 1,
                               k | 1 << 48, 0)
    list_at = first + n + 1
    list_clusters = (len(entries) + 511) // 512
    clusters = list_at + list_clusters + 16
    size = (n + 1) * 512
    name = "$MFT".encode("utf-16-le")
    file_name = struct.pack("<Q32xQQII", 5 | 5 << 48, 0, 0, 6, 0) + \
        bytes([4, 3]) + name
    zero = ntfs_record(0, [
        resident(0x10, bytes(48)),
        non_resident(0x20, 0, list_clusters - 1, len(entries),
                     one_run(list_at, list_clusters)),
        resident(0x30, file_name),
        non_resident(0x80, 0, 0, size, one_run(first, 1)),
        non_resident(0x80, n, n, size, one_run(first + n, 1)),
    ])
    with open(path, "wb") as f:
        boot = bytearray(512)
        boot[0:11] = b"\xEB\x52\x90NTFS    "
        struct.pack_into("<HB", boot, 0x0B, 512, 1)
        struct.pack_into("<QQQb", boot, 0x28, clusters, first, 1, 1)
        boot[510:512] = b"\x55\xAA"
        f.write(boot + bytes((first - 1) * 512))
        f.write(zero + bytes(512))  # record 1 unused
        for k in range(2, n + 1):
            f.write(ntfs_record(k, [non_resident(
                0x80, k - 1, k - 1, size, one_run(first + k - 1, 1))],
                base=1 << 48))
        f.write(entries + bytes(list_clusters * 512 - len(entries)))
        f.write(bytes(16 * 512))


def case_mft_in_100000_extension_records(env, work, undo):
    # Each extension record is placed once the run it lies in is known;
    # placed by rescanning, 8,000 of them took over a minute.
    n = 100001
    chained_mft_volume(os.path.join(work, "volume.img"), n)
    trewint_ini(work, "volume.img")
    out = run_program(env, "trewint", work)
    bound = 120 if env.sanitized or env.windows else 20
    problems = []
    if out.status != 0:
        problems.append("status %d, stderr %r" % (out.status, out.stderr))
    elif out.stdout[:2] != [
            "NTFS volume at byte 0 of volume.img: MFT of %d bytes in %d "
            "pieces, 512 bytes a cluster." % ((n + 1) * 512, n + 1),
            "Read %d MFT records, 0 damaged." % (n + 1)]:
        problems.append("stdout %r" % out.stdout)
    if out.seconds > bound:
        problems.append("%.1f s, bound %d s" % (out.seconds, bound))
    return problems, out


def fifo_case(which):
    def run(env, work, undo):
        # Opening a FIFO nobody writes to (or reads from) waits for good;
        # it is refused by its kind before any open.
        os.mkfifo(os.path.join(work, "fifo"))
        chained_mft_volume(os.path.join(work, "volume.img"), 3)
        if which == "mft_file":
            trewint_ini(work, "fifo")
        elif which == "listing_file":
            trewint_ini(work, "volume.img", "fifo")
        else:
            trewint_ini(work, "volume.img", extra="mft_copy = fifo\n")
        out = run_program(env, "trewint", work, timeout=60)
        return check_stop(out, [], "FIFO"), out
    return run


CASES = [
    ("binary_listing_200mb", dict(slow=True, max_mb=100), case_binary_listing),
    ("one_line_of_1gb", dict(slow=True, max_mb=1400), case_one_line_1gb),
    ("no_thread_can_start", dict(linux=True, root=True, unsanitized=True),
     case_no_thread_can_start),
    ("ten_million_empty_lines", dict(slow=True, max_mb=100),
     case_ten_million_empty_lines),
    ("nul_bytes", {}, case_nul_bytes),
    ("only_invalid_bytes", dict(max_mb=100), case_only_invalid_bytes),
    ("keywords_file_not_utf8", {}, case_invalid_keywords_file),
    ("100000_keywords", dict(max_mb=300, max_s=20), case_100k_keywords),
    ("keyword_of_10000_chars", {}, case_keyword_10000_chars),
    ("keywords_in_many_scripts", {}, case_keywords_in_many_scripts),
    ("paths_with_spaces", {},
     paths_case("my case files", ["the mft.txt", "key words.txt",
                                  "hit list.txt", "report page.html"])),
    ("paths_non_ascii", {},
     paths_case("Ärende ü", ["Liste é.txt", "Schlüssel.txt",
                             "Treffer ß.txt", "Bericht ø.html"])),
    ("folder_outside_code_page", {}, case_folder_outside_code_page),
    ("hits_file_is_a_folder", {}, output_failure_case("hits", "folder")),
    ("html_file_is_a_folder", {}, output_failure_case("html", "folder")),
    ("hits_file_read_only", {}, output_failure_case("hits", "read-only")),
    ("html_file_read_only", {}, output_failure_case("html", "read-only")),
    ("hits_file_on_full_disk", {}, output_failure_case("hits", "full")),
    ("html_file_on_full_disk", {}, output_failure_case("html", "full")),
    ("config_of_10mb", dict(max_mb=300), case_config_10mb),
    ("config_not_in_code_page", dict(linux=True),
     case_config_not_in_code_page),
    ("config_of_100000_sections", dict(max_mb=300), case_config_100k_sections),
    ("reference_chain_150_deep", {}, reference_chain_case(150, False, True)),
    ("reference_chain_5000_deep", {}, reference_chain_case(5000, False, False)),
    ("references_doubling_60_deep", {}, reference_chain_case(60, True, False)),
    ("references_doubling_to_empty", {},
     reference_chain_case(60, True, True, end="")),
    ("tool_writes_100mb_to_each_pipe", dict(slow=True, max_mb=1200),
     tarrabel_case(tool_floods_both_pipes, check_flood)),
    ("tool_killed_by_a_signal", {},
     tarrabel_case(lambda env: {"STANDIN_STDOUT": "half a line",
                                "STANDIN_KILL": "1"}, check_killed)),
    ("tool_writes_bytes_not_in_code_page", {},
     tarrabel_case(tool_writes_bad_bytes, check_bad_bytes)),
    ("mft_in_100000_extension_records", dict(max_mb=300),
     case_mft_in_100000_extension_records),
    ("mft_file_is_a_fifo", dict(linux=True), fifo_case("mft_file")),
    ("listing_file_is_a_fifo", dict(linux=True), fifo_case("listing_file")),
    ("mft_copy_is_a_fifo", dict(linux=True), fifo_case("mft_copy")),
]


def measure_main(argv):
    """--measure FILE -- COMMAND...: runs COMMAND, writes its peak RSS (KiB)."""
    peak_file, command = argv[0], argv[2:]
    status = subprocess.run(command).returncode
    with open(peak_file, "w") as f:
        f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
    return status if status >= 0 else 128 - status


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--measure":
        sys.exit(measure_main(sys.argv[2:]))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--wine")
    parser.add_argument("--sanitized", action="store_true")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--skip-slow", action="store_true")
    group.add_argument("--only-slow", action="store_true")
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    env = Env(args)

    failed = 0
    ran = 0
    for name, opts, function in CASES:
        if args.only and name not in args.only:
            continue
        if opts.get("slow") and args.skip_slow:
            continue
        if not opts.get("slow") and args.only_slow:
            continue
        if opts.get("linux") and env.windows:
            print("SKIP %s (Linux only)" % name)
            continue
        if opts.get("root") and os.geteuid() != 0:
            print("SKIP %s (needs root, to run as another user)" % name)
            continue
        # LeakSanitizer needs a thread of its own at the end.
        if opts.get("unsanitized") and env.sanitized:
            print("SKIP %s (not with sanitizers)" % name)
            continue
        ran += 1
        temp = tempfile.mkdtemp(prefix="hostile-")
        work = os.path.join(temp, "work")
        os.makedirs(work)
        undo = []
        try:
            problems, out = function(env, work, undo)
            if env.measure and opts.get("max_mb") and \
                    out.peak_mb > opts["max_mb"]:
                problems.append("peak memory %.0f MB, bound %d MB" %
                                (out.peak_mb, opts["max_mb"]))
            if opts.get("max_s") and out.seconds > opts["max_s"]:
                problems.append("ran %.1f s, bound %d s" %
                                (out.seconds, opts["max_s"]))
            info = "%.1f s" % out.seconds
            if out.peak_mb is not None:
                info += ", %.0f MB peak" % out.peak_mb
        except subprocess.TimeoutExpired:
            problems, info = ["no end within %d s" % RUN_TIMEOUT], ""
        finally:
            for step in undo:
                step()
            shutil.rmtree(temp, ignore_errors=True)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (name, info))
            for p in problems:
                print("    " + p)
        else:
            print("ok   %s (%s)" % (name, info))
        sys.stdout.flush()
    print("%d of %d cases failed" % (failed, ran))
    sys.exit(1 if failed or ran == 0 else 0)


if __name__ == "__main__":
    main()
