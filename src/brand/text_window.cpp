#include "brand/text_window.h"

#include "brand/brand.h"

#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

namespace quarlo::brand {

QTextBrowser* text_window(QDialog& dialog, const QString& subject, QSize size, QLayout* buttons) {
    dialog.setWindowTitle(APP_NAME + QStringLiteral(" · ") + subject);
    dialog.setWindowIcon(app_icon());
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.resize(size);

    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QTextBrowser(&dialog);
    view->setLayoutDirection(Qt::RightToLeft);
    // Paragraphs take their direction from their first strong character unless the document
    // says otherwise, and the widget's direction does not reach them: a line that begins with a
    // Latin word or a sign ("Ctrl+Space — …", "🌍 MixesDB: …") would run from the left.
    QTextOption option = view->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    view->document()->setDefaultTextOption(option);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);
    return view;
}

}  // namespace quarlo::brand
