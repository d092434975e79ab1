/*
 * Checks the download, the signature rules and the after-update mark without any window. A test
 * shapes the server's reply or edits a signed record, calls the updater directly and reads the
 * outcome: an empty error with a path, or "bad", "net" or "cancel" with nothing stored. Log lines
 * and request counts are checked as well, since they show whether a record was refused before or
 * after the server was asked. The mark tests use a fixed clock, so the age limit can be tested to
 * the second.
 */
#include "server_fixture.h"

#include "server/updater.h"
#include "signing.h"
#include "support/temp_env.h"
#include "util/crypto.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>

using namespace quarlo;
using test::HttpReply;
using test::HttpRequestSeen;

namespace {

// Fills the package with a repeatable pattern. The multiplier alone would repeat every 256 bytes;
// the slow i / 7 term shifts it, so a block written at the wrong place changes the content. At i =
// 7 the sum is 917 + 1 = 918, stored as 150.
QByteArray package(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char((i * 131 + i / 7) & 0xff);
    return data;
}

// The download runs on the calling thread here, so once run() returns nothing is left to wait for
// before TearDown drops the key.
class UpdaterTest : public test::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        log::install_handler();
        trusted.emplace(signer);
    }
    void TearDown() override {
        trusted.reset();
        ServerFixture::TearDown();
    }
    // Serves `data` for every download request.
    void serve(const QByteArray& data, int piece = 0, int pause_ms = 0) {
        // The values are captured by copy because the handler answers later, after the arguments
        // of this call are gone.
        answer([data, piece, pause_ms](const HttpRequestSeen&) {
            HttpReply reply{200, {}, {}};
            // Without a piece size the whole package goes out as one body. Otherwise it is cut up,
            // the last piece being shorter when the size does not divide evenly, and the pause
            // applies between pieces.
            if (piece <= 0) {
                reply.body = data;
                return reply;
            }
            for (qsizetype at = 0; at < data.size(); at += piece) reply.pieces.push_back(data.mid(at, piece));
            reply.piece_delay_ms = pause_ms;
            return reply;
        });
    }
    // Downloads on the calling thread and returns when it is over. The short read timeout keeps
    // the stall cases quick, and both pointers may be null, in which case there is no cancelling
    // and no progress callback.
    updater::Outcome run(const Json& rel, std::atomic<bool>* cancel = nullptr, std::vector<int>* progress = nullptr) {
        updater::DownloadOptions o;
        o.read_timeout = std::chrono::seconds(1);
        o.cancelled = cancel;
        if (progress) o.progress = [progress](int p) { progress->push_back(p); };
        return updater::download(rel, o);
    }
    QStringList stored() const { return QDir(updater::UPDATES()).entryList(QDir::Files); }

    test::Signer signer;
    std::optional<test::TrustedSigner> trusted;
    const QByteArray data = package(700000);
};

TEST_F(UpdaterTest, AGoodPackageIsStoredUnderItsName) {
    serve(data);
    std::vector<int> progress;
    const auto out = run(signer.release(QStringLiteral("1.0.0"), data), nullptr, &progress);
    EXPECT_EQ(out.err, QString());
    EXPECT_EQ(out.path, updater::UPDATES() + QStringLiteral("/DJ Sorvane Setup 1.0.0.exe"));
    QFile f(out.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
    // One per 256 KB block (the first near 37 %), the last 99: the bar never shows 100 before the end.
    ASSERT_EQ(progress.size(), 3u);
    // 262144 of 700000 bytes is 37.4 % and 524288 is 74.9 %; the last 175712 bytes would make 100,
    // which is held at 99. The upper bound leaves room for a first report that comes a little past
    // the block's end.
    EXPECT_GE(progress[0], 37);
    EXPECT_LT(progress[0], 45);
    EXPECT_LT(progress[1], progress[2]);
    EXPECT_EQ(progress[2], 99);
    const auto seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The version from the record becomes the last part of the request path.
    EXPECT_EQ(seen[0].target, QStringLiteral("/v1/download/1.0.0"));
    EXPECT_EQ(seen[0].header(QStringLiteral("user-agent")), QStringLiteral("DJSorvane"));
}

TEST_F(UpdaterTest, TamperingEndsAsBadWithNothingOnDisk) {
    const Json good = signer.release(QStringLiteral("1.0.0"), data);
    QByteArray changed = data;
    // Flipping one bit leaves the length alone, so only the content checks can notice it.
    changed[1000] = char(changed[1000] ^ 1);
    test::Signer other;
    struct Case {
        const char* name;
        QByteArray served;
        std::function<void(Json&)> edit;
        bool asks;  // a request is made at all
    };
    // The cases with asks set to false have a size or version out of bounds and are refused before
    // any request. A missing or broken signature is found only after the download, so those cases
    // still cost one request. A change to version, size or hash text breaks the signature because
    // the signed statement contains all three.
    const std::vector<Case> cases = {
        {"a changed byte", changed, [](Json&) {}, true},
        {"one byte more", data + "x", [](Json&) {}, true},
        {"one byte less", data.left(data.size() - 1), [](Json&) {}, true},
        {"size in the record changed", data, [&](Json& r) { r["size"] = data.size() + 1; }, true},
        {"signed by another key", data, [&](Json& r) { r = other.release(QStringLiteral("1.0.0"), data); }, true},
        {"signature of another version", data, [&](Json& r) { r["version"] = "1.0.1"; }, true},
        {"upper-case sha", data, [](Json& r) { r["sha256"] = QString::fromStdString(r["sha256"]).toUpper().toStdString(); }, true},
        {"signature not base64", data, [](Json& r) { r["sig"] = "!!!not base64!!!"; }, true},
        {"no signature", data, [](Json& r) { r.erase("sig"); }, true},
        {"empty signature", data, [](Json& r) { r["sig"] = ""; }, true},
        {"size of 0", data, [](Json& r) { r["size"] = 0; }, false},
        {"size past any package", data, [](Json& r) { r["size"] = std::int64_t(1) << 40; }, false},
        {"version naming folders", data, [](Json& r) { r["version"] = "1.0.0/../../../x"; }, false},
        {"version too long for a file name", data, [](Json& r) { r["version"] = "1." + std::string(300, '0'); }, false},
        {"negative size", data, [](Json& r) { r["size"] = -5; }, false},
        {"endless body", data, [](Json&) {}, true},
    };
    for (const Case& c : cases) {
        // This body has no end, so serve() cannot produce it. The download must stop by itself
        // once more has arrived than the record allows, or the test would never return.
        if (std::string(c.name) == "endless body")
            answer([](const HttpRequestSeen&) { return HttpReply{200, {}, "", 0, {}, 0, -1, true}; });
        else
            serve(c.served);
        // Each case edits a new copy, so one case's damage does not carry over into the next.
        Json rel = good;
        c.edit(rel);
        // The server's list of requests grows through the whole test, so a case is judged by the
        // difference.
        const size_t before = http.requests().size();
        test::LogCapture logs;
        const auto out = run(rel);
        EXPECT_EQ(out.err, QStringLiteral("bad")) << c.name;
        EXPECT_TRUE(out.path.isEmpty()) << c.name;
        EXPECT_TRUE(stored().isEmpty()) << c.name;
        EXPECT_EQ(http.requests().size() - before, c.asks ? 1u : 0u) << c.name;
        // One refusal gives one warning: a second line would mean that the same fault was reported
        // twice.
        EXPECT_EQ(logs.count(QStringLiteral("update: "), QStringLiteral("WARNING")), 1) << c.name;
    }
}

TEST_F(UpdaterTest, NetworkAndRecordFaultsEndAsNet) {
    const Json good = signer.release(QStringLiteral("1.0.0"), data);
    struct Case {
        const char* name;
        HttpReply reply;
        std::function<void(Json&)> edit;
        bool asks;
    };
    // These faults say nothing about tampering: the transfer failed, or the record lacks a
    // readable version or size. The record faults end before a request is made. Compare the
    // previous test, where a size that is a number but out of range ends as "bad". The stalled
    // reply sends 1000 bytes and then waits 3000 ms against the 1 second timeout.
    const std::vector<Case> cases = {
        {"404", {404, {}, "missing"}, [](Json&) {}, true},
        {"500", {500, {}, "<html>down</html>"}, [](Json&) {}, true},
        {"stall", {200, {}, data.left(1000), 0, {data.mid(1000)}, 3000}, [](Json&) {}, true},
        {"cut mid-body", {200, {}, data, 0, {}, 0, 5000}, [](Json&) {}, true},
        {"no version", {200, {}, data}, [](Json& r) { r.erase("version"); }, false},
        {"no size", {200, {}, data}, [](Json& r) { r.erase("size"); }, false},
        {"size as words", {200, {}, data}, [](Json& r) { r["size"] = "big"; }, false},
    };
    for (const Case& c : cases) {
        answer([&c](const HttpRequestSeen&) { return c.reply; });
        Json rel = good;
        c.edit(rel);
        const size_t before = http.requests().size();
        test::LogCapture logs;
        const auto out = run(rel);
        EXPECT_EQ(out.err, QStringLiteral("net")) << c.name;
        // Bytes that arrived before the stall or the cut must not stay behind as a partial file.
        EXPECT_TRUE(stored().isEmpty()) << c.name;
        EXPECT_EQ(http.requests().size() - before, c.asks ? 1u : 0u) << c.name;
        EXPECT_EQ(logs.count(QStringLiteral("update download failed: ")), 1) << c.name;
    }
    // Decimal text for the size is accepted.
    serve(data);
    Json rel = good;
    // The signature was made over the number 700000. The text "700000" still verifies, so the size
    // is read as a number before the statement is built.
    rel["size"] = std::to_string(data.size());
    EXPECT_EQ(run(rel).err, QString());
    // With no server address there is nowhere to ask, which counts as a network fault and not as a
    // bad release.
    server::_set_server_url(QString());
    EXPECT_EQ(run(good).err, QStringLiteral("net"));
}

TEST_F(UpdaterTest, RedirectsStayOnAllowedHostsAndEachIsLogged) {
    const Json rel = signer.release(QStringLiteral("1.0.0"), data);
    // A second server on this computer, reached by another host name.
    test::HttpServer other([this](const HttpRequestSeen&) { return HttpReply{200, {}, data}; });
    const QString elsewhere = QStringLiteral("http://localhost:%1/pkg").arg(other.port());
    struct Case {
        const char* name;
        QString location;
        QStringList allowed;  // besides the server's own host
        bool stored;
        int followed;  // redirects followed, one log line each
    };
    // An extra host is matched by name, and allowing it does not lift the https rule:
    // example.invalid is on the list and still refused over plain http. In the last case the
    // server redirects to the very address that was asked for, so the count of 5 is the limit at
    // which the download gives up.
    const std::vector<Case> cases = {
        {"same host", QStringLiteral("/files/1.0.0"), {}, true, 1},
        {"another host", elsewhere, {}, false, 0},
        {"another host the build allows", elsewhere, {QStringLiteral("localhost")}, true, 1},
        {"plain http off this computer", QStringLiteral("http://example.invalid/pkg"), {QStringLiteral("example.invalid")}, false, 0},
        {"not http at all", QStringLiteral("ftp://127.0.0.1/pkg"), {}, false, 0},
        {"round and round", QStringLiteral("/v1/download/1.0.0"), {}, false, 5},
    };
    for (const Case& c : cases) {
        // A package stored by an earlier case would otherwise be counted as this one's.
        QDir(updater::UPDATES()).removeRecursively();
        updater::_set_extra_hosts(c.allowed);
        const QString location = c.location;
        // Only /files/1.0.0 gives the package; every other path, the first request included, is
        // answered with the redirect of the current case.
        answer([this, location](const HttpRequestSeen& r) {
            if (r.target == QLatin1String("/files/1.0.0")) return HttpReply{200, {}, data};
            return HttpReply{302, {{QStringLiteral("Location"), location}}, {}};
        });
        const size_t before = other.requests().size();
        test::LogCapture logs;
        const auto out = run(rel);
        EXPECT_EQ(out.err, c.stored ? QString() : QStringLiteral("bad")) << c.name;
        EXPECT_EQ(stored().size(), c.stored ? 1 : 0) << c.name;
        EXPECT_EQ(logs.count(QStringLiteral("update: redirected to ")), c.followed) << c.name;
        if (!c.stored) {
            EXPECT_EQ(logs.count(QStringLiteral("update: "), QStringLiteral("WARNING")), 1) << c.name;
        }
        // A refused redirect must be stopped before the connection is made, so the other server
        // must see no request, not merely have its reply thrown away.
        if (c.location == elsewhere) {
            EXPECT_EQ(other.requests().size() - before, c.stored ? 1u : 0u) << c.name;
        }
    }
    // The list is set through a free function, not held by the fixture, so it would stay in force
    // for the tests that follow.
    updater::_set_extra_hosts({});

    // A server address that is not https is never asked.
    server::_set_server_url(QStringLiteral("http://example.invalid"));
    test::LogCapture logs;
    // Unlike an empty address, one that breaks the https rule ends as "bad".
    EXPECT_EQ(run(rel).err, QStringLiteral("bad"));
    EXPECT_EQ(logs.count(QStringLiteral("update: the server address is not https")), 1);
}

TEST_F(UpdaterTest, CancellingMidStreamStoresNothing) {
    serve(data, 65536, 200);  // about 2 s in all
    std::atomic<bool> cancel{false};
    std::vector<int> progress;
    // run() blocks this thread until the download ends, so the flag has to be raised from another.
    // At 350 ms only the first of the 11 pieces, sent 200 ms apart, can have arrived, far short of
    // the whole package.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        cancel = true;
    });
    const auto out = run(signer.release(QStringLiteral("1.0.0"), data), &cancel, &progress);
    // The thread writes to a local variable, and a std::thread still joinable when destroyed ends
    // the process, so the join comes before the checks.
    canceller.join();
    EXPECT_EQ(out.err, QStringLiteral("cancel"));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(UpdaterTest, SignatureCheck) {
    const QByteArray ten = "0123456789";
    const QString sha = crypto::sha256_hex(ten);
    // Pins the exact signed text. Any change to the prefix, the separators, the order or the form
    // of the size would make signatures issued earlier fail.
    EXPECT_EQ(updater::statement(QStringLiteral("1.0.0"), sha, 10), "DJSorvane-update|1.0.0|" + sha.toLatin1() + "|10");
    const Json rel = signer.release(QStringLiteral("1.0.0"), ten);
    EXPECT_TRUE(updater::signature_ok(rel, ten));
    // A record that cannot be read throws instead of returning false, which keeps a malformed
    // record apart from a wrong signature.
    Json no_version = rel;
    no_version.erase("version");
    EXPECT_THROW(updater::signature_ok(no_version, ten), std::invalid_argument);
    Json words = rel;
    words["size"] = "ten";
    EXPECT_THROW(updater::signature_ok(words, ten), std::invalid_argument);
    // A key that cannot be decoded makes the check fail closed: the same record that passed above
    // is now refused, without an exception.
    updater::_set_public_key("not a key");
    EXPECT_FALSE(updater::signature_ok(rel, ten));
    EXPECT_FALSE(updater::can_self_update());  // never in a development build
}

TEST(ReleaseAddress, OnlyAbsoluteHttps) {
    EXPECT_TRUE(updater::url_ok(QStringLiteral("https://example.invalid/releases/1.0")));
    // Besides the wrong schemes, the list has an address with no host, a relative path and an
    // empty one, none of which can be opened as a page.
    for (const char* bad : {"http://example.invalid/x", "file:///etc/passwd", "javascript:alert(1)", "/relative/path",
                            "https://", "", "ftp://example.invalid/x"})
        EXPECT_FALSE(updater::url_ok(QString::fromLatin1(bad))) << bad;
}

// No package is signed or downloaded here, so there is no TrustedSigner, and SetUp empties the
// updates folder itself.
class MarkTest : public test::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        QDir(updater::UPDATES()).removeRecursively();
    }
    void write(const QByteArray& content) {
        // SetUp removed the folder, and opening a file for writing does not create missing
        // folders.
        QDir().mkpath(updater::UPDATES());
        QFile f(updater::MARK());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A quarter of a second is exact in binary, so the value prints as written and the
    // byte-for-byte comparison of the mark holds.
    const double now = 1767225600.25;  // 2026-01-01
    updater::EpochClock clock = [this] { return now; };
};

TEST_F(MarkTest, TheMarkIsWrittenOnOneLineWithEscapes) {
    updater::_mark_updated(QStringLiteral("1.2.3-בטא"), clock);
    QFile f(updater::MARK());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), R"({"to": "1.2.3-\u05d1\u05d8\u05d0", "at": 1767225600.25})");
}

TEST_F(MarkTest, JustUpdatedReadsAndDeletesTheMark) {
    const QString running = QStringLiteral("0.9.28");
    struct Case {
        const char* name;
        QByteArray mark;  // empty: no mark at all
        bool gives;
        bool deleted;
    };
    // Writes the time of a mark made `age` seconds before now: at(3600) gives 1767222000.25. A
    // negative age puts it in the future.
    const auto at = [this](double age) { return QByteArray::number(now - age, 'f', 2); };
    // The limit of one day is inclusive: 86400 seconds still counts, 86401 does not. A mark that
    // parses is deleted even when it gives nothing, so it cannot be reported later; text that is
    // not JSON is left in place. An empty "to" matches any running version, while a missing one
    // matches none.
    const std::vector<Case> cases = {
        {"an hour old", R"({"to": "0.9.28", "at": )" + at(3600) + "}", true, true},
        {"no version named", R"({"to": "", "at": )" + at(10) + "}", true, true},
        {"another version", R"({"to": "0.9.27", "at": )" + at(10) + "}", false, true},
        {"exactly a day", R"({"to": "0.9.28", "at": )" + at(86400) + "}", true, true},
        {"a day and a second", R"({"to": "0.9.28", "at": )" + at(86401) + "}", false, true},
        {"in the future", R"({"to": "0.9.28", "at": )" + at(-500) + "}", true, true},
        {"no at", R"({"to": "0.9.28"})", false, true},
        {"at as words", R"({"to": "0.9.28", "at": "yesterday"})", false, true},
        {"at as numeric text", R"({"to": "0.9.28", "at": ")" + at(60) + "\"}", true, true},
        {"no to", R"({"at": )" + at(10) + "}", false, true},
        {"not an object", R"([1, 2])", false, true},
        {"not json", "{", false, false},
        {"no mark", "", false, false},
    };
    for (const Case& c : cases) {
        // The case that is not JSON leaves its mark behind, which the case without a mark would
        // then find.
        QFile::remove(updater::MARK());
        if (!c.mark.isEmpty()) write(c.mark);
        const auto got = updater::just_updated(running, clock);
        EXPECT_EQ(got.has_value(), c.gives) << c.name;
        if (got) {
            EXPECT_EQ(*got, running) << c.name;
        }
        // Without a mark the file is absent though nothing was deleted, hence the second half of
        // the condition.
        EXPECT_EQ(!QFile::exists(updater::MARK()), c.deleted || c.mark.isEmpty()) << c.name;
    }
    // The cases above use handwritten marks; this confirms that the reader accepts what the writer
    // produces.
    updater::_mark_updated(running, clock);
    EXPECT_EQ(updater::just_updated(running, clock).value_or(QString()), running);
    EXPECT_FALSE(updater::just_updated(running, clock).has_value());  // used once
}

}  // namespace
