// The texts of Telegram downloads: the bulk download's size, question and summary.
#include "ui/download_texts.h"

#include "u8_text.h"

#include <gtest/gtest.h>

namespace quarlo::ui {
namespace {

using test::u8;

// Compares the download texts with the exact strings shown to the user, and checks how Hebrew is
// found in a track's file name, title or artist. The functions under test are called directly with
// plain values, so no window and no running download is needed.
constexpr std::int64_t MB = 1048576;

TEST(DownloadTexts, BulkSizes) {
    // The unit follows the unrounded bytes: 1300 MB is 1.27 GB and prints as 1.3GB, while 1023.75
    // MB rounds up to 1024MB without becoming 1.0GB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0MB"},
        {300 * MB + 700 * MB, "1000MB"},
        {600 * MB + 700 * MB, "1.3GB"},
        {1024 * MB - MB / 4, "1024MB"},  // just below a GB stays in MB
        {1024 * MB, "1.0GB"},
        {MB / 2 - 1, "0MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(bulk_size_text(bytes), u8(text)) << bytes;
    EXPECT_EQ(bulk_question(2, 1000 * MB), u8("📥 להוריד 2 שירים מטלגרם (1000MB)?   Enter לאישור  ·  Esc לביטול"));
    // One song has its own wording without a digit, here and in the summary.
    EXPECT_EQ(bulk_question(1, 5 * MB), u8("📥 להוריד שיר אחד מטלגרם (5MB)?   Enter לאישור  ·  Esc לביטול"));
}

TEST(DownloadTexts, ProgressAndTheEnd) {
    // Without a position in a bulk download the (n/total) part is left out.
    EXPECT_EQ(progress_text(u8("שיר"), 7, std::nullopt, 0), u8("מוריד מטלגרם : שיר  7%"));
    EXPECT_EQ(progress_text(u8("שיר"), 100, 2, 3), u8("מוריד מטלגרם (2/3) : שיר  100%"));
    EXPECT_EQ(bulk_final(2, 3, 1), u8("📥 הורדו 2 מתוך 3 שירים מטלגרם ✔  ·  אחד נכשל"));
    EXPECT_EQ(bulk_final(3, 3, 0), u8("📥 הורדו 3 מתוך 3 שירים מטלגרם ✔"));
    EXPECT_EQ(bulk_final(0, 1, 1), u8("📥 הורדו 0 מתוך שיר אחד מטלגרם ✔  ·  אחד נכשל"));
}

TEST(DownloadTexts, HebrewInNameTitleOrArtist) {
    const auto row = [](const char* path, const char* title, const char* artist) {
        Track t{.path = u8(path), .title = u8(title), .artist = u8(artist), .source = QStringLiteral("telegram")};
        return row_has_hebrew(t);
    };
    EXPECT_TRUE(row("שיר.mp3", "", ""));
    EXPECT_TRUE(row("a.mp3", "", "זמר"));
    EXPECT_FALSE(row("a.mp3", "Song", "Band"));
}

}  // namespace
}  // namespace quarlo::ui
