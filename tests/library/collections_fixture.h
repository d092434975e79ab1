#pragma once
// The readers of other DJ programs' collections on fake drives: drive C: and a home folder of
// the test's own (so files a test leaves there are gone with it), LOCALAPPDATA inside it, an
// empty registry and no remembered Serato locations.
#include "library/library_test_util.h"
#include "library/serato_db.h"
#include "support/dj_collections.h"
#include "support/temp_env.h"

namespace quarlo::test {

// 17 May 2024, noon UTC: the same calendar day in every time zone a test machine uses.
constexpr std::uint64_t MAY17 = 1715947200;

class CollectionsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        c = fake_drives().add_drive("C:");
        FakeSysUtil& os = fake_os();
        saved_ = {os.home, os.local};
        os.home = c + "Users/dj";
        os.local = os.home + "/AppData/Local";
        QDir().mkpath(os.local);
        os.registry.clear();
        serato_db::_forget_locations();
    }
    void TearDown() override {
        FakeSysUtil& os = fake_os();
        os.home = saved_.first;
        os.local = saved_.second;
        os.registry.clear();
        serato_db::_forget_locations();
        LibraryTest::TearDown();
    }
    QString home() const { return fake_os().home; }

    QString c;  // the root of drive C:, ending with "/"

private:
    std::pair<QString, QString> saved_;
};

}  // namespace quarlo::test
