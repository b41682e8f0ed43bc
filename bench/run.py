#!/usr/bin/env python3
"""Times cropname against bench/floor.c, the least work for the same job, and prints the ratios.

Jobs: '*.txt' /F:2, 'IMG_*' /F:4 and '*(copy)*' '/C: (copy)', each in a directory of 1,024
entries that all match and in one of 100,000 entries of which 1,024 match, with ASCII names and
with names in many scripts (half of them non-ASCII), and 'IMG_[0-9]*' /F:4 in the latter; '*.txt'
/F:2 with /L in the ASCII directories, against the floor's search, listing and plan check without
renames; cropname --undo of the ASCII '*.txt' /F:2 run of 1,024 entries, against the floor's undo
(the record read, each file checked, renamed back) and against the run itself; then '*.txt' /F:2
and '*' /C:ab over 1,000,000 entries that all match, where the plan's cap of 1,024 bites. Each job
runs on ext4 and on tmpfs (whichever of /tmp, /var/tmp and /dev/shm are such), and the
1,024-entry '*.txt' job once more through a bindfs pass-through of the ext4 directory, where
RENAME_NOREPLACE is refused and both programs take their safe fallback (skipped where bindfs is
missing or cannot mount).

Both programs write the record of the run that the undo reads (into the bench's own
XDG_STATE_HOME, not the home), the floor byte for byte as cropname does.

Every program runs pinned to one processor (the last this driver may use, or --cpu), and the
file systems of the directory and of the record are synced (syncfs) after every run, so that no
round pays for the write-back of the one before. Fixtures are built and restored outside the
timed part; the jobs of 1,024 entries, which take milliseconds, run three times the rounds; the
two programs alternate, and after every run the standard output (CR LF read as LF), the exit
status, the names left behind and the record are checked: last-run is a new 0600 file, the last
one kept aside as last-run.previous, and it holds the bytes that cropname's first run of the job
wrote, which must name the directory and the planned renames in plan order, each file by the
identity it has under its new name; /L leaves the names and the record as they were; an undo
puts every name back, prints the renames back last first, and removes both records. The wall
ratio is taken per round, the two programs having run back to back; its median and quartiles are
printed. Where valgrind is installed, each program's instructions are counted once per job with
callgrind (in the first pass: they do not vary), and its peak resident size (RSS, MB) is taken in
one more run.

Goals: wall time at most 1.05 x the floor's and instructions at most 1.5 x, for 1,024 and 100,000
entries; 1.1 x the wall time for /L and for the undo (against the floor's undo and against the
run); 1.25 x the wall time and 10 MB resident for 1,000,000; 1.25 x the wall time on bindfs. The
whole table runs twice (--passes), and a goal counts as met only where its median is within it
in every pass; the machine's load average is printed with each pass.

Usage: bench/run.py [path/to/cropname] [--runs N] [--passes N] [--cpu N] [--quick]
                    [--no-instructions] [--no-million] [--only TEXT]
(--quick: five rounds, one pass, no instructions; --only: just the jobs whose row holds TEXT,
such as 'tmpfs IMG_* /F:4, 1,024 scripts', or --only=--undo)
"""
import argparse
import ctypes
import itertools
import os
import re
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

# mask, cropname's cuts, the floor's cuts (characters, text), and the names that match:
# (ASCII, other scripts) patterns, each with the name it gets.
JOBS = [
    ("*.txt", ["/F:2"], ["2"],
     ("nt%04d.txt", "%04d.txt"), ("日記%04d.txt", "%04d.txt")),
    ("IMG_*", ["/F:4"], ["4"],
     ("IMG_%04d.jpg", "%04d.jpg"), ("IMG_%04d 富士山.jpg", "%04d 富士山.jpg")),
    ("*(copy)*", ["/C: (copy)"], ["0", " (copy)"],
     ("photo %04d (copy).jpg", "photo %04d.jpg"), ("Фото %04d (copy).jpg", "Фото %04d.jpg")),
]
# A mask with a bracket expression, timed in the directories of 100,000 entries, where the
# matcher's share of the work is the largest.
GLOB_JOB = ("IMG_[0-9]*", ["/F:4"], ["4"],
            ("IMG_%04d.jpg", "%04d.jpg"), ("IMG_%04d 富士山.jpg", "%04d 富士山.jpg"))
# The jobs over 1,000,000 names that all match, in one directory: both cut every name to the
# same new one, the first by a leading cut, the second by a cut text alone.
MILLION_JOBS = [
    ("*.txt", ["/F:2"], ["2"], ("ab%04d.txt", "%04d.txt"), None),
    ("*", ["/C:ab"], ["0", "ab"], ("ab%04d.txt", "%04d.txt"), None),
]
CAP = 1024
MILLION = 1000000


def build(work, name):
    exe = os.path.join(work, name)
    cc = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([cc, "-O2", "-o", exe, os.path.join(HERE, name + ".c")], check=True)
    return exe


def fs_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True,
                          text=True).stdout.strip()


def file_systems():
    """(label, a directory to make fixtures in) for ext4 and tmpfs, where the machine has them."""
    found = {}
    for path in (tempfile.gettempdir(), "/var/tmp", "/dev/shm"):
        kind = fs_type(path) if os.path.isdir(path) and os.access(path, os.W_OK) else ""
        label = "ext4" if kind.startswith("ext") else "tmpfs" if kind == "tmpfs" else None
        if label and label not in found:
            found[label] = path
    return found


def fixture_names(job, total, scripts, matching):
    """Every match, old name to new, and the names no mask matches."""
    ascii_match, script_match = job[3], job[4]
    renames = {}
    for i in range(matching):
        old, new = script_match if scripts and i % 2 else ascii_match
        renames[old % i] = new % i
    others = []
    for i in range(total - matching):
        if scripts and i % 2:
            others.append(SCRIPT_OTHERS[i // 2 % len(SCRIPT_OTHERS)] % i)
        else:
            others.append(ASCII_OTHERS[i % len(ASCII_OTHERS)] % i)
    return renames, others


def make_fixture(path, names):
    os.mkdir(path)
    add_names(path, names)


def add_names(path, names):
    for name in names:
        os.close(os.open(os.path.join(path, name), os.O_CREAT | os.O_WRONLY, 0o644))


def remove_names(path, names):
    for name in names:
        os.remove(os.path.join(path, name))


def parse_record(data):
    """(directory identity, path, [(file identity, old name, new name)]), or None for no record."""
    at = 0

    def take(pattern):
        nonlocal at
        found = re.compile(pattern).match(data, at)
        if found is None:
            raise ValueError
        at = found.end()
        return found.group(1) if found.groups() else found.group(0)

    def identity():
        """Device and inode: the four numbers after them (file high, birth time, size,
        modification time) only parsed."""
        parts = [int(take(rb"([0-9a-f]{16}) "), 16) for _ in range(6)]
        return parts[0], parts[2]

    def text():
        nonlocal at
        length = int(take(rb"(0|[1-9][0-9]*):"))
        at += length
        if at > len(data):
            raise ValueError
        return data[at - length:at]

    try:
        take(rb"cropname last run 2\ndirectory ")
        directory, path = identity(), text()
        count = int(take(rb"\nentries (0|[1-9][0-9]*)\n"))
        entries = []
        for _ in range(count):
            take(rb"entry ")
            file, old = identity(), text()
            take(rb" ")
            entries.append((file, old, text()))
            take(rb"\n")
        take(rb"end\n")
        return (directory, path, entries) if at == len(data) else None
    except ValueError:
        return None


def identity_of(path):
    info = os.lstat(path)
    return info.st_dev, info.st_ino


class Job:
    """A run, or with list_only a run with /L, which renames nothing and leaves the record alone."""

    def __init__(self, directory, renames, others, records, list_only=False):
        planned = sorted(renames)[:CAP]  # byte order: Python orders str by code point
        self.directory = directory
        self.records = records
        self.list_only = list_only
        self.record = None  # cropname's first record of this job; every later one must equal it
        self.planned = {old: renames[old] for old in planned}
        self.left_out = len(renames) - len(planned)
        lines = ["%s => %s\n" % (old, new) for old, new in self.planned.items()]
        summary = "%d files would be renamed.\n" if list_only else "%d files renamed.\n"
        self.stdout = ("".join(lines) + summary % len(planned)).encode()
        self.status = 2 if self.left_out else 0
        after = set(renames) - set(planned) | set(self.planned.values()) | set(others)
        self.before = sorted(set(renames) | set(others))
        self.expected = self.before if list_only else sorted(after)
        # What an undo of the run prints: the renames back, last first.
        self.undo_stdout = ("".join("%s => %s\n" % (new, old) for old, new in
                                    reversed(list(self.planned.items()))) +
                            "%d files renamed.\n" % len(planned)).encode()

    def restore(self):
        if self.list_only:
            return
        for old, new in self.planned.items():
            os.rename(os.path.join(self.directory, new), os.path.join(self.directory, old))

    def check(self, label, out, status):
        if status != self.status:
            sys.exit("%s exited with %d, not %d, in %s" % (label, status, self.status,
                                                            self.directory))
        if out.replace(b"\r\n", b"\n") != self.stdout:
            sys.exit("%s wrote another listing than expected in %s" % (label, self.directory))
        if sorted(os.listdir(self.directory)) != self.expected:
            sys.exit("%s left other names than expected in %s" % (label, self.directory))

    def last_record(self):
        """The identity of the record there is before a run, or None."""
        try:
            return identity_of(os.path.join(self.records, "last-run"))
        except FileNotFoundError:
            return None

    def check_record(self, label, before):
        """After a run, before the names are restored: the record that run wrote."""
        where = lambda name: os.path.join(self.records, name)
        if self.list_only:
            if self.last_record() != before:
                sys.exit("%s changed the record of the last run in %s" % (label, self.directory))
            return
        try:
            info = os.lstat(where("last-run"))
            with open(where("last-run"), "rb") as record:
                data = record.read()
        except OSError as error:
            sys.exit("%s wrote no record of its run in %s: %s" % (label, self.directory, error))
        if (info.st_dev, info.st_ino) == before or info.st_mode & 0o7777 != 0o600:
            sys.exit("%s left a record that it did not write as a new 0600 file in %s" % (
                label, self.directory))
        if before is not None and (not os.path.exists(where("last-run.previous")) or
                                   identity_of(where("last-run.previous")) != before):
            sys.exit("%s did not move the last record aside in %s" % (label, self.directory))
        if os.path.exists(where("last-run.new")):
            sys.exit("%s left last-run.new behind in %s" % (label, self.directory))
        if self.record is None:
            self.check_record_plan(label, data)
            self.record = (label, data)
        elif data != self.record[1]:
            lines = itertools.zip_longest(data.split(b"\n"), self.record[1].split(b"\n"))
            differs = next((ours, theirs) for ours, theirs in lines if ours != theirs)
            sys.exit("%s wrote another record than %s did in %s: %r, not %r" % (
                label, self.record[0], self.directory, differs[0], differs[1]))

    def check_undo(self, label, out, status):
        """After an undo of the run: every name put back, in the listing's order, and no record."""
        if status != 0 or out.replace(b"\r\n", b"\n") != self.undo_stdout:
            sys.exit("%s did not undo the run as expected in %s (status %d)" % (
                label, self.directory, status))
        if sorted(os.listdir(self.directory)) != self.before:
            sys.exit("%s left other names than the run found in %s" % (label, self.directory))
        for name in ("last-run", "last-run.previous"):
            if os.path.lexists(os.path.join(self.records, name)):
                sys.exit("%s left %s behind after its undo" % (label, name))

    def check_record_plan(self, label, data):
        parsed = parse_record(data)
        if parsed is None:
            sys.exit("%s wrote a record that does not parse in %s" % (label, self.directory))
        directory, path, entries = parsed
        info = os.stat(self.directory)
        if directory != (info.st_dev, info.st_ino) or \
                path != (os.path.realpath(self.directory) + "/").encode():
            sys.exit("%s recorded another directory than %s: %r" % (label, self.directory, path))
        plan = [(old.encode(), new.encode()) for old, new in self.planned.items()]
        if len(entries) != len(plan) or [entry[1:] for entry in entries] != plan:
            sys.exit("%s recorded %d renames in %s, not the %d planned, in plan order" % (
                label, len(entries), self.directory, len(plan)))
        for file, old, new in entries:
            if file != identity_of(os.path.join(self.directory, new.decode())):
                sys.exit("%s recorded %r by another identity than it has as %r in %s" % (
                    label, old, new, self.directory))


LIBC = ctypes.CDLL(None, use_errno=True)


def sync_directory(path):
    """Writes back the file system that holds path (syncfs), so that no round pays for the
    write-back of the one before."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        if LIBC.syncfs(fd) != 0:
            os.sync()
    finally:
        os.close(fd)


def sync_rounds(job):
    sync_directory(job.directory)
    sync_directory(os.path.dirname(job.records))


def pin(cpu):
    """Pins this driver, and so every program it starts, to one processor."""
    allowed = sorted(os.sched_getaffinity(0))
    chosen = allowed[-1] if cpu is None else cpu
    os.sched_setaffinity(0, {chosen})
    return chosen


def run_once(argv, out_path):
    """Wall nanoseconds and exit status of one run."""
    with open(out_path, "wb") as out:
        start = time.perf_counter_ns()
        status = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL).returncode
        return time.perf_counter_ns() - start, status


def peak_kilobytes(peak, argv, out_path):
    with open(out_path, "wb") as out:
        err = subprocess.run([peak] + argv, stdout=out, stderr=subprocess.PIPE).stderr
    return int(err.decode().rsplit("peak ", 1)[1])


def instructions(argv, work):
    """User-space instructions of one run, callgrind's total Ir."""
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = 0
    with open(out) as counts:
        for line in counts:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    os.remove(out)
    return total


def checked_run(job, label, argv, out_path):
    """Wall nanoseconds of one run, its output, status and record checked."""
    before = job.last_record()
    wall, status = run_once(argv, out_path)
    with open(out_path, "rb") as out:
        job.check(label, out.read(), status)
    job.check_record(label, before)
    return wall


def summary(ours, theirs, ir, rss):
    """A row's result: the medians of both programs' times, and the quartiles of their ratios."""
    ratios = [mine / base for mine, base in zip(ours, theirs)]
    return {"ours": statistics.median(ours), "theirs": statistics.median(theirs),
            "quartiles": statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3,
            "ir": ir, "rss": rss}


def run_job(job, commands, runs, work, count, peak):
    out_path = os.path.join(work, "out")
    times = {label: [] for label in commands}
    for _ in range(runs):
        for label, argv in commands.items():
            times[label].append(checked_run(job, label, argv, out_path))
            job.restore()
            sync_rounds(job)
    rss = {}
    for label, argv in commands.items():
        before = job.last_record()
        rss[label] = peak_kilobytes(peak, argv, out_path)
        job.check_record(label, before)
        job.restore()
    ir = {}
    if count:
        for label, argv in commands.items():
            before = job.last_record()
            ir[label] = instructions(argv, work)
            job.check_record(label, before)
            job.restore()
    return summary(times["cropname"], times["floor"], ir, rss)


def run_undo_job(job, runs, commands, undo_commands, work):
    """Each round: each program's run, then its undo of that run, both timed; the undo puts the
    names back for the next round."""
    out_path = os.path.join(work, "out")
    times = {label: [] for label in ("cropname", "floor", "cropname run")}
    for _ in range(runs):
        for label, argv in commands.items():
            wall = checked_run(job, label, argv, out_path)
            if label == "cropname":
                times["cropname run"].append(wall)
            sync_rounds(job)
            wall, status = run_once(undo_commands[label], out_path)
            with open(out_path, "rb") as out:
                job.check_undo(label + " undo", out.read(), status)
            times[label].append(wall)
            sync_rounds(job)
    return (summary(times["cropname"], times["floor"], {}, {}),
            summary(times["cropname"], times["cropname run"], {}, {}))


def bindfs_mount(source, work):
    """A bindfs pass-through of source, or None where it cannot be had."""
    if shutil.which("bindfs") is None or not os.path.exists("/dev/fuse"):
        return None
    point = os.path.join(work, "bindfs")
    os.mkdir(point)
    if subprocess.run(["bindfs", source, point], stderr=subprocess.DEVNULL).returncode != 0:
        os.rmdir(point)
        return None
    return point


def bindfs_unmount(point):
    for command in (["fusermount3", "-u", point], ["fusermount", "-u", point], ["umount", point]):
        if shutil.which(command[0]) and subprocess.run(command).returncode == 0:
            os.rmdir(point)
            return


def print_row(name, result, limits):
    """The row, and whether it missed a goal."""
    q1, median, q3 = result["quartiles"]
    ir, rss = result["ir"], result["rss"]
    wall_limit, ir_limit, rss_limit = limits
    missed = median > wall_limit
    ir_text = ""
    if ir:
        ratio = ir["cropname"] / ir["floor"]
        missed = missed or (ir_limit is not None and ratio > ir_limit)
        ir_text = "%13d %12d %6.2f" % (ir["cropname"], ir["floor"], ratio)
    else:
        ir_text = "%13s %12s %6s" % ("-", "-", "-")
    rss_text = "%5s %5s" % ("-", "-")
    if rss:
        rss_mb = rss["cropname"] / 1024
        missed = missed or (rss_limit is not None and rss_mb > rss_limit)
        rss_text = "%5.1f %5.1f" % (rss_mb, rss["floor"] / 1024)
    print("%-52s %8.2fms %8.2fms %6.3f %5.2f-%-5.2f %s %s%s" % (
        name, result["ours"] / 1e6, result["theirs"] / 1e6, median, q1, q3, ir_text, rss_text,
        "  missed" if missed else ""), flush=True)
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cropname", nargs="?",
                        default=os.path.join(ROOT, "build", "release", "cropname"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--passes", type=int, default=2)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--no-million", action="store_true")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.passes, args.no_instructions = 5, 1, True
    cropname = os.path.abspath(args.cropname)
    count = not args.no_instructions and shutil.which("valgrind") is not None
    cpu = pin(args.cpu)
    places = file_systems()
    work = tempfile.mkdtemp(prefix="cropname-bench.")
    fixtures = {label: tempfile.mkdtemp(prefix="cropname-bench.", dir=path)
                for label, path in places.items()}
    # Each timed run writes its record of the last run, as a user's does, but not into the home.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    records = os.path.join(os.environ["XDG_STATE_HOME"], "cropname")
    # Made here as the program makes it (0700), so that rows that only look (/L) find it when they
    # check that the record was left alone, whichever rows --only picks.
    os.makedirs(records, mode=0o700)
    missed_in = {}  # row: the passes in which it missed a goal
    try:
        floor, peak = build(work, "floor"), build(work, "peak")

        def wanted(row):
            return args.only in row

        def report(row, result, limits):
            missed_in.setdefault(row, [])
            if print_row(row, result, limits):
                missed_in[row].append(this_pass)

        def time_job(label, name, directory, job_spec, renames, others, limits, runs,
                     list_only=False):
            row = "%s %s" % (label, name)
            if not wanted(row):
                return
            job = Job(directory, renames, others, records, list_only)
            mask, cuts, floor_cuts = job_spec[0], job_spec[1], job_spec[2]
            commands = {"cropname": [cropname, directory + "/" + mask] + cuts,
                        "floor": [floor, directory, mask] + floor_cuts}
            if list_only:
                commands = {"cropname": commands["cropname"] + ["/L"],
                            "floor": [floor, "-l"] + commands["floor"][1:]}
            # Instructions do not vary from one pass to the next: they are counted in the first.
            report(row, run_job(job, commands, runs, work, count and this_pass == 1, peak),
                   limits)

        def time_undo(label, name, directory, job_spec, renames, others, runs):
            rows = ["%s --undo of %s (x the floor's)" % (label, name),
                    "%s --undo of %s (x the run)" % (label, name)]
            if not any(wanted(row) for row in rows):
                return
            job = Job(directory, renames, others, records)
            mask, cuts, floor_cuts = job_spec[0], job_spec[1], job_spec[2]
            commands = {"cropname": [cropname, directory + "/" + mask] + cuts,
                        "floor": [floor, directory, mask] + floor_cuts}
            undo_commands = {"cropname": [cropname, "--undo"], "floor": [floor, "-u"]}
            for row, result in zip(rows, run_undo_job(job, runs, commands, undo_commands,
                                                      work)):
                report(row, result, (1.1, None, None))

        for this_pass in range(1, args.passes + 1):
            print("pass %d of %d, pinned to processor %d, load average %s" % (
                this_pass, args.passes, cpu, " ".join("%.2f" % x for x in os.getloadavg())))
            print("%-52s %10s %10s %6s %11s %13s %12s %6s %5s %5s" % (
                "job", "cropname", "floor", "wall x", "quartiles", "Ir cropname", "Ir floor",
                "Ir x", "RSS", "floor"), flush=True)
            run_pass(args, fixtures, time_job, time_undo, wanted, work)
        passes = "the %d passes" % args.passes if args.passes > 1 else "one pass"
        print("goals (wall <= 1.05 x, Ir <= 1.5 x; 1,000,000: wall <= 1.25 x, RSS <= 10 MB; "
              "/L and --undo: wall <= 1.1 x; bindfs: wall <= 1.25 x), load average now %s:" % (
                  " ".join("%.2f" % x for x in os.getloadavg())))
        missed = [row for row, passes_missed in missed_in.items() if passes_missed]
        if args.passes < 2:
            print("  %d of %d rows within their goals in one pass; a goal is met only when it is "
                  "within in two full passes" % (len(missed_in) - len(missed), len(missed_in)))
        else:
            print("  %d of %d rows met in all of %s" % (len(missed_in) - len(missed),
                                                      len(missed_in), passes))
        for row in missed:
            print("  missed: %s (pass %s)" % (row, ", ".join(map(str, missed_in[row]))))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        for path in fixtures.values():
            shutil.rmtree(path, ignore_errors=True)


def run_pass(args, fixtures, time_job, time_undo, wanted, work):
    """Every row once, each fixture made and removed again."""
    # The names no mask matches are made once for the jobs of a size.
    for label, base in fixtures.items():
        for scripts in (False, True):
            for total in (CAP, 100000):
                directory = os.path.join(base, "d")
                make_fixture(directory, fixture_names(JOBS[0], total, scripts, CAP)[1])
                for job_spec in JOBS + ([GLOB_JOB] if total != CAP else []):
                    renames, others = fixture_names(job_spec, total, scripts, CAP)
                    add_names(directory, renames)
                    name = "%s %s, %s%s" % (job_spec[0], " ".join(job_spec[1]),
                                            "{:,}".format(total), " scripts" if scripts else "")
                    # A run of 1,024 entries takes some 12 ms on tmpfs, where a scheduler's
                    # hiccup moves one round's ratio by a tenth: three times the rounds.
                    runs = args.runs * 3 if total == CAP else args.runs
                    time_job(label, name, directory, job_spec, renames, others,
                             (1.05, 1.5, None), runs)
                    if job_spec is JOBS[0] and not scripts:
                        time_job(label, name + " /L", directory, job_spec, renames, others,
                                 (1.1, None, None), runs, list_only=True)
                        if total == CAP:
                            time_undo(label, name, directory, job_spec, renames, others, runs)
                    remove_names(directory, renames)
                shutil.rmtree(directory)
        million = ["%s %s, 1,000,000 all match" % (job[0], " ".join(job[1]))
                   for job in MILLION_JOBS]
        if not args.no_million and any(wanted(label + " " + row) for row in million):
            directory = os.path.join(base, "d")
            renames, others = fixture_names(MILLION_JOBS[0], MILLION, False, MILLION)
            make_fixture(directory, renames)
            for job_spec, row in zip(MILLION_JOBS, million):
                time_job(label, row, directory, job_spec, renames, others, (1.25, None, 10),
                         max(3, args.runs // 3))
            shutil.rmtree(directory)
    if "ext4" in fixtures and wanted("bindfs *.txt /F:2, 1,024 (fallback)"):
        source = os.path.join(fixtures["ext4"], "d")
        renames, others = fixture_names(JOBS[0], CAP, False, CAP)
        make_fixture(source, list(renames) + others)
        point = bindfs_mount(source, work)
        if point is None:
            print("bindfs: skipped (not installed, or FUSE cannot be mounted here)")
        else:
            try:
                time_job("bindfs", "*.txt /F:2, 1,024 (fallback)", point, JOBS[0],
                         renames, others, (1.25, None, None), args.runs)
            finally:
                bindfs_unmount(point)
        shutil.rmtree(source)


if __name__ == "__main__":
    main()
