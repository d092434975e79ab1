// Hostile texts through every rule: unpaired surrogates, control characters, long runs of
// blanks, mixed scripts and empty texts give the rules' results and never crash.
#include "text/keys.h"
#include "text/styles.h"
#include "text_cases.h"

namespace quarlo::test {
namespace {

class TextBadInput : public EmptyVocab {};

QString lone_surrogates() {
    QString s = u8("\u05d0\u05d1 ");
    s += QChar(char16_t(0xD800));
    s += u8("x");
    s += QChar(char16_t(0xDC00));
    s += u8(" \u05dd\u05d5\u05dc\u05e9");
    return s;
}

// Every rule once over the text; the results of the rules that change nothing come back.
void run_all(const QString& text) {
    (void)textutil::normalize(text);
    (void)textutil::swap_layout(text);
    (void)textutil::fix_visual(text);
    (void)textutil::orient_like(text, text);
    (void)textutil::orient_like(text, u8("אהבה - שלום"));
    (void)textutil::clean_display(text);
    (void)textutil::is_regular(text);
    (void)textutil::_segments(text);
    (void)textutil::_reverse(text);
    textutil::learn_vocab({text, text});
    (void)styles::detect_style(text);
    (void)keys::normalize_key_text(text);
    (void)keys::traktor_key_name(text);
}

TEST_F(TextBadInput, EveryRuleSurvives) {
    const QString blanks(10000, u' ');
    const QString texts[] = {
        QString(), u8(""), lone_surrogates(), u8("\x01\x02\x7f\u0085\u200e\u202e\ufeff"), blanks,
        blanks + u8("\u05dd\u05d5\u05dc\u05e9") + blanks + u8("-") + blanks,
        u8("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 hello \u05dd\u05d5\u05dc\u05e9 123"),
        QString(5000, u'-') + u8(" x ") + QString(5000, u'_'), QString(3000, u'(') + u8("savefrom") + QString(3000, u')'),
        QString(10000, u'9') + u8("kbps"), QString(5000, u'&') + u8("#x202"),
    };
    for (const QString& t : texts) run_all(t);
    textutil::learn_vocab({});
}

TEST_F(TextBadInput, ResultsOnHostileTexts) {
    const QString blanks(10000, u' ');
    EXPECT_EQ(textutil::normalize(blanks), QString(""));
    EXPECT_EQ(textutil::clean_display(blanks), blanks);  // cleaning would leave nothing
    EXPECT_EQ(textutil::clean_display(u8("A") + blanks + u8("B")), u8("A B"));
    EXPECT_EQ(textutil::clean_display(u8("A") + blanks + u8("-") + blanks + u8("-B")), u8("A - B"));
    EXPECT_EQ(textutil::fix_visual(blanks + u8("\u05dd\u05d5\u05dc\u05e9") + blanks), u8("\u05e9\u05dc\u05d5\u05dd"));
    EXPECT_EQ(textutil::_segments(u8("a") + blanks + u8("b")), QStringList({u8("a") + blanks + u8("b")}));
    EXPECT_TRUE(textutil::is_regular(blanks + u8("original") + blanks));
    EXPECT_EQ(keys::normalize_key_text(blanks + u8("8A") + blanks), QString("Am"));
    EXPECT_EQ(keys::normalize_key_text(QString(10000, u'7') + u8("A")), QString("7777"));

    // Unpaired surrogates are kept as they are and counted as one character each.
    const QString lone = lone_surrogates();
    QString normalized = u8("\u05d0\u05d1 ");
    normalized += QChar(char16_t(0xD800));
    normalized += u8("x");
    normalized += QChar(char16_t(0xDC00));
    normalized += u8(" \u05de\u05d5\u05dc\u05e9");
    EXPECT_EQ(textutil::normalize(lone), normalized);
    // The whole name reads backwards, so it turns as a whole; the lone halves stay lone.
    QString turned = u8("\u05e9\u05dc\u05d5\u05dd ");
    turned += QChar(char16_t(0xDC00));
    turned += u8("x");
    turned += QChar(char16_t(0xD800));
    turned += u8(" \u05d1\u05d0");
    EXPECT_EQ(textutil::fix_visual(lone), turned);
    EXPECT_EQ(keys::normalize_key_text(lone), lone.left(4));

    // Control characters are no white space unless the rules say so.
    EXPECT_EQ(textutil::normalize(u8("a\x01" "b\x1c" "c")), u8("a\x01" "b c"));
}

}  // namespace
}  // namespace quarlo::test
