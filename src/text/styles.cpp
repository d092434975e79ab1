// The music styles of the style search.
#include "text/styles.h"

#include "text/textutil.h"

namespace quarlo::styles {

namespace {

struct WrittenRow {
    const char16_t* name;
    std::initializer_list<const char16_t*> aliases;
    std::initializer_list<const char16_t*> match;
    std::optional<BpmRange> bpm;
};

std::vector<StyleRow> build() {
    // As written; aliases and match words are held in the comparison form.
    const WrittenRow written[] = {
        {u"אפרו האוס", {u"afro house", u"afro", u"אפרו האוס", u"אפרו", u"אפרוהאוס"}, {u"afro"}, BpmRange{118, 127}},
        {u"טכנו", {u"techno", u"טכנו"}, {u"techno"}, BpmRange{124, 133}},
        {u"טראנס",
         {u"trance", u"psy", u"psytrance", u"psy trance", u"טראנס", u"פסיי", u"פסי", u"פסייטראנס", u"פסי טראנס",
          u"פסיי טראנס"},
         {u"trance", u"psy"},
         BpmRange{138, 155}},
        {u"טק האוס", {u"tech house", u"techhouse", u"טק האוס"}, {u"tech house", u"techhouse"}, BpmRange{124, 128}},
        {u"האוס", {u"house", u"האוס", u"deep house", u"דיפ האוס"}, {u"house"}, BpmRange{120, 128}},
        {u"רגאטון",
         {u"reggaeton", u"רגאטון", u"רגטון", u"ראגטון"},
         {u"reggaeton", u"regaeton", u"reggeaton", u"רגאטון", u"רגטון"},
         BpmRange{88, 100}},
        {u"היפ הופ",
         {u"hip hop", u"hiphop", u"rap", u"היפ הופ", u"היפהופ", u"ראפ"},
         {u"hip hop", u"hiphop", u"rap"},
         BpmRange{80, 100}},
        {u"דראם אנד בייס",
         {u"drum and bass", u"drum n bass", u"dnb", u"דראם אנד בייס"},
         {u"drum and bass", u"drum n bass", u"dnb"},
         BpmRange{165, 178}},
        {u"מזרחית", {u"mizrahi", u"mizrachi", u"מזרחית", u"מזרחי"}, {u"mizrahi", u"mizrachi", u"מזרחית", u"מזרחי"},
         std::nullopt},
        {u"חסידי",
         {u"hasidi", u"hasidic", u"chasidi", u"חסידי", u"חסידית", u"חסידיות"},
         {u"hasidi", u"hasid", u"chasidi", u"חסידי", u"חסידית"},
         std::nullopt},
    };
    std::vector<StyleRow> rows;
    for (const WrittenRow& w : written) {
        StyleRow row;
        row.name = QString::fromUtf16(w.name);
        for (const char16_t* a : w.aliases) row.aliases.insert(textutil::normalize(QString::fromUtf16(a)));
        for (const char16_t* m : w.match) row.match.append(textutil::normalize(QString::fromUtf16(m)));
        row.bpm = w.bpm;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

const std::vector<StyleRow>& STYLES() {
    static const std::vector<StyleRow> rows = build();
    return rows;
}

const StyleRow* detect_style(const QString& query) {
    const QString candidates[] = {textutil::normalize(query), textutil::normalize(textutil::swap_layout(query))};
    for (const QString& q : candidates) {
        if (q.isEmpty()) continue;
        for (const StyleRow& row : STYLES()) {
            if (row.aliases.contains(q)) return &row;
        }
    }
    return nullptr;
}

bool tag_matches(const StyleRow& style, const QString& tag_hay) {
    for (const QString& m : style.match) {
        // With the blank in front the word must begin a word of the tag text.
        if (tag_hay.contains(u' ' + m)) return true;
    }
    return false;
}

}  // namespace quarlo::styles
