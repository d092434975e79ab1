// The search window's construction: every widget in its fixed layout, the timers, the window's own
// connections and the initial state that the views, deck loading and the panels rely on.
#include "core/edition.h"
#include "core/settings.h"
#include "ui/delegates.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QElapsedTimer>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

QUARLO_LOGGER(lcUi, "quarlo.ui")

namespace quarlo {

using namespace ui;

namespace {

double monotonic_seconds() {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset by one so that a real time is never the 0.0 that means "never".
    return 1.0 + double(started.nsecsElapsed()) / 1e9;
}

QPushButton* small_button(QWidget* parent, const QString& face, const char* object, const QString& tip) {
    auto* b = new QPushButton(face, parent);
    if (object) b->setObjectName(QString::fromLatin1(object));
    b->setFocusPolicy(Qt::NoFocus);
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

// A right-to-left line of plain text: names from tags and posts never become markup.
QLabel* rtl_label(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setLayoutDirection(Qt::RightToLeft);
    l->setTextFormat(Qt::PlainText);
    return l;
}

const QHash<QString, QString> SOURCE_TIPS = {
    {QStringLiteral("youtube"), QStringLiteral("🔴 פלייליסטים מיוטיוב לפי סגנון (הכי עשיר במוזיקה ישראלית ורמיקסים)")},
    {QStringLiteral("deezer"), QStringLiteral("🟣 פלייליסטים מ-Deezer לפי סגנון, הכי נעקבים למעלה")},
    {QStringLiteral("spotify"), QStringLiteral("🟢 הפלייליסטים שלך בספוטיפיי")}};

}  // namespace

SearchPopup::SearchPopup(Library& library_, Searcher& searcher_, Settings& settings_,
                         std::optional<TelegramPort> telegram_)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      library(library_),
      searcher(searcher_),
      settings(settings_),
      telegram(std::move(telegram_)),
      reasons(std::make_shared<const Reasons>()),
      clock(monotonic_seconds),
      wall_clock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }) {
    set_last_loaded(nullptr);
    set_mode(QStringLiteral("search"));
    shopping_list_changed = [this](bool summary) {
        _update_bulk_button();
        if (summary) _sp_refresh_summary();
    };
    _prep_day = QDate::currentDate();

    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(STYLE());
    build_widgets();

    // The top row never squeezes the search box: where its buttons and the box need more than
    // MIN_SIZE's width, that is the window's narrowest.
    setMinimumSize(MIN_SIZE.expandedTo(QSize(top_row_width, 0)));
    _save_size_timer = new QTimer(this);
    _save_size_timer->setSingleShot(true);
    _save_size_timer->setInterval(500);
    connect(_save_size_timer, &QTimer::timeout, this, &SearchPopup::_save_geometry);
    resize(saved_size());
    update_hint();
}

SearchPopup::~SearchPopup() = default;

void SearchPopup::build_widgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(frame);
    auto* content = new QVBoxLayout(frame);
    content->setContentsMargins(14, 14, 14, 10);
    content->setSpacing(8);

    edit = new QLineEdit(frame);
    edit->setMinimumWidth(SEARCH_BOX_MIN_WIDTH);
    edit->setPlaceholderText(QStringLiteral("חפש שיר, אמן או רמיקס…"));
    edit->installEventFilter(this);

    star = small_button(frame, QStringLiteral("★"), "star", QStringLiteral("המלצות לשיר הבא  (Tab)"));
    connect(star, &QPushButton::clicked, this, [this] { show_recommendations(); });
    globe = small_button(frame, QStringLiteral("🌍"), "star",
                         QStringLiteral("מה דיג'יים בעולם מנגנים אחרי השיר הזה  (Tab פעמיים)"));
    connect(globe, &QPushButton::clicked, this, [this] { show_world(); });
    match_btn = small_button(frame, QStringLiteral("🎯"), "star",
                             QStringLiteral("שירים מהמחשב שמתאימים לשיר שמתנגן: סולם הרמוני ו-BPM ±") +
                                 QString::number(MATCH_BPM) + QStringLiteral(" (גם כפול / חצי)  (Tab 3 פעמים)"));
    connect(match_btn, &QPushButton::clicked, this, [this] { show_matches(); });
    new_btn = small_button(frame, QStringLiteral("🆕"), "star",
                           QStringLiteral("שירים שנכנסו למחשב ב-") + QString::number(NEW_DAYS) +
                               QStringLiteral(" הימים האחרונים, החדש למעלה. הקלדה מסננת בתוך הרשימה  (Tab 4 פעמים)"));
    connect(new_btn, &QPushButton::clicked, this, [this] { show_new(); });
    world = nullptr;
    _world_ref = nullptr;

    pin = small_button(frame, QStringLiteral("📌"), "pin",
                       QStringLiteral("נעיצה: החלון נשאר פתוח  (") + MOD + QStringLiteral("Z)"));
    pin->setCheckable(true);
    pin->setChecked(settings.flag("pinned"));
    connect(pin, &QPushButton::toggled, this, &SearchPopup::on_pin);

    help_btn = small_button(frame, QStringLiteral("❓"), "pin", QStringLiteral("איך זה עובד"));
    connect(help_btn, &QPushButton::clicked, this, [this] { show_help(); });
    settings_btn = small_button(frame, QStringLiteral("⚙"), "pin",
                                telegram ? QStringLiteral("הגדרות — טלגרם, דקים, עברית, ספרייה ועוד")
                                         : QStringLiteral("הגדרות — דקים, עברית, ספרייה ועוד"));
    connect(settings_btn, &QPushButton::clicked, this, [this] { Q_EMIT settingsRequested(); });
    bug_btn = small_button(frame, QStringLiteral("🐞"), "pin", QStringLiteral("שלח תקלה למפתח (עם צילום מסך)"));
    connect(bug_btn, &QPushButton::clicked, this, [this] { send_bug(); });
    bug_btn->setVisible(edition::TESTER);

    src_btns.clear();
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    top->addWidget(settings_btn);
    top->addWidget(pin);
    top->addWidget(help_btn);
    top->addWidget(bug_btn);
    if (!edition::TESTER) {
        for (const QString& key : SRC_KEYS) {
            auto* b = small_button(frame, SRC_SYMBOL.value(key), nullptr,
                                   SOURCE_TIPS.value(key) + QStringLiteral("  ←  רשימת קניות: ✅ יש לך · 📥 בטלגרם · ❌ חסר"));
            b->setCheckable(true);
            b->setStyleSheet(source_button_style(SRC_COLOR.value(key)));
            connect(b, &QPushButton::clicked, this, [this, key] { toggle_source(key); });
            src_btns[key] = b;
            top->addWidget(b);
        }
    }
    top->addWidget(edit, 1);
    top->addWidget(star);
    top->addWidget(globe);
    top->addWidget(match_btn);
    top->addWidget(new_btn);
    content->addLayout(top);
    // Asked of the row alone: asking the whole window would lay out its other widgets already.
    top_row_width = top->minimumSize().width() + content->contentsMargins().left() + content->contentsMargins().right();

    now_line = rtl_label(frame);
    now_line->setObjectName(QStringLiteral("nowline"));
    now_line->setTextFormat(Qt::RichText);
    bulk_btn = small_button(frame, QString(), "bulk",
                            QStringLiteral("מוריד מטלגרם את כל השירים 📥 ברשימה, אחד אחרי השני  (") + MOD +
                                QStringLiteral("D)"));
    bulk_btn->hide();
    connect(bulk_btn, &QPushButton::clicked, this, [this] { ask_bulk_download(); });
    auto* now_row = new QHBoxLayout();
    now_row->addWidget(now_line, 1);
    now_row->addWidget(bulk_btn);
    content->addLayout(now_row);

    table = new QTableView(frame);
    model = new ResultModel(table);
    table->setModel(model);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table->verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
    table->setShowGrid(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setItemDelegateForColumn(COL_SONG, new SongDelegate(table));
    table->setItemDelegateForColumn(COL_KEY, new KeyDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(COL_SONG, QHeaderView::Stretch);
    for (int c = COL_BPM; c < COL_COUNT; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, COL_WIDTHS[c]);
    }
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
        try {
            on_context_menu(pos);
        } catch (...) {
            _menu_open = false;
            log::error_current(lcUi(), QStringLiteral("row menu"));
        }
    });
    connect(header, &QHeaderView::sectionClicked, this, &SearchPopup::on_header_click);
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        if (section == COL_SONG) update_headers();
    });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!marked_text_.isEmpty() && table->selectionModel()->selectedRows().size() != marked_rows_) forget_marked();
    });
    _press.reset();
    table->viewport()->installEventFilter(this);
    content->addWidget(table, 1);

    const auto answer_row = [&](QWidget*& row, QLabel*& text, QPushButton*& yes, QPushButton*& no, const QString& yes_face,
                                const QString& no_face, auto signal) {
        row = new QWidget(frame);
        auto* lay = new QHBoxLayout(row);
        lay->setContentsMargins(0, 2, 0, 2);
        text = rtl_label(row);
        text->setWordWrap(true);
        yes = small_button(row, yes_face, nullptr, {});
        no = small_button(row, no_face, nullptr, {});
        connect(yes, &QPushButton::clicked, this, [this, signal] { Q_EMIT(this->*signal)(true); });
        connect(no, &QPushButton::clicked, this, [this, signal] { Q_EMIT(this->*signal)(false); });
        lay->addWidget(text, 1);
        lay->addWidget(yes);
        lay->addWidget(no);
        row->hide();
        content->addWidget(row);
    };
    answer_row(offer_row, offer_text, offer_yes, offer_no, QStringLiteral("קבע מיקום"), QStringLiteral("לא"),
               &SearchPopup::spotAnswered);
    pending_spot_text.clear();
    answer_row(tag_row, tag_text, tag_yes, tag_no, QStringLiteral("הגדרתי, הוסף"), QStringLiteral("לא עכשיו"),
               &SearchPopup::tagAnswered);

    hint = rtl_label(frame);
    status = rtl_label(frame);
    // Neither line is ever cut: every action of the hint and the whole of a message (a failed
    // load tells what to do next) stay readable in a narrow window, on a second line if need be.
    hint->setWordWrap(true);
    status->setWordWrap(true);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(status, 5);
    bottom->addWidget(hint, 4);
    content->addLayout(bottom);

    _save_pos_timer = new QTimer(this);
    _save_pos_timer->setSingleShot(true);
    _save_pos_timer->setInterval(400);
    connect(_save_pos_timer, &QTimer::timeout, this, &SearchPopup::_save_pos);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(35);
    connect(timer, &QTimer::timeout, this, [this] { run_search(); });
    connect(edit, &QLineEdit::textChanged, this, &SearchPopup::_on_typed);

    // A long text is cut at the label's edge; it never widens the window.
    for (QLabel* l : {now_line, status, hint}) {
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        l->setMinimumWidth(0);
    }
    // Lines fitted to the status line's width are fitted again when it changes.
    status->installEventFilter(this);

    auto* grip = new QSizeGrip(this);
    grip->setToolTip(QStringLiteral("גרור לשינוי גודל החלון"));
    bottom->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
}

}  // namespace quarlo
