#pragma once
// A fingerprint of a song's sound that leaves every kind of tag out, so that a tag write can be
// checked for having left the audio alone: the SHA-256 of the audio bytes (MP3, WAV, AIFF,
// FLAC, MP4), or the length, sample rate and channels for the other formats.
#include <QString>
#include <optional>

namespace quarlo::hebtag {

// The fingerprint of `path` judged as the type `ext` (lower case, with its dot; compared
// exactly); none when the file's structure has no audio to find. Throws FileError when the
// file cannot be read, TagError when the metadata library fails.
std::optional<QString> _audio_sig(const QString& path, const QString& ext);

// True when both files have a fingerprint and it is the same. Never throws: any error is false.
bool _same_audio(const QString& a, const QString& b, const QString& ext);

}  // namespace quarlo::hebtag
