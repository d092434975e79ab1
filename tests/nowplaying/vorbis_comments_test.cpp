/*
 * Feeds hand-built comment headers to parse_vorbis_comments and checks both what it reads and when
 * it gives up. Well-formed packets go through a table of cases that look up TITLE and ARTIST.
 * Truncated packets and false length fields must give no result at all, not a partial one.
 */
#include <gtest/gtest.h>

#include "nowplaying/ogg_maker.h"
#include "nowplaying/vorbis_comments.h"

using namespace quarlo;
using nowplaying::parse_vorbis_comments;

namespace {

// Lowest byte first, as Vorbis stores its lengths: 65536 becomes 00 00 01 00.
QByteArray le32(quint32 v) {
    QByteArray b;
    for (int k = 0; k < 4; ++k) b.append(char((v >> (8 * k)) & 0xff));
    return b;
}

}  // namespace

TEST(VorbisComments, ReadsNamesAsTheReceiverTakesThem) {
    struct Case {
        const char* what;
        QList<QByteArray> comments;
        QString title;  // "-" when TITLE must be absent
        QString artist;
    };
    QList<QByteArray> sixty_five;
    // X0 to X63 use up all 64 places, so TITLE is the 65th comment and must not be seen.
    for (int k = 0; k < 64; ++k) sixty_five << "X" + QByteArray::number(k) + "=v";
    sixty_five << "TITLE=late";
    // Names match in any case and the last one wins; a value starts after the first equals sign.
    // The literal holding \xff is split because a following "b" would be read as another hex
    // digit.
    const std::vector<Case> cases = {
        {"plain", {"ARTIST=Ana", "TITLE=Song"}, "Song", "Ana"},
        {"later name in other case wins", {"title=first", "Title=second"}, "second", "-"},
        {"equals sign inside the value", {"TITLE=a=b=c"}, "a=b=c", "-"},
        {"comment without equals skipped", {"NOEQUALS", "TITLE=t"}, "t", "-"},
        {"only 64 comments read", sixty_five, "-", "-"},
        {"invalid UTF-8 becomes U+FFFD", {QByteArray("TITLE=a\xff" "b")}, QString("a") + QChar(0xFFFD) + "b", "-"},
        {"no comments", {}, "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The four junk bytes make the header start at offset 4, which shows that parsing honours
        // the start position.
        const QByteArray buf = QByteArray("junk") + test::comment_packet(c.comments);
        const auto got = parse_vorbis_comments(buf, 4);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(c.title == "-" ? QString("(absent)") : c.title, got->value("TITLE", "(absent)"));
        EXPECT_EQ(c.artist == "-" ? QString("(absent)") : c.artist, got->value("ARTIST", "(absent)"));
    }
}

TEST(VorbisComments, IncompleteOrOverlongHeadersGiveNone) {
    const QByteArray full = test::comment_packet({"ARTIST=Ana", "TITLE=Song"});
    // The framing byte is not needed: a header ending exactly at the buffer's end is complete.
    EXPECT_TRUE(parse_vorbis_comments(full.left(full.size() - 1), 0).has_value());
    // Every shorter prefix fails, down to the empty buffer, wherever the cut falls.
    for (qsizetype cut = 0; cut < full.size() - 1; ++cut)
        EXPECT_FALSE(parse_vorbis_comments(full.left(cut), 0).has_value()) << cut;

    // The declared length and the real body size are separate, so a test can make the header lie.
    // "TITLE=" takes 6 bytes of the body, so a body of 65536 leaves a value of 65530.
    const auto with_length = [](quint32 len, qsizetype body) {
        return QByteArray("\x03vorbis", 7) + le32(0) + le32(1) + le32(len) + "TITLE=" + QByteArray(body - 6, 'x');
    };
    const auto at_limit = parse_vorbis_comments(with_length(65536, 65536), 0);
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(65530, at_limit->value("TITLE").size());
    EXPECT_FALSE(parse_vorbis_comments(with_length(65537, 65537), 0).has_value());
    // Lengths near 2^32 must not wrap the position back into the buffer.
    const QByteArray huge_vendor = QByteArray("\x03vorbis", 7) + le32(0xffffffffu) + le32(0) + le32(0);
    // The vendor text starts at byte 11; in 32-bit arithmetic 11 + 0xffffffff would wrap to 10, a
    // position inside this 19-byte buffer.
    EXPECT_FALSE(parse_vorbis_comments(huge_vendor, 0).has_value());
    EXPECT_FALSE(parse_vorbis_comments(with_length(0xfffffff0u, 10), 0).has_value());
}
