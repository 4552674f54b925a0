#!/usr/bin/env python3
"""Benchmarks of the three programs side by side with other ZIP readers and writers.

Makes its workloads deterministically, runs each of our programs and its peer on the same
data in one run, alternating them after a warm-up, and prints the medians of the whole-
process times, the ratios, and the peak memory. Ratios, not absolute times, are the results.

    python3 bench/run.py            # all workloads (about 11 GiB of disk in build/bench-data)
    python3 bench/run.py --quick    # smaller workloads, for a first look
    python3 bench/run.py --only tolseal    # the rows whose label matches a pattern
"""
import argparse
import os
import pty
import random
import re
import shutil
import statistics
import subprocess
import sys
import termios
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = b"bench-password"


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTOL_TESTS=OFF", "-DTOL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir], check=True, stdout=subprocess.DEVNULL)


def random_bytes(generator, size):
    return generator.getrandbits(size * 8).to_bytes(size, "little")


def make_big(path, entries, entry_size):
    """Stored entries of random data, each with a comment, and an archive comment."""
    if os.path.exists(path):
        return
    generator = random.Random(1)
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for i in range(entries):
            name = "data/file%04d.bin" % i
            archive.writestr(name, random_bytes(generator, entry_size))
            archive.getinfo(name).comment = ("comment of entry %d" % i).encode()
        archive.comment = b"benchmark archive"
    os.rename(path + ".part", path)


def make_deflated(path, entries, entry_size):
    """Deflated entries of text: words from a small vocabulary, as in documents and logs."""
    if os.path.exists(path):
        return
    generator = random.Random(2)
    words = [bytes(generator.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(generator.randint(2, 9)))
             for _ in range(4000)]
    text = b" ".join(generator.choice(words) + (b"\n" if generator.random() < 0.1 else b"")
                     for _ in range(200_000))
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(entries):
            data = bytearray()
            while len(data) < entry_size:
                start = generator.randrange(len(text) - 4096)
                data += text[start:start + generator.randint(4096, 65536)]
            archive.writestr("text/file%04d.txt" % i, bytes(data[:entry_size]))
    os.rename(path + ".part", path)


def make_entries(path, entries, name, data, comment):
    """`entries` small entries, each made by the three functions of its number."""
    if os.path.exists(path):
        return
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for i in range(entries):
            archive.writestr(name(i), data(i))
            archive.getinfo(name(i)).comment = comment(i)
    os.rename(path + ".part", path)


def make_many(path, entries):
    """Small entries with comments: more than 65,535 of them gives Zip64 end records."""
    make_entries(path, entries, lambda i: "dir%03d/entry%07d.txt" % (i % 1000, i),
                 lambda i: b"entry %d\n" % i, lambda i: b"note %d" % i)


def make_short_names(path, entries):
    """Names of 16 bytes and comments of 2 to 8, the entry table's hardest case for memory."""
    make_entries(path, entries, lambda i: "d%03d/f%06d.txt" % (i % 1000, i), lambda i: b"",
                 lambda i: ("%08d" % i)[:2 + i % 7].encode())


def make_small(path, entries):
    """Small entries of random data, 1 to 4 KiB each, without comments."""
    make_entries(path, entries, lambda i: "small/file%05d.bin" % i,
                 lambda i: random_bytes(random.Random(i), 1024 + i % 3072), lambda i: b"")


def central_directory_size(path):
    with zipfile.ZipFile(path) as archive:
        return sum(46 + len(i.orig_filename.encode("utf-8")) + len(i.extra) + len(i.comment)
                   for i in archive.infolist())


def with_line_after_first(listing, path, line):
    """The listing at `path` with `line` after its first line (a rename, or a comment line)."""
    with open(listing, "rb") as source:
        text = source.read()
    first_line = text.index(b"\n") + 1
    with open(path, "wb") as out:
        out.write(text[:first_line] + line + text[first_line:])


def on_one_cpu(command):
    """A program that may run on one CPU only, as under a container's CPU limit: tolseal then
    takes its one-thread path."""
    return ["taskset", "-c", "0"] + command


def large_argument_room():
    """A larger stack limit, and with it room for the very long command lines of ziptool."""
    import resource
    resource.setrlimit(resource.RLIMIT_STACK, (256 << 20, 256 << 20))


def timed(command, stdin=None, cwd=None, password=None):
    """Wall time, peak memory (KiB), user and system time of one run of `command`."""
    if password is not None:
        return timed_on_terminal(command, password, cwd)
    # A report file of this run's own: another run on the same machine writes its own.
    report_path = "/tmp/bench-time-%d" % os.getpid()
    wrapped = ["/usr/bin/time", "-f", "%e %M %U %S", "-o", report_path] + command
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        started = time.perf_counter()
        subprocess.run(wrapped, stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=cwd, check=False, preexec_fn=large_argument_room)
        elapsed = time.perf_counter() - started
    with open(report_path) as report:
        _, memory, user, system = report.read().split()[-4:]
    return elapsed, int(memory), float(user), float(system)


def wait_for_key_mode(terminal):
    """Waits until the program has put the terminal in key mode: keys typed before would
    arrive echoed and with Enter as a line feed, which the key reader passes over."""
    while True:
        iflag, _, _, lflag = termios.tcgetattr(terminal)[:4]
        if not iflag & termios.ICRNL and not lflag & (termios.ECHO | termios.ICANON):
            return
        time.sleep(0.001)


def timed_on_terminal(command, answers, cwd):
    """Runs a program that reads its password from the terminal; the time counts from the
    last answer, so that the prompts do not count."""
    pid, terminal = pty.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        os.execvp(command[0], command)
    output = b""
    started = time.perf_counter()
    try:
        for answer in answers:
            while not output.rstrip().endswith(b":"):
                chunk = os.read(terminal, 4096)
                if not chunk:
                    raise OSError("the program ended before its prompt")
                output += chunk
            output = b""
            wait_for_key_mode(terminal)
            started = time.perf_counter()
            os.write(terminal, answer + b"\r")
    except OSError:
        pass
    try:
        while os.read(terminal, 65536):
            pass
    except OSError:
        pass
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - started
    os.close(terminal)
    return elapsed, usage.ru_maxrss, usage.ru_utime, usage.ru_stime


def remove(path):
    if os.path.exists(path):
        os.remove(path)


# Rows whose label matches this pattern are run (--only); all rows when it is None.
only_rows = None


def compare(label, ours, peer, runs, prepare=None):
    """Alternates the two after one warm-up each; the medians and their ratio. `prepare`
    maps "ours" or "peer" to what must be done before each run of that one."""
    if only_rows and not only_rows.search(label):
        return None
    results = {"ours": [], "peer": []}
    for turn in range(runs + 1):
        for name, run in (("ours", ours), ("peer", peer)):
            if prepare and name in prepare:
                prepare[name]()
            measured = run()
            if turn > 0:
                results[name].append(measured)
    median = lambda name, field: statistics.median(r[field] for r in results[name])
    ours_time, peer_time = median("ours", 0), median("peer", 0)
    memory = max(r[1] for r in results["ours"])
    print("%-58s %8.3f s %8.3f s %7.2f %9d KiB   user %.2f/%.2f s  sys %.2f/%.2f s"
          % (label, ours_time, peer_time, ours_time / peer_time, memory,
             median("ours", 2), median("peer", 2), median("ours", 3), median("peer", 3)))
    sys.stdout.flush()
    return ours_time, peer_time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="small workloads")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", metavar="PATTERN", help="run only the rows whose label matches")
    args = parser.parse_args()
    global only_rows
    only_rows = re.compile(args.only) if args.only else None

    build_dir = os.path.join(ROOT, "build", "bench")
    data = os.path.join(ROOT, "build", "bench-data" + ("-quick" if args.quick else ""))
    os.makedirs(data, exist_ok=True)
    build(build_dir)
    tol = lambda name: os.path.join(build_dir, name)

    big = os.path.join(data, "big.zip")
    texts = os.path.join(data, "texts.zip")
    many = os.path.join(data, "many.zip")
    huge = os.path.join(data, "huge.zip")
    make_big(big, 256, (256 if args.quick else 4096) * 1024)
    make_deflated(texts, 256, (256 if args.quick else 4096) * 1024)
    make_many(many, 100_000)
    make_many(huge, 100_000 if args.quick else 1_000_000)
    short_names = os.path.join(data, "short-names.zip")
    make_short_names(short_names, 100_000 if args.quick else 1_000_000)
    small = os.path.join(data, "small.zip")
    make_small(small, 10_000)

    work = os.path.join(data, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    listing = os.path.join(work, "big.txt")
    with open(listing, "wb") as out:
        subprocess.run([tol("tolmemo"), big], stdout=out, check=True)
    files = os.path.join(work, "files")
    subprocess.run(["7zz", "x", "-y", "-o" + files, big], check=True, stdout=subprocess.DEVNULL)
    copy = os.path.join(work, "copy.zip")
    sealed = os.path.join(work, "sealed.zip")
    peer_sealed = os.path.join(work, "peer.zip")

    print("%-58s %10s %10s %7s %13s   %s" % ("work", "ours", "peer", "ratio", "our memory",
                                             "user and system time, ours/peer"))
    # The gigabyte runs start with nothing left for the disk to write from the run before:
    # the file system's write-back of earlier runs would otherwise fall on whichever comes next.
    # Their times vary most from run to run on a virtual machine's disk: more runs.
    io_runs = max(args.runs, 9)

    def fresh_copy():
        shutil.copyfile(big, copy)
        os.sync()
    # A rename takes the whole rewrite; a changed comment alone is written in place.
    renamed = os.path.join(work, "renamed.txt")
    with_line_after_first(listing, renamed, b"@=data/renamed.bin\n")
    one_comment = os.path.join(work, "one-comment.txt")
    with_line_after_first(listing, one_comment, b"a changed comment line\n")
    compare("tolmemo -w, unchanged listing and a rename  vs  cat a.zip > b.zip",
            lambda: timed([tol("tolmemo"), "-w", copy], stdin=renamed, cwd=work),
            lambda: timed(["sh", "-c", 'cat "$0" > "$1"', big, os.path.join(work, "cat.zip")]),
            io_runs, prepare={"ours": fresh_copy, "peer": os.sync})
    compare("tolmemo -w, one entry comment changed  vs  cat a.zip > b.zip",
            lambda: timed([tol("tolmemo"), "-w", copy], stdin=one_comment, cwd=work),
            lambda: timed(["sh", "-c", 'cat "$0" > "$1"', big, os.path.join(work, "cat.zip")]),
            io_runs, prepare={"ours": fresh_copy, "peer": os.sync})
    cut_dir = os.path.join(work, "cut")
    os.makedirs(cut_dir)
    compare("tolcut -n 300000000  vs  cat",
            lambda: timed([tol("tolcut"), "-b", cut_dir, "-n", "300000000", big]),
            lambda: timed(["sh", "-c", 'cat "$0" > "$1"', big, os.path.join(work, "cat.zip")]),
            io_runs, prepare={"ours": os.sync, "peer": os.sync})
    # tolseal: every run starts after sync, so that none pays for the write-back of the one
    # before; one CPU (taskset) or all of them, ours and 7-Zip alike.
    def encrypt(cpus):
        command = [tol("tolseal"), "-O", sealed, big]
        return timed(on_one_cpu(command) if cpus == "one" else command, cwd=work, password=[PASSWORD, PASSWORD])

    def peer_encrypt(cpus):
        command = ["7zz", "a", "-tzip", "-mx0", "-mem=ZipCrypto", "-p" + PASSWORD.decode(), peer_sealed, "."]
        return timed(on_one_cpu(command + ["-mmt=1"]) if cpus == "one" else command, cwd=files)

    for cpus in ("one", "all"):
        compare("tolseal (encrypt)  vs  7zz a -mem=ZipCrypto -mx0 (%s CPU%s)" % (cpus, "s" * (cpus == "all")),
                lambda c=cpus: encrypt(c), lambda c=cpus: peer_encrypt(c), args.runs,
                prepare={"ours": lambda: (remove(sealed), os.sync()),
                         "peer": lambda: (remove(peer_sealed), os.sync())})
    decrypted = os.path.join(work, "decrypted.zip")
    # Decryption checks every entry's data against its CRC-32 (inflating the deflated ones),
    # as 7-Zip's test does. The deflated archive is encrypted once, by 7-Zip.
    sealed_texts = os.path.join(work, "sealed-texts.zip")
    text_files = os.path.join(work, "texts")
    subprocess.run(["7zz", "x", "-y", "-o" + text_files, texts], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["7zz", "a", "-tzip", "-mem=ZipCrypto", "-p" + PASSWORD.decode(), sealed_texts, "."],
                   cwd=text_files, check=True, stdout=subprocess.DEVNULL)

    def decrypt(archive, cpus):
        command = [tol("tolseal"), "-d", "-O", decrypted, archive]
        return timed(on_one_cpu(command) if cpus == "one" else command, cwd=work, password=[PASSWORD])

    def peer_test(archive, cpus):
        command = ["7zz", "t", "-p" + PASSWORD.decode(), archive]
        return timed(on_one_cpu(command + ["-mmt=1"]) if cpus == "one" else command)

    for kind, archive in (("stored", sealed), ("deflated", sealed_texts)):
        for cpus in ("one", "all"):
            compare("tolseal -d  vs  7zz t -p... (%s, %s CPU%s)" % (kind, cpus, "s" * (cpus == "all")),
                    lambda a=archive, c=cpus: decrypt(a, c), lambda a=archive, c=cpus: peer_test(a, c), args.runs,
                    prepare={"ours": lambda: (remove(decrypted), os.sync()), "peer": os.sync})

    # AES-256: ours encrypts the stored archive's entries as they are, 7-Zip adds the same
    # files stored; both test the one archive that ours wrote, authentication codes and CRCs.
    def aes_encrypt(archive, output, cpus):
        command = [tol("tolseal"), "-e", "aes256", "-O", output, archive]
        return timed(on_one_cpu(command) if cpus == "one" else command, cwd=work, password=[PASSWORD, PASSWORD])

    def peer_aes_encrypt(folder, output, cpus):
        command = ["7zz", "a", "-tzip", "-mx0", "-mem=AES256", "-p" + PASSWORD.decode(), output, "."]
        return timed(on_one_cpu(command + ["-mmt=1"]) if cpus == "one" else command, cwd=folder)

    for cpus in ("one", "all"):
        compare("tolseal -e aes256  vs  7zz a -mem=AES256 -mx0 (%s CPU%s)" % (cpus, "s" * (cpus == "all")),
                lambda c=cpus: aes_encrypt(big, sealed, c), lambda c=cpus: peer_aes_encrypt(files, peer_sealed, c),
                args.runs, prepare={"ours": lambda: (remove(sealed), os.sync()),
                                    "peer": lambda: (remove(peer_sealed), os.sync())})
    aes_sealed = os.path.join(work, "aes-sealed.zip")
    with open(os.path.join(work, "password.txt"), "wb") as out:
        out.write(PASSWORD + b"\n")
    subprocess.run([tol("tolseal"), "-q", "-e", "aes256", "--password-file", os.path.join(work, "password.txt"),
                    "-O", aes_sealed, big], check=True, stdout=subprocess.DEVNULL)
    for cpus in ("one", "all"):
        compare("tolseal -d  vs  7zz t -p... (AES-256, stored, %s CPU%s)" % (cpus, "s" * (cpus == "all")),
                lambda c=cpus: decrypt(aes_sealed, c), lambda c=cpus: peer_test(aes_sealed, c), args.runs,
                prepare={"ours": lambda: (remove(decrypted), os.sync()), "peer": os.sync})
    small_files = os.path.join(work, "small")
    small_sealed = os.path.join(work, "small-sealed.zip")
    subprocess.run(["7zz", "x", "-y", "-o" + small_files, small], check=True, stdout=subprocess.DEVNULL)
    compare("tolseal -e aes256, 10,000 small entries  vs  7zz a -mem=AES256 -mx0 (all CPUs)",
            lambda: aes_encrypt(small, small_sealed, "all"),
            lambda: peer_aes_encrypt(small_files, peer_sealed, "all"), args.runs,
            prepare={"ours": lambda: (remove(small_sealed), os.sync()),
                     "peer": lambda: (remove(peer_sealed), os.sync())})
    # The crypto of one entry worker alone, on one CPU: tolseal's own AES stream and code.
    if not only_rows or only_rows.search("crypto per worker"):
        result = subprocess.run(on_one_cpu([tol("aes_throughput")]), check=True, capture_output=True, text=True)
        for line in result.stdout.splitlines():
            print("crypto per worker: " + line)
        sys.stdout.flush()

    readers = [
        ("zipfile", [sys.executable, "-c",
                     "import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): i.filename, i.comment",
                     many]),
        ("7zz l -slt", ["7zz", "l", "-slt", many]),
        ("bsdtar -tvf", ["bsdtar", "-tvf", many]),
        # One process that reads every entry's comment (one command per entry).
        ("ziptool get_file_comment", ["ziptool", many] +
         [word for i in range(100_000) for word in ("get_file_comment", str(i))]),
    ]
    for name, command in readers:
        compare("tolmemo listing 100,000 entries  vs  " + name,
                lambda: timed([tol("tolmemo"), many]), lambda c=command: timed(c), args.runs)
    huge_copy = os.path.join(work, "huge-copy.zip")
    huge_listing = os.path.join(work, "huge.txt")
    with open(huge_listing, "wb") as out:
        subprocess.run([tol("tolmemo"), huge], stdout=out, check=True)
        out.write(b"a changed archive comment\n")

    def fresh_huge_copy():
        shutil.copyfile(huge, huge_copy)
        os.sync()
    compare("tolmemo -w, archive comment changed, %d entries  vs  tolmemo listing"
            % (100_000 if args.quick else 1_000_000),
            lambda: timed([tol("tolmemo"), "-w", huge_copy], stdin=huge_listing, cwd=work),
            lambda: timed([tol("tolmemo"), huge]), args.runs, prepare={"ours": fresh_huge_copy, "peer": os.sync})
    compare("tolcut -t on %d entries  vs  tolmemo listing" % (100_000 if args.quick else 1_000_000),
            lambda: timed([tol("tolcut"), "-t", "-n", "100000000", huge]),
            lambda: timed([tol("tolmemo"), huge]), args.runs)
    # tolmemo -w reads its listing as a stream: its peak memory, in place (the archive comment
    # changed) and through the whole rewrite (a rename), at most the listing plus twice the
    # central directory.
    huge_renamed = os.path.join(work, "huge-renamed.txt")
    with_line_after_first(huge_listing, huge_renamed, b"@=renamed-entry\n")
    directory = central_directory_size(huge)
    for how, listing_path in (("archive comment changed", huge_listing), ("a rename", huge_renamed)):
        fresh_huge_copy()
        _, memory, _, _ = timed([tol("tolmemo"), "-w", huge_copy], stdin=listing_path, cwd=work)
        size = os.path.getsize(listing_path)
        print("peak memory of tolmemo -w huge.zip, %s: %d KiB, %.2f times the listing (%d KiB) plus twice "
              "its central directory (%d KiB)" % (how, memory, memory * 1024 / (size + 2 * directory),
                                                  size // 1024, directory // 1024))
    for listed in (huge, short_names):
        _, memory, _, _ = timed([tol("tolmemo"), listed])
        directory = central_directory_size(listed)
        print("peak memory of tolmemo listing %s: %d KiB, %.2f times its central directory (%d KiB)"
              % (os.path.basename(listed), memory, memory * 1024 / directory, directory // 1024))


if __name__ == "__main__":
    main()
