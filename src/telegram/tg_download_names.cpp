/*
 * Builds a usable file name from a post's name and later moves the finished file to it. safe_name
 * works on text alone and never looks at the disk, while move_into_place settles collisions by
 * trying the rename itself. The caller is expected to have reserved the target name before the
 * move.
 */
#include "telegram/tg_download_names.h"

#include "library/track.h"
#include "telegram/tg_media.h"
#include "util/codepoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace quarlo::telegram::download_names {

namespace {

constexpr qsizetype MAX_STEM = 150;

bool forbidden(char32_t c) {
    return c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
}

// Windows drops trailing blanks and dots from a name, so a name kept with them would not match the
// file on disk.
QString strip_blanks_and_dots(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto trim = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (b < e && trim(s[b])) ++b;
    while (e > b && trim(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Only the part before the first dot counts: for "CON.live" the base is "CON", which matches,
// while "CONCERT" does not.
bool is_device(const QString& stem) {
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString base = stem.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' '))) base.chop(1);
    return device.match(base).hasMatch();
}

}  // namespace

QString safe_name(const QString& indexed_name, std::int64_t msg, const QString& mime) {
    QString cleaned;
    for (const char32_t c : indexed_name.toUcs4()) cleaned += forbidden(c) ? QStringLiteral("_") : cp::from_code_point(c);
    cleaned = strip_blanks_and_dots(cleaned);
    if (cleaned.isEmpty()) return QStringLiteral("telegram_") + QString::number(msg) + QStringLiteral(".mp3");

    library::NameParts parts = library::split_name(cleaned);
    if (!library::AUDIO_EXT().contains(parts.ext.toLower())) {
        QString ext = ext_of_mime(mime);
        if (ext.isEmpty()) ext = QStringLiteral(".mp3");
        // The whole cleaned name becomes the stem, so "mix.v2" without a known MIME type becomes
        // "mix.v2.mp3" and loses nothing.
        parts = {cleaned, ext};
    }
    QString stem = parts.stem;
    if (is_device(stem)) stem.prepend(QLatin1Char('_'));
    // Cut by code points so that no surrogate pair is split, and after the underscore is added so
    // that it counts towards the limit.
    if (cp::length(stem) > MAX_STEM) stem = cp::left(stem, MAX_STEM);
    return stem + parts.ext;
}

QString move_into_place(const QString& tmp, const QString& dest, const std::function<bool(const QString&)>& taken) {
    const QFileInfo info(dest);
    const library::NameParts parts = library::split_name(info.fileName());
    QString candidate = dest;
    for (int n = 2; n < 10000; ++n) {
        // dest itself is not put to `taken`, because the caller's own reservation would make it
        // look occupied. Only the numbered names are asked about.
        if (candidate == dest || !taken(candidate)) {
            QFile file(tmp);
            // Refuses to replace an existing file.
            if (file.rename(candidate)) return candidate;
            // If the candidate exists, the rename failed on a collision and the next number is
            // tried. Otherwise the cause is something a new name would not cure.
            if (!QFileInfo::exists(candidate))
                throw std::runtime_error("cannot move " + tmp.toStdString() + " into place: " + file.errorString().toStdString());
        }
        candidate = info.dir().filePath(parts.stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + parts.ext);
    }
    throw std::runtime_error("no free name for " + dest.toStdString());
}

}  // namespace quarlo::telegram::download_names
