#pragma once
// Musical keys: the one written form of each of the 24 keys, conversion from the ways DJ
// programs and tag writers write them, Camelot codes, harmonic match, tempo fit and colours.
// Constant tables and pure functions, callable from any thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <compare>
#include <optional>

namespace quarlo {

// A Camelot wheel position: number 1..12, letter 'A' (minor) or 'B' (major).
// Orders by number first, then letter.
struct CamelotCode {
    int number = 0;
    char letter = 'A';
    auto operator<=>(const CamelotCode&) const = default;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// A key drawn as a small tag: a dim background and a light text colour of the key's hue.
struct KeySoft {
    Rgb background;
    Rgb text;
    bool operator==(const KeySoft&) const = default;
};

struct KeySoftHex {
    QString background;
    QString text;
    bool operator==(const KeySoftHex&) const = default;
};

}  // namespace quarlo

namespace quarlo::keys {

// The key names, indexed by pitch class (0 = C ... 11 = B).
inline const QStringList MAJOR = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
inline const QStringList MINOR = {"Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"};

// Traktor's numeric key (0..11 major, 12..23 minor) as a key name; "" for anything else.
QString traktor_key_name(const QString& value);
QString traktor_key_name(int value);
QString traktor_key_name(qint64 value);
QString traktor_key_name(double value);  // cut toward zero

// A key as written in a tag or export ("8A", "1m", "A minor", "F#") as a key name; "" for an
// empty text; an unrecognised text comes back as its first four characters.
QString normalize_key_text(const QString& text);

// The Camelot code of one of the 24 key names; nothing for any other text.
std::optional<CamelotCode> camelot(const QString& name);

// harmonic_match of two keys' Camelot codes.
bool harmonic_match(const CamelotCode& a, const CamelotCode& b);

// True when the two keys mix well: same or neighbouring Camelot number with the same letter,
// or the relative major/minor.
bool harmonic_match(const QString& a, const QString& b);

// Tempo fit of bpm against ref_bpm, counting half and double time: 1.0, 0.4, 0.0 or -1.5.
// A tempo of 0 means none and gives 0.0.
double bpm_fit(double ref_bpm, double bpm);

// Traktor's colour of each of the 24 key names.
const QHash<QString, Rgb>& KEY_RGB();
// "#rrggbb" of the key's colour, or "" when name is not a key name.
QString key_hex(const QString& name);
// The tag colours of a key name, or nothing.
std::optional<KeySoft> key_soft(const QString& name);
std::optional<KeySoftHex> key_soft_hex(const QString& name);

}  // namespace quarlo::keys
