#include "telegram/tg_media.h"

#include <QHash>

namespace quarlo::telegram {

QString text_at(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::int64_t int_at(const Json& obj, const char* key) {
    if (!obj.is_object()) return 0;
    const auto it = obj.find(key);
    if (it == obj.end()) return 0;
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    return 0;
}

QString ext_of_mime(const QString& mime) {
    static const QHash<QString, QString> map{
        {QStringLiteral("audio/mpeg"), QStringLiteral(".mp3")},  {QStringLiteral("audio/mp3"), QStringLiteral(".mp3")},
        {QStringLiteral("audio/mp4"), QStringLiteral(".m4a")},   {QStringLiteral("audio/x-m4a"), QStringLiteral(".m4a")},
        {QStringLiteral("audio/m4a"), QStringLiteral(".m4a")},   {QStringLiteral("audio/aac"), QStringLiteral(".aac")},
        {QStringLiteral("audio/x-aac"), QStringLiteral(".aac")}, {QStringLiteral("audio/wav"), QStringLiteral(".wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral(".wav")}, {QStringLiteral("audio/vnd.wave"), QStringLiteral(".wav")},
        {QStringLiteral("audio/flac"), QStringLiteral(".flac")}, {QStringLiteral("audio/x-flac"), QStringLiteral(".flac")},
        {QStringLiteral("audio/aiff"), QStringLiteral(".aif")},  {QStringLiteral("audio/x-aiff"), QStringLiteral(".aif")},
        {QStringLiteral("audio/ogg"), QStringLiteral(".ogg")},   {QStringLiteral("audio/opus"), QStringLiteral(".opus")},
        {QStringLiteral("audio/x-ms-wma"), QStringLiteral(".wma")},
    };
    return map.value(mime.trimmed().toLower());
}

std::optional<Media> media_of(const Json& m) {
    if (!m.is_object()) return std::nullopt;
    const auto c = m.find("content");
    if (c == m.end() || !c->is_object()) return std::nullopt;
    const QString type = text_at(*c, "@type");
    // The content member that holds the media, and the member of the media that is the file.
    static const struct {
        const char* content;
        const char* media;
        const char* file;
    } kinds[] = {{"messageAudio", "audio", "audio"},
                 {"messageDocument", "document", "document"},
                 {"messageVoiceNote", "voice_note", "voice"},
                 {"messageVideo", "video", "video"}};
    for (const auto& k : kinds) {
        if (type != QLatin1String(k.content)) continue;
        const auto media = c->find(k.media);
        if (media == c->end() || !media->is_object()) return std::nullopt;
        const auto file = media->find(k.file);
        if (file == media->end() || !file->is_object()) return std::nullopt;
        Media out;
        out.file_name = text_at(*media, "file_name");
        out.mime = text_at(*media, "mime_type");
        out.title = text_at(*media, "title");
        out.performer = text_at(*media, "performer");
        out.duration = int_at(*media, "duration");
        out.file_id = int_at(*file, "id");
        out.size = int_at(*file, "size");
        if (out.size == 0) out.size = int_at(*file, "expected_size");
        return out;
    }
    return std::nullopt;
}

}  // namespace quarlo::telegram
