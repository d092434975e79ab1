#pragma once
// Each test gets a data folder of its own and a fresh registry, and a music folder for its songs.
#include "core/folders.h"
#include "hebrew/store.h"
#include "library/audio_maker.h"
#include "os/sysutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quarlo::test {

class HebrewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.path();
        folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                          [home] { return home + QStringLiteral("/roaming"); }});
        hebtag::_reset_registry_cache();
        music = dir.path() + QStringLiteral("/music");
        ASSERT_TRUE(QDir().mkpath(music));
    }
    void TearDown() override {
        hebtag::_reset_registry_cache();
        use_os_folders();
    }

public:
    // The program's folders as the OS layer gives them (the fake one of the tests).
    static void use_os_folders() {
        folders::install({[] { return sysutil().home_folder(); }, [] { return sysutil().local_app_data(); },
                          [] { return sysutil().roaming_app_data(); }});
    }

protected:

    QString song(const QString& name) const { return music + QLatin1Char('/') + name; }
    static QByteArray bytes(const QString& path) { return audio::read_file(path); }
    static QString text(const QString& path) { return QString::fromUtf8(audio::read_file(path)); }
    QStringList safety_files() const {
        return QDir(hebtag::_data(QStringLiteral("song safety copies"))).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    QString music;
};

}  // namespace quarlo::test
