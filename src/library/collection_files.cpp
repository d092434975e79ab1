/*
 * Translates between this computer's paths and drive-letter text, lists and tests files by name,
 * and parses the numbers found in DJ programs' files. windows_text and native_path work in
 * opposite directions over one VolumeMap, which volume_roots fills from the drives present at that
 * moment, so it must be built again to see a drive attached later. Input that does not fit comes
 * back as none, false or an empty list, which callers must check.
 */
#include "library/collection_files.h"

#include "library/winpath.h"

#include <QFileInfo>
#include <charconv>
#include <system_error>

namespace quarlo::library {

VolumeMap volume_roots() {
    VolumeMap map;
    for (const Drive& d : drives().drives()) map.roots.insert(d.letter.toUpper(), d.root);
    return map;
}

std::optional<QString> windows_text(const VolumeMap& volumes, const QString& native) {
    const QString key = path_key(native);
    QString letter;
    // The longest matching root wins, since one drive's root can lie inside another's. It starts
    // at -1 because a root that is only a separator is cut to length 0 below and must still count
    // as a match.
    qsizetype used = -1;
    for (auto it = volumes.roots.constBegin(); it != volumes.roots.constEnd(); ++it) {
        QString root = path_key(*it);
        while (root.endsWith(QLatin1Char('\\'))) root.chop(1);
        // The character after the root must be a separator; otherwise "D:\Musical" would count as
        // lying inside a root "D:\Music".
        const bool inside = key == root || (key.startsWith(root) && key.size() > root.size() &&
                                            key[root.size()] == QLatin1Char('\\'));
        if (inside && root.size() > used) {
            used = root.size();
            letter = it.key();
        }
    }
    if (used < 0) return std::nullopt;
    // The root's length was measured on the key and is applied to the native text, so path_key has
    // to keep positions unchanged. Leading separators are removed and one is put back, so the root
    // itself gives the letter and a single backslash.
    QString rest = native.mid(used);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (rest.startsWith(QLatin1Char('\\'))) rest.remove(0, 1);
    return letter + QLatin1Char('\\') + rest;
}

QString native_path(const VolumeMap& volumes, QStringView text) { return volumes.to_native(winpath::normalize(text)); }

bool wildcard_match(QStringView pattern, QStringView name) {
    // Greedy matching with one point of return for the last "*": linear for these patterns.
    qsizetype p = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            mark = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // The last "*" takes one more character and matching resumes just behind it. With
            // "a*c" and "abcbc", the "c" at index 2 uses up the pattern with text left over, so
            // the star grows until the final "c" matches.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
    // Stars left at the end match nothing, so "a*" accepts "a"; any other character left means
    // that the name was too short.
    return p == pattern.size();
}

std::vector<ListedFile> list_matching(const QString& folder, QStringView pattern, Listed kind) {
    std::vector<ListedFile> out;
    std::vector<FolderEntry> entries;
    try {
        entries = drives().list_folder(folder);
    } catch (const std::system_error&) {
        return out;
    }
    for (FolderEntry& e : entries) {
        if (e.name.startsWith(QLatin1Char('.')) || e.is_dir != (kind == Listed::folders)) continue;
        if (!wildcard_match(pattern, e.name)) continue;
        out.push_back({join_path(folder, e.name), e.status});
    }
    return out;
}

bool lies_in(const QString& path, const QStringList& folders, QStringView suffix) {
    const QStringList parts = path_key(path).split(QLatin1Char('\\'));
    // The extra part is the file name itself. This test also keeps the index in the loop from
    // going below zero.
    if (parts.size() < folders.size() + 1 || !parts.last().endsWith(suffix.toString().toLower())) return false;
    // For "c:\x\history\sessions\a.session" and two folders, the five parts put i = 0 and 1 at
    // parts 2 and 3, "history" and "sessions".
    for (qsizetype i = 0; i < folders.size(); ++i)
        if (parts[parts.size() - 1 - folders.size() + i] != folders[i].toLower()) return false;
    return true;
}

bool is_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    return v;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    std::string_view v = trimmed(text);
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses a leading "+"; a second sign then
    // fails the digit count.
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    // Only digits, one point and an exponent: from_chars alone would take "inf" and "nan".
    std::size_t i = 0, digits = 0;
    while (i < v.size() && is_digit(v[i])) ++i, ++digits;
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && is_digit(v[i])) ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and an empty text
    // do not.
    if (digits == 0) return std::nullopt;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
        if (j == v.size() || !is_digit(v[j])) return std::nullopt;
        while (j < v.size() && is_digit(v[j])) ++j;
        i = j;
    }
    if (i != v.size()) return std::nullopt;
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (end != v.data() + v.size()) return std::nullopt;
    // from_chars reports too large and too small with the same code, so the exponent's sign
    // decides: "1e-400" gives 0, "1e400" gives none.
    if (ec == std::errc::result_out_of_range) {
        // A negative exponent that went below the smallest number means zero; anything else
        // that went out of range would be infinite, which these files never mean.
        const std::size_t e = v.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 >= v.size() || v[e + 1] != '-') return std::nullopt;
        out = 0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -out : out;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::string_view v = trimmed(text);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || !is_digit(v.front())) return std::nullopt;
    std::uint64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    if (negative) {
        // The magnitude is read unsigned because the smallest 64-bit integer has one more than
        // INT64_MAX. Subtracting from 0 wraps in unsigned arithmetic, which avoids a signed
        // overflow for that value.
        if (out > std::uint64_t(INT64_MAX) + 1) return std::nullopt;
        return std::int64_t(0 - out);
    }
    if (out > std::uint64_t(INT64_MAX)) return std::nullopt;
    return std::int64_t(out);
}

std::optional<FileStamp> stamp_of(const QString& path) {
    const std::optional<FileStatus> st = drives().status(path);
    if (!st) return std::nullopt;
    return FileStamp{path, st->mtime, st->size};
}

}  // namespace quarlo::library
