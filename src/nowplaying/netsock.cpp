#include "nowplaying/netsock.h"

namespace quarlo::netsock {

Handle listen_on(const QString& host, int port, int backlog) { return tcp::listen_on(host.toStdString(), port, backlog); }

Handle accept_on(Handle listener) { return tcp::accept_on(listener); }

void set_timeouts(Handle h, int seconds) { tcp::set_timeouts(h, seconds); }

QByteArray receive(Handle h, int max) {
    QByteArray buf(max, Qt::Uninitialized);
    buf.truncate(tcp::receive_into(h, buf.data(), max));
    return buf;
}

int receive_into(Handle h, char* data, int max) { return tcp::receive_into(h, data, max); }

void send_all(Handle h, const QByteArray& bytes) { tcp::send_all(h, bytes.constData(), std::size_t(bytes.size())); }

void interrupt(Handle h) noexcept { tcp::interrupt(h); }

void close(Handle h) noexcept { tcp::close(h); }

}  // namespace quarlo::netsock
