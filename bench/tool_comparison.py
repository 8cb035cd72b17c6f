#!/usr/bin/env python3
"""Scrivane's codecs beside the fastest common tools for the same jobs.

Usage: tool_comparison.py WRITE_CORPUS CODECS.json [BYTES]

WRITE_CORPUS is bench's scrivane_write_corpus, which writes the very texts
the codec benchmark converts; CODECS.json is the codec benchmark's JSON for
the same size (BYTES, default 1 MiB of std::u32string, i.e. 262,144 code
points), from which Scrivane's own figures are read: each case as the
allocator left it, with results recycled, and with every result in memory
newly mapped (fresh), as the window's results are. The tools write into a
buffer of their own that they reuse, like the recycled case; a case counts
as a shortfall where the best tool beats the fresh figure.

Every figure is in characters of the plain text per second: code points of
the text that is encoded, or that decoding gives back. That is the one unit
in which all of these tools do the same job, since their encoded forms differ
(basenc writes binary digits of UTF-8 bytes without spaces, for instance).

What each tool does, and what is counted:
  - Python (C-backed calls only, timed in-process, best of several runs): the
    text starts as a str and the result ends as a str or bytes, so UTF-8
    encoding or decoding is counted where the job needs it (base64 works on
    bytes) and nothing else is.
  - GNU coreutils (base64, basenc, tr): reads a file from the page cache and
    writes to /dev/null; the time of the same command on an empty file
    (process start-up) is subtracted, so only the conversion is counted. The
    file holds the text REPEATS times over (decoders: the tool's own form of
    that), and the time is divided by REPEATS: a conversion of one copy takes
    about as long as starting the process, so the difference of two such
    short times would be mostly noise. The tools stream their input in small
    blocks, so their speed per character does not depend on how long it is.
    These tools work on UTF-8 bytes: for mixed text they convert more bytes
    than there are characters, which is what they do for that text.
  - Forms that a tool cannot produce for a text are left out (bytes.hex gives
    one token per byte, which is Scrivane's form only when every character
    is below U+0100; tr rotates bytes, which leaves UTF-8 sequences intact).
"""

import base64
import collections
import json
import os
import subprocess
import sys
import tempfile
import time
from functools import partial

METHODS = ("Binary", "Hexadecimal", "ROT13", "Morse", "Base64", "Caesar")
MORSE = dict(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", (
    ".-", "-...", "-.-.", "-..", ".", "..-.", "--.", "....", "..", ".---", "-.-", ".-..", "--",
    "-.", "---", ".--.", "--.-", ".-.", "...", "-", "..-", "...-", ".--", "-..-", "-.--", "--..",
    "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.")))
ROUNDS = 7
REPEATS = 16


def best_time(action):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def command_time(argv, input_path, empty_path):
    def run(path):
        with open(path, "rb") as source:
            subprocess.run(argv, stdin=source, stdout=subprocess.DEVNULL, check=True)
    conversion = best_time(lambda: run(input_path)) - best_time(lambda: run(empty_path))
    return max(conversion, 1e-9) / REPEATS


def rotation_table(shift):
    lower = "abcdefghijklmnopqrstuvwxyz"
    upper = lower.upper()
    return str.maketrans(lower + upper, lower[shift:] + lower[:shift] + upper[shift:] + upper[:shift])


def tr_sets(shift):
    def rotated(first, last):
        a, z = ord(first), ord(last)
        start = chr(a + shift)
        return f"{start}-{last}{first}-{chr(a + shift - 1)}" if shift else f"{first}-{last}"
    return ["tr", "a-zA-Z", rotated("a", "z") + rotated("A", "Z")]


def python_tools(method, encode, text, encoded):
    """(name, job) pairs: each job converts the same text as Scrivane's codec."""
    if method == "Binary":
        if encode:
            return [("python ' '.join(map('{:08b}'.format, map(ord, s)))",
                     lambda: " ".join(map("{:08b}".format, map(ord, text))))]
        return [("python ''.join(map(chr, map(partial(int, base=2), s.split())))",
                 lambda: "".join(map(chr, map(partial(int, base=2), encoded.split()))))]
    if method == "Hexadecimal":
        tools = []
        latin1 = max(map(ord, text)) < 0x100
        if encode:
            if latin1:
                tools.append(("python s.encode('latin-1').hex(' ').upper()",
                              lambda: text.encode("latin-1").hex(" ").upper()))
            tools.append(("python ' '.join(map('{:02X}'.format, map(ord, s)))",
                          lambda: " ".join(map("{:02X}".format, map(ord, text)))))
        else:
            if latin1:
                tools.append(("python bytes.fromhex(s).decode('latin-1')",
                              lambda: bytes.fromhex(encoded).decode("latin-1")))
            tools.append(("python ''.join(map(chr, map(partial(int, base=16), s.split())))",
                          lambda: "".join(map(chr, map(partial(int, base=16), encoded.split())))))
        return tools
    if method in ("ROT13", "Caesar"):
        shift = 13 if method == "ROT13" else (3 if encode else 23)
        table = rotation_table(shift)
        source = text if encode else encoded
        return [("python str.translate", lambda: source.translate(table))]
    if method == "Morse":
        if encode:
            table = {ord(k): v + " " for k, v in MORSE.items()}
            table[ord(" ")] = "/ "
            return [("python s.upper().translate(table)", lambda: text.upper().translate(table))]
        codes = collections.defaultdict(str, {v: k for k, v in MORSE.items()})
        codes["/"] = " "
        return [("python ''.join(map(codes.__getitem__, s.split()))",
                 lambda: "".join(map(codes.__getitem__, encoded.split())))]
    if method == "Base64":
        if encode:
            return [("python base64.b64encode(s.encode())", lambda: base64.b64encode(text.encode()))]
        data = encoded.encode("ascii")
        return [("python base64.b64decode(b).decode()", lambda: base64.b64decode(data).decode())]
    raise ValueError(method)


def command_tools(method, encode, work, ascii_text):
    """(name, argv, input file) triples; decoders read their own encoder's output."""
    plain = os.path.join(work, "plain-repeated")
    def own_form(argv):
        path = os.path.join(work, "form-" + "-".join(argv).replace("/", ""))
        with open(plain, "rb") as source, open(path, "wb") as sink:
            subprocess.run(argv, stdin=source, stdout=sink, check=True)
        return path
    def both(name, argv):
        if encode:
            return [(name, argv, plain)]
        return [(name + " -d", argv[:1] + ["-d"] + argv[1:], own_form(argv))]
    if method == "Binary":
        return both("basenc --base2msbf -w0", ["basenc", "--base2msbf", "-w0"])
    if method == "Hexadecimal":
        return both("basenc --base16 -w0", ["basenc", "--base16", "-w0"])
    if method == "Base64":
        return (both("base64 -w0", ["base64", "-w0"]) +
                both("basenc --base64 -w0", ["basenc", "--base64", "-w0"]))
    if method in ("ROT13", "Caesar"):
        shift = 13 if method == "ROT13" else (3 if encode else 23)
        return [(f"tr (shift {shift})", tr_sets(shift), plain)]
    return []


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    write_corpus, codecs_json = argv[1], argv[2]
    size = int(argv[3]) if len(argv) > 3 else 1 << 20
    with open(codecs_json, encoding="utf-8") as f:
        ours = {b["name"].removesuffix("/real_time"): b for b in json.load(f)["benchmarks"] if "chars/s" in b}
    size_name = f"{size >> 20}MiB" if size >= 1 << 20 else f"{size >> 10}KiB"

    shortfalls = 0
    print(f"{'case':30} {'scrivane':>9} {'recycled':>9} {'fresh':>9} {'best tool':>9} "
          f"{'fresh/tool':>10}  best tool / others (chars/s)")
    for corpus in ("prose", "mixed"):
        with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as work:
            plain_bytes = subprocess.run([write_corpus, corpus, str(size)], check=True,
                                         capture_output=True).stdout
            with open(os.path.join(work, "plain-repeated"), "wb") as f:
                f.write(plain_bytes * REPEATS)
            empty = os.path.join(work, "empty")
            open(empty, "wb").close()
            text = plain_bytes.decode("utf-8")
            chars = len(text)
            for method in METHODS:
                encoded = subprocess.run([write_corpus, corpus, str(size), method], check=True,
                                         capture_output=True).stdout.decode("utf-8")
                for encode in (True, False):
                    case = f"BM_{method}_{'encode' if encode else 'decode'}/{corpus}/{size_name}"
                    results = []
                    for name, job in python_tools(method, encode, text, encoded):
                        results.append((chars / best_time(job), name))
                    for name, command, path in command_tools(method, encode, work, text.isascii()):
                        results.append((chars / command_time(command, path, empty), name))
                    if case not in ours:
                        print(f"{case:30} (not in {codecs_json})")
                        continue
                    mine = ours[case]["chars/s"]
                    recycled = ours.get(case + "/recycled", {}).get("chars/s", float("nan"))
                    fresh = ours.get(case + "/fresh", {}).get("chars/s", float("nan"))
                    results.sort(reverse=True)
                    best, best_name = results[0]
                    shortfalls += not fresh > best
                    others = "; ".join(f"{n} {r:.3g}" for r, n in results[1:])
                    print(f"{case:30} {mine:9.3g} {recycled:9.3g} {fresh:9.3g} {best:9.3g} "
                          f"{fresh / best:10.2f}  {best_name}{'; ' + others if others else ''}")
    print(f"{shortfalls} case(s) where a tool is at least as fast")
    return 1 if shortfalls else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
