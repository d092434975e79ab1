/*
 * Composes the Hebrew messages for downloads from Telegram: the question before a bulk download,
 * the line during a song and the summary at the end. The functions keep no state and work only
 * from their arguments. Song counts go through a shared helper that is given a singular and a
 * plural wording.
 */
#include "ui/download_texts.h"

#include "text/counts.h"
#include "text/textutil.h"

#include <cmath>

namespace quarlo::ui {

bool row_has_hebrew(const Track& t) {
    return textutil::has_hebrew(t.path + QLatin1Char(' ') + t.title + QLatin1Char(' ') + t.artist);
}

QString bulk_size_text(std::int64_t bytes) {
    const double mb = double(bytes) / 1048576.0;
    // 1,572,864,000 bytes are 1500 MB, which passes the limit and reads "1.5GB".
    if (mb >= 1024.0) return QString::number(mb / 1024.0, 'f', 1) + QStringLiteral("GB");
    return QString::number(mb, 'f', 0) + QStringLiteral("MB");
}

QString bulk_question(int songs, std::int64_t bytes) {
    return QStringLiteral("📥 להוריד ") + counts::of(songs, QStringLiteral("שיר אחד"), QStringLiteral("שירים")) +
           QStringLiteral(" מטלגרם (") +
           bulk_size_text(bytes) + QStringLiteral(")?   Enter לאישור  ·  Esc לביטול");
}

QString bulk_final(int done, int total, int failed) {
    QString text = QStringLiteral("📥 הורדו ") + QString::number(done) + QStringLiteral(" מתוך ") +
                   counts::of(total, QStringLiteral("שיר אחד"), QStringLiteral("שירים")) + QStringLiteral(" מטלגרם ✔");
    // Hebrew words a single failure without a numeral; with no failures nothing is added.
    if (failed == 1) text += QStringLiteral("  ·  אחד נכשל");
    else if (failed > 0) text += QStringLiteral("  ·  ") + QString::number(failed) + QStringLiteral(" נכשלו");
    return text;
}

QString progress_text(const QString& name, int percent, std::optional<int> position, int total) {
    QString counter;
    // Without a position the song is downloaded on its own and the counter stays empty; the third
    // of twelve gives "(3/12) ".
    if (position) counter = QStringLiteral("(") + QString::number(*position) + QLatin1Char('/') + QString::number(total) + QStringLiteral(") ");
    return QStringLiteral("מוריד מטלגרם ") + counter + QStringLiteral(": ") + name + QStringLiteral("  ") +
           QString::number(percent) + QLatin1Char('%');
}

}  // namespace quarlo::ui
