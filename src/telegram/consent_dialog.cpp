/*
 * Shows the terms in a window and obtains the user's agreement before going on. ask() returns at
 * once if the current version is already accepted; otherwise it runs the agreeing form modally and
 * records acceptance only after the dialog is accepted.
 */
#include "telegram/consent_dialog.h"

#include "brand/brand.h"
#include "telegram/consent.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quarlo {

TermsDialog::TermsDialog(bool read_only, QWidget* parent) : QDialog(parent) {
    setWindowTitle(brand::APP_NAME + QStringLiteral(" · תנאי שימוש – טלגרם"));
    setLayoutDirection(Qt::RightToLeft);
    resize(620, 640);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QTextBrowser(this);
    text->setLayoutDirection(Qt::RightToLeft);
    text->setOpenLinks(false);
    text->setMarkdown(consent::TERMS_MD());
    layout->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    // This form leaves `check` and `ok` null. Its close button also ends with Accepted, so that
    // result does not mean agreement here.
    if (read_only) {
        auto* close = new QPushButton(QStringLiteral("סגור"), this);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        row->addStretch();
        row->addWidget(close);
    } else {
        check = new QCheckBox(QStringLiteral("קראתי, הבנתי ואני מתחייב/ת להוריד רק תכנים שמותר לי להוריד לפי תנאים אלה."), this);
        layout->addWidget(check);
        ok = new QPushButton(QStringLiteral("אני מסכים/ה ומתחבר/ת"), this);
        // toggled fires only on a change, so the button must start disabled to match the empty
        // box.
        ok->setEnabled(false);
        connect(check, &QCheckBox::toggled, ok, &QPushButton::setEnabled);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        auto* cancel = new QPushButton(QStringLiteral("ביטול"), this);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(ok);
        row->addWidget(cancel);
        row->addStretch();
    }
    layout->addLayout(row);
}

}  // namespace quarlo

namespace quarlo::consent {

bool ask(Settings& settings) {
    if (accepted(settings)) return true;
    TermsDialog dialog;
    dialog.show();
    dialog.raise();
    // Cancelling or dismissing the window stores nothing, so the next call asks again.
    if (dialog.exec() != QDialog::Accepted) return false;
    record(settings);
    return true;
}

}  // namespace quarlo::consent
