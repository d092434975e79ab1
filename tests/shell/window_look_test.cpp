// Every window, dialog, question and menu the program opens, opened the way the program opens it
// with the look installed as the program installs it: each must be laid out the way the DJ reads
// it (right to left, except the search window's own layout and result table), and no text shown
// in a right-to-left widget may mix directions without its islands isolated.
#include "shell/shell.h"
#include "shell/window_look.h"

#include "brand/help_dialog.h"
#include "brand/privacy_dialog.h"
#include "core/djsoft.h"
#include "core/settings.h"
#include "duplicates/dup_dialog.h"
#include "duplicates/duplicates.h"
#include "library/library.h"
#include "online/sources_dialog.h"
#include "online/spotify.h"
#include "settings_window/hooks_recorder.h"
#include "support/bug_dialog.h"
#include "support/fake_sysutil.h"
#include "support/fake_tdjson.h"
#include "support/reading_order.h"
#include "support/selfcheck.h"
#include "sysload/perf_page.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_dialog.h"
#include "telegram/tgkeys.h"
#include "telegram/consent_dialog.h"
#include "text/bidi.h"
#include "ui/formats.h"
#include "ui/hotkey_dialog.h"
#include "ui/palette.h"
#include "ui/popup_fixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTest>
#include <QStyle>
#include <QToolTip>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

using namespace quarlo;
using quarlo::ui::COL_FORMAT;

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// True when the text reads right in a right-to-left widget: shaping it changes nothing.
bool reads_right(const QString& text, bool rich) {
    return (rich ? bidi::rtl_html(text) : bidi::rtl(text)) == text;
}

// The texts a widget shows, with whether each is rich text.
std::vector<std::pair<QString, bool>> shown_texts(QWidget* w) {
    std::vector<std::pair<QString, bool>> out;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        out.emplace_back(label->text(), rich);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        out.emplace_back(button->text(), false);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        out.emplace_back(group->title(), false);
    } else if (auto* browser = qobject_cast<QTextBrowser*>(w)) {
        // Its paragraphs run right to left by the document's own direction, so each needs only
        // its islands: read as if it began with the mark.
        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty()) out.emplace_back(QChar(bidi::RLM) + b.text(), false);
    }
    return out;
}

// Lets queued work and the first paint happen, the way a window is on screen.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

void expect_texts_read_right(QWidget* window, const std::string& name) {
    std::vector<QWidget*> widgets{window};
    for (QWidget* w : window->findChildren<QWidget*>())
        if (!w->isWindow()) widgets.push_back(w);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) && w != window) continue;
        if (w->layoutDirection() != Qt::RightToLeft) continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text().contains(QStringLiteral("<a "))) {
            EXPECT_EQ(label->palette().color(QPalette::Link), QColor(ui::ACCENT))
                << name << ": a link in the default blue, hard to read on the dark theme";
        }
        for (const auto& [text, rich] : shown_texts(w))
            EXPECT_TRUE(reads_right(text, rich)) << name << ": " << w->metaObject()->className() << " \""
                                                            << text.toStdString() << "\"";
    }
}

void expect_rtl_window(QWidget* window, const std::string& name) {
    window->show();
    settle();
    EXPECT_EQ(window->layoutDirection(), Qt::RightToLeft) << name;
    expect_texts_read_right(window, name);
    window->hide();
}

// A menu and every submenu of it, opened in turn.
void expect_rtl_menu(QMenu& menu, const std::string& name) {
    menu.popup(QPoint(400, 300));
    settle();
    EXPECT_EQ(menu.layoutDirection(), Qt::RightToLeft) << name;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        EXPECT_TRUE(reads_right(a->text(), false)) << name << ": \"" << a->text().toStdString() << "\"";
    }
    std::vector<QMenu*> subs;
    for (QAction* a : menu.actions())
        if (a->menu() && a->isVisible()) subs.push_back(a->menu());
    menu.hide();
    for (QMenu* sub : subs) expect_rtl_menu(*sub, name + " > " + bidi::strip(sub->title()).toStdString());
}

class WindowLook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool installed = false;
        if (!installed) window_look::install(*qApp);
        installed = true;
    }
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    Library library;
};

TEST_F(WindowLook, TrayMenuAndItsSubmenusReadRightToLeft) {
    for (const bool tester : {false, true}) {
        PopupPort port{[] {}, [] {}, [] {}, [] { return false; }, [] { return false; }, [] {}, [] {}, [] {},
                       [](const QString&) {}};
        OcrPort ocr{[] { return std::optional<bool>(true); }, [] { return QString(); }, [] {}};
        Shell shell(Shell::Deps{*QCoreApplication::instance(), settings, test::fake_os(), library, port, ocr, false,
                                dir.filePath(QStringLiteral("show_request")), tester, [] {}, nullptr});
        expect_rtl_menu(shell.menu, tester ? "tray menu (tester)" : "tray menu");
    }
}

TEST_F(WindowLook, SearchWindowKeepsItsLayoutAndItsMenusAndQuestionsReadRightToLeft) {
    test::PopupWorld world;
    world.set_songs({{QStringLiteral("/music/low.mp3"), QStringLiteral("Low Song"), QStringLiteral("DJ Low"), 124, QStringLiteral("Am"), 128, 48'000},
                     {QStringLiteral("/music/heb.mp3"), u8("שיר קיץ"), u8("זמר"), 128, QStringLiteral("Em"), 320, 9'000'000}});
    SearchPopup& p = world.make_popup();
    p.show_popup();
    p.edit->setText(QStringLiteral("song"));
    p.run_search();
    settle();
    EXPECT_EQ(p.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(p.table->layoutDirection(), Qt::LeftToRight);
    // Its lines carry the marks their own rules give them, tested with the window.
    for (QLabel* line : {p.now_line, p.offer_text, p.tag_text, p.hint, p.status})
        EXPECT_EQ(line->layoutDirection(), Qt::RightToLeft) << line->text().toStdString();

    // At the default size the key-hint line wraps between its parts only, and gets the height
    // of all its lines: every action stays readable.
    const QString hint = p.hint->text();
    QTextLayout layout(hint, p.hint->font());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    wrap.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(wrap);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(p.hint->contentsRect().width());
        if (lines++ > 0) {
            EXPECT_TRUE(hint.left(line.textStart()).endsWith(QStringLiteral("·  ")))
                << "a part is split at " << hint.mid(line.textStart(), 12).toStdString();
        }
    }
    layout.endLayout();
    EXPECT_GT(lines, 1) << "the whole line fits one line at this width; the wrap is not shown";
    EXPECT_GE(p.hint->height(), p.hint->heightForWidth(p.hint->width()));

    // The low-quality mark and the bitrate it warns about fit the format column whole.
    const QAbstractItemModel* model = p.table->model();
    bool low_seen = false;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString format = model->index(r, COL_FORMAT).data().toString();
        if (!format.startsWith(u8("⚠"))) continue;
        low_seen = true;
        EXPECT_TRUE(format.endsWith(QStringLiteral("128"))) << format.toStdString();
        // The cell's padding (8 each side) and the style's text margins.
        const int margin = p.table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, p.table) + 1;
        const int room = p.table->columnWidth(COL_FORMAT) - 16 - 2 * margin;
        EXPECT_LE(QFontMetrics(p.table->font()).horizontalAdvance(format), room) << format.toStdString();
    }
    EXPECT_TRUE(low_seen);

    int menus = 0;
    p.run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
        ++menus;
        expect_rtl_menu(menu, "row menu");
        return nullptr;
    };
    p.table->selectRow(0);
    p.on_context_menu(p.table->visualRect(p.table->model()->index(0, 0)).center());
    EXPECT_EQ(menus, 1);

    int boxes = 0;
    p.run_box = [&](QMessageBox& box) -> QAbstractButton* {
        ++boxes;
        expect_rtl_window(&box, "delete question");
        return nullptr;
    };
    p.ask_delete({world.library->tracks()->front()});
    EXPECT_EQ(boxes, 1);
    p.hide();
}

TEST_F(WindowLook, SettingsWindowReadsRightToLeftOnEveryPage) {
    test::HooksRecorder rec;
    SettingsDialog d(settings, rec.hooks(true, true), 0);
    d.show();
    for (int i = 0; i < int(d.pages.size()); ++i) {
        d._show(i);
        settle();
        EXPECT_EQ(d.layoutDirection(), Qt::RightToLeft);
        expect_texts_read_right(&d, "settings page " + std::to_string(i));
    }
    d.hide();
}

TEST_F(WindowLook, OtherWindowsAndQuestionsReadRightToLeft) {
    HelpDialog help;
    expect_rtl_window(&help, "help");
    PrivacyDialog privacy;
    expect_rtl_window(&privacy, "privacy");
    TermsDialog terms(true);
    expect_rtl_window(&terms, "Telegram terms");
    BugDialog bug(settings, u8("נתקע אחרי Shift+↑"));
    expect_rtl_window(&bug, "fault report");
    // What the DJ types starts at the right.
    EXPECT_EQ(bug.text->document()->defaultTextOption().textDirection(), Qt::RightToLeft);
    EXPECT_TRUE(bug.text->document()->defaultTextOption().alignment() & Qt::AlignRight);
    SelfCheck check(settings, library, nullptr, nullptr, nullptr);
    expect_rtl_window(&check, "self-check");
    library.db_path = dir.filePath(QStringLiteral("index.db"));
    DuplicatesDialog dups(library);
    dups.show();
    for (int i = 0; i < 250 && !dups.stop_btn->isHidden(); ++i) QTest::qWait(20);  // its search of the library
    expect_rtl_window(&dups, "duplicates");
    YouTubeDialog yt(nullptr, settings);
    expect_rtl_window(&yt, "YouTube");
    SpotifySource spotify(&settings);
    SpotifyDialog sp(&spotify, settings);
    expect_rtl_window(&sp, "Spotify");
    RecorderHooks hooks{[] { return QStringLiteral("Ctrl+Space"); }, [](const QString&) { return true; }, [](bool) {}, {}, {}};
    HotkeyDialog hotkey(hooks);
    expect_rtl_window(&hotkey, "search shortcut");

    // A plain box the way the windows build them, with no direction of its own.
    QMessageBox box(QMessageBox::Question, QStringLiteral("DJ Sorvane"), u8("להעביר 3 קבצים (19.0 GB) אל /home/dj/Music?"),
                    QMessageBox::NoButton);
    box.addButton(u8("העבר"), QMessageBox::AcceptRole);
    box.addButton(u8("ביטול"), QMessageBox::RejectRole);
    expect_rtl_window(&box, "plain question");
}

TEST_F(WindowLook, TelegramConnectionWindowReadsRightToLeft) {
    auto td = std::make_shared<test::FakeTdJson>();
    TelegramSource tg(settings, [td] { return td; }, dir.filePath(QStringLiteral("data")));
    // With a key of the build the window opens on the QR code; without one on the key fields.
    const std::optional<std::pair<tgkeys::Key, tgkeys::Key>> builds[] = {
        std::make_pair(tgkeys::Key{}, tgkeys::Key{}),
        std::make_pair(tgkeys::AppKey{111, QStringLiteral("0123456789abcdef0123456789abcdef")}, tgkeys::Key{})};
    for (const auto& build : builds) {
        tgkeys::_set_build_for_test(build);
        TelegramDialog d(tg, settings);
        d.call_seconds = 20;
        expect_rtl_window(&d, d.easy ? "Telegram connection (QR)" : "Telegram connection (own key)");
    }
    tgkeys::_set_build_for_test(std::nullopt);
}

// The performance page while a check runs and with a loaded computer's answer: headline,
// figures with their units, the heaviest programs and the suggestions with their buttons.
TEST_F(WindowLook, PerformancePanelReadsRightToLeftWhileCheckingAndAfter) {
    test::HooksRecorder rec;
    SettingsDialog d(settings, rec.hooks(true, true), 0);
    d.show();
    PerfPanel* panel = nullptr;
    for (int i = 0; i < int(d.pages.size()) && !panel; ++i) {
        panel = d.pages[std::size_t(i)]->findChild<PerfPanel*>();
        if (panel) d._show(i);
    }
    ASSERT_NE(panel, nullptr);
    auto release = std::make_shared<std::atomic<bool>>(false);
    panel->sampler = [release] {
        while (!*release) QThread::msleep(5);
        sysload::Report rep;
        rep.cpu_total = 78;
        rep.mem_total_mb = 16384;
        rep.mem_free_mb = 900;
        rep.on_battery = true;
        rep.dj_cpu = 12;
        sysload::App chrome{QStringLiteral("chrome"), 30, 2500, {11}, true, {}, QStringLiteral("chrome.exe")};
        sysload::App steam{QStringLiteral("Steam"), 9, 700, {12}, true, {}, QStringLiteral("steam.exe")};
        sysload::App audio{QStringLiteral("audiodg"), 4, 40, {13}, false, sysload::WHY_PROTECTED, QStringLiteral("audiodg.exe")};
        rep.apps = {chrome, steam, audio};
        return rep;
    };
    panel->check();
    settle();
    ASSERT_TRUE(panel->busy);
    expect_texts_read_right(&d, "performance page, checking");
    *release = true;
    for (int i = 0; i < 500 && panel->busy; ++i) QTest::qWait(10);
    ASSERT_FALSE(panel->busy);
    settle();
    ASSERT_GE(panel->report->suggestions().size(), 2u) << "the page shows its suggestions";
    EXPECT_EQ(d.layoutDirection(), Qt::RightToLeft);
    expect_texts_read_right(&d, "performance page, loaded computer");
    d.hide();
}

// Where the text of a picture lies across, in the band of rows the text runs through: the first
// and last inked columns and the mean column of the ink (pixels far from the commonest colour).
struct Ink {
    int left = -1, right = -1;
    double mean = 0;
    double middle() const { return (left + right) / 2.0; }
};

Ink ink_of(const QImage& picture, const QRect& band) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> seen;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) ++seen[img.pixel(x, y)];
    const QColor ground(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
    Ink ink;
    double sum = 0;
    long count = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QColor c(img.pixel(x, y));
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) < 120)
                continue;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            ink.right = std::max(ink.right, x);
            sum += x;
            ++count;
        }
    ink.mean = count ? sum / double(count) : 0;
    return ink;
}

// One Hebrew letter and then a long Latin word: read right to left, the letter stands at the
// right and the heavy Latin word at the left, so the ink leans left of the text's middle. A
// painter left to its own direction puts the word at the right instead.
const QString LETTER_THEN_WORD = QString::fromUtf8("א ") + QStringLiteral("WWWWWWWWWW");

TEST_F(WindowLook, ButtonAndMenuTextsAreDrawnRightToLeft) {
    QDialog dialog;
    auto* lay = new QHBoxLayout(&dialog);
    auto* button = new QPushButton(LETTER_THEN_WORD);
    lay->addWidget(button);
    dialog.show();
    settle();
    ASSERT_EQ(button->layoutDirection(), Qt::RightToLeft);
    const QImage shot = button->grab().toImage();
    const Ink text = ink_of(shot, QRect(14, shot.height() / 2 - 5, shot.width() - 28, 10));
    ASSERT_GT(text.right, text.left) << "the button shows its text";
    EXPECT_LT(text.mean, text.middle()) << "button: the Latin word is drawn at the right of the Hebrew letter";
    dialog.hide();

    QMenu menu;
    menu.addAction(LETTER_THEN_WORD);
    menu.addAction(QString::fromUtf8("יציאה"));
    menu.popup(QPoint(400, 300));
    settle();
    ASSERT_EQ(menu.layoutDirection(), Qt::RightToLeft);
    const QImage picture = menu.grab().toImage();
    const QRect entry = menu.actionGeometry(menu.actions().first());
    const Ink line = ink_of(picture, QRect(entry.left() + 4, entry.center().y() - 5, entry.width() - 8, 10));
    ASSERT_GT(line.right, line.left) << "the menu shows its entry";
    EXPECT_LT(line.mean, line.middle()) << "menu: the Latin word is drawn at the right of the Hebrew letter";
    // Entries begin at the right edge, where a Hebrew reader starts.
    EXPECT_GT(line.right - entry.left(), entry.width() * 3 / 4) << "menu entries start at the left edge";
    menu.hide();
}

// Tooltips and the tray's notices are windows of the tooltip kind; a text set while one is
// already up (a tooltip reused for the next cell) is shaped too.
TEST_F(WindowLook, TooltipWindowsReadRightToLeft) {
    QLabel tip(u8("איכות נמוכה (128kbps) — כדאי להחליף בקובץ 320 או WAV."), nullptr, Qt::ToolTip);
    expect_rtl_window(&tip, "tooltip");
    tip.show();
    tip.setText(u8("אותו סולם כמו השיר שמתנגן (Am) · Shift+↑"));
    QTest::qWait(50);  // the next paint
    expect_texts_read_right(&tip, "tooltip, text changed while shown");
    EXPECT_EQ(bidi::strip(tip.text()), u8("אותו סולם כמו השיר שמתנגן (Am) · Shift+↑"));
}

// Every emoji the program's texts hold is drawn from the colour emoji font the install script
// brings, not as a grey outline by a text or symbol font that happens to have it too.
const QString COLOUR_FONT = QStringLiteral("Noto Color Emoji");

// The pictographs and symbols of the program's source texts (arrows and letters left out).
std::set<char32_t> symbols_in_sources() {
    std::set<char32_t> found;
    QDirIterator it(QStringLiteral(QUARLO_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const char32_t c : QString::fromUtf8(f.readAll()).toUcs4())
            if (c >= 0x1F000 || (c >= 0x2300 && c <= 0x2BFF)) found.insert(c);
    }
    return found;
}

QString family_drawing(char32_t c) {
    const QString text = QString::fromUcs4(&c, 1);
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

TEST_F(WindowLook, EveryEmojiOfTheProgramIsDrawnInColour) {
    const QRawFont colour = QRawFont::fromFont(QFont(COLOUR_FONT));
    ASSERT_EQ(colour.familyName(), COLOUR_FONT) << "the install script brings the colour emoji font";
    // Characters whose default look is an emoji (Unicode's Emoji_Presentation) below U+1F000.
    auto emoji_first = [](char32_t c) {
        static const std::set<char32_t> bmp{0x231A, 0x231B, 0x23E9, 0x23EA, 0x23EB, 0x23EC, 0x23F0, 0x23F3, 0x25FD, 0x25FE,
                                            0x2614, 0x2615, 0x267F, 0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4,
                                            0x26C5, 0x26CE, 0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705,
                                            0x270A, 0x270B, 0x2728, 0x274C, 0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795,
                                            0x2796, 0x2797, 0x27B0, 0x27BF, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55};
        return c >= 0x1F000 || bmp.count(c) || (c >= 0x2648 && c <= 0x2653);
    };
    const std::set<char32_t> symbols = symbols_in_sources();
    ASSERT_GT(symbols.size(), 20u);
    int coloured = 0;
    for (const char32_t c : symbols) {
        const QString shown = QString::fromUcs4(&c, 1);
        if (emoji_first(c)) {
            EXPECT_TRUE(colour.supportsCharacter(c)) << "no colour glyph for U+" << std::hex << int(c);
        }
        if (!colour.supportsCharacter(c)) continue;  // a text symbol (★, ✓), drawn by the text fonts
        ++coloured;
        EXPECT_EQ(family_drawing(c), COLOUR_FONT) << "U+" << std::hex << int(c) << " " << shown.toStdString();
    }
    EXPECT_GT(coloured, 40);
}

// Each paragraph of a text document as one unbroken right-to-left line shows it (the windows'
// documents run right to left): the marks the window's texts carry are judged by what Qt's
// layout makes of them, apart from where a narrow window happens to wrap them.
QStringList screen_lines(const QTextDocument& doc) {
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(100000);
        layout.endLayout();
        out += test::shown_order(layout, text).split(u'\n');
    }
    return out;
}

QStringList screen_lines(const QString& plain) {
    QTextDocument doc;
    doc.setPlainText(plain);
    return screen_lines(doc);
}

// The lines a label shows, from its own document (a rich or selectable label) or its text.
QStringList screen_lines(QLabel* label) {
    if (auto* doc = label->findChild<QTextDocument*>()) return screen_lines(*doc);
    return screen_lines(label->text());
}

// The lines a label shows as it lays them out at its width, wrapped where it wraps them.
QStringList shown_lines(QLabel* label) {
    QStringList out;
    if (const auto* doc = label->findChild<QTextDocument*>())
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.layout()) out += test::shown_order(*b.layout(), b.text()).split(u'\n');
    return out;
}

// True when one of the lines shows the pieces in reading order; the lines are in the message.
testing::AssertionResult some_line_reads(const QStringList& lines, const std::vector<const char*>& pieces) {
    std::vector<QString> want;
    for (const char* p : pieces) want.push_back(u8(p));
    for (const QString& line : lines)
        if (test::pieces_in_order(line, want)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "shown as:\n" << lines.join(u'\n').toStdString();
}

QLabel* label_with(QWidget* window, const QString& part) {
    for (QLabel* l : window->findChildren<QLabel*>())
        if (bidi::strip(l->text()).contains(part)) return l;
    return nullptr;
}

TEST_F(WindowLook, DuplicatesWindowShowsItsWarningSizesAndQuestionInReadingOrder) {
    library.db_path = dir.filePath(QStringLiteral("index.db"));
    DuplicatesDialog dups(library);  // no Traktor library here: the warning about the other programs shows
    dups.show();
    for (int i = 0; i < 250 && !dups.stop_btn->isHidden(); ++i) QTest::qWait(20);
    const QString kept = dir.filePath(u8("Music/House/Omer Adam - שיר של יום.mp3"));
    const QString copy = dir.filePath(u8("Downloads/Omer Adam - שיר של יום (1).mp3"));
    auto song = [](const QString& path, bool move) {
        return std::make_shared<duplicates::Copy>(
            duplicates::Copy{.path = path, .size = 8'412'345, .fmt = QStringLiteral("MP3 320"), .move = move});
    };
    dups._on_found(std::vector<duplicates::GroupPtr>{std::make_shared<duplicates::Group>(
        duplicates::Group{"exact", u8("Omer Adam - שיר של יום"), {song(kept, false), song(copy, true)}})});
    settle();

    QLabel* warning = label_with(&dups, u8("VirtualDJ מכירים"));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(some_line_reads(screen_lines(warning), {"עותק ש-", "Rekordbox / Serato / VirtualDJ", "מכירים יופיע שם"}));

    // The size column: the number and then its unit, left to right ("8 MB", not "MB 8").
    ASSERT_FALSE(dups.items.empty());
    for (const auto& item : dups.items) {
        const QTreeWidgetItem* row = std::get<0>(item);
        EXPECT_TRUE(some_line_reads(screen_lines(row->text(2)), {"8 MB"})) << row->text(2).toStdString();
    }

    // The question names the review folder as one left-to-right path, on one line.
    const dup_dialog::Ask asking = dup_dialog::ask();
    QStringList question;
    int asked = 0;
    dup_dialog::ask() = [&](QWidget* parent, const QString& title, const QString& text, const QString& yes) {
        ++asked;
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (QLabel* text_label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                question = shown_lines(text_label);
            box->reject();
        });
        return asking(parent, title, text, yes);
    };
    dups.do_move();
    dup_dialog::ask() = asking;
    ASSERT_EQ(asked, 1);
    EXPECT_TRUE(QFileInfo::exists(copy) || !QFileInfo::exists(duplicates::review_root(copy))) << "declined: nothing moved";
    const QString review = duplicates::review_root(copy);
    ASSERT_TRUE(review.endsWith(duplicates::REVIEW_DIR_NAME)) << review.toStdString();
    EXPECT_TRUE(some_line_reads(question, {review.toUtf8().constData()}));
    dups.hide();
}

TEST_F(WindowLook, SourceGuideAndPrivacyNoticeKeepTheirBracketsWithTheirWords) {
    SpotifySource spotify(&settings);
    SpotifyDialog sp(&spotify, settings);
    sp.show();
    settle();
    QLabel* intro = label_with(&sp, QStringLiteral("Premium"));
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(some_line_reads(screen_lines(intro), {"שלך", "(", "צריך", "Premium", ")", "DJ Sorvane", "רק קורא"}));
    sp.hide();

    PrivacyDialog privacy;
    privacy.show();
    settle();
    auto* text = privacy.findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(some_line_reads(screen_lines(*text->document()),
                                {"Windows / Mac", "איזו תוכנת תקלוט", "באילו כפתורים השתמשת", "(", "★ / 🌍 / 🎯", "וכו'", ")"}));
    privacy.hide();
}

// A title too long for its column is cut at its end, and the ellipsis shows at the end too: at
// the left of the right-to-left title inside the header's left-to-right line.
TEST(SongColumnTitle, IsCutAtItsEndWithTheEllipsisWhereTheReaderEnds) {
    QFont font = QApplication::font();
    font.setPixelSize(ui::HEADER_FONT_PX);
    const QFontMetrics fm(font);
    const QString title = ui::count_label({5, 2, 0, false}, true, true);
    EXPECT_EQ(ui::fitted_title(title, fm, fm.horizontalAdvance(title)), title);
    for (const int width : {fm.horizontalAdvance(title) - 10, fm.horizontalAdvance(title) / 2, 40}) {
        const QString cut = ui::fitted_title(title, fm, width);
        EXPECT_LE(fm.horizontalAdvance(cut), width) << width;
        ASSERT_TRUE(cut.endsWith(u8("…") + QChar(bidi::RLM))) << cut.toStdString();
        EXPECT_TRUE(title.startsWith(cut.chopped(2))) << cut.toStdString();
        QTextLayout layout(cut, font);
        QTextOption ltr;
        ltr.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(ltr);
        layout.beginLayout();
        layout.createLine().setLineWidth(100000);
        layout.endLayout();
        EXPECT_TRUE(test::shown_order(layout, cut).startsWith(u8("…"))) << test::shown_order(layout, cut).toStdString();
    }
}

// The smallest search window there is, in this build's profile (the full one by default, with its
// three source buttons in the top row) and at the scale the run gives (tests/shell registers
// these tests once more at 125 %).
TEST_F(WindowLook, SmallestSearchWindowKeepsTheBoxTheTitleAndTheMarkedStatusWhole) {
    test::PopupWorld world;
    world.set_songs(test::numbered_songs(QStringLiteral("Kalani"), 12));
    SearchPopup& p = world.make_popup(1);
    p.show_popup();
    p.resize(1, 1);  // as far down as the window lets itself go
    EXPECT_EQ(p.size(), p.minimumSize());
    EXPECT_GE(p.width(), ui::MIN_SIZE.width());
    EXPECT_EQ(p.height(), ui::MIN_SIZE.height());
    p.edit->setText(QStringLiteral("kalani"));
    p.run_search();
    ASSERT_EQ(p.results.size(), 12u);
    settle();

    // The box keeps room for what is typed.
    EXPECT_GE(p.edit->width(), ui::SEARCH_BOX_MIN_WIDTH);
    EXPECT_LE(QFontMetrics(p.edit->font()).horizontalAdvance(QStringLiteral("kalani")), p.edit->contentsRect().width() - 28)
        << "the box's padding is 14 px each side";

    // The song column's title starts with its start and ends inside its column.
    QHeaderView* header = p.table->horizontalHeader();
    const QString title = bidi::strip(p.model->headerData(ui::COL_SONG, Qt::Horizontal).toString());
    EXPECT_TRUE(title.startsWith(ui::COLS[ui::COL_SONG] + QStringLiteral("  ·  12 "))) << title.toStdString();
    const QImage picture = header->grab().toImage();  // in device pixels: 1.25 of each at 125 %
    const qreal scale = picture.devicePixelRatio();
    const int left = int(header->sectionViewportPosition(ui::COL_SONG) * scale);
    const int right = int((header->sectionViewportPosition(ui::COL_SONG) + header->sectionSize(ui::COL_SONG)) * scale) - 1;
    const Ink ink = ink_of(picture, QRect(left, 0, right - left + 1, picture.height()));
    ASSERT_GT(ink.right, ink.left) << "the title is drawn";
    EXPECT_LT(ink.right, right - 2) << "the title runs to the column's edge and is cut there";

    // Ctrl+A marks every row and says so with the key whole.
    QTest::keyClick(p.edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(bidi::strip(p.status->text()), u8("סומנו 12 שירים  ·  Shift+↑ מוסיף אותם ל-Preparation"));
    EXPECT_TRUE(some_line_reads(screen_lines(p.status->text()),
                                {"סומנו", "שירים", "Shift+↑", "מוסיף אותם ל-", "Preparation"}));
    p.hide();
}

}  // namespace
