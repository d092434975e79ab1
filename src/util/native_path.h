#pragma once
// A QString path in the system's own form for file_native.h: UTF-16 where the system's paths
// are wide (Windows), the file name's bytes elsewhere.
#include "util/file_native.h"

#include <QFile>
#include <QString>
#include <type_traits>

namespace quarlo::file_native {

inline Path native_path(const QString& path) {
    if constexpr (std::is_same_v<Path::value_type, wchar_t>)
        return Path(path.toStdWString());
    else
        return Path(QFile::encodeName(path).toStdString());
}

}  // namespace quarlo::file_native
