#pragma once
// Shared set-up of the library tests: fresh fake drives, no remembered Traktor collection, and
// small file helpers.
#include "library/collection_choice.h"
#include "library/services.h"
#include "library/xml_stream.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"
#include "test_paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace quarlo::test {

inline FakeDrives& fake_drives() { return fake_os().fake_drives; }

// Writes bytes to path, creating its folders.
inline void put_file(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// Sets a file's modification time (seconds since 1970).
inline void set_mtime(const QString& path, double seconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)), QFileDevice::FileModificationTime));
}

// Polls cond every 10 ms for up to ms milliseconds; true once it holds.
inline bool wait_until(const std::function<bool()>& cond, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (cond()) return true;
        QThread::msleep(10);
    }
    return cond();
}

// A collection file damaged in one place, as a flipped byte or a bad copy leaves it.
struct Damage {
    std::string what;
    QByteArray bytes;
};

// The damages a streaming XML reader must refuse as not well-formed, made from a good file: in
// the name of an attribute the reader uses (`attr`, written ` attr="`), in the name of an element
// it uses (`element`, every occurrence), and control bytes in the markup around them: before that
// attribute, in the root's end tag `root_end` and after it. (A control byte inside a value or a
// text is no damage: it reads as a space.)
inline std::vector<Damage> damaged_markup(const QByteArray& good, const QByteArray& attr, const QByteArray& element,
                                          const QByteArray& root_end) {
    const QByteArray from = " " + attr + "=\"";
    const auto at_attr = [&](const QByteArray& with) {
        QByteArray b = good;
        const qsizetype at = b.indexOf(from);
        if (at < 0) ADD_FAILURE() << "no " << from.constData() << " in the file";
        return b.replace(at, from.size(), with);
    };
    const auto in_attr = [&](const QByteArray& what) { return at_attr(" " + attr.left(2) + what + attr.mid(2) + "=\""); };
    const auto in_element = [&](const QByteArray& what) {
        QByteArray b = good;
        return b.replace(element, element.left(2) + what + element.mid(2));
    };
    const auto in_root_end = [&](const QByteArray& what) {
        QByteArray b = good;
        return b.replace(b.lastIndexOf(root_end), root_end.size(), root_end.chopped(1) + what + ">");
    };
    return {
        {"a byte that is not UTF-8 in an attribute name", in_attr("\x96")},
        {"a sequence cut short in an attribute name", in_attr("\xD6")},
        {"an encoded surrogate in an attribute name", in_attr("\xED\xA0\x80")},
        {"a character that is no name character in an attribute name", in_attr("\xC2\xA0")},
        {"an ASCII sign in an attribute name", in_attr("%")},
        {"a control byte in an attribute name", in_attr("\x01")},
        {"a byte that is not UTF-8 in an element name", in_element("\x96")},
        {"a control byte in an element name", in_element("\x1F")},
        {"a control byte between a tag's attributes", at_attr(" \x08" + from)},
        {"an escape byte in an end tag", in_root_end("\x1B")},
        {"a vertical tab after the root", good + "\x0B"},
    };
}

// Control bytes in a collection file of many songs, each case with what its reading must give:
// the damage a crash or a failing disk leaves (a span of zeros or of one other control byte from
// inside the title `from` to inside the title `to`, later in the file, so the songs between are
// covered; a NUL byte; a run too long for a tag, in a value and in the text before `text_end`),
// which is refused, and what a writer leaves by mistake, which reads with each byte a space.
struct ControlBytes {
    std::string what;
    QByteArray bytes;
    int mended;                // the control bytes read as spaces; -1 when the file is refused
    std::string refusal = {};  // what the error tells when it is refused, with the byte
};

inline std::vector<ControlBytes> control_bytes(const QByteArray& good, const QByteArray& from, const QByteArray& to,
                                               const QByteArray& text_end) {
    const int limit = int(XmlStream::MAX_CONTROL_RUN);
    const qsizetype start = good.indexOf(from) + 3, end = good.indexOf(to) + 3;
    if (start < 3 || end <= start) ADD_FAILURE() << "no " << from.constData() << " before " << to.constData() << " in the file";
    const qsizetype text_at = good.lastIndexOf(text_end);
    if (text_at < 0) ADD_FAILURE() << "no " << text_end.constData() << " in the file";
    const auto span = [&](char c) { return QByteArray(good).replace(start, end - start, QByteArray(end - start, c)); };
    // Different bytes in a row, as a block of garbage holds them: 01 02 ... 08 01 02 ...
    const auto run = [](int n) {
        QByteArray r;
        for (int i = 0; i < n; ++i) r += char(1 + i % 8);
        return r;
    };
    const auto in_title = [&](const QByteArray& what) { return QByteArray(good).insert(start, what); };
    const auto in_text = [&](const QByteArray& what) { return QByteArray(good).insert(text_at, what); };
    const auto at = [](const char* what, qsizetype byte) { return std::string(what) + " at byte " + std::to_string(byte); };
    const std::string too_long = "more than " + std::to_string(limit) + " control characters in a row";
    return {
        {"a span of zeros across songs", span('\0'), -1, at("a NUL byte", start)},
        {"the same span of backspaces", span('\x08'), -1, at(too_long.c_str(), start)},
        {"one NUL byte in a title", in_title(QByteArray(1, '\0')), -1, at("a NUL byte", start)},
        {"a run one over the limit in a title", in_title(run(limit + 1)), -1, at(too_long.c_str(), start)},
        {"a run one over the limit in a text", in_text(run(limit + 1)), -1, at(too_long.c_str(), text_at)},
        {"a stray byte in a title", in_title("\x08"), 1},
        {"a run at the limit in a title", in_title(run(limit)), limit},
        {"two runs at the limit with a letter between", in_title(run(limit) + "x" + run(limit)), 2 * limit},
    };
}

// Writes each case to `path` and reads it with `read`, which gives the number of songs read: a
// damaged file must fail with its refusal, any other give all `songs` and one warning, which
// starts with `told` (the reader's name and the file) and counts the bytes read as spaces.
inline void expect_control_bytes(const std::vector<ControlBytes>& cases, const QString& path, std::size_t songs,
                                 const QString& told, const std::function<std::size_t()>& read) {
    for (const ControlBytes& d : cases) {
        SCOPED_TRACE(d.what);
        put_file(path, d.bytes);
        LogCapture log;
        if (d.mended < 0) {
            try {
                const std::size_t got = read();
                ADD_FAILURE() << "read as good: " << got << " songs";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(d.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        EXPECT_EQ(read(), songs);
        const QString count =
            d.mended == 1 ? QStringLiteral("1 control character in") : QStringLiteral("%1 control characters in").arg(d.mended);
        EXPECT_EQ(log.count(told + " holds " + count, "WARNING"), 1);
        EXPECT_EQ(log.count(told, "WARNING"), 1);
    }
}

inline QString fixture(const QString& name) {
    return QStringLiteral(QUARLO_FIXTURES_DIR "/library/") + name;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_drives().reset();
        library::set_last_collection(std::nullopt);
        library::set_collection_choice({});
        library::install_reversed_tags(nullptr);
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override { fake_drives().reset(); }

    QString in_tmp(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }

    QTemporaryDir tmp;
};

}  // namespace quarlo::test
