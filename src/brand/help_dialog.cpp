#include "brand/help_dialog.h"

#include "brand/help_text.h"
#include "brand/text_window.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quarlo {

HelpDialog::HelpDialog(const QString& mod, QWidget* parent, const QString& key) : QDialog(parent) {
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("סגור"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);

    QTextBrowser* text = brand::text_window(*this, QStringLiteral("איך זה עובד"), QSize(560, 640), row);
    text->setOpenExternalLinks(false);
    text->setHtml(help_dialog::_text(mod, key));
}

}  // namespace quarlo
