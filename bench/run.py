#!/usr/bin/env python3
"""Times cropname against bench/minimal.c on the same job and prints the median ratio.

Jobs: a directory of 100,000 entries of which 1,024 match (search, plan, list, rename), and a
directory of 1,024 entries that all match. The fixture is built and restored outside the timed
part; the two programs alternate, and both must leave the same names behind.

Usage: bench/run.py [path/to/cropname] [--runs N]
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


def build_minimal(work):
    exe = os.path.join(work, "minimal")
    cc = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([cc, "-O2", "-o", exe, os.path.join(HERE, "minimal.c")], check=True)
    return exe


def make_fixture(path, total, matching):
    os.mkdir(path)
    for i in range(matching):
        open(os.path.join(path, "m%04d" % i), "w").close()
    for i in range(total - matching):
        open(os.path.join(path, "o%06d" % i), "w").close()


def restore(path, matching):
    """Undoes the renames of one run: %04d back to m%04d."""
    for i in range(matching):
        os.rename(os.path.join(path, "%04d" % i), os.path.join(path, "m%04d" % i))


def timed(argv):
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter_ns()
        done = subprocess.run(argv, stdout=sink, stderr=subprocess.PIPE)
        elapsed = time.perf_counter_ns() - start
    if done.returncode != 0:
        sys.exit("%s failed with %d: %s" % (argv[0], done.returncode, done.stderr.decode()))
    return elapsed


def run_job(name, directory, matching, commands, runs):
    times = {label: [] for label in commands}
    left = {}
    for _ in range(runs):
        for label, argv in commands.items():
            times[label].append(timed(argv))
            left[label] = sorted(os.listdir(directory))
            restore(directory, matching)
    if left["cropname"] != left["minimal"]:
        sys.exit("%s: the programs left different names" % name)
    expected = sorted(["%04d" % i for i in range(matching)] +
                      [n for n in os.listdir(directory) if not n.startswith("m")])
    if left["cropname"] != expected:
        sys.exit("%s: the names left are not the expected ones" % name)
    ours = statistics.median(times["cropname"])
    theirs = statistics.median(times["minimal"])
    print("%-34s cropname %8.2f ms   minimal %8.2f ms   ratio %.3f"
          % (name, ours / 1e6, theirs / 1e6, ours / theirs))
    return ours / theirs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cropname", nargs="?",
                        default=os.path.join(ROOT, "build", "release", "cropname"))
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    cropname = os.path.abspath(args.cropname)
    work = tempfile.mkdtemp(prefix="cropname-bench.")
    try:
        minimal = build_minimal(work)
        ratios = []
        for name, total in (("100,000 entries, 1,024 match", 100000),
                            ("1,024 entries, all match", 1024)):
            directory = os.path.join(work, "d%d" % total)
            make_fixture(directory, total, 1024)
            commands = {
                "cropname": [cropname, directory + "/m*", "/F:1"],
                "minimal": [minimal, directory, "m", "1"],
            }
            ratios.append(run_job(name, directory, 1024, commands, args.runs))
        print("median ratio (cropname / minimal): %.3f" % statistics.median(ratios))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
