#!/usr/bin/env python3
"""The text rules of scripts/check-win32-compile.py: what each finds outside the platform files,
and what it leaves alone (the same names in comments, texts, other scopes and branches Windows
does not compile)."""
import os
import sys
import types
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
# The script's name has dashes, so it is loaded from its file rather than imported.
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-win32-compile.py")
check = types.ModuleType("check")
check.__file__ = SCRIPT
with open(SCRIPT, encoding="utf-8") as source:
    exec(compile(source.read(), SCRIPT, "exec"), check.__dict__)

PATH = check.PATH_RULE

FOUND = [
    ("#include <sys/mman.h>\n", "a POSIX header"),
    ("#include <X11/Xlib.h>\n", "a POSIX header"),
    ("#include <dlfcn.h>\n", "a POSIX header"),
    ("void f() { pthread_setname_np(pthread_self(), \"w\"); }\n", "a POSIX thread call"),
    ("ssize_t n = 0;\n", "ssize_t"),
    ("int fd = ::open(p, O_RDONLY);\n", "a POSIX descriptor call"),
    ("int fd = open(p, O_RDONLY | O_CLOEXEC);\n", "an O_* flag of open()"),
    ("::close(fd);\n", "a POSIX descriptor call"),
    ("n = ::read(fd, buf, 4);\n", "a POSIX descriptor call"),
    ("if (::fork() == 0) {}\n", "a POSIX process call"),
    ("void* h = dlopen(\"libx.so\", RTLD_NOW);\n", "dynamic loading of POSIX"),
    ("std::filesystem::rename(std::filesystem::path(a.toStdString()), b);\n", PATH),
    ("const fs::path p{name.toUtf8().constData()};\n", PATH),
    ("std::ifstream in(path.toStdString(), std::ios::binary);\n", PATH),
    ("FILE* f = fopen(qPrintable(path), \"rb\");\n", PATH),
    ("bool e = std::filesystem::exists(path.toStdString());\n", PATH),
    ("file_native::Path p(QFile::encodeName(path).toStdString());\n", PATH),
    ("const std::filesystem::path p(\n    path.toLocal8Bit().toStdString());\n", PATH),
]

LEFT = [
    # Other scopes' functions of the same names.
    "log::close();\nInFile::read(n);\nindex::open(db_path);\nprocess.kill();\nlib->dlopen(name);\n",
    # A narrow text in a message beside a path call of Qt's own.
    "if (!QFile::rename(path, bad)) throw std::runtime_error(\"cannot move \" + path.toStdString());\n",
    # The helper, and UTF-8 read as UTF-8.
    "std::filesystem::rename(file_native::native_path(a), file_native::native_path(b));\n",
    "const auto p = std::filesystem::u8path(name.toStdString());\n",
    # Names in comments and texts.
    "// pthread_self(), ::fork() and <sys/mman.h> are POSIX\nconst char* t = \"ssize_t ::open(O_RDONLY)\";\n",
    "/* dlopen(\"x\")\n   #include <unistd.h> */\n",
    # The branches of the preprocessor that Windows leaves out.
    "#ifdef _WIN32\n#include <winsock2.h>\n#else\n#include <sys/socket.h>\n#endif\n",
    "#ifndef _WIN32\nssize_t n = ::read(fd, b, 1);\n#endif\n",
    "#if !defined(_WIN32)\n#include <unistd.h>\n#endif\n",
]


class Rules(unittest.TestCase):
    def test_finds_each_on_its_line(self):
        for text, what in FOUND:
            with self.subTest(text=text):
                code = "// the file's first line\n" + text
                found = check.lint_text(code)
                self.assertIn(what, [w for _, w in found])
                self.assertEqual(min(line for line, w in found if w == what), 2)

    def test_leaves_the_rest(self):
        for text in LEFT:
            with self.subTest(text=text):
                self.assertEqual(check.lint_text(text), [])

    def test_a_windows_branch_is_read(self):
        found = check.lint_text("#if defined(_WIN32)\nssize_t n;\n#else\nint n;\n#endif\n")
        self.assertEqual(found, [(2, "ssize_t")])

    def test_platform_files_may_use_their_calls(self):
        for rel in ["util/tcp_posix.cpp", "util/memory_win32.cpp", "os/x11/x11_files.cpp", "os/win32/native/files.cpp",
                    "util/native_path.h"]:
            self.assertTrue(check.platform_file(rel), rel)
        for rel in ["util/atomic_file.cpp", "hebrew/library_run.cpp", "os/sysutil.cpp", "os/win32/win32_sysutil.cpp"]:
            self.assertFalse(check.platform_file(rel), rel)


if __name__ == "__main__":
    sys.exit(unittest.main())
