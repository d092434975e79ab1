#include "server/report_scrub.h"

#include "support/temp_env.h"

#include <gtest/gtest.h>

using namespace quarlo;
using quarlo::test::ScopedEnv;

namespace {
struct Case {
    const char* in;
    const char* out;
};
}  // namespace

TEST(Scrub, PathsAndTheUserNameNeverLeave) {
    ScopedEnv u1("USERNAME", QStringLiteral("deejay"));
    ScopedEnv u2("USER", QStringLiteral("deejay"));
    const Case cases[] = {
        {"cannot read D:\\Music\\deejay\\a.mp3: permission denied", "cannot read <קובץ>"},
        {"open '/Users/deejay/Music/x.mp3' failed", "open '<קובץ>' failed"},
        {"open '/users/deejay/x.mp3' failed", "open '/users/<user>/x.mp3' failed"},
        {"open '/tmp/x.mp3' failed for DEEJAY", "open '/tmp/x.mp3' failed for <user>"},
        {"two deejays and Deejay", "two <user>s and <user>"},
        {"at C:\\src\\quarlo\\library\\scan.cpp:42 in walk", "at scan.cpp:42 in walk"},
        {"a \"C:\\x\\settings.cpp\" b\n\"/home/q/src/app/main.cpp\" c", "a \"settings.cpp\" b\n\"main.cpp\" c"},
        {"C:\\c\\util\\log.cpp then C:\\c\\d.txt", "log.cpp then <קובץ>"},
        {"C:\\A\\B.CPP failed", "<קובץ>"},
        {"", ""},
        {"nothing to see", "nothing to see"},
    };
    for (const Case& c : cases) EXPECT_EQ(report::scrub(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Scrub, ShortNamesStayAndDotsAreLiteral) {
    {
        ScopedEnv u1("USERNAME", QStringLiteral("jo"));
        ScopedEnv u2("USER", QStringLiteral("jo"));
        EXPECT_EQ(report::scrub(QStringLiteral("user jo logged")), QStringLiteral("user jo logged"));
    }
    ScopedEnv u1("USERNAME", QStringLiteral("j.doe"));
    ScopedEnv u2("USER", QStringLiteral("j.doe"));
    EXPECT_EQ(report::scrub(QStringLiteral("j.doe and jXdoe")), QStringLiteral("<user> and jXdoe"));
}
