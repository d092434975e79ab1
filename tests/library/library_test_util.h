#pragma once
// Shared set-up of the library tests: fresh fake drives, no remembered Traktor collection, and
// small file helpers.
#include "library/collection_choice.h"
#include "library/services.h"
#include "support/fake_sysutil.h"
#include "test_paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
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
