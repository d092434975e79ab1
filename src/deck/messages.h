#pragma once
// What deck loading tells the DJ, in one place: why a song was not loaded, what a refused drop
// means, the offer to learn a spot, the notes of Rekordbox's Tag List script and the
// calibration overlay's texts. `tray` is the OS layer's words for where the tray icon lives;
// `name` and `prep` are the followed program's name and its preparation list's name; a deck's
// `shown` name is the program's own (Rekordbox and Serato number their decks).
#include <QString>
#include <QStringList>

namespace quarlo::deck::msg {

// --- no drop point ---
QString deck_not_set(const QString& letter, const QString& tray);            // Traktor, no calibrated point
QString prep_not_set(const QString& tray);                                   // Traktor, no calibrated point
QString screen_unread(const QString& name);                                  // another program, no look
QString deck_not_shown(const QString& shown, const QString& name);           // the look lacks the deck
QString deck_not_shown_drag(const QString& letter);                          // appended in Traktor
QString prep_not_shown(const QString& prep, const QString& name);            // Traktor's Preparation
QString serato_prepare_closed();
QString vdj_automix_closed();
QString no_ocr(const QString& tray, const QString& letter);
// The songs' files are no longer on the computer (moved or deleted since the last scan); `names`
// are the songs as the list showed them.
QString files_gone(const QStringList& names);
// The drop point lies outside the followed program's window: nothing moves.
QString outside_window(const QString& target, const QString& name);
// `target` (a deck or a list) was not found while part of the program's window lies off the
// screen, where no look can see it.
QString off_screen(const QString& target, const QString& name);

// --- the drag ---
QString prep_refused(const QString& prep);                                   // Rekordbox refused
QString prep_added(int n, const QString& prep);
QString stuck();
QString failed();

// --- judging ---
QString not_taken(const QString& shown);                                     // other programs, Serato
QString traktor_missed(const QString& letter, bool on_list);

// --- the spot offer ---
QString offer(const QString& letter, const QString& arrow);
QString spot_kept(const QString& letter, const QString& arrow);

// --- Rekordbox's Tag List ---
QString tag_question(const QString& key_label);
QString tag_no_time();
QString tag_no_list();
QString tag_off_screen();                                                    // tag_no_list, window partly off
QString tag_unreadable();
QString tag_no_reaction();
QString tag_several(int n, const QString& name, const QString& key_label);   // begins with TAG_SEVERAL
QString tag_not_found(const QString& name);
QString tag_not_selected(const QString& name);
QString tag_failed();
QString tag_not_in_front();
QString tag_sent(int n);
inline const QString TAG_SEVERAL = QStringLiteral("נמצאו");

// --- calibration ---
QString calibrate_instruction(int deck);
QString calibrate_target(int deck);                                          // "דק A", "Preparation"
QString calibrate_saved(const QString& target);
QString calibrate_not_saved(const QString& target);

}  // namespace quarlo::deck::msg
