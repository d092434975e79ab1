// The connection window's phone numbers and QR matrices.
#include "telegram/tg_dialog_rules.h"

#include <gtest/gtest.h>

using namespace quarlo::tg_dialog;

TEST(NormalizePhone, EveryWayOfTypingANumberEndsInInternationalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"050-1234567", "+972501234567"},
        {"972501234567", "+972501234567"},
        {"00972501234567", "+972501234567"},
        {"+972 50 1234567", "+972501234567"},
        {"+44 20 7946 0958", "+442079460958"},
        {"0044 20 7946 0958", "+442079460958"},
        {"+++972501234567", "+972501234567"},
        {"+972+50+1234567", "+972501234567"},  // a plus inside the number is dropped, not kept
        {"5551234", "+5551234"},
        {"tel: (050) 123-4567 ext", "+972501234567"},
        {"0", "+972"},
        {"", "+"},
        {"abc", "+"},
        // Arabic-Indic, Extended Arabic-Indic and full-width digits are digits too.
        {"\u0660\u0665\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667", "+972501234567"},
        {"+\u06F9\u06F7\u06F2\u06F5\u06F0", "+97250"},
        {"\uFF10\uFF15\uFF10", "+97250"},
        // A digit outside the basic plane (mathematical bold) counts as well.
        {"\U0001D7CE\U0001D7D3", "+9725"},
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(normalize_phone(QString::fromUtf8(typed)), QString::fromUtf8(want)) << typed;
}

TEST(QrMatrix, TheCodeSitsInsideAQuietZoneOfTwoModules) {
    const auto m = qr_matrix(QStringLiteral("tg://login?token=AQAAAGd0aGlzIGlzIGEgdG9rZW4"));
    ASSERT_TRUE(m);
    const int n = int(m->size());
    // These 44 bytes need version 4 at level M (62 bytes; version 3 holds 42): 33 modules.
    EXPECT_EQ(n, 33 + 2 * QR_QUIET);
    for (const auto& row : *m) ASSERT_EQ(int(row.size()), n);
    for (int i = 0; i < n; ++i)
        for (int b = 0; b < QR_QUIET; ++b) {
            EXPECT_FALSE((*m)[b][i]);
            EXPECT_FALSE((*m)[n - 1 - b][i]);
            EXPECT_FALSE((*m)[i][b]);
            EXPECT_FALSE((*m)[i][n - 1 - b]);
        }
    // The finder pattern's dark corner starts right inside the quiet zone.
    EXPECT_TRUE((*m)[QR_QUIET][QR_QUIET]);
    EXPECT_TRUE((*m)[QR_QUIET][n - 1 - QR_QUIET]);
    EXPECT_TRUE((*m)[n - 1 - QR_QUIET][QR_QUIET]);
}

TEST(QrMatrix, TextNoCodeCanHoldIsRefused) {
    EXPECT_FALSE(qr_matrix(QString(3000, QLatin1Char('x'))));
    EXPECT_FALSE(qr_matrix(QStringLiteral("tg://login?token=a") + QChar(0) + QStringLiteral("b")));
    EXPECT_FALSE(qr_matrix(QString()));  // the library encodes no empty text
}
