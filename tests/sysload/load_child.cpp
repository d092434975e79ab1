// A small windowed program for the load-check tests: a titled window, optionally a thread that
// keeps one processor busy, optionally memory held and touched, optionally deaf to the window's
// close request.
//   load_child [--busy] [--hold-mb N] [--ignore-close]
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <sys/mman.h>
#include <thread>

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
    // Held memory is counted whatever else the machine runs, unlike a share of the processors:
    // it is written through, so every page is resident before the window shows. Large pages
    // where the system has them: a fault per small page made four such children take seconds.
    if (const qsizetype at = args.indexOf(QStringLiteral("--hold-mb")); at >= 0 && at + 1 < args.size()) {
        const std::size_t bytes = std::size_t(args[at + 1].toULongLong()) << 20;
        void* held = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (held == MAP_FAILED) return 3;
        ::madvise(held, bytes, MADV_HUGEPAGE);
        std::memset(held, 1, bytes);
    }
    w.show();
    std::thread spinner;
    if (args.contains(QStringLiteral("--busy")))
        spinner = std::thread([] {
            volatile unsigned long x = 0;
            while (!g_stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    const int rc = app.exec();
    g_stop = true;
    if (spinner.joinable()) spinner.join();
    return rc;
}
