// Ends DJ sessions over and over until it is killed; the crash test kills it in the middle of a
// report write and checks that the outbox holds only whole reports.
#include "core/folders.h"
#include "core/settings.h"
#include "server/report.h"
#include "no_mailbox.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    const QString base = QString::fromLocal8Bit(argv[1]);
    quarlo::folders::install({[base] { return base; }, [base] { return base; }, [base] { return base; }});
    quarlo::Settings settings(base + QStringLiteral("/settings.json"));
    quarlo::Reporter reporter(settings, std::make_unique<quarlo::test::NoMailbox>(), true);
    const QString filler(1000, QChar(u'ש'));
    for (;;) {
        reporter.session_start(QStringLiteral("Traktor"));
        for (int i = 0; i < 30; ++i) quarlo::report::deck_miss({{QStringLiteral("why"), filler}, {QStringLiteral("n"), i}});
        reporter.session_end(false);
    }
}
