#!/usr/bin/env python3
"""Writes long keyword lists for the benchmark, drawn from the listing's own
vocabulary (the names, words and folders of make_bench_listing.py), as a
case's list of people, products or file names would be: mostly ways of
writing a name or a term that the listing does not hold (mail names,
"Last, First", numbered names, years), a few that it does (a full name, a
user folder, a word that is not ASCII), about 2 % not ASCII.  Names start
many keywords alike ("Thom" starts about 2 % of them).  Repeats are
kept, as a real list has them.  The same arguments give the same bytes.

  make_bench_keywords.py --count 10000 --out bench/data/keywords_10k.txt
"""
import argparse
import random

from make_bench_listing import (FIRST_NAMES, LAST_NAMES, NON_ASCII,
                                USER_SUBDIRS, WORDS)


def keyword(rng):
    first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
    word = rng.choice(WORDS)
    roll = rng.random() * 100
    # Absent from the listing.
    if roll < 20:
        return "%s.%s%d" % (first.lower(), last.lower(), rng.randint(1, 999))
    if roll < 35:
        return "%s, %s %s." % (last, first, rng.choice(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    if roll < 50:
        return "%s_%s_%d" % (last, word, rng.randint(1000, 99999))
    if roll < 60:
        return "%s%s%d" % (first, last, rng.randint(1, 999))
    if roll < 70:
        return "%s %d" % (word, rng.randint(1990, 2030))
    if roll < 80:
        return "%s%s%02d" % (last.lower(), first[0].lower(),
                             rng.randint(0, 99))
    if roll < 90:
        return "%s_%d" % (word, rng.randint(10000, 99999))
    if roll < 96.5:
        return "Users\\%s%s%d" % (first[0].lower(), last.lower(),
                                  rng.randint(1, 99))
    if roll < 98.2:
        return "%s %d" % (rng.choice(NON_ASCII).split()[0],
                          rng.randint(1, 9999))
    # Present in the listing.
    if roll < 99.0:
        return "%s %s" % (first, last)
    if roll < 99.6:
        return "%s%s\\%s" % (first[0].lower(), last.lower(),
                             rng.choice(USER_SUBDIRS))
    return rng.choice(NON_ASCII)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--seed", type=int, default=28)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        for _ in range(args.count):
            out.write(keyword(rng) + "\n")


if __name__ == "__main__":
    main()
