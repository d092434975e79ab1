#pragma once
// A link planted, by someone who may write in the folder, at the name under which one of the
// program's writers puts its temporary file, pointing at a file of someone else's. The write must
// go on without ever writing through the link: the linked file keeps its bytes and its rights,
// and neither the temporary name nor the written file is a link afterwards.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

namespace quarlo::test {

class PlantedLink {
public:
    // Plants the link at `at`, to a new file in `outside` (a folder the writer never writes in).
    PlantedLink(const QString& at, const QString& outside)
        : at_(at), target_(QDir(outside).filePath(QStringLiteral("not yours %1.txt").arg(qHash(at)))) {
        QDir().mkpath(outside);
        QFile f(target_);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(BYTES) == BYTES.size()) << target_.toStdString();
        f.close();
        EXPECT_TRUE(QFile::setPermissions(target_, MODE));
        EXPECT_TRUE(QFile::link(target_, at_)) << at_.toStdString();
    }

    const QString& target() const { return target_; }

    // The linked file as it was, and `written` (the file the write put in place) a file of its own.
    ::testing::AssertionResult untouched_by(const QString& written) const {
        QFile f(target_);
        if (!f.open(QIODevice::ReadOnly)) return ::testing::AssertionFailure() << "the linked file is gone";
        const QByteArray now = f.readAll();
        if (now != BYTES)
            return ::testing::AssertionFailure() << "the linked file now holds " << now.size() << " bytes: "
                                                 << now.left(60).toStdString();
        const auto mode = QFile::permissions(target_) & 0x7077;  // owner, group, others (not "user")
        if (mode != MODE) return ::testing::AssertionFailure() << "the linked file's rights are now " << std::hex << int(mode);
        if (QFileInfo(at_).isSymLink()) return ::testing::AssertionFailure() << "the link still stands at " << at_.toStdString();
        const QFileInfo w(written);
        if (w.isSymLink() || !w.isFile())
            return ::testing::AssertionFailure() << written.toStdString() << " is not a file of its own";
        return ::testing::AssertionSuccess();
    }

    static inline const QByteArray BYTES = QByteArrayLiteral("someone else's file\n");
    // 0640, which no rights the writers give (0600, 0644, a kept file's own) would leave as it is.
    static constexpr QFileDevice::Permissions MODE = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;

private:
    QString at_, target_;
};

}  // namespace quarlo::test
