#!/usr/bin/env python3
"""Writes the seed packages of fuzz_package_unpack into corpus/package_unpack/: a small valid
bundle, one with a '../' entry, one with links inside and a hard link, one with a link out. Each
comes gzipped, as a package is, and as a bare tar: the fuzzer wraps bare bytes in gzip itself,
so mutations of a bare tar reach the tar reader instead of breaking the deflate stream."""
import gzip
import io
import pathlib
import tarfile

HERE = pathlib.Path(__file__).resolve().parent / "corpus" / "package_unpack"


def member(name, kind=tarfile.REGTYPE, data=b"", mode=0o644, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.mtime, info.linkname, info.size = kind, mode, 1600000000, link, len(data)
    return info, data


def bare_tar(members):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for info, data in members:
            tar.addfile(info, io.BytesIO(data) if data else None)
        # The two zero blocks that end the archive, without the zeros that pad it to a whole
        # record: they only lengthen the input.
        end = tar.offset + 2 * tarfile.BLOCKSIZE
    return raw.getvalue()[:end]


def package(members):
    return gzip.compress(bare_tar(members), mtime=0)


BUNDLE = [
    member("Zorvia/", tarfile.DIRTYPE, mode=0o755),
    member("Zorvia/zorvia.bundle", data=b"marker\n"),
    member("Zorvia/zorvia_desktop", data=b"#!/bin/sh\n", mode=0o755),
    member("Zorvia/share/", tarfile.DIRTYPE, mode=0o755),
]

SEEDS = {
    "bundle.tar.gz": BUNDLE,
    "dot-dot.tar.gz": BUNDLE + [member("Zorvia/../escaped", data=b"x")],
    "links.tar.gz": BUNDLE + [
        member("Zorvia/share/inside", tarfile.SYMTYPE, link="../zorvia_desktop"),
        member("Zorvia/copy", tarfile.LNKTYPE, link="Zorvia/zorvia.bundle"),
    ],
    "link-out.tar.gz": BUNDLE + [
        member("Zorvia/out", tarfile.SYMTYPE, link="../.."),
        member("Zorvia/out/escaped", data=b"x"),
    ],
}

if __name__ == "__main__":
    HERE.mkdir(parents=True, exist_ok=True)
    for name, members in SEEDS.items():
        (HERE / name).write_bytes(package(members))
        (HERE / name.removesuffix(".gz")).write_bytes(bare_tar(members))
