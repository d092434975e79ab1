#include "server/report_scrub.h"

#include <QDir>
#include <QRegularExpression>

namespace quarlo::report {
namespace {

const QRegularExpression& code_file() {
    static const QRegularExpression re(
        QStringLiteral("(?:[A-Za-z]:\\\\|/)[^\"'\\n]*[\\\\/]([^\\\\/\"'\\n]+\\.(?:cpp|h))(?![A-Za-z0-9_])"));
    return re;
}

const QRegularExpression& any_path() {
    static const QRegularExpression re(QStringLiteral("(?:[A-Za-z]:\\\\[^\"'\\n]*|/(?:Users|home|Volumes)/[^\"'\\n]*)"));
    return re;
}

QString home_name() {
    QString home = QDir::homePath();
    while (home.endsWith(QLatin1Char('/')) || home.endsWith(QLatin1Char('\\'))) home.chop(1);
    const qsizetype cut = std::max(home.lastIndexOf(QLatin1Char('/')), home.lastIndexOf(QLatin1Char('\\')));
    return home.mid(cut + 1);
}

}  // namespace

QString scrub(const QString& input) {
    QString text = input;
    text.replace(code_file(), QStringLiteral("\\1"));
    text.replace(any_path(), QStringLiteral("<קובץ>"));
    const QString names[] = {qEnvironmentVariable("USERNAME"), qEnvironmentVariable("USER"), home_name()};
    for (const QString& name : names) {
        if (name.toUcs4().size() <= 2) continue;
        const QRegularExpression re(QRegularExpression::escape(name), QRegularExpression::CaseInsensitiveOption);
        text.replace(re, QStringLiteral("<user>"));
    }
    return text;
}

}  // namespace quarlo::report
