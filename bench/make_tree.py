#!/usr/bin/env python3
"""Build a nested tree of sparse files for benchmarking Vindra.

The same arguments and seed always give the same names and sizes. Files take
inodes but almost no blocks: every size is set with ftruncate, so a tree with
a million files and several files above 1 TiB fits on a small disk.

    python3 bench/make_tree.py --files 100000 /tmp/vindra-100k

With --content the files hold real bytes instead of holes, for timing checksums:
most a few KiB, some up to a MiB, a few of 100 to 300 MiB; about 3.5 GiB for
100,000 files. The bytes are the same for the same arguments and seed.
"""

import argparse
import os
import random
import sys
import time

LOWER = "abcdefghijklmnopqrstuvwxyz"
UPPER = LOWER.upper()
DIGITS = "0123456789"
ACCENTED = "åäöéüÅÄÖÉÜ"
CJK = "文件数据目录图片音乐视频报告资料"
# Weights favour plain letters, so names look like real ones and not like noise.
ALPHABET = (LOWER * 8) + (UPPER * 2) + (DIGITS * 3) + (ACCENTED * 2) + "_-  ." + CJK
EXTENSIONS = [".txt", ".jpg", ".png", ".pdf", ".cpp", ".h", ".tar.gz", ".mp3", ".Log", ".DAT", "", ""]

GIB = 1 << 30
TIB = 1 << 40


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", help="directory to create; must not exist or be empty")
    parser.add_argument("--files", type=int, default=100_000, help="number of files (default 100000)")
    parser.add_argument("--depth", type=int, default=4, help="levels of directories below the root (default 4)")
    parser.add_argument("--fanout", type=int, default=8, help="subdirectories per directory (default 8)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("--huge", type=int, default=None,
                        help="files above 4 GiB (default: one per 20000 files, at least 2)")
    parser.add_argument("--giant", type=int, default=None,
                        help="files above 1 TiB (default: one per 250000 files, at least 1)")
    parser.add_argument("--max-path", type=int, default=119,
                        help="longest relative path in characters (default 119)")
    parser.add_argument("--content", action="store_true",
                        help="write bytes, not holes, with sizes as real trees have them (no huge or giant files)")
    parser.add_argument("--large", type=int, default=None,
                        help="with --content: files of 100 to 300 MiB (default: one per 25000 files, at least 1)")
    args = parser.parse_args()
    if args.files < 0 or args.depth < 0 or args.fanout < 1:
        parser.error("--files and --depth must be >= 0, --fanout >= 1")
    if args.huge is None:
        args.huge = max(2, args.files // 20_000)
    if args.giant is None:
        args.giant = max(1, args.files // 250_000)
    args.giant = min(args.giant, args.files)
    args.huge = min(args.huge, args.files - args.giant)
    if args.content:
        args.huge = args.giant = 0
        args.large = min(args.files, max(1, args.files // 25_000) if args.large is None else args.large)
    return args


def content_size(rng):
    roll = rng.random()
    if roll < 0.96:
        return rng.randint(0, 16 << 10)
    return rng.randint((16 << 10) + 1, 1 << 20)


class Content:
    """Bytes to write: one block drawn from the seed, each file starting at a place of its own in it, so
    no two files share a digest and nothing is compressible or a hole."""

    BLOCK = 1 << 20

    def __init__(self, rng):
        self.block = rng.randbytes(self.BLOCK) * 2

    def write(self, fd, size, start):
        start %= self.BLOCK
        while size > 0:
            piece = min(size, self.BLOCK)
            os.write(fd, self.block[start:start + piece])
            size -= piece


def make_name(rng, low, high):
    length = rng.randint(low, high)
    chars = rng.choices(ALPHABET, k=length)
    # A leading or trailing space or dot makes names that shells and people trip over.
    for end in (0, -1):
        if chars[end] in " .":
            chars[end] = rng.choice(LOWER)
    return "".join(chars)


def unique_name(rng, taken, low, high, extension="", limit=None):
    while True:
        name = make_name(rng, low, high) + extension
        if limit is not None and len(name) > limit:
            name = name[len(name) - limit:] if extension else name[:limit]
            name = name.lstrip(" .") or rng.choice(LOWER)
        if name not in taken:
            taken.add(name)
            return name


def small_size(rng):
    roll = rng.random()
    if roll < 0.05:
        return 0
    if roll < 0.70:
        return rng.randint(1, 4096)
    if roll < 0.95:
        return rng.randint(4097, 1 << 20)
    return rng.randint((1 << 20) + 1, 200 << 20)


def plan_directories(rng, depth, fanout):
    """Relative paths of all directories, the root ("") first, parents before children."""
    dirs = [""]
    level = [""]
    for _ in range(depth):
        next_level = []
        for parent in level:
            taken = set()
            for _ in range(fanout):
                name = unique_name(rng, taken, 3, 12)
                next_level.append(parent + name + "/")
        dirs.extend(next_level)
        level = next_level
    return dirs


def main():
    args = parse_args()
    rng = random.Random(args.seed)
    started = time.monotonic()

    if os.path.exists(args.root) and (not os.path.isdir(args.root) or os.listdir(args.root)):
        sys.exit(f"make_tree: {args.root} exists and is not an empty directory")
    os.makedirs(args.root, exist_ok=True)

    dirs = plan_directories(rng, args.depth, args.fanout)
    if any(len(d) > args.max_path - 8 for d in dirs):
        sys.exit("make_tree: --depth too large for --max-path")
    counts = [0] * len(dirs)
    for _ in range(args.files):
        counts[rng.randrange(len(dirs))] += 1

    # Which files are huge or giant is drawn up front, so the choice does not depend on where they land.
    special = rng.sample(range(args.files), args.huge + args.giant)
    giant = set(special[:args.giant])
    huge = set(special[args.giant:])
    large = set(rng.sample(range(args.files), args.large)) if args.content else set()
    content = Content(rng) if args.content else None

    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
    root_fd = os.open(args.root, os.O_RDONLY | os.O_DIRECTORY)
    index = 0
    total_bytes = 0
    largest = 0
    path_chars = 0
    longest_path = 0
    path_bytes = 0
    try:
        for rel_dir, count in zip(dirs, counts):
            if rel_dir:
                os.mkdir(rel_dir, dir_fd=root_fd)
            dir_fd = os.open(rel_dir or ".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=root_fd)
            try:
                taken = set()
                room = args.max_path - len(rel_dir)
                for _ in range(count):
                    name = unique_name(rng, taken, 4, 26, rng.choice(EXTENSIONS), room)
                    if index in giant:
                        size = rng.randint(TIB + 1, 3 * TIB)
                    elif index in huge:
                        size = rng.randint(4 * GIB + 1, 64 * GIB)
                    elif index in large:
                        size = rng.randint(100 << 20, 300 << 20)
                    elif content:
                        size = content_size(rng)
                    else:
                        size = small_size(rng)
                    fd = os.open(name, flags, 0o644, dir_fd=dir_fd)
                    try:
                        if content:
                            content.write(fd, size, rng.randrange(Content.BLOCK))
                        elif size:
                            os.ftruncate(fd, size)
                    finally:
                        os.close(fd)
                    index += 1
                    total_bytes += size
                    largest = max(largest, size)
                    rel = rel_dir + name
                    path_chars += len(rel)
                    path_bytes += len(rel.encode())
                    longest_path = max(longest_path, len(rel))
            finally:
                os.close(dir_fd)
    finally:
        os.close(root_fd)

    elapsed = time.monotonic() - started
    files = max(index, 1)
    print(f"made {args.root}: {index} files in {len(dirs) - 1} directories "
          f"(depth {args.depth}, fan-out {args.fanout}, seed {args.seed}) in {elapsed:.1f} s")
    print(f"sizes: total {total_bytes} bytes ({total_bytes / TIB:.2f} TiB apparent), largest {largest}, "
          f"{len(huge)} above 4 GiB, {len(giant)} above 1 TiB")
    print(f"relative paths: average {path_chars / files:.1f} characters ({path_bytes / files:.1f} bytes UTF-8), "
          f"longest {longest_path}")


if __name__ == "__main__":
    main()
