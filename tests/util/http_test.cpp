#include "util/http.h"

#include "support/http_server.h"

#include <gtest/gtest.h>

using namespace quarlo;
using quarlo::test::HttpReply;
using quarlo::test::HttpRequestSeen;
using quarlo::test::HttpServer;

TEST(Http, GetSendsQueryAndHeadersAndReadsStatusAndBody) {
    HttpServer server([](const HttpRequestSeen&) {
        return HttpReply{404, {{QStringLiteral("X-Thing"), QStringLiteral("v")}}, "missing"};
    });
    const auto r = http::get(server.url(QStringLiteral("/a")), {{QStringLiteral("q"), QStringLiteral("שיר & co")}},
                             {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}});
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.body, "missing");
    EXPECT_EQ(r.header(QStringLiteral("x-thing")).value_or(QString()), QStringLiteral("v"));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, QStringLiteral("GET"));
    EXPECT_EQ(seen[0].target, QStringLiteral("/a?q=%D7%A9%D7%99%D7%A8+%26+co"));
    EXPECT_EQ(seen[0].header(QStringLiteral("authorization")), QStringLiteral("Bearer t"));
}

TEST(Http, PostJsonAndFormCarryTheirBodies) {
    HttpServer server([](const HttpRequestSeen&) { return HttpReply{200, {}, "{}"}; });
    http::post_json(server.url(), R"({"a":1})");
    http::post_form(server.url(), {{QStringLiteral("k"), QStringLiteral("a b")}});
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[0].header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(seen[1].body, "k=a+b");
    EXPECT_EQ(seen[1].header(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));
}

TEST(Http, FormEncodingLeavesOnlyUnreservedCharactersAndWritesBlanksAsPlus) {
    const struct {
        const char* name;
        const char* value;
        const char* encoded;
    } cases[] = {
        {"part", "snippet,contentDetails", "part=snippet%2CcontentDetails"},
        {"q", "a b+c", "q=a+b%2Bc"},
        {"safe", "AZaz09_.-~", "safe=AZaz09_.-~"},
        {"x y", "/?&=#%", "x+y=%2F%3F%26%3D%23%25"},
        {"he", "\xD7\xA9", "he=%D7%A9"},
        {"empty", "", "empty="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::form_encode({{QString::fromUtf8(c.name), QString::fromUtf8(c.value)}}), QString::fromLatin1(c.encoded));
    EXPECT_EQ(http::form_encode({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("key"), QStringLiteral("k")}}),
              QStringLiteral("a=1&key=k"));
    EXPECT_EQ(http::build_url(QStringLiteral("http://h/p?x=1"), {{QStringLiteral("a"), QStringLiteral("b c")}}),
              QStringLiteral("http://h/p?x=1&a=b+c"));
}

TEST(Http, AStatusErrorNamesStatusReasonAndPathButNeverTheQuery) {
    HttpServer server([](const HttpRequestSeen&) { return HttpReply{403, {}, R"({"error": "quota"})"}; });
    const auto r = http::get(server.url(QStringLiteral("/v3/videos")), {{QStringLiteral("key"), QStringLiteral("secret")}});
    EXPECT_EQ(r.reason, QStringLiteral("X"));  // the test server's reason phrase
    try {
        r.raise_for_status(QStringLiteral("/videos"));
        FAIL() << "expected an HttpError";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.status, 403);
        EXPECT_STREQ(e.what(), "HTTP 403 X at /videos");
        EXPECT_EQ(e.body, R"({"error": "quota"})");
    }
    http::Response ok;
    ok.status = 204;
    EXPECT_NO_THROW(ok.raise_for_status());
}

TEST(Http, RetryAfterInSecondsAndAsDate) {
    http::Response r;
    EXPECT_FALSE(r.retry_after().has_value());
    r.headers = {{QStringLiteral("retry-after"), QStringLiteral("7")}};
    EXPECT_DOUBLE_EQ(*r.retry_after(), 7.0);
    r.headers = {{QStringLiteral("retry-after"), QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT")}};
    EXPECT_DOUBLE_EQ(*r.retry_after(), 0.0);  // in the past
    r.headers = {{QStringLiteral("retry-after"), QStringLiteral("soon")}};
    EXPECT_FALSE(r.retry_after().has_value());
}

TEST(Http, TimeoutAndRefusedConnectionAreNetworkErrors) {
    HttpServer slow([](const HttpRequestSeen&) { return HttpReply{200, {}, "late", 1500}; });
    try {
        http::get(slow.url(), {}, {}, std::chrono::milliseconds(200));
        FAIL() << "expected a time-out";
    } catch (const http::NetworkError& e) {
        EXPECT_TRUE(e.timed_out);
    }
    int port;
    {
        HttpServer gone([](const HttpRequestSeen&) { return HttpReply{}; });
        port = gone.port();
    }
    EXPECT_THROW(http::get(QStringLiteral("http://127.0.0.1:%1/").arg(port)), http::NetworkError);
}

TEST(Http, MultipartUpload) {
    HttpServer server([](const HttpRequestSeen&) { return HttpReply{}; });
    http::Request req;
    req.method = QStringLiteral("POST");
    req.url = server.url();
    req.parts = {{QStringLiteral("text"), "hello", {}, {}},
                 {QStringLiteral("shot"), QByteArray("\xff\xd8jpeg", 6), QStringLiteral("shot.jpg"), QStringLiteral("image/jpeg")}};
    http::perform(req);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].header(QStringLiteral("content-type")).startsWith(QStringLiteral("multipart/form-data")));
    EXPECT_TRUE(seen[0].body.contains("filename=\"shot.jpg\""));
    EXPECT_TRUE(seen[0].body.contains("hello"));
}

TEST(Http, AnIdleTimeOutEndsASilentAnswerButNotASlowLivingOne) {
    HttpServer silent([](const HttpRequestSeen&) { return HttpReply{200, {}, "late", 2500}; });
    http::Request r;
    r.url = silent.url();
    r.timeout = std::chrono::seconds(30);
    r.idle_timeout = std::chrono::seconds(1);
    try {
        http::perform(r);
        FAIL() << "expected a time-out";
    } catch (const http::NetworkError& e) {
        EXPECT_TRUE(e.timed_out);
    }
}

TEST(Http, AuthorizationNeverFollowsARedirectToAnotherHost) {
    HttpServer target([](const HttpRequestSeen&) { return HttpReply{200, {}, "ok"}; });
    // "localhost" is another host name than "127.0.0.1", though the same machine.
    const QString elsewhere = QStringLiteral("http://localhost:%1/landing").arg(target.port());
    HttpServer origin([&](const HttpRequestSeen&) { return HttpReply{302, {{QStringLiteral("Location"), elsewhere}}, {}}; });
    const http::Response r =
        http::get(origin.url(QStringLiteral("/start")), {}, {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret-token")}});
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_TRUE(target.requests()[0].header(QStringLiteral("authorization")).isEmpty());
    EXPECT_EQ(origin.requests()[0].header(QStringLiteral("authorization")), QStringLiteral("Bearer secret-token"));
}

TEST(Http, ReadTimeoutCountsSilenceNotTheWholeTransfer) {
    // Two seconds in all, but never a second of silence: it goes through.
    HttpServer paced([](const HttpRequestSeen&) {
        HttpReply r{200, {}, "a"};
        for (int i = 0; i < 6; ++i) r.pieces.push_back("b");
        r.piece_delay_ms = 350;
        return r;
    });
    http::Request req;
    req.url = paced.url();
    http::set_read_timeout(req, std::chrono::seconds(1));
    EXPECT_EQ(http::perform(req).body, "abbbbbb");

    HttpServer stalled([](const HttpRequestSeen&) { return HttpReply{200, {}, "a", 0, {"b"}, 3000}; });
    req.url = stalled.url();
    try {
        http::perform(req);
        FAIL() << "expected a time-out";
    } catch (const http::NetworkError& e) {
        EXPECT_TRUE(e.timed_out);
    }
}

TEST(Http, BlockSinkAndBodyCap) {
    HttpServer server([](const HttpRequestSeen& r) {
        if (r.target == QLatin1String("/endless")) return HttpReply{200, {}, "", 0, {}, 0, -1, true};
        if (r.target == QLatin1String("/missing")) return HttpReply{404, {}, "not here"};
        return HttpReply{200, {}, QByteArray(100000, 'x')};
    });
    http::Request req;
    req.url = server.url(QStringLiteral("/data"));
    QByteArray got;
    req.on_block = [&got](const char* data, size_t n) {
        got.append(data, qsizetype(n));
        return true;
    };
    const auto r = http::perform(req);
    EXPECT_EQ(got.size(), 100000);
    EXPECT_TRUE(r.body.isEmpty());

    got.clear();
    req.url = server.url(QStringLiteral("/missing"));  // an error body stays with the response
    EXPECT_EQ(http::perform(req).body, "not here");
    EXPECT_TRUE(got.isEmpty());

    req.url = server.url(QStringLiteral("/data"));
    req.on_block = [](const char*, size_t) { return false; };
    EXPECT_THROW(http::perform(req), http::Cancelled);

    req.on_block = {};
    req.url = server.url(QStringLiteral("/endless"));
    req.max_body = 1 << 20;
    http::set_read_timeout(req, std::chrono::seconds(5));
    EXPECT_THROW(http::perform(req), http::BodyTooLarge);

    req.max_body = 0;  // a stop from outside, also when the body never ends
    int asked = 0;
    req.keep_going = [&asked] { return ++asked < 3; };
    EXPECT_THROW(http::perform(req), http::Cancelled);
}

TEST(Http, CutMidBodyIsANetworkError) {
    HttpServer server([](const HttpRequestSeen&) { return HttpReply{200, {}, QByteArray(5000, 'x'), 0, {}, 0, 100}; });
    EXPECT_THROW(http::get(server.url()), http::NetworkError);
}
