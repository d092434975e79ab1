#pragma once
// The setup windows of the playlist sources: the user's own YouTube Data API key, and the
// user's own Spotify application with its one-time browser login. Small right-to-left dialogs,
// built for each opening and run modally by the shell.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace quarlo {

class Settings;
class SpotifySource;
class YouTubeSource;

namespace sources_dialog {
// The guides, as rich text.
QString YT_INTRO();
QString SP_INTRO(const QString& redirect);
}  // namespace sources_dialog

class YouTubeDialog : public QDialog {
    Q_OBJECT
public:
    YouTubeDialog(YouTubeSource* youtube, Settings& settings);

    // Stores the pasted key and tests it; the earlier key comes back when the test fails.
    void check();

    YouTubeSource* yt;
    Settings& settings;
    QLineEdit* key = nullptr;
    QLabel* result = nullptr;
};

class SpotifyDialog : public QDialog {
    Q_OBJECT
public:
    SpotifyDialog(SpotifySource* spotify, Settings& settings);

    // Stores the pasted client id and opens the login in the browser.
    void login();
    void logout();
    // The end of a login attempt, told by the source.
    void on_login(bool ok, const QString& msg);

    SpotifySource* sp;
    Settings& settings;
    QLineEdit* cid = nullptr;
    QLabel* result = nullptr;
};

}  // namespace quarlo
