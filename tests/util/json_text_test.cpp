#include "util/crypto.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

using namespace quarlo;
using Json = nlohmann::ordered_json;

TEST(JsonText, OneLineWithBlanksAfterSeparators) {
    const Json j = {{"b", 1}, {"a", {1, 2.5, nullptr, true}}, {"c", Json::object()}, {"d", Json::array()}, {"e", {{"x", "y"}}}};
    EXPECT_EQ(json_text::line(j), R"({"b": 1, "a": [1, 2.5, null, true], "c": {}, "d": [], "e": {"x": "y"}})");
    const Json h = {{"שם", "שלום 🎵"}};
    EXPECT_EQ(json_text::line(h), QStringLiteral(R"({"שם": "שלום 🎵"})").toUtf8());
    EXPECT_EQ(json_text::line(h, true), R"({"\u05e9\u05dd": "\u05e9\u05dc\u05d5\u05dd \ud83c\udfb5"})");
    EXPECT_EQ(json_text::line(Json("a\"b\n")), R"("a\"b\n")");
}

TEST(Crypto, Sha256AndStrictBase64) {
    EXPECT_EQ(crypto::sha256_hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(crypto::base64_strict("aGVsbG8=").value_or("?"), "hello");
    EXPECT_FALSE(crypto::base64_strict("aGVs bG8=").has_value());
    EXPECT_FALSE(crypto::base64_strict("aGVsbG8*").has_value());
    EXPECT_FALSE(crypto::ed25519_verify(QByteArray(31, 'k'), QByteArray(64, 's'), "m"));
    EXPECT_FALSE(crypto::ed25519_verify(QByteArray(32, 'k'), QByteArray(63, 's'), "m"));
}
