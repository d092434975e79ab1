// The process list, the single-instance mutex, file versions, locks, process facts and starting
// a program with arguments that arrive unchanged.
#include "../../../src/os/win32/native/w32.h"
#include "wine.h"

#include <filesystem>
#include <fstream>

namespace quarlo::win32 {
namespace {

std::u16string lower(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

bool ends_with(const std::u16string& s, const std::u16string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Win32Processes, OwnProcessIsListedWithItsImageAndPath) {
    bool found = false;
    for (const auto& p : processes())
        if (p.pid == own_pid()) {
            found = true;
            EXPECT_EQ(lower(p.image), u"win32_layer_tests.exe");
        }
    EXPECT_TRUE(found);
    const auto path = process_path(own_pid());
    ASSERT_TRUE(path);
    EXPECT_TRUE(ends_with(lower(*path), u"\\win32_layer_tests.exe"));
    EXPECT_EQ(lower(*path), lower(own_executable()));
    EXPECT_FALSE(process_path(0));
}

TEST(Win32Processes, FileVersionOfOurOwnProgram) {
    const auto v = file_version(own_executable());
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::array<std::uint16_t, 4>{4, 4, 2, 17}));
    // A program file without a version record, and no file at all.
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    EXPECT_FALSE(file_version(u"C:\\no such folder\\Traktor.exe"));
}

TEST(Win32Processes, SingleInstanceMutexIsSeenFromASecondProcess) {
    const std::u16string name = u"QuarloTestSingle" + test::u16(std::to_string(own_pid()));
    // Free: the second process takes it and gives it back when it ends.
    auto h = test::start_helper(u"mutex " + name);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(test::wait_helper(h), 0);
    ASSERT_EQ(hold_single_instance(name), Instance::Held);
    h = test::start_helper(u"mutex " + name);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(test::wait_helper(h), 1) << "the second copy must see the first";
}

TEST(Win32Processes, LockHolderIsNamed) {
    const std::u16string dir = test::scratch_folder("locks");
    const std::u16string file = dir + u"\\held.mp3";
    { std::ofstream(std::filesystem::path(file)) << "x"; }
    EXPECT_TRUE(locked_by(file).empty());
    SKIP_UNDER_WINE("implement the Restart Manager");
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"QuarloTestFileHeld");
    const auto h = test::start_helper(u"hold-file \"" + file + u"\" QuarloTestFileHeld");
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(locked_by(file).empty());
    TerminateProcess(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)), 0);
    test::wait_helper(h);
    CloseHandle(ready);
}

TEST(Win32Processes, FactsOfTheMachineAndOfOurProcess) {
    volatile double spin = 0;
    for (int i = 0; i < 2000000; ++i) spin = spin + i;
    const auto u = process_use(own_pid());
    ASSERT_TRUE(u);
    EXPECT_GT(u->cpu_100ns, 0u);
    EXPECT_GT(u->working_set, 0u);
    EXPECT_TRUE(ends_with(lower(u->path), u"win32_layer_tests.exe"));
    EXPECT_FALSE(process_use(0));
    EXPECT_EQ(process_session(own_pid()), process_session(GetCurrentProcessId()));
    const auto t = machine_times();
    ASSERT_TRUE(t);
    EXPECT_GE(t->total, t->idle);
    EXPECT_GE(cores(), 1);
    const auto m = memory();
    ASSERT_TRUE(m);
    EXPECT_GT(m->total, 0u);
    EXPECT_LE(m->available, m->total);
}

// The command line is built by the rules the program's own parser reverses, so blanks, quotes
// and backslashes in an argument arrive as they were and never make a second argument.
TEST(Win32Processes, StartedProgramGetsItsArgumentsUnchanged) {
    const std::u16string dir = test::scratch_folder("start");
    const std::u16string out = dir + u"\\args.txt";
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe(self, n);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"win32_helper.exe";
    const std::u16string helper(exe.begin(), exe.end());
    // "a b" and he said "hi" and C:\dir\ quoted by the documented rules.
    const std::u16string line = u"\"" + helper + u"\" write \"" + out + u"\" \"a b\" \"he said \\\"hi\\\"\" \"C:\\dir\\\\\"";
    ASSERT_TRUE(start_process(helper, line));
    std::wstring got;
    test::pump_until([&] {
        std::ifstream f(std::filesystem::path(out), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        got.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
        return !got.empty();
    });
    EXPECT_EQ(got, L"a b\nhe said \"hi\"\nC:\\dir\\\n");
    EXPECT_FALSE(start_process(u"C:\\no such folder\\x.exe", u"x"));
}

TEST(Win32Processes, TerminateEndsAProcess) {
    const auto h = test::start_helper(u"sleep 20000");
    ASSERT_NE(h, 0u);
    const DWORD pid = GetProcessId(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)));
    EXPECT_TRUE(terminate(pid));
    EXPECT_EQ(test::wait_helper(h, std::chrono::seconds(5)), 1);
}

}  // namespace
}  // namespace quarlo::win32
