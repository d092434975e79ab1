#include "server/report_scrub.h"

#include <QDir>
#include <QRegularExpression>

namespace quarlo::report {
namespace {

// Where a path ends: at a quote, a line end, a tab, a character no file name may hold, or a colon
// that a blank or the end follows ("cannot read <path>: permission denied" keeps its reason).
#define PATH_BODY "(?:[^\"'\\n\\r\\t<>|*?:]|:(?![\\s]|$))*"

const QRegularExpression& code_file() {
    static const QRegularExpression re(QStringLiteral("(?:[A-Za-z]:\\\\|/)" PATH_BODY
                                                      "[\\\\/]([^\\\\/\"'\\n\\r\\t<>|*?:]+\\.(?:cpp|h))(?![A-Za-z0-9_])"));
    return re;
}

// Absolute paths of every form a log line may carry them in. Each alternative names the start of
// a path; the body that follows is PATH_BODY or, for the encoded forms, up to a blank or a URL's
// next field.
const QRegularExpression& any_path() {
    static const QRegularExpression re(QStringLiteral(
        "(?:"
        "\\bfile:/[^\\s\"'<>]*"                                     // a file URL, whatever follows
        "|(?<![A-Za-z0-9])[A-Za-z](?::|%3[Aa])(?:%5[Cc]|%2[Ff])[^\\s\"'<>&#]*"  // C%3A%5C…, C:%2F…
        "|%2[Ff](?:Users|home|Volumes|mnt|media|root)%2[Ff][^\\s\"'<>&#]*"
        "|(?<![A-Za-z0-9])[A-Za-z]:[\\\\/]" PATH_BODY              // C:\… and C:/…
        "|\\\\\\\\[^\\\\/\\s\"'<>|*?:]+[\\\\/]" PATH_BODY          // \\server\share\…
        "|/(?:Users|home|Volumes|mnt|media|root)/" PATH_BODY
        ")"));
    return re;
}

struct Rule {
    QRegularExpression re;
    QString with;
};

// Secrets and contact details, in the order they are replaced.
const std::vector<Rule>& secrets() {
    static const std::vector<Rule> rules = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        std::vector<Rule> r;
        // "Authorization: Bearer …".
        r.push_back({QRegularExpression(QStringLiteral("\\bBearer\\s+[A-Za-z0-9._~+/=-]+")), QStringLiteral("Bearer <secret>")});
        // A value named as a secret: tg_api_hash=…, "sp_refresh_token": "…", api_key: …, password=….
        r.push_back({QRegularExpression(
                         QStringLiteral("\\b((?:[A-Za-z0-9]+[_-])*(?:api[_-]?key|apikey|[A-Za-z0-9]*hash|[A-Za-z0-9]*token|"
                                        "[A-Za-z0-9]*secret|password|passwd|tg_remote_app|tg_db_key))"
                                        "([\"']?\\s*[:=]\\s*[\"']?)[^\\s\"'&,;<>]+"),
                         ci),
                     QStringLiteral("\\1\\2<secret>")});
        // A key in a URL's query (YouTube takes its key as ?key=…).
        r.push_back({QRegularExpression(QStringLiteral("([?&](?:key|sig|signature)=)[^\\s\"'&#<>]+"), ci),
                     QStringLiteral("\\1<secret>")});
        // A bot token ("123456789:AA…", also inside ".../bot123456789:AA.../sendMessage").
        r.push_back({QRegularExpression(QStringLiteral("(?<![0-9])[0-9]{6,12}:[A-Za-z0-9_-]{30,}")), QStringLiteral("<secret>")});
        // A Google API key standing alone.
        r.push_back({QRegularExpression(QStringLiteral("\\bAIza[0-9A-Za-z_-]{35}")), QStringLiteral("<secret>")});
        r.push_back({QRegularExpression(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}")),
                     QStringLiteral("<email>")});
        // Phone numbers: international ("+972 54-123-4567", "+1 (555) 123-4567"), Israeli with the
        // country code but no plus, and Israeli national numbers (054-1234567, 03-1234567).
        r.push_back({QRegularExpression(QStringLiteral("(?<![\\w+])\\+[0-9](?:[ .-]?\\(?[0-9]\\)?){7,14}(?![0-9])")),
                     QStringLiteral("<phone>")});
        r.push_back({QRegularExpression(QStringLiteral(
                         "(?<![\\w+])(?:972[- ]?|0)(?:5[0-9]|7[0-9]|[2-489])[- ]?[0-9]{3}[- ]?[0-9]{4}(?![\\w])")),
                     QStringLiteral("<phone>")});
        return r;
    }();
    return rules;
}

#undef PATH_BODY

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
    for (const Rule& r : secrets()) text.replace(r.re, r.with);
    const QString names[] = {qEnvironmentVariable("USERNAME"), qEnvironmentVariable("USER"), home_name()};
    for (const QString& name : names) {
        if (name.toUcs4().size() <= 2) continue;
        const QRegularExpression re(QRegularExpression::escape(name), QRegularExpression::CaseInsensitiveOption);
        text.replace(re, QStringLiteral("<user>"));
    }
    return text;
}

}  // namespace quarlo::report
