#!/usr/bin/env python3
"""Times cropname against bench/minimal.c on the jobs users type and prints the ratios.

Jobs: '*.txt' /F:2, 'IMG_*' /F:4 and '*(copy)*' '/C: (copy)', each in a directory of 1,024
entries that all match and in one of 100,000 entries of which 1,024 match, with ASCII names and
with names in many scripts (half of them non-ASCII). The minimal program does the same job with a
byte-wise match. Fixtures are built and restored outside the timed part; the two programs
alternate, both must leave the expected names behind, and the wall ratio is the median of the
rounds' ratios. Where valgrind is installed, each program's instructions are counted once per job
with callgrind.

Goals: wall time at most 1.05 x the minimal program's; instructions at most 1.5 x, and 2 x with
the names in many scripts.

Usage: bench/run.py [path/to/cropname] [--runs N] [--no-instructions]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Names that none of the masks match; the other scripts take every second one.
ASCII_OTHERS = ["DSC%05d.JPG", "report-%06d.pdf", "notes_%06d.md", "track %06d.mp3",
                "backup.%06d.tar.gz", "Screenshot %06d.png"]
SCRIPT_OTHERS = ["写真%06d.jpg", "Отчёт %06d.pdf", "σημειώσεις_%06d.md", "음악 %06d.mp3",
                 "ملف %06d.zip", "फ़ोटो %06d.png", "🎵 %06d.flac", "Ünïcödé %06d.doc"]

# mask, cropname's cuts, the minimal program's cuts (characters, text), and the names that match:
# (ASCII, other scripts) patterns, each with the name it gets.
JOBS = [
    ("*.txt", ["/F:2"], ["2"],
     ("nt%04d.txt", "%04d.txt"), ("日記%04d.txt", "%04d.txt")),
    ("IMG_*", ["/F:4"], ["4"],
     ("IMG_%04d.jpg", "%04d.jpg"), ("IMG_%04d 富士山.jpg", "%04d 富士山.jpg")),
    ("*(copy)*", ["/C: (copy)"], ["0", " (copy)"],
     ("photo %04d (copy).jpg", "photo %04d.jpg"), ("Фото %04d (copy).jpg", "Фото %04d.jpg")),
]
MATCHING = 1024
SIZES = (1024, 100000)


def build_minimal(work):
    exe = os.path.join(work, "minimal")
    cc = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([cc, "-O2", "-o", exe, os.path.join(HERE, "minimal.c")], check=True)
    return exe


def fixture_names(job, total, scripts):
    """The renames the job must make, old to new, and the names it must leave alone."""
    ascii_match, script_match = job[3], job[4]
    renames = {}
    for i in range(MATCHING):
        old, new = script_match if scripts and i % 2 else ascii_match
        renames[old % i] = new % i
    others = []
    for i in range(total - MATCHING):
        if scripts and i % 2:
            others.append(SCRIPT_OTHERS[i // 2 % len(SCRIPT_OTHERS)] % i)
        else:
            others.append(ASCII_OTHERS[i % len(ASCII_OTHERS)] % i)
    return renames, others


def make_fixture(path, renames, others):
    os.mkdir(path)
    for name in list(renames) + others:
        open(os.path.join(path, name), "w").close()


def restore(path, renames):
    for old, new in renames.items():
        os.rename(os.path.join(path, new), os.path.join(path, old))


def run(argv, sink):
    done = subprocess.run(argv, stdout=sink, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("%s failed with %d: %s" % (argv[0], done.returncode, done.stderr.decode()))


def timed(argv):
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter_ns()
        run(argv, sink)
        return time.perf_counter_ns() - start


def instructions(argv, work):
    """User-space instructions of one run, callgrind's total Ir."""
    out = os.path.join(work, "callgrind.out")
    with open(os.devnull, "wb") as sink:
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv, sink)
    with open(out) as counts:
        for line in counts:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    os.remove(out)
    return total


def run_job(directory, renames, expected, commands, runs, work, count):
    times = {label: [] for label in commands}
    for _ in range(runs):
        for label, argv in commands.items():
            times[label].append(timed(argv))
            if sorted(os.listdir(directory)) != expected:
                sys.exit("%s left other names than expected in %s" % (label, directory))
            restore(directory, renames)
    # The two ran back to back in each round: the median of the rounds' ratios is the least
    # swayed by what else the machine was doing meanwhile.
    wall = statistics.median(ours / theirs for ours, theirs in zip(times["cropname"],
                                                                    times["minimal"]))
    ir = {}
    if count:
        for label, argv in commands.items():
            ir[label] = instructions(argv, work)
            restore(directory, renames)
    return statistics.median(times["cropname"]), statistics.median(times["minimal"]), wall, ir


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cropname", nargs="?",
                        default=os.path.join(ROOT, "build", "release", "cropname"))
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--no-instructions", action="store_true")
    args = parser.parse_args()
    cropname = os.path.abspath(args.cropname)
    count = not args.no_instructions and shutil.which("valgrind") is not None
    work = tempfile.mkdtemp(prefix="cropname-bench.")
    # Each timed run writes its record of the last run, as a user's does, but not into the home.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    missed = 0
    try:
        minimal = build_minimal(work)
        print("%-30s %10s %10s %7s %12s %12s %7s" % ("job", "cropname", "minimal", "wall x",
                                                    "Ir cropname", "Ir minimal", "Ir x"))
        for scripts in (False, True):
            for total in SIZES:
                for job in JOBS:
                    mask, cuts, minimal_cuts = job[0], job[1], job[2]
                    directory = os.path.join(work, "d%d%s%s" % (total, "s" if scripts else "",
                                                                mask.replace("*", "_")))
                    renames, others = fixture_names(job, total, scripts)
                    make_fixture(directory, renames, others)
                    expected = sorted(list(renames.values()) + others)
                    commands = {
                        "cropname": [cropname, directory + "/" + mask] + cuts,
                        "minimal": [minimal, directory, mask] + minimal_cuts,
                    }
                    ours, theirs, wall, ir = run_job(directory, renames, expected, commands,
                                                     args.runs, work, count)
                    shutil.rmtree(directory)
                    name = "%s %s, %s%s" % (mask, " ".join(cuts), "{:,}".format(total),
                                            " scripts" if scripts else "")
                    ir_limit = 2.0 if scripts else 1.5
                    ir_text = ""
                    if ir:
                        ratio = ir["cropname"] / ir["minimal"]
                        missed += ratio > ir_limit
                        ir_text = "%12d %12d %7.2f" % (ir["cropname"], ir["minimal"], ratio)
                    missed += wall > 1.05
                    print("%-30s %8.2fms %8.2fms %7.3f %s" % (name, ours / 1e6, theirs / 1e6,
                                                            wall, ir_text), flush=True)
        print("goals (wall <= 1.05 x, Ir <= 1.5 x, scripts <= 2 x): %s"
              % ("all met" if missed == 0 else "%d missed" % missed))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
