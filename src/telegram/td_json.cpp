#include "telegram/td_json.h"

#include "telegram/tg_errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <nlohmann/json.hpp>

namespace quarlo::telegram {
namespace {

class LoadedTdJson final : public TdJson {
public:
    explicit LoadedTdJson(const QString& path) : lib_(path) {
        if (!lib_.load()) throw TgLibraryError("the Telegram library could not be loaded: " + lib_.errorString().toStdString());
        create_ = reinterpret_cast<Create>(lib_.resolve("td_create_client_id"));
        send_ = reinterpret_cast<Send>(lib_.resolve("td_send"));
        receive_ = reinterpret_cast<Receive>(lib_.resolve("td_receive"));
        execute_ = reinterpret_cast<Execute>(lib_.resolve("td_execute"));
        if (!create_ || !send_ || !receive_ || !execute_)
            throw TgLibraryError("the Telegram library lacks its JSON interface: " + path.toStdString());
    }

    int create_client_id() override { return create_(); }
    void send(int client_id, const QByteArray& request) override { send_(client_id, request.constData()); }
    QByteArray receive(double timeout) override {
        const char* r = receive_(timeout);
        return r ? QByteArray(r) : QByteArray();
    }
    QByteArray execute(const QByteArray& request) override {
        const char* r = execute_(request.constData());
        return r ? QByteArray(r) : QByteArray();
    }

private:
    using Create = int (*)();
    using Send = void (*)(int, const char*);
    using Receive = const char* (*)(double);
    using Execute = const char* (*)(const char*);
    QLibrary lib_;
    Create create_ = nullptr;
    Send send_ = nullptr;
    Receive receive_ = nullptr;
    Execute execute_ = nullptr;
};

}  // namespace

QString default_library_path() {
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tdjson"));
        for (const QString& name : {QStringLiteral("libtdjson.so"), QStringLiteral("tdjson.dll"), QStringLiteral("libtdjson.dylib")})
            if (QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(name))) return beside;
    }
    return QStringLiteral(QUARLO_TDJSON_PATH);
}

std::shared_ptr<TdJson> load_tdjson(const QString& path) {
    auto td = std::make_shared<LoadedTdJson>(path);
    // TDLib writes its own log to standard error by default; the program's log is its own.
    const QByteArray quiet = td->execute(R"({"@type":"setLogStream","log_stream":{"@type":"logStreamEmpty"}})");
    td->execute(R"({"@type":"setLogVerbosityLevel","new_verbosity_level":0})");
    const auto answer = nlohmann::json::parse(quiet.toStdString(), nullptr, false);
    if (answer.is_discarded() || answer.value("@type", "") != "ok")
        throw TgLibraryError("the Telegram library does not answer as TDLib: " + path.toStdString());
    return td;
}

}  // namespace quarlo::telegram
