#pragma once
// Opening a file for reading that may turn out to be no file at all: a named pipe would make
// the reader wait for a writer forever, and a device such as /dev/zero never ends.
#include <QString>

namespace quarlo::file_open {

enum class Refusal {
    None,
    Missing,     // nothing there (gone, or a link that points nowhere)
    NotRegular,  // a folder, device, pipe or socket
    Unreadable,  // access refused or another error of the system
};

struct Opened {
    int fd = -1;  // a read-only descriptor the caller closes; -1 when refused
    Refusal refusal = Refusal::None;
};

// Opens the regular file at path (links followed) for reading, without ever waiting for a
// writer or a device.
Opened open_regular(const QString& path);

}  // namespace quarlo::file_open
