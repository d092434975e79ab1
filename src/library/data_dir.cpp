/*
 * Builds the path of the per-user data folder, falling back to the home folder when the system
 * names no local application data folder, and creates nothing on disk.
 */
#include "library/data_dir.h"

#include "app/edition.h"
#include "app/sysutil.h"

#include <QDir>

namespace quarlo::library {

QString data_dir() {
    QString base = sysutil().local_app_data();
    if (base.isEmpty()) base = sysutil().home_folder();
    return QDir::cleanPath(base) + QLatin1Char('/') +
           QString::fromUtf8(edition::DATA_NAME.data(), qsizetype(edition::DATA_NAME.size()));
}

}  // namespace quarlo::library
