#include "core/edition.h"

#include <QByteArray>

namespace quarlo::edition {

QString unscramble(const edition_build::Scrambled& x) {
    const QByteArray key = QByteArray::fromBase64(QByteArray(x.key.data(), qsizetype(x.key.size())));
    QByteArray data = QByteArray::fromBase64(QByteArray(x.data.data(), qsizetype(x.data.size())));
    if (key.isEmpty()) return {};
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ key[i % key.size()]);
    return QString::fromUtf8(data);
}

static_assert(derive(std::nullopt, std::nullopt).FULL);
static_assert(derive(std::string_view("tester"), true).STORE);
static_assert(!derive(std::string_view("Tester"), true).STORE);

}  // namespace quarlo::edition
