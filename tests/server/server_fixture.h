#pragma once
// What the server tests share: a loopback server that answers through a swappable handler, the
// client pointed at it, and a settings store in a fresh folder.
#include "core/settings.h"
#include "server/server.h"
#include "support/http_server.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace quarlo::test {

class ServerFixture : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override { server::_set_server_url(http.url(QStringLiteral("/"))); }
    void TearDown() override { server::_set_server_url(QString()); }

    // The next replies come from `fn`.
    void answer(std::function<HttpReply(const HttpRequestSeen&)> fn) {
        std::lock_guard hold(mutex);
        handler = std::move(fn);
    }
    static HttpReply json_reply(const Json& j, int status = 200) { return HttpReply{status, {}, QByteArray::fromStdString(j.dump())}; }

    std::mutex mutex;
    std::function<HttpReply(const HttpRequestSeen&)> handler = [](const HttpRequestSeen&) { return json_reply(Json::object()); };
    HttpServer http{[this](const HttpRequestSeen& r) {
        std::function<HttpReply(const HttpRequestSeen&)> fn;
        {
            std::lock_guard hold(mutex);
            fn = handler;
        }
        return fn(r);
    }};
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
};

}  // namespace quarlo::test
