#include "core/edition.h"

#include <gtest/gtest.h>

using namespace quarlo;

TEST(Edition, ProfilesDeriveFromTheBuildModule) {
    struct Case {
        const char* name;
        std::optional<std::string_view> edition;
        std::optional<bool> store;
        std::string_view want_edition;
        bool tester, store_flag, telegram, full;
        std::string_view data_name;
    } cases[] = {
        {"no module", std::nullopt, std::nullopt, "full", false, false, true, true, "Quarlo"},
        {"tester", "tester", false, "tester", true, false, true, false, "DJSorvaneTest"},
        {"store", "tester", true, "tester", true, true, false, false, "DJSorvaneTest"},
        {"store flag without tester", "full", true, "full", false, false, true, true, "Quarlo"},
        {"store flag, no edition", std::nullopt, true, "full", false, false, true, true, "Quarlo"},
        {"other letter case", "Tester", false, "Tester", false, false, true, true, "Quarlo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const edition::Profile p = edition::derive(c.edition, c.store);
        EXPECT_EQ(p.EDITION, c.want_edition);
        EXPECT_EQ(p.TESTER, c.tester);
        EXPECT_EQ(p.STORE, c.store_flag);
        EXPECT_EQ(p.TELEGRAM, c.telegram);
        EXPECT_EQ(p.FULL, c.full);
        EXPECT_EQ(p.DATA_NAME, c.data_name);
    }
}

TEST(Edition, ThisBuildCarriesNoCredentialUnlessTheEnvironmentGaveOne) {
    // The default build has no server and empty scrambled pairs: nothing secret in the binary.
    if (!edition_build::PRESENT) {
        EXPECT_TRUE(edition_build::SERVER_URL.empty());
        EXPECT_TRUE(edition_build::REPORT_TOKEN_X.data.empty());
        EXPECT_TRUE(edition_build::TG_APP_X.data.empty());
    }
    EXPECT_EQ(edition_build::REPORT_TOKEN_X.key.size(), 24u);  // 16 random bytes in Base64
}
