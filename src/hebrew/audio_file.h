#pragma once
// Opening a song with the audio-metadata library by the file type the caller names, never by
// the path's own suffix: a download still named ".mp3.part" is an MP3.
#include <QString>
#include <fileref.h>
#include <memory>
#include <optional>
#include <tfile.h>
#include <tfilestream.h>

namespace quarlo::hebtag {

class AudioFile {
public:
    // Opens `path` (for writing unless `read_only`) as the type of `ext`: by the format's own
    // class for the known extensions, by the library's detection for any other. Throws
    // FileError when the file cannot be opened.
    AudioFile(const QString& path, const QString& ext, bool read_only, bool read_properties);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // The file, or null when no format was recognised.
    TagLib::File* file() const;

private:
    std::unique_ptr<TagLib::FileStream> stream_;
    std::unique_ptr<TagLib::File> file_;
    std::optional<TagLib::FileRef> detected_;
};

// TagLib's text of a QString (through UTF-8, so characters outside the BMP survive).
TagLib::String tag_string(const QString& s);

}  // namespace quarlo::hebtag
