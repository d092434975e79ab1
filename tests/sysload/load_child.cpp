// A small windowed program for the load-check tests: a titled window, optionally threads that
// keep every processor busy, optionally deaf to the window's close request.
//   load_child [--busy] [--ignore-close]
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

class Window : public QWidget {
public:
    bool ignore_close = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (ignore_close) e->ignore();
        else e->accept();
    }
};

std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    Window w;
    w.ignore_close = args.contains(QStringLiteral("--ignore-close"));
    w.setWindowTitle(QStringLiteral("load child"));
    w.resize(200, 100);
    w.show();
    // One spinner per processor: the check counts a share of the whole machine, which a fixed
    // number of threads would not reach on a machine with many processors or under other load.
    std::vector<std::thread> spinners;
    if (args.contains(QStringLiteral("--busy")))
        for (unsigned i = 0, n = std::max(2u, std::thread::hardware_concurrency()); i < n; ++i)
            spinners.emplace_back([] {
                volatile unsigned long x = 0;
                while (!g_stop.load(std::memory_order_relaxed)) x = x + 1;
            });
    const int rc = app.exec();
    g_stop = true;
    for (auto& t : spinners) t.join();
    return rc;
}
