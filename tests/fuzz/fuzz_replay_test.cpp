// Every stored seed and every crash the fuzzer once found, through the fuzzer's own entries.
#include "fuzz_entries.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

class FuzzSeeds : public ::testing::TestWithParam<fuzz::Named> {};

TEST_P(FuzzSeeds, ReplayWithoutFault) {
    QLoggingCategory::setFilterRules(QStringLiteral("quarlo.*.info=false"));
    const QDir dir(QStringLiteral(QUARLO_FUZZ_SEEDS "/") + QString::fromLatin1(GetParam().name));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no seeds in " << dir.path().toStdString();
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        // Every prefix of a seed too: files cut anywhere are what a reader meets while a DJ
        // program writes.
        for (qsizetype cut = bytes.size(); cut >= 0; cut -= std::max<qsizetype>(1, bytes.size() / 64)) {
            EXPECT_NO_THROW(GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(cut)))
                << name.toStdString() << " cut at " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parsers, FuzzSeeds, ::testing::ValuesIn(fuzz::ENTRIES),
                         [](const ::testing::TestParamInfo<fuzz::Named>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarlo::test
