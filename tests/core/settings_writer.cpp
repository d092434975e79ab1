// Saves settings over and over until it is killed; the crash test kills it in the middle of a
// save and checks that the file holds either the old or the new content, never a mix.
#include "core/settings.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    quarlo::Settings s(QString::fromLocal8Bit(argv[1]));
    quarlo::Settings::Json chats = quarlo::Settings::Json::array();
    for (int i = 0; i < 3000; ++i) chats.push_back(quarlo::Settings::Json::array({-100000 - i, "קבוצת מוזיקה מספר " + std::to_string(i)}));
    s.set("tg_chats", chats);
    for (long long i = 0;; ++i) s.set("broadcast_port", i);
}
