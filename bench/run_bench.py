#!/usr/bin/env python3
"""Times pennowick against GNU grep and ripgrep on one listing.

For each keyword set (bench/keywords_1.txt, _20, _200, _20w: words,
_200n: names; and lists of 1,000, 10,000 and 100,000 keywords, 1k, 10k and
100k, that make_bench_keywords.py writes into bench/data the first time)
the three programs search the same file for the same keywords, without
regard to case:

  pennowick                      (a pennowick.ini in a scratch folder)
  grep -a -n -i -F -f KEYWORDS   (LC_ALL=C.UTF-8)
  rg   -a -n -i -F -f KEYWORDS    (--regex-size-limit 4G: at its default
                                 of 100 MB it refuses the 100k list)

-a because a listing with one corrupt record counts as binary to both, and
they would stop printing matches.  Output goes to files, as pennowick's
does (grep stops at the first match when its output is /dev/null).  After
one warm-up run each, the programs take turns for --runs rounds; the table
gives the median time, MB/s, the median CPU time (user and system, from
the child's resource usage; less disturbed by other work on a busy
machine), peak resident memory, the number of hit lines and the ratios of
pennowick's wall and CPU time to the others'.  grep and ripgrep take
minutes on the long lists: a run of either that passes --limit seconds is
stopped, is not run again for that set, and its times count as the limit
(the ratios to it are then upper bounds, marked "<").  With --before, the
outputs of the two builds (hits file, page, console) are compared byte for
byte after each set.
With the long lists, the CPU time of each pennowick at 100k and at 10k
over its time at 1k is printed too.  `wc -l` is timed the same
way as the floor for reading the file.  The load average is printed at
the start and after each set, so that a run on a busy machine shows as
one.

  run_bench.py --program build/bench/bin/pennowick [--before OTHER_BUILD]
               [--listing FILE] [--sets 1,20,200,20w,200n,1k,10k,100k]
               [--runs 5] [--limit 60]
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


LONG_LISTS = {"1k": 1000, "10k": 10000, "100k": 100000}


def keywords_file(s):
    """The keywords of set s, the long lists written the first time."""
    path = os.path.join(HERE, "keywords_%s.txt" % s)
    if s not in LONG_LISTS:
        return path
    path = os.path.join(HERE, "data", "keywords_%s.txt" % s)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([sys.executable,
                        os.path.join(HERE, "make_bench_keywords.py"),
                        "--count", str(LONG_LISTS[s]), "--out", path],
                       check=True)
    return path


def count_keywords(path):
    with open(path, encoding="utf-8") as f:
        return sum(1 for line in f if line.strip())


def run_once(argv, cwd, stdout_path, env=None, outputs=(), limit=None):
    """Runs argv; returns (seconds, peak resident KB, CPU seconds), or None
    when it ran past `limit` seconds and was stopped.

    The output files of the run before are removed before the clock starts,
    as the shell truncates grep's output before grep starts."""
    for name in outputs:
        path = os.path.join(cwd, name)
        if os.path.exists(path):
            os.remove(path)
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out,
                                stderr=subprocess.PIPE, env=env)
        stopped = False
        if limit is None:
            _, status, usage = os.wait4(proc.pid, 0)
        else:
            # Polled, so that the child's resource usage still comes back.
            while True:
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid != 0:
                    break
                if time.perf_counter() - start > limit:
                    proc.kill()
                    _, status, usage = os.wait4(proc.pid, 0)
                    stopped = True
                    break
                time.sleep(0.01)
        elapsed = time.perf_counter() - start
    if stopped:
        proc.stderr.close()
        return None
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    # grep and rg exit with 1 when nothing matches.
    if proc.returncode not in (0, 1):
        sys.exit("%s failed (%d): %s" % (argv[0], proc.returncode, err))
    return elapsed, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def count_lines(path):
    n = 0
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 22)
            if not b:
                return n
            n += b.count(b"\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--listing", default=os.path.join(HERE, "data", "listing.csv"))
    ap.add_argument("--megabytes", type=float, default=500)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sets", default="1,20,200,20w,200n,1k,10k,100k")
    ap.add_argument("--limit", type=float, default=60,
                    help="seconds after which a run of grep or ripgrep is "
                    "stopped")
    ap.add_argument("--before", help="another pennowick build, timed in "
                    "turn with the rest (before and after a change)")
    ap.add_argument("--markdown", help="also write the table here")
    args = ap.parse_args()

    program = os.path.abspath(args.program)
    listing = os.path.abspath(args.listing)
    if not os.path.exists(listing):
        os.makedirs(os.path.dirname(listing), exist_ok=True)
        print("Writing %s (%g MB) ..." % (listing, args.megabytes), flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_listing.py"),
                        "--megabytes", str(args.megabytes), "--out", listing],
                       check=True)
    size_mb = os.path.getsize(listing) / 1e6
    env = dict(os.environ, LC_ALL="C.UTF-8")
    work = tempfile.mkdtemp(prefix="pennowick-bench-")

    # pennowick, and the build to compare it with, each in a folder of its
    # own (the same settings file, outputs of the same names).
    programs = {"pennowick": program}
    if args.before:
        programs["pennowick before"] = os.path.abspath(args.before)
    rows = []
    wc_times = []
    loads = [("start", os.getloadavg())]
    identical = []
    for s in args.sets.split(","):
        keywords = keywords_file(s)
        keyword_count = count_keywords(keywords)
        tools = {}
        for name, path in programs.items():
            folder = os.path.join(work, name.replace(" ", "_"))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "pennowick.ini"), "w") as ini:
                ini.write("[Paths]\nmft_file = %s\nkeywords_file = %s\n"
                          "hits_file = hits.txt\nhtml_file = report.html\n"
                          % (listing, keywords))
            tools[name] = ([path], None, folder, "console.txt", "hits.txt",
                           ("hits.txt", "report.html"))
        tools["grep"] = (["grep", "-a", "-n", "-i", "-F", "-f", keywords,
                          listing], env, work, "grep.txt", "grep.txt", ())
        tools["ripgrep"] = (["rg", "--regex-size-limit", "4G", "-a", "-n",
                             "-i", "-F", "-f", keywords, listing],
                            env, work, "rg.txt", "rg.txt", ())
        tools["wc -l"] = (["wc", "-l", listing], env, work, "wc.txt", None, ())
        times = {name: [] for name in tools}
        cpu = {name: [] for name in tools}
        peaks = {name: 0 for name in tools}
        stopped = set()  # grep or ripgrep, once past the limit
        for round_ in range(args.runs + 1):  # round 0 warms up
            # The two builds take turns at going first: the program run
            # just after ripgrep (which frees some 500 MB) pays more for
            # first touches of memory here, 10 to 20 % of a run with 20 or
            # 200 keywords.
            order = list(tools)
            if args.before and round_ % 2:
                order[0], order[1] = order[1], order[0]
            for name in order:
                argv, e, cwd, out, _, outputs = tools[name]
                if name in stopped:
                    continue
                r = run_once(argv, cwd, os.path.join(cwd, out), e, outputs,
                             args.limit if name in ("grep", "ripgrep")
                             else None)
                if r is None:
                    stopped.add(name)
                    continue
                t, peak, c = r
                if round_ > 0:
                    times[name].append(t)
                    cpu[name].append(c)
                    peaks[name] = max(peaks[name], peak)
        loads.append((s, os.getloadavg()))
        # A stopped run counts as the limit: ratios to it are upper bounds.
        for name in stopped:
            times[name] = [args.limit]
            cpu[name] = [args.limit]
        if args.before:
            same = all(
                filecmp.cmp(os.path.join(tools["pennowick"][2], f),
                            os.path.join(tools["pennowick before"][2], f),
                            shallow=False)
                for f in ("hits.txt", "report.html", "console.txt"))
            identical.append((s, same))
        medians = {name: statistics.median(v) for name, v in times.items()}
        cpu_medians = {name: statistics.median(v) for name, v in cpu.items()}
        wc_times.append(medians["wc -l"])
        for name, (_, _, cwd, _, hits_file, _) in tools.items():
            if hits_file is None:
                continue
            hits_size = os.path.getsize(os.path.join(cwd, hits_file))
            rows.append({
                "set": s, "tool": name, "median": medians[name],
                "cpu": cpu_medians[name], "stopped": name in stopped,
                "grep_stopped": "grep" in stopped,
                "rg_stopped": "ripgrep" in stopped,
                "mbs": size_mb / medians[name], "peak_mb": peaks[name] / 1024,
                "hits": (count_lines(os.path.join(cwd, hits_file))
                         if name not in stopped else -1),
                "vs_grep": medians[name] / medians["grep"],
                "vs_rg": medians[name] / medians["ripgrep"],
                "vs_wc": medians[name] / medians["wc -l"],
                "cpu_vs_grep": cpu_medians[name] / cpu_medians["grep"],
                "cpu_vs_rg": cpu_medians[name] / cpu_medians["ripgrep"],
                "mem_limit_mb": (32 + 1.1 * hits_size / 2**20 +
                                 200 * keyword_count / 2**20),
                "spread": (min(times[name]), max(times[name])),
            })

    lines = []
    lines.append("Listing: %s, %.0f MB; %d runs each after a warm-up; "
                 "wc -l median %.3f s" % (os.path.basename(listing), size_mb,
                                          args.runs, statistics.median(wc_times)))
    lines.append("Load average (1, 5, 15 min): " + "; ".join(
        "%s %.2f %.2f %.2f" % ((when,) + load) for when, load in loads))
    lines.append("")
    lines.append("| keywords | program | median s | (min-max) | MB/s | CPU s | peak RSS MB | hits |")
    lines.append("|---:|---|---:|---|---:|---:|---:|---:|")
    for r in rows:
        if r["stopped"]:
            lines.append("| %s | %s | > %.0f | stopped | | > %.0f | | |" % (
                r["set"], r["tool"], r["median"], r["cpu"]))
            continue
        lines.append("| %s | %s | %.3f | %.3f-%.3f | %.0f | %.3f | %.1f | %d |" % (
            r["set"], r["tool"], r["median"], r["spread"][0], r["spread"][1],
            r["mbs"], r["cpu"], r["peak_mb"], r["hits"]))
    lines.append("")
    lines.append("| keywords | program | wall / grep | wall / ripgrep | wall / wc -l "
                 "| CPU / grep | CPU / ripgrep | peak RSS MB "
                 "| memory limit MB (32 + 1.1 x hits file + 200 B a keyword) |")
    lines.append("|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        if r["tool"] in programs:
            g = "< " if r["grep_stopped"] else ""
            rg = "< " if r["rg_stopped"] else ""
            lines.append("| %s | %s | %s%.2f | %s%.2f | %.2f | %s%.2f | %s%.2f | %.1f | %.0f |" % (
                r["set"], r["tool"], g, r["vs_grep"], rg, r["vs_rg"],
                r["vs_wc"], g, r["cpu_vs_grep"], rg, r["cpu_vs_rg"],
                r["peak_mb"], r["mem_limit_mb"]))
    # How the CPU time grows with the list.
    cpu_of = {(r["set"], r["tool"]): r["cpu"] for r in rows}
    for name in programs:
        base = cpu_of.get(("1k", name))
        for s in ("10k", "100k"):
            if base and (s, name) in cpu_of:
                lines.append("%s: CPU at %s / CPU at 1k = %.2f" % (
                    name, s, cpu_of[(s, name)] / base))
    if identical:
        lines.append("Outputs the same as before's: " + ", ".join(
            "%s %s" % (s, "yes" if same else "NO") for s, same in identical))
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
