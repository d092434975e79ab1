/*
 * Checks how the owner's switch text is read and what each mailbox puts on the wire. The mailbox
 * tests point a BotMailbox or a ServerMailbox at the fixture's local HTTP server, whose replies
 * answer() can replace at any time. They then compare the requests recorded in http.requests()
 * with the expected path, headers and body. Switch parsing and the document name are also checked
 * on plain values, since both mailboxes depend on them.
 */
#include "server_fixture.h"

#include "server/mailbox.h"
#include "support/temp_env.h"

using namespace quarlo;
using test::HttpReply;
using test::HttpRequestSeen;

namespace {

// Commas and whitespace both separate, and a piece without '=' is ignored. The first '=' splits,
// so "x=1=2" gives x the value "1=2". Only the key is lowercased, and a repeated key keeps its
// last value. "reports = off" falls into three pieces, of which only the lone "=" counts, as an
// empty key with an empty value.
TEST(Switches, TextsOfAnyShape) {
    struct Case {
        const char* text;
        Switches want;
    };
    const QString off = QStringLiteral("off");
    const Case cases[] = {
        {"reports=off", {{QStringLiteral("reports"), off}}},
        {"Reports=off", {{QStringLiteral("reports"), off}}},
        {"reports=OFF", {{QStringLiteral("reports"), QStringLiteral("OFF")}}},
        {"a=1,b=2", {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}},
        {"x=1=2", {{QStringLiteral("x"), QStringLiteral("1=2")}}},
        {"reports = off", {{QString(), QString()}}},
        {"=on", {{QString(), QStringLiteral("on")}}},
        {"just words here", {}},
        {"", {}},
        {"a=1 a=2", {{QStringLiteral("a"), QStringLiteral("2")}}},
        {"  tg=123:abc\n\treports=off,,", {{QStringLiteral("tg"), QStringLiteral("123:abc")}, {QStringLiteral("reports"), off}}},
        {"שלום=עולם", {{QStringLiteral("שלום"), QStringLiteral("עולם")}}},
    };
    for (const Case& c : cases) EXPECT_EQ(report::parse_switches(QString::fromUtf8(c.text)), c.want) << c.text;
}

// Takes the first eight characters of the id and the end time to the minute, with its colon turned
// into '-'. Missing fields leave empty parts instead of throwing.
TEST(Switches, DocumentName) {
    const nlohmann::ordered_json rep = {{"id", "0123abcd99999999"}, {"ended", "2026-01-05T23:14:09"}};
    EXPECT_EQ(report::document_name(rep), QStringLiteral("report_0123abcd_2026-01-05T23-14.json"));
    EXPECT_EQ(report::document_name(nlohmann::ordered_json::object()), QStringLiteral("report__.json"));
}

class MailboxTest : public test::ServerFixture {
protected:
    // The emoji takes two UTF-16 units and the letter one, so 1500 code points are 2250 QChars. A
    // limit of 1000 QChars would stop after 666 code points, in the middle of an emoji.
    static QString caption_of_length(int n) {
        QString c;
        for (int i = 0; i < n; ++i) c += i % 2 ? QStringLiteral("א") : QStringLiteral("🎵");  // a code point each
        return c;
    }
    // The keys are not in alphabetical order, so the byte comparison holds only while Json keeps
    // insertion order.
    const Json report = {{"id", "0123abcd99999999"}, {"ended", "2026-01-05T23:14:09"}, {"dj_software", "Traktor"},
                         {"errors", Json::array()}, {"text", "שלום"}};
};

TEST_F(MailboxTest, BotSendsTheDocumentByteExact) {
    answer([](const HttpRequestSeen&) { return HttpReply{200, {}, R"({"ok": true, "result": {}})"}; });
    BotMailbox bot(QStringLiteral("123:SECRET"), QStringLiteral("-100777"), http.url(QString()));
    ASSERT_TRUE(bot.ready());
    const QString caption = caption_of_length(1500);
    bot.send(report, caption);

    const auto seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, QStringLiteral("POST"));
    EXPECT_EQ(seen[0].target, QStringLiteral("/bot123:SECRET/sendDocument"));
    const QString type = seen[0].header(QStringLiteral("content-type"));
    ASSERT_TRUE(type.startsWith(QStringLiteral("multipart/form-data; boundary=")));
    // The prefix checked above is 30 characters long; the rest is the boundary, which the expected
    // body has to repeat.
    const QByteArray b = type.mid(30).toLatin1();
    EXPECT_EQ(b.size(), 32);
    const QByteArray doc = "{\n \"id\": \"0123abcd99999999\",\n \"ended\": \"2026-01-05T23:14:09\",\n \"dj_software\": \"Traktor\",\n"
                           " \"errors\": [],\n \"text\": \"" + QStringLiteral("שלום").toUtf8() + "\"\n}";
    const QByteArray want = "--" + b + "\r\nContent-Disposition: form-data; name=\"chat_id\"\r\n\r\n-100777\r\n" +
                            "--" + b + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\n" +
                            caption_of_length(1000).toUtf8() + "\r\n" + "--" + b +
                            "\r\nContent-Disposition: form-data; name=\"document\"; filename=\"report_0123abcd_2026-01-05T23-14.json\"\r\n"
                            "Content-Type: application/json\r\n\r\n" + doc + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(seen[0].body, want);
}

// The bot's cut at 1000 code points must not apply here: all 1500 arrive.
TEST_F(MailboxTest, ServerGetsTheWholeCaption) {
    ServerMailbox box(settings);
    const QString caption = caption_of_length(1500);
    box.send(report, caption);
    const auto seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, QStringLiteral("/v1/report"));
    const Json sent = Json::parse(seen[0].body.toStdString());
    EXPECT_EQ(sent["report"], report);
    EXPECT_EQ(QString::fromStdString(sent["caption"].get<std::string>()), caption);
    EXPECT_EQ(sent["name"], "report_0123abcd_2026-01-05T23-14.json");
    std::vector<std::string> keys;
    for (auto it = sent.begin(); it != sent.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"report", "caption", "name"}));
}

TEST_F(MailboxTest, SwitchesFromBothMailboxes) {
    // The bot's description sits inside "result", the server's at the top level, so the handler
    // picks the shape by path.
    answer([](const HttpRequestSeen& r) {
        if (r.target.endsWith(QLatin1String("/getChat")))
            return HttpReply{200, {}, R"({"ok": true, "result": {"description": "reports=off tg=1:x"}})"};
        return json_reply({{"description", "a=1, b=2"}});
    });
    ServerMailbox box(settings);
    EXPECT_EQ(box.owner_switches(), (Switches{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
    BotMailbox bot(QStringLiteral("t"), QStringLiteral("5"), http.url(QString()));
    EXPECT_EQ(bot.owner_switches().at(QStringLiteral("reports")), QStringLiteral("off"));
    const auto seen = http.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, QStringLiteral("/v1/switches"));
    EXPECT_EQ(seen[1].body, "chat_id=5");
    EXPECT_EQ(seen[1].header(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));

    answer([](const HttpRequestSeen&) { return json_reply({{"other", 1}}); });
    EXPECT_TRUE(box.owner_switches().empty());  // no description: no switches
}

// The token is part of the request path, so an error text that quotes the URL would show it.
TEST_F(MailboxTest, BotFailuresNeverShowTheToken) {
    BotMailbox bot(QStringLiteral("123:SECRET"), QStringLiteral("5"), http.url(QString()));
    // Gives the exception's message, or an empty string when nothing was thrown, which fails each
    // of the three checks below.
    const auto failure = [&] {
        try {
            bot.owner_switches();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // Status 200 alone is no success: with "ok" false, the description becomes the message.
    answer([](const HttpRequestSeen&) { return HttpReply{200, {}, R"({"ok": false, "description": "Bad Request: chat not found"})"}; });
    EXPECT_EQ(failure(), QStringLiteral("Bad Request: chat not found"));
    answer([](const HttpRequestSeen&) { return HttpReply{401, {}, R"({"ok": false})"}; });
    EXPECT_TRUE(failure().startsWith(QStringLiteral("HTTP 401"))) << failure().toStdString();
    answer([](const HttpRequestSeen&) { return HttpReply{200, {}, "not json"}; });
    EXPECT_FALSE(failure().isEmpty());

    int port;
    {
        // Lives only for this block, which leaves a port number where nothing listens any more.
        test::HttpServer gone([](const HttpRequestSeen&) { return HttpReply{}; });
        port = gone.port();
    }
    BotMailbox offline(QStringLiteral("123:SECRET"), QStringLiteral("5"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    try {
        offline.owner_switches();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("SECRET"))) << e.what();
    }
    EXPECT_FALSE(BotMailbox(QString(), QStringLiteral("5")).ready());
    EXPECT_FALSE(BotMailbox(QStringLiteral("t"), QString()).ready());
}

}  // namespace
