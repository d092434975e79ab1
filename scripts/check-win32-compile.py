#!/usr/bin/env python3
"""Compiles every source file under src/ for Windows with mingw-w64 (syntax only), so that a
POSIX-only include or call outside a platform file fails here rather than on a Windows build
machine. Left out are the other platforms' files: *_posix.cpp and the X11 backend (src/os/x11).

Usage: check-win32-compile.py <source root> <build folder of the Linux build> [area...]

The files of an area go into one translation unit, each included after the other. Where that unit
stops at an error, the check starts a new unit at the file that failed: its error may only be a
name it shares with an earlier file of the unit (file-local helpers of one name), and a file that
fails at the start of a unit of its own fails by itself. So every file is judged as it would be
compiled alone, and the headers are parsed once per unit instead of once per file. The POSIX
headers that mingw-w64 carries but Windows' own C library has not are refused as well.

Qt for Windows is not installed here: the Qt headers of this machine are used with the Windows
target's defines (they choose their platform by _WIN32 themselves), as are the other libraries'
headers, each linked alone into a folder of its own so that the C and C++ library headers stay
mingw-w64's. Each area's defines and include folders come from the Linux build's
compile_commands.json. Exit status 1 when any file fails.

Some POSIX names compile for Windows all the same (mingw-w64 declares pthread_*, ssize_t, open()
with O_* flags, which opens in text mode there), and a path in a narrow text compiles everywhere
but is read in the ANSI code page on Windows. So every source and header outside the platform
files is also read for them (see RULES): a POSIX call, type or header, and a path of a QString
made from its narrow text (toStdString(), toUtf8(), ...) instead of util/native_path.h.
"""
import concurrent.futures
import glob
import json
import os
import re
import shlex
import subprocess
import sys

CXX = "x86_64-w64-mingw32-g++-posix"
WINDOWS_DEFINES = ["-DUNICODE", "-D_UNICODE", "-D_WIN32_WINNT=0x0A00", "-DWINVER=0x0A00"]
LIBRARY_HEADERS = ["sqlite3.h", "sqlite3ext.h", "pugixml.hpp", "pugiconfig.hpp", "qrencode.h",
                   "nlohmann", "rapidfuzz", "curl", "tesseract"]
ARCH_INCLUDE = "/usr/include/x86_64-linux-gnu"


def library_headers(out):
    """A folder holding the libraries' headers alone (no C library headers of this system)."""
    inc = os.path.join(out, "include")
    os.makedirs(os.path.join(inc, "openssl"), exist_ok=True)

    def link(target, name):
        if os.path.lexists(name):
            os.remove(name)
        os.symlink(target, name)

    for h in LIBRARY_HEADERS:
        home = os.path.join("/usr/include", h)
        link(home if os.path.exists(home) else os.path.join(ARCH_INCLUDE, h), os.path.join(inc, h))
    for f in glob.glob("/usr/include/openssl/*") + glob.glob(ARCH_INCLUDE + "/openssl/*"):
        link(f, os.path.join(inc, "openssl", os.path.basename(f)))
    return inc


# POSIX headers that mingw-w64 carries for ported programs but Windows' own C library has not;
# the others (sys/socket.h, dlfcn.h, netinet/, ...) mingw-w64 lacks as well.
POSIX_ONLY = ["unistd.h", "dirent.h", "strings.h", "libgen.h", "sys/time.h", "sys/param.h", "sys/resource.h"]


def posix_only_headers(out):
    """A folder searched first whose stand-ins for POSIX-only headers stop the compiler."""
    folder = os.path.join(out, "posix-only")
    for h in POSIX_ONLY:
        path = os.path.join(folder, h)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(f'#error "<{h}> is a POSIX header that Windows has not: use it in a *_posix.cpp platform file"\n')
    return folder


# What a file outside the platform files may not use, found in its text (comments and string
# literals left out): (what it is, pattern). A path pattern matches within one statement.
NARROW = r"(?:toStdString|toUtf8|toLocal8Bit|toLatin1|encodeName|qPrintable|qUtf8Printable)\b"
PATH_SINKS = (r"(?:\b(?:std::)?(?:filesystem|fs)::(?!u8path\b)\w+|\bfile_native::Path\b"
              r"|\b(?:std::)?(?:i|o)?fstream\b|\b_?w?fopen\b|\bfreopen\b"
              r"|\bstd::(?:remove|rename)\s*\(|(?<![\w>])::(?:open|stat|unlink|remove|rename|mkdir|rmdir|access|chmod|opendir)\s*\()")
RULES = [
    ("a POSIX header", re.compile(r"#\s*include\s*<(?:sys/[^>]+|X11/[^>]+|pthread\.h|dlfcn\.h|unistd\.h|fcntl\.h|poll\.h"
                                  r"|dirent\.h|libgen\.h|strings\.h|syslog\.h|termios\.h|netdb\.h|netinet/[^>]+|arpa/[^>]+)>")),
    ("a POSIX thread call", re.compile(r"\bpthread_\w+")),
    ("ssize_t", re.compile(r"\bssize_t\b")),
    ("a POSIX descriptor call", re.compile(r"(?<![\w>])::(?:open|close|read|write|lseek|fcntl|dup2?|pipe|fsync)\s*\(")),
    ("an O_* flag of open()", re.compile(r"\bO_(?:RDONLY|WRONLY|RDWR|CREAT|EXCL|TRUNC|APPEND|CLOEXEC|NONBLOCK|NOFOLLOW|DIRECTORY|SYNC|DSYNC|NOCTTY|TMPFILE|PATH)\b")),
    ("a POSIX process call", re.compile(r"(?<![\w.>])(?:::)?(?:v?fork|execv[pe]?|execl[pe]?|waitpid|setsid)\s*\(")),
    ("dynamic loading of POSIX", re.compile(r"(?<![\w.>])(?:::)?dl(?:open|sym|close|error)\s*\(")),
]
PATH_RULE = "a path made from a narrow text (use util/native_path.h)"


def platform_file(rel):
    """The files of one platform, which may use its own calls: *_posix.cpp and *_win32.cpp, the
    X11 backend and the Windows layer, and the one helper that makes a QString a path."""
    name = os.path.basename(rel)
    return (re.search(r"_(posix|win32)\.(cpp|h)$", name) is not None or rel.startswith(("os/x11/", "os/win32/native/"))
            or rel == "util/native_path.h")


def code_only(text):
    """The text with comments and string and character literals blanked, and with the branches
    of the preprocessor that Windows leaves out (#ifndef _WIN32, the #else of #ifdef _WIN32);
    lines are kept, so the numbers stay."""
    def blank(m):
        t = m.group(0)
        if t.startswith(("//", "/*")):
            return re.sub(r"[^\n]", " ", t)
        return '""' + "\n" * t.count("\n")
    code = re.sub(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  blank, text, flags=re.S)
    windows = r"(?:defined\s*\(?\s*_WIN32\s*\)?|_WIN32)"
    out, stack = [], []  # per open #if: (Windows compiles this branch, Windows may compile the next)
    for line in code.split("\n"):
        d = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", line)
        if d:
            kind, cond = d.group(1), d.group(2).strip()
            if kind in ("if", "ifdef", "ifndef"):
                if kind == "ifdef" and cond == "_WIN32" or kind == "if" and re.fullmatch(windows, cond):
                    stack.append((True, False))
                elif kind == "ifndef" and cond == "_WIN32" or kind == "if" and re.fullmatch(r"!\s*" + windows, cond):
                    stack.append((False, True))
                else:
                    stack.append((True, True))
            elif kind == "elif" and stack:
                stack[-1] = (stack[-1][1], stack[-1][1])
            elif kind == "else" and stack:
                stack[-1] = (stack[-1][1], stack[-1][1])
            elif kind == "endif" and stack:
                stack.pop()
            out.append("")
            continue
        out.append(line if all(kept for kept, _ in stack) else "")
    return "\n".join(out)


def lint_text(text):
    """[(line, what)] of the rules the text breaks."""
    code = code_only(text)
    found = []
    for what, pattern in RULES:
        for m in pattern.finditer(code):
            found.append((code.count("\n", 0, m.start()) + 1, what))
    # A statement runs to the next ';' or '}', or the '{' of a block (not of a braced value).
    start = 0
    for m in re.finditer(r"[;}]|(?<=\))\s*\{|\b(?:else|try|do)\s*\{", code + ";"):
        stmt = code[start:m.start()]
        sink = re.search(PATH_SINKS, stmt)
        if sink and re.search(NARROW, stmt):
            found.append((code.count("\n", 0, start + sink.start()) + 1, PATH_RULE))
        start = m.end()
    return sorted(set(found))


def lint(root):
    """[(file, line, what)] over every source and header under src/ outside the platform files."""
    src = os.path.join(root, "src")
    found = []
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        for n in sorted(names):
            if not n.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, n)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if platform_file(rel):
                continue
            for line, what in lint_text(open(path, encoding="utf-8").read()):
                found.append((path, line, what))
    return found


def flags_by_folder(build):
    """Defines and include folders of each source folder's files, from the Linux build."""
    path = os.path.join(build, "compile_commands.json")
    by_folder = {}
    for entry in json.load(open(path, encoding="utf-8")):
        args = entry.get("arguments") or shlex.split(entry["command"])
        keep, i = [], 0
        while i < len(args):
            a = args[i]
            if a == "-isystem" and i + 1 < len(args):
                keep += ["-isystem", args[i + 1]]
                i += 2
                continue
            if a.startswith(("-D", "-I")):
                keep.append(a)
            i += 1
        # The union over the folder's files: a folder may hold files of more than one target.
        for folder in source_folders(entry):
            flags = by_folder.setdefault(folder, [])
            i = 0
            while i < len(keep):
                item = keep[i:i + 2] if keep[i] == "-isystem" else keep[i:i + 1]
                if not any(flags[j:j + len(item)] == item for j in range(len(flags))):
                    flags += item
                i += len(item)
    return by_folder


def source_folders(entry):
    """The folders of the sources an entry compiles: a batched build's entry names the batch file,
    which includes the sources themselves."""
    path = entry["file"]
    if not os.path.isabs(path):
        path = os.path.join(entry.get("directory", ""), path)
    if os.sep + "Unity" + os.sep in path and os.path.exists(path):
        folders = set()
        for line in open(path, encoding="utf-8"):
            m = re.match(r'\s*#include\s+"(.+)"', line)
            if m:
                folders.add(os.path.dirname(m.group(1)))
        if folders:
            return sorted(folders)
    return [os.path.dirname(entry["file"])]


def windows_flags(flags, inc):
    """The Linux build's flags for the Windows target: this system's own folders replaced."""
    out, i = [], 0
    while i < len(flags):
        a = flags[i]
        if a == "-isystem":
            d = flags[i + 1]
            i += 2
            if "/mkspecs/" in d or d in ("/usr/include", ARCH_INCLUDE):
                continue
            out += ["-isystem", d]
            continue
        if a.startswith("-I/usr/include") and a[2:] in ("/usr/include", ARCH_INCLUDE):
            i += 1
            continue
        out.append(a)
        i += 1
    return out + ["-isystem", inc] + WINDOWS_DEFINES


def areas(root):
    """Source files per folder, the other platforms' files left out; Windows files last."""
    src = os.path.join(root, "src")
    found = {}
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        if os.path.relpath(folder, src).replace(os.sep, "/").startswith("os/x11"):
            continue
        files = [n for n in sorted(names) if n.endswith(".cpp") and not n.endswith("_posix.cpp")]
        files.sort(key=lambda n: n.endswith("_win32.cpp"))
        if files:
            found[folder] = [os.path.join(folder, n) for n in files]
    # The entry point goes with the top floor.
    main = os.path.join(src, "main.cpp")
    found.setdefault(os.path.join(src, "app"), []).append(main)
    found.pop(src, None)
    return found


def moc_stubs(root, out):
    """Empty stand-ins for the moc output that sources include, which only a build makes."""
    stubs = os.path.join(out, "moc-stubs")
    os.makedirs(stubs, exist_ok=True)
    for path in glob.glob(os.path.join(root, "src", "**", "*.cpp"), recursive=True):
        for name in re.findall(r'^\s*#\s*include\s*"([^"/]+\.moc)"', open(path, encoding="utf-8").read(), re.M):
            open(os.path.join(stubs, name), "w").close()
    return stubs


def check_area(name, files, flags, out):
    """(failures, units compiled): each failure is (file, compiler output)."""
    failures, start, units = [], 0, 0
    while start < len(files):
        unit = os.path.join(out, f"{name}.{units}.cpp")
        units += 1
        rest = files[start:]
        with open(unit, "w", encoding="utf-8") as u:
            for f in rest:
                u.write(f'#include "{f}"\n')
        r = subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-fopenmp", "-w", "-Wfatal-errors", *flags, unit],
                           capture_output=True, text=True)
        if r.returncode == 0:
            return failures, units
        # The file of the first error when it is one of the unit's, else the unit's line (one file
        # per line) in the include chain before it. (A macro's chain names the macro's header.)
        text = r.stderr
        error = re.search(r"^(\S+?):\d+:\d+: (?:fatal )?error:", text, re.M)
        if error and error.group(1) in rest:
            at = rest.index(error.group(1))
        else:
            lines = re.findall(re.escape(unit) + r":(\d+)", text[:error.start()] if error else text)
            at = int(lines[-1]) - 1 if lines else 0
        if at <= 0:
            failures.append((rest[0], r.stderr))
            start += 1
        else:
            start += at
    return failures, units


def main():
    root = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    out = os.path.join(build, "win32-check")
    os.makedirs(out, exist_ok=True)
    for old in glob.glob(os.path.join(out, "*.cpp")):
        os.remove(old)
    inc = library_headers(out)
    stubs = moc_stubs(root, out)
    posix_only = posix_only_headers(out)
    only = set(sys.argv[3:])  # areas to check, all when none are named
    by_folder = flags_by_folder(build)
    generic = next(iter(by_folder.values()), [])
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(int(os.environ.get("QUARLO_JOBS", os.cpu_count() or 2))) as pool:
        for folder, files in sorted(areas(root).items()):
            name = os.path.relpath(folder, os.path.join(root, "src")).replace(os.sep, "_")
            if only and name not in only:
                continue
            flags = ["-I" + posix_only] + windows_flags(by_folder.get(folder, generic), inc) + ["-idirafter", stubs]
            jobs.append((name, len(files), pool.submit(check_area, name, files, flags, out)))
        failed = 0
        for name, count, job in jobs:
            failures, units = job.result()
            print(f"{'FAILED' if failures else 'ok':7} {name} ({count} files, {units} units)")
            for path, text in failures:
                failed += 1
                print(f"  {os.path.relpath(path, root)}:")
                print("    " + "\n    ".join(text.strip().splitlines()[-8:]))
    found = lint(root)
    print(f"{'FAILED' if found else 'ok':7} POSIX names and narrow paths outside the platform files")
    for path, line, what in found:
        failed += 1
        print(f"  {os.path.relpath(path, root)}:{line}: {what}")
    r = subprocess.run(["x86_64-w64-mingw32-windres", os.path.join(root, "src", "djsorvane.rc"), "-O", "coff",
                        "-o", os.path.join(out, "djsorvane.res.o")], capture_output=True, text=True)
    print(f"{'ok' if r.returncode == 0 else 'FAILED':7} the program's manifest resource")
    if r.returncode != 0:
        failed += 1
        print("    " + r.stderr.strip())
    print(f"Windows compile check: {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
