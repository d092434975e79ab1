#pragma once
// TDLib's JSON interface: numbered clients, requests sent as JSON texts, and one stream of
// answers and updates for all clients. The program's backend loads the shared library at run
// time; tests speak to a scripted account instead. Everything above this interface is the same
// code in both.
#include <QByteArray>
#include <QString>
#include <memory>

namespace quarlo::telegram {

class TdJson {
public:
    virtual ~TdJson() = default;
    // A new client number; the client starts with its first request.
    virtual int create_client_id() = 0;
    virtual void send(int client_id, const QByteArray& request) = 0;
    // The next answer or update of any client, or an empty array when none came within `timeout`
    // seconds. One thread at a time may call it.
    virtual QByteArray receive(double timeout) = 0;
    // A request TDLib answers at once, without a client.
    virtual QByteArray execute(const QByteArray& request) = 0;
};

// Where the library lies: beside the program when it is packaged, else in the build tree.
QString default_library_path();

// Loads the library at `path` and silences its own log (it never reaches log.txt). Throws
// TgLibraryError with the reason when the file is missing or is not TDLib's JSON library.
std::shared_ptr<TdJson> load_tdjson(const QString& path = default_library_path());

}  // namespace quarlo::telegram
