#pragma once
// The audio or document file a TDLib message carries, as the index and the downloads read it.
#include "telegram/tg_client.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quarlo::telegram {

struct Media {
    QString file_name;
    QString mime;
    QString title;
    QString performer;
    std::int64_t duration = 0;
    std::int64_t file_id = 0;
    std::int64_t size = 0;  // bytes as the message states them; 0 when unknown
};

// None when the message carries no media file.
std::optional<Media> media_of(const Json& message);

// The usual extension of an audio MIME type, with its dot; "" when none is known here.
QString ext_of_mime(const QString& mime);

// A value of a JSON object, or the empty value when it is absent or of another kind.
QString text_at(const Json& obj, const char* key);
std::int64_t int_at(const Json& obj, const char* key);

}  // namespace quarlo::telegram
