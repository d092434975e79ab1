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

TEST(Scrub, PathsSecretsContactsAndTheUserNameNeverLeave) {
    ScopedEnv u1("USERNAME", QStringLiteral("deejay"));
    ScopedEnv u2("USER", QStringLiteral("deejay"));
    const Case cases[] = {
        {"cannot read D:\\Music\\deejay\\a.mp3: permission denied", "cannot read <קובץ>: permission denied"},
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
        // Secrets, contacts and the other path forms a fault report once let through.
        {"mail dj.cohen+gigs@example.co.il now", "mail <email> now"},
        {"call 054-1234567 or 0541234567 or 03-1234567", "call <phone> or <phone> or <phone>"},
        {"call +972 54-123-4567, 972541234567 or +1 (555) 123-4567.", "call <phone>, <phone> or <phone>."},
        {"url https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw0/sendMessage failed",
         "url https://api.telegram.org/bot<secret>/sendMessage failed"},
        {"Authorization: Bearer eyJhbGciOi.J9x-y_z/+=", "Authorization: Bearer <secret>"},
        {"body refresh_token=AQD8s-9x&grant_type=refresh_token", "body refresh_token=<secret>&grant_type=refresh_token"},
        {"{\"tg_api_hash\": \"0123456789abcdef0123456789abcdef\", \"tg_api_id\": \"123\"}",
         "{\"tg_api_hash\": \"<secret>\", \"tg_api_id\": \"123\"}"},
        {"yt_api_key=AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW x", "yt_api_key=<secret> x"},
        {"GET /youtube/v3/search?part=id&key=AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW&q=x", "GET /youtube/v3/search?part=id&key=<secret>&q=x"},
        {"key AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW seen", "key <secret> seen"},
        {"read /mnt/usb/set.mp3: gone", "read <קובץ>: gone"},
        {"read /media/stick/a b.mp3: gone", "read <קובץ>: gone"},
        {"read /root/x.mp3", "read <קובץ>"},
        {"read \\\\nas\\music\\a.mp3: denied", "read <קובץ>: denied"},
        {"read C:/Music/a.mp3: denied", "read <קובץ>: denied"},
        {"load file:///C:/Music/a%20b.mp3 failed", "load <קובץ> failed"},
        {"path=C%3A%5CMusic%5Ca.mp3&x=1", "path=<קובץ>&x=1"},
        {"path=%2Fhome%2Fdj%2Fa.mp3 ok", "path=<קובץ> ok"},
        // What only looks like one of them stays.
        {"on 2024-05-01 12:30:45 took 3606650 bytes, key 8A, profile: full",
         "on 2024-05-01 12:30:45 took 3606650 bytes, key 8A, profile: full"},
        {"chat -1001234567890 at https://example.com/v1/report", "chat -1001234567890 at https://example.com/v1/report"},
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
