#include "core/leftovers.h"

#include "core/folders.h"
#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quarlo::leftovers {
namespace {

// The time stamp in the names of backups and reports.
const QString STAMP = QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}");

Pattern in(const QString& folder, const QString& name) {
    return {folder, QRegularExpression(QRegularExpression::anchoredPattern(name))};
}

}  // namespace

std::vector<Pattern> own() {
    const QString data = folders::data_dir();
    const QString settings = folders::settings_dir();
    return {
        in(settings, QStringLiteral("settings\\.json(\\.bak)?\\.tmp")),
        in(data, QStringLiteral("(hebrew_reversed|hebrew_traktor_pending)\\.json\\.tmp")),
        in(data, QStringLiteral("traktor_collection\\.txt\\.tmp")),
        in(data + QStringLiteral("/collection backups"), QStringLiteral("collection ") + STAMP + QStringLiteral("( \\(\\d+\\))?\\.nml\\.tmp")),
        in(data + QStringLiteral("/hebrew library backups"), QStringLiteral(".+ ") + STAMP + QStringLiteral("( \\(\\d+\\))?\\.json\\.tmp")),
        in(data + QStringLiteral("/reports_outbox"), QStringLiteral("\\d{8}-\\d{6}(_\\d+)?\\.json\\.tmp")),
        in(data + QStringLiteral("/updates"), QStringLiteral("(just_updated\\.json|DJ Sorvane Setup .+\\.exe)\\.tmp")),
    };
}

int clean(const std::vector<Pattern>& patterns) {
    int removed = 0;
    for (const Pattern& p : patterns) {
        if (p.folder.isEmpty()) continue;
        const QDir folder(p.folder);
        for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
            if (!f.isFile() || f.isSymLink() || !p.name.match(f.fileName()).hasMatch()) continue;
            if (QFile::remove(f.filePath())) {
                ++removed;
                qCInfo(lcQuarlo, "removed a temporary file left by an earlier run: %s", qUtf8Printable(f.fileName()));
            }
        }
    }
    return removed;
}

}  // namespace quarlo::leftovers
