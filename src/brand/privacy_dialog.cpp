#include "brand/privacy_dialog.h"

#include "brand/privacy.h"
#include "brand/text_window.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quarlo {

PrivacyDialog::PrivacyDialog(QWidget* parent) : QDialog(parent) {
    auto* row = new QHBoxLayout();
    auto* ok = new QPushButton(QStringLiteral("הבנתי"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    row->addStretch();
    brand::text_window(*this, QStringLiteral("פרטיות"), QSize(600, 600), row)->setMarkdown(privacy::PRIVACY_MD);
}

namespace privacy {

void show(Settings* settings) {
    PrivacyDialog dialog;
    // Modal before it is first shown: a window that is already visible when its modal loop
    // starts is not counted as the modal window, and the splash would not give way to it.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
    dialog.exec();
    if (settings) mark_seen(*settings);
}

}  // namespace privacy
}  // namespace quarlo
