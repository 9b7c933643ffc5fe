#!/usr/bin/env python3
"""Writes common/unicode_tables.inc from the Unicode Character Database.

The tables hold what the default lower-casing needs for every code point:
the lower-case mapping (as a delta, or an index into a short list of
multi-code-point mappings) and the Cased and Case_Ignorable properties used
by Final_Sigma.  They are packed as a two-stage lookup: a per-block index
(code point >> shift) into de-duplicated blocks of one-byte class numbers,
and a small table of classes.

Usage: tools/gen_unicode_tables.py [--ucd DIR] [--output FILE]

The default DIR is /usr/share/unicode (Debian's unicode-data package).  The
output depends on the data files alone, so running it twice gives the same
bytes.
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF

# Class flags; the C++ side reads them from the generated file.
CASED = 1
CASE_IGNORABLE = 2
EXPANDS = 4  # the delta field is an index into kLowerExpansions
FINAL_SIGMA = 8  # lowers to kFinalSigmaSmall at the end of a word
FLAG_BITS = 8

# Widest multi-code-point mapping kLowerExpansions has room for.
MAX_EXPANSION = 3


def fail(message):
    sys.exit(f"gen_unicode_tables: {message}")


def data_lines(path):
    """Yields the fields of each non-comment line of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_range(text):
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    return int(text, 16), int(text, 16)


def file_version(path):
    """The version in the first line of a UCD file ("# Name-15.0.0.txt")."""
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    match = re.search(r"-(\d+\.\d+\.\d+)\.txt", first)
    return match.group(1) if match else None


def ucd_version(ucd):
    """The UCD version, from ReadMe.txt, checked against the file headers."""
    versions = set()
    readme = os.path.join(ucd, "ReadMe.txt")
    if os.path.exists(readme):
        with open(readme, encoding="utf-8") as f:
            match = re.search(r"Version (\d+\.\d+\.\d+) of the Unicode Standard",
                              f.read())
        if match:
            versions.add(match.group(1))
    for name in ("DerivedCoreProperties.txt", "SpecialCasing.txt"):
        version = file_version(os.path.join(ucd, name))
        if version:
            versions.add(version)
    if len(versions) != 1:
        fail(f"cannot tell the Unicode version of {ucd}: {sorted(versions)}")
    return versions.pop()


def simple_lower_mappings(ucd):
    """Code point -> simple lower-case mapping, from UnicodeData.txt."""
    lower = {}
    for fields in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        if len(fields) != 15:
            fail(f"UnicodeData.txt: unexpected line {fields}")
        if fields[13]:
            lower[int(fields[0], 16)] = int(fields[13], 16)
    return lower


def full_lower_overrides(ucd):
    """The unconditional lower-case entries of SpecialCasing.txt, and the
    code point that Final_Sigma applies to with its final form."""
    overrides = {}
    final_sigma = None
    for fields in data_lines(os.path.join(ucd, "SpecialCasing.txt")):
        # code; lower; title; upper; [condition list;] and a trailing empty
        # field after the last semicolon.
        code = int(fields[0], 16)
        lower = [int(c, 16) for c in fields[1].split()]
        conditions = fields[4].split() if len(fields) > 5 else []
        if not conditions:
            overrides[code] = lower
            continue
        if any(re.fullmatch(r"[a-z]{2,3}(_[A-Za-z]+)?", c) for c in conditions):
            continue  # language tailoring: not part of the default casing
        if conditions != ["Final_Sigma"] or len(lower) != 1 or final_sigma:
            fail(f"SpecialCasing.txt: unhandled condition in {fields}")
        final_sigma = (code, lower[0])
    if final_sigma is None:
        fail("SpecialCasing.txt: no Final_Sigma entry")
    return overrides, final_sigma


def core_properties(ucd, wanted):
    """Property name -> set of code points, from DerivedCoreProperties.txt."""
    found = {name: set() for name in wanted}
    for fields in data_lines(os.path.join(ucd, "DerivedCoreProperties.txt")):
        if len(fields) >= 2 and fields[1] in found:
            first, last = parse_range(fields[0])
            found[fields[1]].update(range(first, last + 1))
    for name, code_points in found.items():
        if not code_points:
            fail(f"DerivedCoreProperties.txt: no {name} entries")
    return found


def build_classes(ucd):
    """Per code point class numbers, the class table and the expansions."""
    lower = simple_lower_mappings(ucd)
    overrides, (sigma, sigma_final) = full_lower_overrides(ucd)
    props = core_properties(ucd, ["Cased", "Case_Ignorable"])
    cased, ignorable = props["Cased"], props["Case_Ignorable"]

    expansions = []  # (code point, mapping)
    class_of_value = {(0, 0): 0}  # (delta, flags) -> class number
    classes = [(0, 0)]
    code_point_class = [0] * (MAX_CODE_POINT + 1)
    for c in range(MAX_CODE_POINT + 1):
        flags = 0
        if c in cased:
            flags |= CASED
        if c in ignorable:
            flags |= CASE_IGNORABLE
        mapping = overrides.get(c, [lower.get(c, c)])
        if len(mapping) == 1:
            delta = mapping[0] - c
        else:
            if len(mapping) > MAX_EXPANSION:
                fail(f"U+{c:04X}: lower-case mapping too long: {mapping}")
            flags |= EXPANDS
            delta = len(expansions)
            expansions.append((c, mapping))
        if c == sigma:
            flags |= FINAL_SIGMA
        value = (delta, flags)
        if value not in class_of_value:
            class_of_value[value] = len(classes)
            classes.append(value)
        code_point_class[c] = class_of_value[value]
    if len(classes) > 256:
        fail(f"{len(classes)} classes do not fit in one byte")
    return code_point_class, classes, expansions, (sigma, sigma_final)


def build_stages(code_point_class, shift, limit):
    """Splits the classes of [0, limit) into de-duplicated blocks."""
    size = 1 << shift
    block_numbers = {}
    stage1, stage2 = [], []
    for start in range(0, limit, size):
        block = tuple(code_point_class[start:start + size])
        if block not in block_numbers:
            block_numbers[block] = len(block_numbers)
            stage2.extend(block)
        stage1.append(block_numbers[block])
    return stage1, stage2


def stage1_type(stage1):
    return "uint8_t" if max(stage1) < 256 else "uint16_t"


def table_bytes(stage1, stage2):
    return len(stage1) * (1 if stage1_type(stage1) == "uint8_t" else 2) + len(
        stage2)


def format_array(values, per_line, width):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + " ".join(f"{v:>{width}}," for v in chunk))
    return "\n".join(lines)


def generate(ucd):
    version = ucd_version(ucd)
    code_point_class, classes, expansions, (sigma, sigma_final) = (
        build_classes(ucd))

    # Code points from the last non-default one on all have class 0, so the
    # table stops there and the lookup checks the bound instead (which it
    # needs anyway for values past U+10FFFF).
    last = max(c for c in range(MAX_CODE_POINT + 1) if code_point_class[c])

    # Smallest table wins; ties go to the smaller shift.
    best = None
    for shift in range(4, 10):
        limit = ((last >> shift) + 1) << shift
        stage1, stage2 = build_stages(code_point_class, shift, limit)
        size = table_bytes(stage1, stage2)
        if best is None or size < best[0]:
            best = (size, shift, limit, stage1, stage2)
    size, shift, limit, stage1, stage2 = best

    class_values = []
    for delta, flags in classes:
        class_values.append(f"{delta} * {1 << FLAG_BITS} + {flags}"
                            if delta else f"{flags}")

    out = []
    out.append(f"""\
// Generated by tools/gen_unicode_tables.py from the Unicode Character
// Database, Unicode {version}.  Do not edit; run the script again instead.
//
// Lower-case mapping and case properties of every code point, as a
// two-stage table: the class of code point c is
//   kCaseStage2[(kCaseStage1[c >> kCaseShift] << kCaseShift) +
//               (c & ((1 << kCaseShift) - 1))]
// for c < kCaseTableLimit, and class 0 (no mapping, no properties) past it.
// A class is (delta << kCaseFlagBits) | flags.  Without kExpands the
// lower-case mapping is c + delta; with it, delta indexes kLowerExpansions.
// Table size: {size} bytes.

constexpr char kUnicodeVersion[] = "{version}";

constexpr int32_t kCased = {CASED};
constexpr int32_t kCaseIgnorable = {CASE_IGNORABLE};
constexpr int32_t kExpands = {EXPANDS};
constexpr int32_t kFinalSigma = {FINAL_SIGMA};
constexpr int kCaseFlagBits = {FLAG_BITS};

// The one conditional mapping of the default casing: the code point with
// kFinalSigma lowers to kFinalSigmaSmall at the end of a word.
constexpr char32_t kFinalSigmaCapital = 0x{sigma:04X};
constexpr char32_t kFinalSigmaSmall = 0x{sigma_final:04X};

constexpr int kCaseShift = {shift};
constexpr char32_t kCaseTableLimit = 0x{limit:X};

constexpr int32_t kCaseClasses[{len(classes)}] = {{
{format_array(class_values, 3, 17)}
}};

constexpr {stage1_type(stage1)} kCaseStage1[{len(stage1)}] = {{
{format_array(stage1, 12, 4)}
}};

constexpr uint8_t kCaseStage2[{len(stage2)}] = {{
{format_array(stage2, 12, 4)}
}};

// Lower-case mappings longer than one code point: source, length, mapping.
struct LowerExpansion {{
  char32_t source;
  int length;
  char32_t mapping[{MAX_EXPANSION}];
}};
constexpr LowerExpansion kLowerExpansions[{len(expansions)}] = {{
""")
    for source, mapping in expansions:
        cps = ", ".join(f"0x{m:04X}" for m in mapping)
        out.append(f"    {{0x{source:04X}, {len(mapping)}, {{{cps}}}}},\n")
    out.append("};\n")
    return "".join(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ucd", default="/usr/share/unicode",
                        help="directory of the Unicode Character Database")
    parser.add_argument("--output",
                        default=os.path.join(root, "common",
                                             "unicode_tables.inc"))
    args = parser.parse_args()
    text = generate(args.ucd)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
