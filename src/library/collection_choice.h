#pragma once
// Which of the DJ's Traktor libraries the program reads: the folder the DJ chose, else that of
// the Traktor version running now, else that of the Traktor that ran last (remembered in
// "traktor_collection.txt"), else the collection file modified most recently.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::library {

using TraktorVersion = std::array<int, 3>;

// The folder name the DJ chose in the settings window; none or "" for the automatic choice.
// The shell installs a reader of the setting "traktor_folder" before the first activation.
void set_collection_choice(std::function<std::optional<QString>()> choice);
std::optional<QString> collection_choice();

// The remembered collection of the Traktor that ran last: none until first read from disk in a
// run, "" when nothing is remembered.
std::optional<QString> last_collection();
void set_last_collection(std::optional<QString> path);

QString documents_dir();
// Every "Documents/Native Instruments/Traktor*/collection.nml", in listing (name) order.
QStringList _collections();
// The dotted number at the end of the collection's folder name ("Traktor 4.4.2": 4, 4, 2).
std::vector<int> _folder_version(const QString& path);
std::optional<TraktorVersion> running_traktor();
QString pick_collection(const QStringList& files, const std::optional<TraktorVersion>& running, const QString& last,
                        const QString& newest);
std::optional<QString> find_collection();
// (chosen folder, running Traktor's folder) when the DJ's choice is not the running library.
std::optional<std::pair<QString, QString>> choice_mismatch();
// (folder name, number of songs or none), newest version first.
std::vector<std::pair<QString, std::optional<int>>> traktor_folders();

}  // namespace quarlo::library
