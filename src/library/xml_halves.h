#pragma once
// A large export whose songs lie side by side inside one element of the root (a collection's
// entries) is read on two processors: a second thread reads from the first entry that starts
// after the file's middle while this thread reads up to it. The second half's reading counts only
// when this one reaches that byte between two entries of that element, as one pass would read from
// there; otherwise this thread reads on alone, so songs, order and errors stay those of one pass.
#include "library/xml_stream.h"

#include <QFile>
#include <functional>
#include <string_view>

namespace quarlo {

struct XmlHalf {
    XmlStream::Handler& handler;
    // Given the stream that reads this half before it starts (a reader ends what it keeps through it).
    std::function<void(const XmlStream&)> attach;
};

// Reads the document of `f`, open at its start on `path`. A file smaller than `halves_from` bytes
// (or any when it is 0 or less) is read by `first` alone. Returns true when it was read in two
// halves: `second` then read what follows the split inside the root's `container` element,
// `first` what lies before; false when `first` read the whole document. `latin1` gets the
// declared encoding, `mended` what the reading took as spaces (both halves', as one pass would
// have it). Throws what the stream throws, the first half's error before the second's.
bool read_in_halves(const QString& path, QFile& f, qint64 halves_from, int max_depth, std::string_view container,
                    std::string_view entry, const XmlHalf& first, const XmlHalf& second, const std::function<bool()>& first_between,
                    bool& latin1, XmlMended& mended);

}  // namespace quarlo
