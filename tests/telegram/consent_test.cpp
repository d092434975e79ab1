// The Telegram terms: the window in its two forms, and what is stored when the user agrees.
#include "core/settings.h"
#include "telegram/consent.h"
#include "telegram/consent_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

// Each test gets its own settings file in a new folder, so it starts with no acceptance stored.
class Consent : public ::testing::Test {
protected:
    void SetUp() override { settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json"))); }
    // Answers the next modal terms window with `fn` once it is up.
    void answer(std::function<void(TermsDialog&)> fn) {
        // Must be called before consent::ask, which blocks in the window's own event loop; the
        // timer fires inside that loop. It fires once, so each ask that opens a window needs its
        // own call. fn is copied because answer has returned by then.
        QTimer::singleShot(50, [fn] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TermsDialog*>(w); d && d->isVisible()) return fn(*d);
        });
    }
    // Declared before settings and so destroyed after it: the folder is still there while Settings
    // is torn down.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
};

TEST_F(Consent, OnlyTheCurrentVersionCountsAsAccepted) {
    EXPECT_FALSE(consent::accepted(*settings));
    // An older version, a newer one and "1", which is the same number written differently, are all
    // refused.
    for (const char* v : {"0.9", "1.1", "1"}) {
        settings->set("tg_terms", Settings::Json{{"version", v}, {"at", "2026-01-01T10:00:00"}});
        EXPECT_FALSE(consent::accepted(*settings)) << v;
    }
    settings->set("tg_terms", Settings::Json{{"version", "1.0"}, {"at", "2026-01-01T10:00:00"}});
    EXPECT_TRUE(consent::accepted(*settings));
    // Ties the version printed in the terms to the one that counts as accepted, so the two have to
    // be raised together.
    EXPECT_TRUE(consent::TERMS_MD().contains(QStringLiteral("**גרסה 1.0**")));
    EXPECT_TRUE(consent::TERMS_MD().contains(QStringLiteral("DJ Sorvane מיועדת")));
}

TEST_F(Consent, TheAgreeButtonFollowsTheTickBoxAndTheReadOnlyFormOnlyCloses) {
    TermsDialog agree;
    EXPECT_EQ(agree.windowTitle(), QStringLiteral("DJ Sorvane · תנאי שימוש – טלגרם"));
    EXPECT_EQ(agree.layoutDirection(), Qt::RightToLeft);
    ASSERT_TRUE(agree.check && agree.ok);
    EXPECT_FALSE(agree.ok->isEnabled());
    agree.check->setChecked(true);
    EXPECT_TRUE(agree.ok->isEnabled());
    agree.check->setChecked(false);
    EXPECT_FALSE(agree.ok->isEnabled());

    TermsDialog read_only(true);
    // Both pointers are null in the read-only form, so code that uses them has to know which form
    // it holds.
    EXPECT_EQ(read_only.check, nullptr);
    EXPECT_EQ(read_only.ok, nullptr);
    const auto buttons = read_only.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), QStringLiteral("סגור"));
}

TEST_F(Consent, AskStoresTheAcceptanceOnceAndADeclineStoresNothing) {
    answer([](TermsDialog& d) { d.reject(); });
    EXPECT_FALSE(consent::ask(*settings));
    EXPECT_TRUE(settings->value("tg_terms").is_null());

    answer([](TermsDialog& d) {
        // The tick has to come first: a click on a disabled button does nothing, and the window
        // would stay open.
        d.check->setChecked(true);
        d.ok->click();
    });
    EXPECT_TRUE(consent::ask(*settings));
    const Settings::Json stored = settings->value("tg_terms");
    EXPECT_EQ(stored["version"], "1.0");
    const QString at = QString::fromStdString(stored["at"].get<std::string>());
    EXPECT_TRUE(QDateTime::fromString(at, Qt::ISODate).isValid()) << at.toStdString();
    // The length of 2026-01-01T10:00:00, so neither milliseconds nor a zone is stored.
    EXPECT_EQ(at.size(), 19);
    // Accepted: no window, and the first time stays.
    EXPECT_TRUE(consent::ask(*settings));
    EXPECT_EQ(settings->value("tg_terms"), stored);
}

}  // namespace
