#include "hebrew/audio_file.h"

#include "hebrew/errors.h"
#include "util/native_path.h"

#include <asffile.h>
#include <flacfile.h>
#include <id3v2framefactory.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <oggflacfile.h>
#include <opusfile.h>
#include <speexfile.h>
#include <vorbisfile.h>
#include <aifffile.h>
#include <wavfile.h>

namespace quarlo::hebtag {
namespace {

using Factory = std::unique_ptr<TagLib::File> (*)(TagLib::IOStream*, bool);

template <class F>
std::unique_ptr<TagLib::File> plain(TagLib::IOStream* s, bool props) {
    return std::make_unique<F>(s, props);
}
template <class F>
std::unique_ptr<TagLib::File> with_frames(TagLib::IOStream* s, bool props) {
    return std::make_unique<F>(s, TagLib::ID3v2::FrameFactory::instance(), props);
}

struct Kind {
    const char* ext;
    std::initializer_list<Factory> tries;  // the first valid one is the file
};

const Kind KINDS[] = {
    {".mp3", {with_frames<TagLib::MPEG::File>}},
    {".wav", {plain<TagLib::RIFF::WAV::File>}},
    {".wave", {plain<TagLib::RIFF::WAV::File>}},
    {".aif", {plain<TagLib::RIFF::AIFF::File>}},
    {".aiff", {plain<TagLib::RIFF::AIFF::File>}},
    {".aifc", {plain<TagLib::RIFF::AIFF::File>}},
    {".flac", {with_frames<TagLib::FLAC::File>}},
    {".m4a", {plain<TagLib::MP4::File>}},
    {".m4b", {plain<TagLib::MP4::File>}},
    {".m4p", {plain<TagLib::MP4::File>}},
    {".mp4", {plain<TagLib::MP4::File>}},
    {".aac", {plain<TagLib::MP4::File>}},
    {".alac", {plain<TagLib::MP4::File>}},
    {".ogg", {plain<TagLib::Ogg::Vorbis::File>, plain<TagLib::Ogg::Opus::File>, plain<TagLib::Ogg::FLAC::File>,
              plain<TagLib::Ogg::Speex::File>}},
    {".oga", {plain<TagLib::Ogg::Vorbis::File>, plain<TagLib::Ogg::Opus::File>, plain<TagLib::Ogg::FLAC::File>}},
    {".opus", {plain<TagLib::Ogg::Opus::File>, plain<TagLib::Ogg::Vorbis::File>}},
    {".wma", {plain<TagLib::ASF::File>}},
    {".asf", {plain<TagLib::ASF::File>}},
};

}  // namespace

AudioFile::AudioFile(const QString& path, const QString& ext, bool read_only, bool read_properties) {
    stream_ = std::make_unique<TagLib::FileStream>(file_native::native_path(path).c_str(), read_only);
    if (!stream_->isOpen()) throw FileError(QStringLiteral("cannot open %1").arg(path));
    if (!read_only && stream_->readOnly()) throw FileError(QStringLiteral("cannot open %1 for writing").arg(path));
    for (const Kind& kind : KINDS) {
        if (ext != QLatin1String(kind.ext)) continue;
        for (const Factory make : kind.tries) {
            stream_->seek(0);
            auto f = make(stream_.get(), read_properties);
            if (f->isValid() || kind.tries.size() == 1) {
                file_ = std::move(f);
                break;
            }
        }
        if (!file_) throw TagError(QStringLiteral("not a %1 file: %2").arg(ext.mid(1).toUpper(), path));
        return;
    }
    detected_.emplace(stream_.get(), read_properties);
}

AudioFile::~AudioFile() {
    // The file reads through the stream: it goes first.
    detected_.reset();
    file_.reset();
}

TagLib::File* AudioFile::file() const {
    if (file_) return file_.get();
    if (detected_ && !detected_->isNull()) return detected_->file();
    return nullptr;
}

TagLib::String tag_string(const QString& s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

}  // namespace quarlo::hebtag
