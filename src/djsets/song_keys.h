#pragma once
// Sound-alike song keys: an artist or a title, in Hebrew or Latin letters, becomes a short key of
// consonants that comes out the same for most ways of writing the same song, and two songs are
// compared by their keys. A key holds only the letters b d g k l m n p r s t z and single
// spaces between word keys, so it is kept as an ASCII std::string, which the fuzzy scores read
// directly. Pure functions over tables built once: any thread may call them.
#include <QString>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quarlo::djsets {

// The word key of one word (a run of word characters and ASCII apostrophes); possibly empty.
std::string _skel_word(const QString& word);
// The key of an artist, title or whole name: the word keys of its words, brackets left out.
std::string skeleton(const QString& text);
// The title key: the skeleton without brackets, studio tail ("master", "final", "v2" ...) and
// generic words ("remix", "intro" ...).
std::string _core(const QString& title);

// The word keys that say nothing about which song is meant (19 of them). (The leading
// underscore of the other private names is left off here: followed by a capital, C++ reserves it.)
const std::unordered_set<std::string>& GENERIC();

// The title key without its spaces, the form the title comparison uses.
std::string spaceless(std::string_view key);

// Whether the candidate (artist key, title key) counts as the same song as the reference. Not
// symmetric: short titles and missing artists are judged by the reference title's length.
bool same_song(std::string_view ref_artist, std::string_view ref_title, std::string_view artist,
               std::string_view title);
// The same with the spaceless titles already made (the lookup keeps them with every set line).
bool same_song_flat(std::string_view ref_artist, std::string_view ref_flat, std::string_view artist,
                    std::string_view flat);

}  // namespace quarlo::djsets
