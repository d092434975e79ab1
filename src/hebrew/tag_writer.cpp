#include "hebrew/tag_writer.h"

#include "hebrew/audio_file.h"
#include "hebrew/errors.h"
#include "hebrew/file_io.h"
#include "hebrew/phase.h"
#include "hebrew/riff_info.h"

#include <aifffile.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <wavfile.h>
#include <xiphcomment.h>

namespace quarlo::hebtag {
namespace {

struct FrameOf {
    const char* id;
    QString TagMap::*field;
};
constexpr FrameOf FRAMES[] = {{"TIT2", &TagMap::title}, {"TPE1", &TagMap::artist}, {"TALB", &TagMap::album}};

// Replaces every frame of each non-empty field by one UTF-16 text frame (the encoding that
// version 2.3 offers for Hebrew).
void set_frames(TagLib::ID3v2::Tag& tag, const TagMap& values, Empty empty) {
    for (const FrameOf& f : FRAMES) {
        const QString& text = values.*f.field;
        const TagLib::ByteVector id(f.id, 4);
        if (text.isEmpty()) {
            if (empty == Empty::Remove) tag.removeFrames(id);
            continue;
        }
        tag.removeFrames(id);
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
        frame->setText(tag_string(text));
        tag.addFrame(frame);
    }
}

// ID3v1 holds Latin-1 only: other characters become "?".
TagLib::String latin1(const QString& s) {
    std::string out;
    for (QChar c : s) out += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    return TagLib::String(out, TagLib::String::Latin1);
}

void check_valid(TagLib::File& f, const QString& path, const QString& ext) {
    if (!f.isValid()) throw TagError(QStringLiteral("cannot read %1 as %2").arg(path, ext));
}

void check_saved(bool saved, const QString& path) {
    if (!saved) throw TagError(QStringLiteral("cannot save the tags of %1").arg(path));
}

void write_riff(const QString& path, const TagMap& values, const QString& ext, Empty empty) {
    const bool wav = ext.startsWith(QLatin1String(".wav"));
    if (wav) {
        // A file the INFO rewrite would refuse is refused before its ID3 chunk changes.
        io::InFile f(path);
        (void)_riff_chunks(f);
    }
    {
        AudioFile audio(path, wav ? QStringLiteral(".wav") : QStringLiteral(".aiff"), false, false);
        if (wav) {
            auto& f = static_cast<TagLib::RIFF::WAV::File&>(*audio.file());
            check_valid(f, path, ext);
            TagLib::ID3v2::Tag* tag = f.ID3v2Tag();
            if (!tag) throw TagError(QStringLiteral("no ID3 chunk for %1").arg(path));
            set_frames(*tag, values, empty);
            check_saved(f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3), path);
        } else {
            auto& f = static_cast<TagLib::RIFF::AIFF::File&>(*audio.file());
            check_valid(f, path, ext);
            TagLib::ID3v2::Tag* tag = f.tag();
            if (!tag) throw TagError(QStringLiteral("no ID3 chunk for %1").arg(path));
            set_frames(*tag, values, empty);
            check_saved(f.save(TagLib::ID3v2::v3), path);
        }
    }
    if (wav) {
        _phase("id3 saved", path);
        write_riff_info(path, values, empty);
    }
}

void write_mp3(const QString& path, const TagMap& values, Empty empty) {
    AudioFile audio(path, QStringLiteral(".mp3"), false, false);
    auto& f = static_cast<TagLib::MPEG::File&>(*audio.file());
    check_valid(f, path, QStringLiteral(".mp3"));
    const bool had_v1 = f.hasID3v1Tag();
    set_frames(*f.ID3v2Tag(true), values, empty);
    int kinds = TagLib::MPEG::File::ID3v2;
    if (had_v1) {
        TagLib::ID3v1::Tag* v1 = f.ID3v1Tag();
        if (!values.title.isEmpty() || empty == Empty::Remove) v1->setTitle(latin1(values.title));
        if (!values.artist.isEmpty() || empty == Empty::Remove) v1->setArtist(latin1(values.artist));
        if (!values.album.isEmpty() || empty == Empty::Remove) v1->setAlbum(latin1(values.album));
        kinds |= TagLib::MPEG::File::ID3v1;
    }
    check_saved(f.save(kinds, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate), path);
}

void write_other(const QString& path, const TagMap& values, const QString& ext, Empty empty) {
    AudioFile audio(path, ext, false, false);
    TagLib::File* f = audio.file();
    if (!f) throw UnsupportedFile();
    check_valid(*f, path, ext);
    TagLib::Tag* tag = nullptr;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(f)) {
        tag = flac->xiphComment(true);  // a FLAC's own tag block, created when missing
    } else {
        tag = f->tag();
    }
    if (!tag) throw TagError(QStringLiteral("no tag block in %1").arg(path));
    // An empty text removes the field in every format's own tag.
    const bool all = empty == Empty::Remove;
    if (all || !values.title.isEmpty()) tag->setTitle(tag_string(values.title));
    if (all || !values.artist.isEmpty()) tag->setArtist(tag_string(values.artist));
    if (all || !values.album.isEmpty()) tag->setAlbum(tag_string(values.album));
    check_saved(f->save(), path);
}

}  // namespace

void _write_tags(const QString& path, const TagMap& values, const QString& ext_given, Empty empty) {
    const QString ext = ext_given.isEmpty() ? io::ext_of(path) : ext_given;
    if (ext == QLatin1String(".wav") || ext == QLatin1String(".wave") || ext == QLatin1String(".aif") ||
        ext == QLatin1String(".aiff")) {
        write_riff(path, values, ext, empty);
    } else if (ext == QLatin1String(".mp3")) {
        write_mp3(path, values, empty);
    } else {
        write_other(path, values, ext, empty);
    }
}

}  // namespace quarlo::hebtag
