/*
 * Decodes character references in short texts and compares each result with the exact characters
 * expected, then checks the size and order of the table of names. The two tests share no state and
 * can run in either order.
 */
#include "text/html.h"
#include "text/html_table.h"

#include "text_cases.h"

#include <gtest/gtest.h>

using namespace quarlo;
using quarlo::test::TextCase;
using quarlo::test::u8;

TEST(Html, ReferencesDecodeAsAnHtml5ParserDecodesThem) {
    // Numbers 128 to 159 are read as Windows-1252, so 128 gives the euro sign, while 0x81 has no
    // character there and stays a control code. Zero, surrogates and numbers beyond U+10FFFF
    // become U+FFFD, even when the digits overflow an integer.
    const TextCase cases[] = {
        {"Rock &amp; Roll", "Rock & Roll"},
        {"Don&#39;t &#x27;stop&#X27;", "Don't 'stop'"},
        {"&lt;b&gt; &quot;x&quot;", "<b> \"x\""},
        {"&amp &copy 2024", "& \xC2\xA9 2024"},                  // legacy names need no ";"
        {"&notit; &notin;", "\xC2\xACit; \xE2\x88\x89"},          // the longest known name wins
        {"&ampx;", "&x;"},
        {"&nosuch; & &; &#; &#x; &#xZ", "&nosuch; & &; &#; &#x; &#xZ"},  // no reference: kept
        {"&NotEqualTilde; &nGt;", "\xE2\x89\x82\xCC\xB8 \xE2\x89\xAB\xE2\x83\x92"},  // two characters
        {"&#128293; &#x1F525", "\xF0\x9F\x94\xA5 \xF0\x9F\x94\xA5"},
        {"&#0; &#xD800; &#x110000; &#99999999999999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        {"&#128; &#x92; &#150; &#x81;", "\xE2\x82\xAC \xE2\x80\x99 \xE2\x80\x93 \xC2\x81"},
        {"&#1513;&#1497;&#1512;", "\xD7\xA9\xD7\x99\xD7\xA8"},
        {"&amp;amp;", "&amp;"},                                   // decoded once
        {"no references", "no references"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(html::unescape(u8(c.in)), u8(c.out)) << c.in;
}

TEST(Html, TheTableHoldsEveryNamedReferenceSorted) {
    const auto& all = html::table::ENTITIES;
    EXPECT_EQ(all.size(), 2231u);
    // Strictly less, so a repeated name fails just as a misplaced one does.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].name, all[i].name);
}
