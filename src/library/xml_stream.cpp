#include "library/xml_stream.h"

#include "library/utf8.h"

#include <algorithm>
#include <cstring>

namespace quarlo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Name characters, loosely: anything that cannot end a name or open markup.
bool ends_name(char c) {
    return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'' || c == '&';
}

bool bad_name_start(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || ends_name(c); }

bool valid_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of a character reference's body ("#65", "#x41"); 0 when it is none.
std::uint32_t char_ref(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return 0;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return 0;
    std::uint32_t v = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        v = v * (hex ? 16 : 10) + std::uint32_t(d);
        if (v > 0x10FFFF) return 0;
    }
    return valid_char(v) ? v : 0;
}

QChar predefined(std::string_view name) {
    if (name == "lt") return QLatin1Char('<');
    if (name == "gt") return QLatin1Char('>');
    if (name == "amp") return QLatin1Char('&');
    if (name == "apos") return QLatin1Char('\'');
    if (name == "quot") return QLatin1Char('"');
    return QChar();
}

}  // namespace

void XmlStream::fail(const std::string& what, std::size_t at) const { throw XmlStreamError(what, dropped_ + at); }

bool XmlStream::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        dropped_ += pos_;
        pos_ = 0;
    }
    // Small reads first, so a small file costs little; then whole blocks.
    const std::size_t want = block_;
    block_ = std::min(block_ * 2, BLOCK);
    const std::size_t had = buf_.size();
    buf_.resize(had + want);
    const qint64 n = in_.read(buf_.data() + had, qint64(want));
    if (n < 0) {
        buf_.resize(had);
        fail("cannot read: " + in_.errorString().toStdString(), had);
    }
    buf_.resize(had + std::size_t(n));
    if (n == 0) eof_ = true;
    return n > 0;
}

void XmlStream::prolog() {
    const auto starts = [&](std::string_view s) { return std::string_view(buf_).substr(pos_).starts_with(s); };
    if (starts("\xEF\xBB\xBF")) pos_ += 3;
    if (starts("\xFE\xFF") || starts("\xFF\xFE") || starts(std::string_view("\0<", 2)) || starts(std::string_view("<\0", 2)))
        fail("unsupported encoding (UTF-16 or UTF-32)", pos_);
    if (!starts("<?xml") || buf_.size() < pos_ + 6 || !is_space(buf_[pos_ + 5])) return;
    std::size_t end;
    while ((end = buf_.find("?>", pos_)) == std::string::npos) {
        if (buf_.size() - pos_ > 4096 || !fill()) fail("the XML declaration does not end", pos_);
    }
    std::string decl = buf_.substr(pos_, end - pos_);
    std::transform(decl.begin(), decl.end(), decl.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t e = decl.find("encoding");
    if (e != std::string::npos) {
        const std::size_t q = decl.find_first_of("\"'", e);
        const std::size_t q2 = q == std::string::npos ? q : decl.find(decl[q], q + 1);
        if (q2 == std::string::npos) fail("malformed XML declaration", pos_);
        const std::string enc = decl.substr(q + 1, q2 - q - 1);
        if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1") latin1_ = true;
        else if (enc != "utf-8" && enc != "utf8" && enc != "us-ascii" && enc != "ascii")
            fail("unsupported encoding " + enc, pos_);
    }
    pos_ = end + 2;
}

void XmlStream::run(Handler& handler) {
    fill();
    prolog();
    for (;;) {
        if (pos_ >= buf_.size()) {
            if (!fill()) break;
            continue;
        }
        if (next_token(handler) == Got::token) continue;
        if (buf_.size() - pos_ > MAX_TOKEN) fail("markup or text too long", pos_);
        // At the end of the file only text may run to its last byte.
        if (!fill() && next_token(handler) == Got::more) fail("the document is cut off", pos_);
    }
    if (!root_seen_) fail("no root element", pos_);
    if (!open_.empty()) fail("the document is cut off inside <" + open_.back() + ">", pos_);
}

XmlStream::Got XmlStream::next_token(Handler& handler) {
    const std::size_t at = pos_;
    if (buf_[at] != '<') return text(at);
    if (at + 1 >= buf_.size()) return Got::more;
    const char c = buf_[at + 1];
    if (c == '/') return end_tag(at, handler);
    if (c == '?') {
        std::size_t i = at + 2;
        while (i < buf_.size() && !is_space(buf_[i]) && buf_[i] != '?') ++i;
        if (i >= buf_.size()) return Got::more;
        std::string target = buf_.substr(at + 2, i - at - 2);
        std::transform(target.begin(), target.end(), target.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        if (target == "xml") fail("an XML declaration after the start", at);
        return skip_until(at + 2, "?>");
    }
    if (c == '!') {
        if (buf_.size() < at + 9) {
            if (!eof_) return Got::more;
        }
        const std::string_view rest = std::string_view(buf_).substr(at);
        if (rest.starts_with("<!--")) return skip_until(at + 4, "-->");
        if (rest.starts_with("<![CDATA[")) {
            if (open_.empty()) fail("character data outside the root element", at);
            return skip_until(at + 9, "]]>");
        }
        if (rest.starts_with("<!DOCTYPE")) fail("document type declarations are not read", at);
        fail("unknown markup", at);
    }
    return start_tag(at, handler);
}

XmlStream::Got XmlStream::skip_until(std::size_t from, std::string_view close) {
    const std::size_t end = buf_.find(close, from);
    if (end == std::string::npos) return Got::more;
    pos_ = end + close.size();
    return Got::token;
}

void XmlStream::check_references(std::string_view s, std::size_t at) const {
    std::size_t amp = s.find('&');
    while (amp != std::string_view::npos) {
        const std::size_t semi = s.find(';', amp);
        if (semi == std::string_view::npos || semi - amp > 12) fail("a bare & or an unfinished reference", at + amp);
        const std::string_view body = s.substr(amp + 1, semi - amp - 1);
        if (body.starts_with('#') ? char_ref(body) == 0 : predefined(body).isNull())
            fail("an undefined entity or a bad character reference", at + amp);
        amp = s.find('&', semi);
    }
}

void XmlStream::check_utf8(std::string_view s, std::size_t at) const {
    // A bad byte would become a replacement character in a path or a name, and the song would
    // be lost without a word: the file is not well-formed, as the XML rules have it.
    if (latin1_) return;
    const qsizetype bad = library::utf8::invalid_at(reinterpret_cast<const unsigned char*>(s.data()), qsizetype(s.size()));
    if (bad >= 0) fail("bytes that are not UTF-8", at + std::size_t(bad));
}

XmlStream::Got XmlStream::text(std::size_t at) {
    const void* lt = std::memchr(buf_.data() + at, '<', buf_.size() - at);
    if (!lt && !eof_) return Got::more;
    const std::size_t end = lt ? std::size_t(static_cast<const char*>(lt) - buf_.data()) : buf_.size();
    const std::string_view run = std::string_view(buf_).substr(at, end - at);
    if (open_.empty()) {
        for (const char ch : run)
            if (!is_space(ch)) fail("text outside the root element", at);
    } else {
        check_references(run, at);
        check_utf8(run, at);
    }
    pos_ = end;
    return Got::token;
}

XmlStream::Got XmlStream::start_tag(std::size_t at, Handler& handler) {
    const std::size_t n = buf_.size();
    std::size_t i = at + 1;
    while (i < n && !ends_name(buf_[i])) ++i;
    if (i >= n) return Got::more;
    const std::string_view name = std::string_view(buf_).substr(at + 1, i - at - 1);
    if (name.empty() || bad_name_start(name[0])) fail("a bad element name", at);
    attrs_.clear();
    bool self_closing = false;
    for (;;) {
        const std::size_t before = i;
        while (i < n && is_space(buf_[i])) ++i;
        if (i >= n) return Got::more;
        if (buf_[i] == '>') {
            ++i;
            break;
        }
        if (buf_[i] == '/') {
            if (i + 1 >= n) return Got::more;
            if (buf_[i + 1] != '>') fail("a stray / in a tag", i);
            i += 2;
            self_closing = true;
            break;
        }
        if (i == before) fail("attributes without white space between them", i);
        const std::size_t name_at = i;
        while (i < n && !ends_name(buf_[i])) ++i;
        if (i >= n) return Got::more;
        const std::string_view attr = std::string_view(buf_).substr(name_at, i - name_at);
        if (attr.empty() || bad_name_start(attr[0])) fail("a bad attribute name", name_at);
        while (i < n && is_space(buf_[i])) ++i;
        if (i >= n) return Got::more;
        if (buf_[i] != '=') fail("an attribute without a value", i);
        ++i;
        while (i < n && is_space(buf_[i])) ++i;
        if (i >= n) return Got::more;
        const char quote = buf_[i];
        if (quote != '"' && quote != '\'') fail("an attribute value without quotes", i);
        const std::size_t close = buf_.find(quote, i + 1);
        if (close == std::string::npos) return Got::more;
        const std::string_view raw = std::string_view(buf_).substr(i + 1, close - i - 1);
        if (raw.find('<') != std::string_view::npos) fail("a < inside an attribute value", i);
        check_utf8(raw, i + 1);
        check_references(raw, i + 1);
        for (const Attr& a : attrs_)
            if (a.name == attr) fail("an attribute given twice", name_at);
        attrs_.push_back({attr, raw});
        i = close + 1;
    }
    if (open_.empty() && root_seen_) fail("a second root element", at);
    const int depth = int(open_.size());
    if (depth >= MAX_DEPTH) fail("elements nested too deep", at);
    root_seen_ = true;
    // The views point into buf_, which stays as it is until the handler returns.
    handler.start(name, depth, attrs_, *this);
    if (self_closing) handler.end(name, depth);
    else open_.emplace_back(name);
    pos_ = i;
    return Got::token;
}

XmlStream::Got XmlStream::end_tag(std::size_t at, Handler& handler) {
    const void* gt = std::memchr(buf_.data() + at, '>', buf_.size() - at);
    if (!gt) return Got::more;
    const std::size_t end = std::size_t(static_cast<const char*>(gt) - buf_.data());
    std::string_view name = std::string_view(buf_).substr(at + 2, end - at - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (open_.empty() || name != open_.back()) fail("an end tag that closes no open element", at);
    const int depth = int(open_.size()) - 1;
    handler.end(name, depth);
    open_.pop_back();
    pos_ = end + 1;
    return Got::token;
}

QString XmlStream::value(const Attr& a) const {
    QString s = latin1_ ? QString::fromLatin1(a.raw.data(), qsizetype(a.raw.size()))
                        : QString::fromUtf8(a.raw.data(), qsizetype(a.raw.size()));
    if (!s.contains(QLatin1Char('&')) && !s.contains(QLatin1Char('\t')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    // Line ends and tabs written in a value read as spaces; references come after that.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype amp = s.indexOf(QLatin1Char('&'), i);
        if (amp < 0) break;
        out += QStringView(s).mid(i, amp - i);
        const qsizetype semi = s.indexOf(QLatin1Char(';'), amp);
        const std::string body = s.mid(amp + 1, semi - amp - 1).toStdString();
        if (!body.empty() && body[0] == '#') out += QString::fromUcs4(std::u32string(1, char32_t(char_ref(body))).c_str(), 1);
        else out += predefined(body);
        i = semi + 1;
    }
    out += QStringView(s).mid(i);
    return out;
}

}  // namespace quarlo
