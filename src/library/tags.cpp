/*
 * Opens an audio file, lets TagLib detect its format and turns its bitrate and tags into a
 * TagRecord. read_tags_checked drives the work: it wraps the opened descriptor in an OpenedStream,
 * hands that to a FileRef, takes the bitrate, then lets container_of pick the Container for the
 * TagLib class it got. Text values go through first, which tries one list of names covering the
 * tag formats, so a container answers none for a name foreign to its format. Containers borrow
 * tags from the TagLib file, which reads through the stream, so the container must go first and
 * the stream last.
 */
#include "library/tags.h"

#include "library/tag_fields.h"
#include "library/utf8.h"
#include "text/keys.h"
#include "util/file_open.h"
#include "util/native_path.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <aifffile.h>
#include <asffile.h>
#include <asftag.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mp4atom.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <mpegheader.h>
#include <oggfile.h>
#include <textidentificationframe.h>
#include <tfilestream.h>
#include <wavfile.h>
#include <xiphcomment.h>

namespace quarlo::library {
namespace {

QString qstr(const TagLib::String& s) { return QString::fromStdWString(s.toWString()); }
TagLib::String tstr(const QString& s) { return TagLib::String(s.toStdWString()); }
QString from_bytes(const TagLib::ByteVector& b) {
    return utf8::decode_dropping_invalid(QByteArray(b.data(), qsizetype(b.size())));
}

// A file's tag container, answering a lookup by the tag format's own names: the first value of
// the entry as text, or none when the name is absent, refused by the format or has no value.
class Container {
public:
    // container_of hands containers out as unique_ptr<Container>, so deleting one through the base
    // needs this to be virtual.
    virtual ~Container() = default;
    // Decides between missing and "": read_tags_checked leaves the tag entries unset for an empty
    // container, while a container with content sets title, artist and album even when they turn
    // out blank.
    virtual bool empty() const = 0;
    virtual std::optional<QString> lookup(const QString& name) const = 0;
};

// ID3v2 frames; an MP3's ID3v1 tag fills the frames its ID3v2 tag lacks.
class Id3Container final : public Container {
public:
    // Either pointer may be null, and both tags stay owned by the TagLib file, which must outlive
    // this object.
    Id3Container(const TagLib::ID3v2::Tag* v2, const TagLib::ID3v1::Tag* v1,
                 std::optional<tag_fields::FirstBlank> blank = std::nullopt)
        : v2_(v2), v1_(v1), blank_(std::move(blank)) {}
    bool empty() const override {
        return (!v2_ || v2_->frameList().isEmpty()) && (!v1_ || v1_->isEmpty());
    }
    std::optional<QString> lookup(const QString& name) const override {
        // Foreign names such as "title", "key" or "tmpo" end here or at the character test below.
        // The length test also guarantees the four bytes that the ByteVector reads.
        if (name.size() != 4) return std::nullopt;
        for (QChar c : name)
            if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
                return std::nullopt;
        const TagLib::ByteVector id(name.toLatin1().constData(), 4);
        if (v2_) {
            // Must come before the frame map: for a title stored as ["", "Name"] the map offers
            // only "Name". Returning an empty text rather than none also keeps the ID3v1 title
            // from filling in. A name missing from blank_ reads as false.
            if (blank_ && blank_->value(name)) return QString();
            const auto& map = v2_->frameListMap();
            const auto it = map.find(id);
            if (it != map.end() && !it->second.isEmpty()) {
                const TagLib::ID3v2::Frame* f = it->second.front();
                // A text frame's toString would join all its values, so the first is taken from
                // the field list. A frame that is present but holds no value gives none at once;
                // ID3v1 is asked only when the frame is absent.
                if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(f)) {
                    const TagLib::StringList list = text->fieldList();
                    if (list.isEmpty()) return std::nullopt;
                    return qstr(list.front());
                }
                return qstr(f->toString());
            }
        }
        // ID3v1 has fixed fields, so only the title, artist and album frames have a counterpart
        // here. Tempo and key are refused, and an empty field counts as absent.
        if (v1_) {
            TagLib::String v;
            if (name == QLatin1String("TIT2")) v = v1_->title();
            else if (name == QLatin1String("TPE1")) v = v1_->artist();
            else if (name == QLatin1String("TALB")) v = v1_->album();
            else return std::nullopt;
            if (v.isEmpty()) return std::nullopt;
            return qstr(v);
        }
        return std::nullopt;
    }

private:
    const TagLib::ID3v2::Tag* v2_;
    const TagLib::ID3v1::Tag* v1_;
    std::optional<tag_fields::FirstBlank> blank_;  // frames whose first text is empty
};

// Vorbis comments (FLAC, Ogg Vorbis, Opus): field names ignore case and hold only the
// characters 0x20 to 0x7D other than "=".
class XiphContainer final : public Container {
public:
    XiphContainer(const TagLib::Ogg::XiphComment* c, std::optional<tag_fields::FirstBlank> blank)
        : c_(c), blank_(std::move(blank)) {}
    // TagLib drops empty fields, so a comment block holding nothing else leaves its map empty.
    // blank_ still lists those fields, and the tag then counts as present.
    bool empty() const override { return c_->fieldListMap().isEmpty() && (!blank_ || blank_->isEmpty()); }
    std::optional<QString> lookup(const QString& name) const override {
        for (QChar c : name)
            if (c.unicode() < 0x20 || c.unicode() > 0x7D || c == QLatin1Char('=')) return std::nullopt;
        // Both blank_ and TagLib's map use upper-case names, so "title" is looked up as "TITLE".
        // The blank test goes first because the map may already show a later value as the first.
        if (blank_ && blank_->value(name.toUpper())) return QString();
        const auto& map = c_->fieldListMap();
        const auto it = map.find(tstr(name.toUpper()));
        if (it == map.end() || it->second.isEmpty()) return std::nullopt;
        return qstr(it->second.front());
    }

private:
    const TagLib::Ogg::XiphComment* c_;
    std::optional<tag_fields::FirstBlank> blank_;  // fields whose first value is empty
};

// MP4 atoms: texts, the integer tempo and freeform atoms ("----:mean:name") whose values are
// bytes.
class Mp4Container final : public Container {
public:
    // The file is kept beside the tag because raw_freeform reads it again, moving its read
    // position; both are borrowed.
    Mp4Container(TagLib::MP4::File* file, const TagLib::MP4::Tag* tag) : file_(file), tag_(tag) {}
    bool empty() const override { return tag_->itemMap().isEmpty(); }
    std::optional<QString> lookup(const QString& name) const override {
        const auto& map = tag_->itemMap();
        // MP4 names are matched exactly, case included, unlike Vorbis field names.
        const auto it = map.find(tstr(name));
        if (it == map.end()) return std::nullopt;
        const TagLib::MP4::Item& item = it->second;
        // The tempo is an integer item without a text form; 128 becomes "128", which
        // read_tags_checked parses back into a number.
        if (name == QLatin1String("tmpo")) return QString::number(item.toInt());
        const bool freeform = name.startsWith(QLatin1String("----:"));
        const TagLib::StringList texts = item.toStringList();
        if (!texts.isEmpty()) {
            // A text atom whose bytes were not all UTF-8 comes back empty: read its bytes.
            if (freeform && texts.front().isEmpty()) return raw_freeform(name);
            return qstr(texts.front());
        }
        const TagLib::ByteVectorList bytes = item.toByteVectorList();
        if (!bytes.isEmpty()) return from_bytes(bytes.front());
        return std::nullopt;
    }

private:
    // The first value of the freeform atom `name`, read from the file itself.
    std::optional<QString> raw_freeform(const QString& name) const {
        // Parses the atom tree afresh, since the tag's item map no longer has the undecoded bytes;
        // the tag items are the children of ilst.
        TagLib::MP4::Atoms atoms(file_);
        TagLib::MP4::Atom* ilst = atoms.find("moov", "udta", "meta", "ilst");
        if (!ilst) return std::nullopt;
        for (TagLib::MP4::Atom* a : ilst->children) {
            // An atom starts with an 8-byte header, a 4-byte length and a 4-byte name. A length
            // under 8 would make the subtraction below negative and turn it into a huge read size.
            if (a->name != "----" || a->length < 8) continue;
            file_->seek(a->offset + 8);
            const TagLib::ByteVector data = file_->readBlock(size_t(a->length - 8));
            TagLib::ByteVector mean, key;
            // Optional, so that an empty first value differs from none found: a data child of
            // length 16 sets it to no bytes. Later data children are further values and are passed
            // over.
            std::optional<TagLib::ByteVector> value;
            // Walks the children, each a big-endian length, a type and a payload. In "mean" and
            // "name" 4 bytes of version and flags precede the text, hence offset 12; in "data" 8
            // bytes precede the value, hence 16. A data child of length 21 thus yields 5 bytes.
            for (unsigned pos = 0; pos + 8 <= data.size();) {
                const unsigned len = data.toUInt(pos);
                // A length below 8 cannot cover the child's own header, and 0 would leave pos
                // where it is and loop forever.
                if (len < 8 || pos + len > data.size()) break;
                const TagLib::ByteVector type = data.mid(pos + 4, 4);
                if (type == "mean" && len >= 12) mean = data.mid(pos + 12, len - 12);
                else if (type == "name" && len >= 12) key = data.mid(pos + 12, len - 12);
                else if (type == "data" && len >= 16 && !value) value = data.mid(pos + 16, len - 16);
                pos += len;
            }
            // Rebuilds the full name from the two parts and compares it exactly. The two-argument
            // arg fills both places at once, so a "%2" inside the first part is not replaced.
            if (value && QStringLiteral("----:%1:%2").arg(from_bytes(mean), from_bytes(key)) == name)
                return from_bytes(*value);
        }
        return std::nullopt;
    }

    TagLib::MP4::File* file_;
    const TagLib::MP4::Tag* tag_;
};

// ASF (WMA): "Title" and "Author" from the content description, the rest from attributes.
class AsfContainer final : public Container {
public:
    explicit AsfContainer(const TagLib::ASF::Tag* t) : t_(t) {}
    // The description fields are kept apart from the attribute map, so a file with just a title
    // has an empty map and still is not empty.
    bool empty() const override {
        return t_->title().isEmpty() && t_->artist().isEmpty() && t_->copyright().isEmpty() &&
               t_->comment().isEmpty() && t_->rating().isEmpty() && t_->attributeListMap().isEmpty();
    }
    std::optional<QString> lookup(const QString& name) const override {
        if (name == QLatin1String("Title")) return t_->title().isEmpty() ? std::nullopt : std::optional(qstr(t_->title()));
        if (name == QLatin1String("Author")) return t_->artist().isEmpty() ? std::nullopt : std::optional(qstr(t_->artist()));
        const auto& map = t_->attributeListMap();
        const auto it = map.find(tstr(name));
        if (it == map.end() || it->second.isEmpty()) return std::nullopt;
        const TagLib::ASF::Attribute& a = it->second.front();
        // Typed values become text so that first can treat every format alike: a tempo stored as
        // DWord 128 comes out as "128". A type not listed gives none.
        switch (a.type()) {
        case TagLib::ASF::Attribute::UnicodeType: return qstr(a.toString());
        case TagLib::ASF::Attribute::BytesType:
        case TagLib::ASF::Attribute::GuidType: return from_bytes(a.toByteVector());
        case TagLib::ASF::Attribute::BoolType: return a.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case TagLib::ASF::Attribute::DWordType: return QString::number(a.toUInt());
        case TagLib::ASF::Attribute::QWordType: return QString::number(a.toULongLong());
        case TagLib::ASF::Attribute::WordType: return QString::number(a.toUShort());
        }
        return std::nullopt;
    }

private:
    const TagLib::ASF::Tag* t_;
};

// Returns null when the file has no usable tag. The has... tests are needed because TagLib can
// hand out a tag object for a file that carries none. The container refers into f and must not
// outlive it.
std::unique_ptr<Container> container_of(TagLib::File* f) {
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(f)) {
        auto* v2 = mp3->hasID3v2Tag() ? mp3->ID3v2Tag() : nullptr;
        auto* v1 = mp3->hasID3v1Tag() ? mp3->ID3v1Tag() : nullptr;
        if (!v2 && !v1) return nullptr;
        return std::make_unique<Id3Container>(v2, v1, v2 ? tag_fields::id3v2_text_frames(*f) : std::nullopt);
    }
    // Only the ID3v2 tag of a WAV counts; a file with just a RIFF INFO list gets no container.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(f))
        return wav->hasID3v2Tag() ? std::make_unique<Id3Container>(wav->ID3v2Tag(), nullptr, tag_fields::id3v2_text_frames(*f))
                                  : nullptr;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(f))
        return aiff->hasID3v2Tag() ? std::make_unique<Id3Container>(aiff->tag(), nullptr, tag_fields::id3v2_text_frames(*f))
                                   : nullptr;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(f))
        return flac->hasXiphComment() ? std::make_unique<XiphContainer>(flac->xiphComment(), tag_fields::vorbis_fields(*f))
                                      : nullptr;
    // The common Ogg base covers the several Ogg codecs in one branch; the cast of the tag
    // confirms that it really is a Vorbis comment.
    if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(f)) {
        auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag());
        return comment ? std::make_unique<XiphContainer>(comment, tag_fields::vorbis_fields(*f)) : nullptr;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(f))
        return mp4->hasMP4Tag() ? std::make_unique<Mp4Container>(mp4, mp4->tag()) : nullptr;
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(f)) return asf->tag() ? std::make_unique<AsfContainer>(asf->tag()) : nullptr;
    return nullptr;
}

// The first of names that gives a value with text, trimmed; "" when none does.
QString first(const Container& tags, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        std::optional<QString> v;
        try {
            v = tags.lookup(QString::fromUtf8(n));
        } catch (...) {
            continue;  // a name the container refuses counts as absent
        }
        if (!v) continue;
        // A value of blanks alone does not end the search; the next name gets its turn.
        const QString t = v->trimmed();
        if (!t.isEmpty()) return t;
    }
    return {};
}

// A stream over a descriptor opened beforehand, keeping the file's name so that TagLib still
// tells the format by the extension first.
class OpenedStream final : public TagLib::FileStream {
public:
    // The true makes TagLib treat the descriptor as read-only.
    OpenedStream(int fd, const QString& name) : TagLib::FileStream(fd, true), name_(file_native::native_path(name)) {}
    TagLib::FileName name() const override { return name_.c_str(); }

private:
    file_native::Path name_;
};

TagFailure failure_of(file_open::Refusal r) {
    switch (r) {
    case file_open::Refusal::None: return TagFailure::None;
    case file_open::Refusal::Missing: return TagFailure::Missing;
    case file_open::Refusal::NotRegular: return TagFailure::NotRegular;
    case file_open::Refusal::Unreadable: return TagFailure::Unreadable;
    }
    return TagFailure::Unreadable;
}

}  // namespace

// Drops the reason, so a caller that must tell a refused file from one without facts needs
// read_tags_checked.
TagRecord read_tags(const QString& path) { return read_tags_checked(path).tags; }

TagReading read_tags_checked(const QString& path) {
    TagReading out;
    TagRecord& rec = out.tags;
    const file_open::Opened opened = file_open::open_regular(path);
    if (opened.fd < 0) {
        out.failure = failure_of(opened.refusal);
        return out;
    }
    OpenedStream stream(opened.fd, path);  // closes the descriptor
    if (!stream.isOpen()) {
        out.failure = TagFailure::Unreadable;
        return out;
    }
    // Set in advance so that both early returns below carry it; it is cleared once the format has
    // been accepted.
    out.failure = TagFailure::NotAudio;
    // FileRef does not take over a stream passed to it, so the stream is declared first and
    // outlives it.
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.file()->isValid()) return out;
    TagLib::File* file = ref.file();
    // TagLib takes any file named .mp3 for MPEG; without a single audio frame it is none.
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file); mp3 && mp3->firstFrameOffset() < 0) return out;
    out.failure = TagFailure::None;

    // A failure while reading the stream properties costs at most the bitrate; the tags are still
    // read.
    try {
        const TagLib::AudioProperties* props = file->audioProperties();
        if (props) rec.bitrate = std::max(0, props->bitrate());
        // A constant-bitrate MP3 with an encoder's info frame comes out a little off its rate
        // (323 for 320, 194 for 192), as the average counts the tags and the info frame too. An
        // average within 2 % of the first frame's own rate is that rate.
        if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file); mp3 && rec.bitrate && *rec.bitrate > 0) {
            // The false skips the search for a following frame, so the header is judged on its own
            // bytes.
            const TagLib::MPEG::Header first(mp3, mp3->firstFrameOffset(), false);
            const std::int64_t nominal = first.isValid() ? first.bitrate() : 0;
            // Multiplying by 50 tests 2 % in whole numbers: 323 against 320 gives 150 <= 320 and
            // becomes 320. A variable-rate average of 245 with a first frame of 128 gives 5850 >
            // 128 and stays.
            if (nominal > 0 && std::abs(*rec.bitrate - nominal) * 50 <= nominal) rec.bitrate = nominal;
        }
    } catch (...) {
    }

    const std::unique_ptr<Container> tags = container_of(file);
    // Leaves every tag entry missing, whereas past this point an absent title is stored as "" and
    // an absent tempo as 0.0.
    if (!tags || tags->empty()) return out;
    rec.title = first(*tags, {"TIT2", "title", "\xC2\xA9nam", "Title"});
    // The literal is split because a hex escape takes in every hex digit after it, and the "A" of
    // "ART" would be read as part of it; the same holds for "alb" below.
    rec.artist = first(*tags, {"TPE1", "artist", "\xC2\xA9" "ART", "Author"});
    rec.album = first(*tags, {"TALB", "album", "\xC2\xA9" "alb", "WM/AlbumTitle"});
    const QString tempo = first(*tags, {"TBPM", "bpm", "tmpo", "WM/BeatsPerMinute"});
    if (tempo.isEmpty()) {
        rec.bpm = 0.0;
    } else {
        bool ok = false;
        const double v = tempo.toDouble(&ok);
        if (ok && std::isfinite(v)) rec.bpm = v;
    }
    const QString key = first(*tags, {"TKEY", "initialkey", "key", "----:com.apple.iTunes:initialkey", "WM/InitialKey"});
    rec.key = key.isEmpty() ? QString() : keys::normalize_key_text(key);
    return out;
}

// A birthtime of exactly 0.0 is taken as not known.
double added_time(const FileStatus& st) { return st.birthtime != 0.0 ? st.birthtime : st.ctime; }

}  // namespace quarlo::library
