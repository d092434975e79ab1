#pragma once
// The hays of one library snapshot laid out for a scan on every keystroke: all of them back to
// back in one buffer at one byte per character, a small summary of the characters of each, the
// tag texts laid out the same way, and each song's place in the shared order, origin and
// tempo, so that a search need not visit every song. Built once per snapshot version
// and then only read.
//
// The tables lie in chunks of a few thousand consecutive songs, each held by every index that
// holds those songs in the same order: the index of a snapshot in which one song changed
// shares all chunks but one with the previous index instead of copying the whole library.
#include "library/snapshot.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarlo {

class HayIndex {
public:
    // Code 0 ends each text. Up to 254 characters of the library's texts (code points of the
    // Basic Multilingual Plane) get codes 1..254 of their own; every other character shares code
    // 255, so a match on 255 needs the text itself to confirm it.
    static constexpr std::uint8_t END = 0;
    static constexpr std::uint8_t OTHER = 255;

    // Which codes a hay holds: bit (code & 127) of the pair.
    struct Bits {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool has(std::uint8_t code) const {
            const unsigned b = code & 127u;
            return ((b < 64 ? low >> b : high >> (b - 64)) & 1u) != 0;
        }
        void add(std::uint8_t code) {
            const unsigned b = code & 127u;
            (b < 64 ? low : high) |= std::uint64_t(1) << (b & 63u);
        }
    };

    // A song's place in the shared order: its regular flag, plays and quality as they are, and
    // the first sixteen bytes of its lower-cased shown name as stored (see compare_names).
    struct Order {
        std::int64_t playcount = 0;
        std::int64_t quality = 0;
        std::uint64_t name_head = 0;
        std::uint64_t name_next = 0;
        bool regular = true;
    };

    // The texts of a track the index holds.
    enum class Text { Hay, Tags };

    // Songs per chunk when nothing else is asked.
    static constexpr std::size_t CHUNK_SIZE = 4096;

    // With a previous index, the songs the two snapshots share are taken from it rather than
    // coded again; the index answers exactly as one built afresh. chunk_size 0 keeps the
    // previous index's (or CHUNK_SIZE).
    explicit HayIndex(std::shared_ptr<const library::Snapshot> snapshot, const HayIndex* previous = nullptr,
                      std::size_t chunk_size = 0);
    // As above, free to take the previous index's tables instead of copying them.
    HayIndex(std::shared_ptr<const library::Snapshot> snapshot, std::unique_ptr<HayIndex> previous);
    HayIndex(const HayIndex&) = delete;
    HayIndex& operator=(const HayIndex&) = delete;

    std::int64_t version() const { return snapshot_->version; }
    const std::shared_ptr<const library::Snapshot>& snapshot() const { return snapshot_; }
    const std::vector<TrackPtr>& tracks() const { return snapshot_->tracks; }
    std::size_t size() const { return snapshot_->tracks.size(); }

    // The positions, ascending, of the tracks whose hay (or tag text) holds every one of the
    // words as a substring; every position when there are no words.
    std::vector<std::uint32_t> match(const QStringList& words, Text text = Text::Hay) const;

    // The code of a character, OTHER for one without a code of its own.
    std::uint8_t code_of(char32_t c) const { return c < 0x10000 && dict_[c] != 0 ? dict_[c] : OTHER; }
    // False when every character of every text has a code of its own: a character coded OTHER
    // then occurs in no text.
    bool has_other() const { return has_other_; }
    // Hay i as codes, one per code point, and its length in code points.
    const std::uint8_t* codes(std::size_t i) const { return chunk(i).hays.at(i - first(i)); }
    std::size_t length(std::size_t i) const { return chunk(i).hays.length(i - first(i)); }
    const Bits& bits(std::size_t i) const { return chunk(i).bits[i - first(i)]; }

    // Whether track i is a song of this computer, and its tempo.
    bool local(std::size_t i) const { return chunk(i).local[i - first(i)] != 0; }
    double bpm(std::size_t i) const { return chunk(i).bpm[i - first(i)]; }

    const Order& order(std::size_t i) const { return chunk(i).order[i - first(i)]; }
    // The lower-cased shown names of tracks a and b compared by code point: negative, 0 or
    // positive.
    int compare_names(std::uint32_t a, std::uint32_t b) const;
    // True when track a comes before track b by sort_key; false when after or equal.
    bool before(std::uint32_t a, std::uint32_t b) const {
        const Order &x = order(a), &y = order(b);
        if (x.regular != y.regular) return !x.regular;
        if (x.playcount != y.playcount) return x.playcount > y.playcount;
        if (x.quality != y.quality) return x.quality > y.quality;
        return compare_names(a, b) < 0;
    }

private:
    // Texts back to back as codes, each followed by END.
    struct Column {
        std::vector<std::uint8_t> codes;
        std::vector<std::uint32_t> starts;  // where each text starts; one more entry at the end
        const std::uint8_t* at(std::size_t i) const { return codes.data() + starts[i]; }
        std::size_t length(std::size_t i) const { return starts[i + 1] - starts[i] - 1; }
    };
    // The tables of a run of consecutive songs, indexed from 0 within the run.
    struct Chunk {
        Column hays;
        Column tags;
        std::vector<Bits> bits;  // of each hay
        std::vector<Order> order;
        std::vector<std::uint8_t> names;         // lower-cased shown names, see compare_names
        std::vector<std::uint32_t> name_starts;  // where each starts; one more entry at the end
        std::vector<char> local;
        std::vector<double> bpm;
        std::size_t size() const { return bits.size(); }
    };
    struct Word;
    struct Made;
    const Chunk& chunk(std::size_t i) const { return *chunks_[chunk_of_[i]]; }
    std::size_t first(std::size_t i) const { return firsts_[chunk_of_[i]]; }
    static const QString& text_of(const Track& t, Text text);
    static const Column& column(const Chunk& c, Text text) { return text == Text::Hay ? c.hays : c.tags; }
    bool encode(const QString& word, Word& out) const;
    void scan(Text text, const Word& word, std::vector<std::uint32_t>& out) const;
    bool holds(std::uint32_t i, Text text, const Word& word) const;
    void build(const HayIndex* previous);
    Made make_chunk(std::size_t begin, std::size_t end, const HayIndex* previous,
                    const std::vector<std::uint32_t>& from) const;
    void recode(Chunk& c, Text text, std::size_t k, std::size_t i);

    std::shared_ptr<const library::Snapshot> snapshot_;
    std::vector<std::uint8_t> dict_;  // code point -> code, 0 for none; 65536 entries
    bool has_other_ = false;
    unsigned next_code_ = 0;          // the code the next new character gets
    std::size_t chunk_size_ = CHUNK_SIZE;
    std::vector<std::shared_ptr<const Chunk>> chunks_;
    std::vector<std::uint32_t> firsts_;    // the position of each chunk's first song; one more at the end
    std::vector<std::uint32_t> chunk_of_;  // the chunk of each position
};

}  // namespace quarlo
